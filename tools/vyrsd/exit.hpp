// How the vyrsd host leaves: a failure is reported on standard error where it
// is met, then carried to main as an exception that holds the exit status.
#pragma once

#include <cstdio>
#include <string>

#include "text.hpp"

namespace vyrsd {

constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr int exit_interrupted = 130;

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

}  // namespace vyrsd
