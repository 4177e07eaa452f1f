// The host hooks of the vyrsd host: Ctrl-C, a closed output pipe, the
// library's messages, its status reports and interrupt polls, and the progress
// line that the reports draw.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "VyrSdBlocks.h"
#include "VyrUtil.h"
#include "text.hpp"

namespace vyrsd {

// Installs the SIGINT and SIGPIPE handlers, the message sink and the status and
// interrupt handlers.
void install_host_hooks();

// True once Ctrl-C has been pressed.
bool interrupt_requested();

// Clears the progress line, flushes standard output and says that the result
// is partial; returns the exit status of an interrupt.
int interrupted();

// Molecules between two progress reports of the host's own reading.
constexpr int kReportEvery = 1000;

// The progress line on a terminal: redrawn in place, cleared before any other
// text goes to standard error and at the end. Each report gives the molecules
// and the megabytes per second since the scan or the reading began.
class Progress {
   public:
    void enable(bool on) { enabled_ = on; }
    // A scan of the file begins: its reports give the share of the file read
    // (of the file as stored: compressed for a gzip file).
    void track(const std::string &path);
    void untrack() {}
    void scanned(long long molecules, const vyrb_progress &where);
    // Molecule number of total, which starts at byte offset; the first call
    // after a scan starts the clock of the reading.
    void reading(long long number, long long total, long long offset);
    void clear();

   private:
    using Clock = std::chrono::steady_clock;
    void restart(long long molecules, long long offset);
    std::string rates(long long molecules, long long offset) const;
    void draw(const std::string &text);
    bool enabled_ = false;
    std::string path_;
    bool reading_ = false;  // the clock runs for the reading, not a scan
    Clock::time_point start_{};
    long long start_molecules_ = 0;
    long long start_offset_ = 0;
};

extern Progress g_progress;

// A report of the host's own pass over a file, where no library scan runs:
// the progress line, and the test hook of the scans' reports.
void host_scan_report(long long molecules, const vyrb_progress &where);

// What becomes of the library's messages that no MessageCapture collects.
enum class Messages {
    as_they_come,  // on standard error at once
    summarised,    // each distinct one once at the end, with its count
    dropped
};
void set_messages(Messages mode);

// Where the messages that follow come from: a molecule of a file, or its scan
// (molecule 0). The summary names the first place of each message.
void set_message_origin(const std::string &path, int molecule);

// Prints the summarised messages on standard error: each once, with its count
// and the molecule it first came from. Nothing when there were none.
void print_message_summary();

// Collects the library's messages while it lives.
class MessageCapture {
   public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;
    const std::vector<std::string> &messages() const { return messages_; }
    // Hands the first count messages on as if they came now.
    void pass_on(size_t count) const;

   private:
    std::vector<std::string> messages_;
    std::vector<std::string> *previous_;
};

// Hands messages collected on another thread (or earlier) on as if they came
// now: to the capture of this thread, or as the mode says.
void replay_messages(const std::vector<std::string> &messages);

// The message without its line end.
std::string_view without_line_end(std::string_view message);

}  // namespace vyrsd
