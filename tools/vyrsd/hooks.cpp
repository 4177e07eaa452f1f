#include "hooks.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "VyrKxutil.h"
#include "VyrPort.h"
#include "exit.hpp"

namespace vyrsd {

Progress g_progress;

namespace {

volatile sig_atomic_t g_interrupted = 0;
// Set while the progress line stands on the terminal, for the SIGPIPE handler.
volatile sig_atomic_t g_progress_shown = 0;
// For tests only: when the environment variable VYRSD_TEST_SIGINT is set, the
// first status report of a scan raises SIGINT, as a Ctrl-C at that moment
// would; the scan then stops at its next interrupt poll.
bool g_raise_sigint_for_test = false;
// Set while messages are collected, on the thread that collects them.
thread_local std::vector<std::string> *g_capture = nullptr;
Messages g_mode = Messages::as_they_come;

void on_sigint(int) { g_interrupted = 1; }

// A closed output pipe ends the program as it ends any filter, by SIGPIPE,
// without leaving the progress line behind.
void on_sigpipe(int) {
    if (g_progress_shown) {
        constexpr char clear_line[] = "\r\033[K";
        ssize_t ignored = write(STDERR_FILENO, clear_line, sizeof clear_line - 1);
        (void)ignored;
    }
    signal(SIGPIPE, SIG_DFL);
    raise(SIGPIPE);
}

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    // A second Ctrl-C ends the program at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    // Also where SIGPIPE was ignored: a pipe whose reader has gone ends the
    // program at once instead of letting it read on.
    struct sigaction pipe_action {};
    pipe_action.sa_handler = on_sigpipe;
    sigemptyset(&pipe_action.sa_mask);
    sigaction(SIGPIPE, &pipe_action, nullptr);
}

// One summarised message: how often it came and from where first.
struct Summarised {
    std::string text;
    long long count;
    std::string origin;
};
std::vector<Summarised> g_summary;
std::string g_origin_path;
int g_origin_molecule = 0;

std::string origin_text() {
    if (g_origin_molecule == 0) return g_origin_path + ", scan";
    return g_origin_path + ", molecule " + std::to_string(g_origin_molecule);
}

void summarise(std::string_view message) {
    std::string_view text = without_line_end(message);
    // Messages repeat in runs; the last one is tried first.
    for (auto it = g_summary.rbegin(); it != g_summary.rend(); ++it) {
        if (it->text == text) {
            ++it->count;
            return;
        }
    }
    g_summary.push_back({std::string(text), 1, origin_text()});
}

void print_now(std::string_view message) {
    g_progress.clear();
    // The text may carry bytes of the file: escaped, its line end kept.
    std::string_view text = without_line_end(message);
    std::fputs(printable(text).c_str(), stderr);
    if (text.size() < message.size()) std::fputc('\n', stderr);
}

// A message that no capture collects.
void deliver(std::string_view message) {
    switch (g_mode) {
        case Messages::as_they_come:
            print_now(message);
            break;
        case Messages::summarised:
            summarise(message);
            break;
        case Messages::dropped:
            break;
    }
}

void VYR_CALL on_message(const char *message, void *) {
    try {
        if (g_capture) {
            g_capture->emplace_back(message);
        } else {
            deliver(message);
        }
    } catch (...) {
        // Out of memory: the message is lost; nothing may reach the library.
    }
}

void raise_sigint_for_test() {
    if (!g_raise_sigint_for_test) return;
    g_raise_sigint_for_test = false;
    raise(SIGINT);
}

// The reports of the block library's scans, whose context tells where the
// scan stands.
void VYR_CALL on_status(const char *key, int mode, int number, void *context, void *) {
    raise_sigint_for_test();
    const auto *where = static_cast<const vyrb_progress *>(context);
    if (!key) {
        g_progress.clear();
    } else if (mode == 2) {
        g_progress.scanned(number, *where);
    } else if (std::strcmp(key, "SDFILE_CHECKING_NMOLS") == 0) {
        g_progress.scanned(0, *where);
    }
}

int VYR_CALL on_interrupt(void *) { return g_interrupted ? 1 : 0; }

}  // namespace

void install_host_hooks() {
    g_raise_sigint_for_test = std::getenv("VYRSD_TEST_SIGINT") != nullptr;
    install_signal_handlers();
    textport_set_sink(on_message, nullptr);
    tqU_set_handlers(on_status, on_interrupt, nullptr);
}

bool interrupt_requested() { return g_interrupted != 0; }

int interrupted() {
    g_progress.clear();
    std::fflush(stdout);
    error("interrupted: the result is partial");
    return exit_interrupted;
}

void host_scan_report(long long molecules, const vyrb_progress &where) {
    raise_sigint_for_test();
    g_progress.scanned(molecules, where);
}

std::string_view without_line_end(std::string_view message) {
    if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
    return message;
}

void set_messages(Messages mode) { g_mode = mode; }

void set_message_origin(const std::string &path, int molecule) {
    g_origin_path = path;
    g_origin_molecule = molecule;
}

void print_message_summary() {
    if (g_summary.empty()) return;
    g_progress.clear();
    std::fflush(stdout);  // after the output, where both reach the same terminal
    std::fprintf(stderr,
                 "vyrsd: library messages, each once (--verbose gives them as they come):\n");
    for (const Summarised &message : g_summary) {
        std::fprintf(stderr, "%8lld  %s: %s\n", message.count, printable(message.origin).c_str(),
                     printable(message.text).c_str());
    }
    g_summary.clear();
}

// ---- Progress ------------------------------------------------------------------

void Progress::track(const std::string &path) {
    path_ = printable(path);
    reading_ = false;
    restart(0, 0);
}

void Progress::restart(long long molecules, long long offset) {
    start_ = Clock::now();
    start_molecules_ = molecules;
    start_offset_ = offset;
}

std::string Progress::rates(long long molecules, long long offset) const {
    if (molecules <= start_molecules_) return "";
    double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    if (seconds < 1e-6) seconds = 1e-6;
    char text[80];
    std::snprintf(text, sizeof text, ", %.0f molecules/s, %.1f MB/s",
                  (molecules - start_molecules_) / seconds,
                  static_cast<double>(offset - start_offset_) / 1e6 / seconds);
    return text;
}

void Progress::scanned(long long molecules, const vyrb_progress &where) {
    if (!enabled_) return;
    // A stream has no size to give a share of.
    long long percent = where.stored_size > 0 ? where.stored_done * 100 / where.stored_size : 0;
    std::string share =
        where.stored_size >= 0 ? ", " + std::to_string(percent) + "% of the file read" : "";
    draw(std::to_string(molecules) + " molecules" + share + rates(molecules, where.offset));
}

void Progress::reading(long long number, long long total, long long offset) {
    if (!reading_) {
        reading_ = true;
        restart(number - 1, offset);
    }
    if (!enabled_ || number % kReportEvery != 0) return;
    draw("molecule " + std::to_string(number) + " of " + std::to_string(total) +
         rates(number, offset));
}

void Progress::clear() {
    if (!g_progress_shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    g_progress_shown = 0;
}

void Progress::draw(const std::string &text) {
    std::fprintf(stderr, "\rvyrsd: %s: %s\033[K", path_.c_str(), text.c_str());
    std::fflush(stderr);
    g_progress_shown = 1;
}

// ---- Captured messages ------------------------------------------------------------

MessageCapture::MessageCapture() : previous_(g_capture) { g_capture = &messages_; }

MessageCapture::~MessageCapture() { g_capture = previous_; }

void replay_messages(const std::vector<std::string> &messages) {
    for (const std::string &message : messages) {
        if (g_capture) {
            g_capture->push_back(message);
        } else {
            deliver(message);
        }
    }
}

void MessageCapture::pass_on(size_t count) const {
    for (size_t i = 0; i < count && i < messages_.size(); ++i) {
        if (previous_) {
            previous_->push_back(messages_[i]);
        } else {
            deliver(messages_[i]);
        }
    }
}

}  // namespace vyrsd
