// Message sink: formats each message whole and hands it to the host's sink,
// or to standard error when the host has set none.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "VyrPort.h"

namespace {

textport_sink g_sink = nullptr;
void *g_sink_user = nullptr;

void deliver(const char *message) {
    if (g_sink) {
        g_sink(message, g_sink_user);
    } else {
        std::fputs(message, stderr);
        std::fflush(stderr);
    }
}

}  // namespace

extern "C" {

int VYR_CALL textport(const char *format, ...) {
    if (!format) return -1;
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return length;
    }
    if (static_cast<size_t>(length) < sizeof small) {
        va_end(again);
        deliver(small);
        return length;
    }
    char *large = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 1));
    if (large) {
        std::vsnprintf(large, static_cast<size_t>(length) + 1, format, again);
        deliver(large);
        std::free(large);
    } else {
        deliver(small);  // the message cut to what fits rather than none at all
    }
    va_end(again);
    return length;
}

void VYR_CALL textport_set_sink(textport_sink sink, void *user) {
    g_sink = sink;
    g_sink_user = sink ? user : nullptr;
}

}  // extern "C"
