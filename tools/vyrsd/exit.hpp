// How the vyrsd host leaves: a failure is reported on standard error where it
// is met, then carried to main as an exception that holds the exit status.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "text.hpp"

namespace vyrsd {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr int exit_interrupted = 130;
// As a shell reports a program that SIGPIPE ended.
constexpr int exit_broken_pipe = 128 + SIGPIPE;

// A failure already reported on standard error; main turns it into the exit
// status.
struct Exit {
    int status;
};

// Prints "vyrsd: " and the message on standard error, control bytes escaped.
inline void error(const std::string &message) {
    std::fprintf(stderr, "vyrsd: %s\n", printable(message).c_str());
}

[[noreturn]] inline void fail(const std::string &message, int status = exit_failure) {
    error(message);
    throw Exit{status};
}

// After a failed write: a pipe whose reader has gone ends the program by
// SIGPIPE; where that signal is blocked the write fails with EPIPE, and the
// program ends here, as quietly.
inline void end_at_broken_pipe() {
    if (errno == EPIPE) throw Exit{exit_broken_pipe};
}

// Writes text to standard output.
inline void put(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) end_at_broken_pipe();
}

}  // namespace vyrsd
