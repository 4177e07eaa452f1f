// The host hooks of the vyrsd host: Ctrl-C, the library's messages, its status
// reports and interrupt polls, and the progress line that the reports draw.
#pragma once

#include <string>
#include <vector>

#include "VyrUtil.h"
#include "text.hpp"

namespace vyrsd {

// Installs the SIGINT handler, the message sink and the status and interrupt
// handlers.
void install_host_hooks();

// True once Ctrl-C has been pressed.
bool interrupt_requested();

// Clears the progress line, flushes standard output and says that the result
// is partial; returns the exit status of an interrupt.
int interrupted();

// The progress line on a terminal: redrawn in place, cleared before any other
// text goes to standard error and at the end.
class Progress {
   public:
    void enable(bool on) { enabled_ = on; }
    void track(sfile *stream, long long size, const std::string &path) {
        stream_ = stream;
        size_ = size;
        path_ = printable(path);
    }
    void untrack() { stream_ = nullptr; }
    void scanned(int molecules);
    void reading(int number, int total);
    void clear();

   private:
    void draw(const char *format, int first, int second);
    bool enabled_ = false;
    bool shown_ = false;
    sfile *stream_ = nullptr;
    long long size_ = 0;
    std::string path_;
};

extern Progress g_progress;

// Collects the library's messages while it lives.
class MessageCapture {
   public:
    MessageCapture();
    ~MessageCapture();
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;
    const std::vector<std::string> &messages() const { return messages_; }

   private:
    std::vector<std::string> messages_;
    std::vector<std::string> *previous_;
};

}  // namespace vyrsd
