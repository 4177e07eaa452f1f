#include "hooks.hpp"

#include <signal.h>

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
// For tests only: when the environment variable VYRSD_TEST_SIGINT is set, the
// first status report of a scan raises SIGINT, as a Ctrl-C at that moment
// would; the scan then stops at its next interrupt poll.
bool g_raise_sigint_for_test = false;
std::vector<std::string> *g_capture = nullptr;  // set while messages are collected

void on_sigint(int) { g_interrupted = 1; }

void install_sigint_handler() {
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    // A second Ctrl-C ends the program at once.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

void VYR_CALL on_message(const char *message, void *) {
    if (g_capture) {
        try {
            g_capture->emplace_back(message);
        } catch (...) {
            // Out of memory while collecting: the message is lost, nothing else.
        }
        return;
    }
    g_progress.clear();
    // The text may carry bytes of the file: escaped, its line end kept.
    std::string_view text(message);
    bool line_end = !text.empty() && text.back() == '\n';
    if (line_end) text.remove_suffix(1);
    try {
        std::fputs(printable(text).c_str(), stderr);
    } catch (...) {
        // Out of memory: the message is lost; nothing may reach the library.
    }
    if (line_end) std::fputc('\n', stderr);
}

void VYR_CALL on_status(const char *key, int mode, int number, void *, void *) {
    if (g_raise_sigint_for_test) {
        g_raise_sigint_for_test = false;
        raise(SIGINT);
    }
    if (!key) {
        g_progress.clear();
    } else if (mode == 2) {
        g_progress.scanned(number);
    } else if (std::strcmp(key, "SDFILE_CHECKING_NMOLS") == 0) {
        g_progress.scanned(0);
    }
}

int VYR_CALL on_interrupt(void *) { return g_interrupted ? 1 : 0; }

}  // namespace

void install_host_hooks() {
    g_raise_sigint_for_test = std::getenv("VYRSD_TEST_SIGINT") != nullptr;
    install_sigint_handler();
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

void Progress::scanned(int molecules) {
    if (!enabled_) return;
    long long here = stream_ ? sftell(stream_) : -1;
    int share = here >= 0 && size_ > 0 ? static_cast<int>(here * 100 / size_) : 0;
    draw("%s: %d molecules, %d%% of the file read", molecules, share);
}

void Progress::reading(int number, int total) {
    if (!enabled_ || number % 1000 != 0) return;
    draw("%s: molecule %d of %d", number, total);
}

void Progress::clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    shown_ = false;
}

void Progress::draw(const char *format, int first, int second) {
    std::fputs("\rvyrsd: ", stderr);
    std::fprintf(stderr, format, path_.c_str(), first, second);
    std::fputs("\033[K", stderr);
    std::fflush(stderr);
    shown_ = true;
}

MessageCapture::MessageCapture() : previous_(g_capture) { g_capture = &messages_; }

MessageCapture::~MessageCapture() { g_capture = previous_; }

}  // namespace vyrsd
