/* Message sink: every message of the library passes through textport. */
#ifndef VYR_PORT_H
#define VYR_PORT_H

#include "VyrPlatformExport.h"

#if defined(VYRPORT_BUILD)
#define VYRPORT_API VYR_DLL_EXPORT
#else
#define VYRPORT_API VYR_DLL_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Formats the message (any length) and hands the whole text to the sink.
 * Returns the length of the message, or a negative value on a format error. */
VYRPORT_API int VYR_CALL textport(const char *format, ...)
#if defined(__GNUC__) && !defined(__clang__) && defined(_WIN32)
    __attribute__((format(gnu_printf, 1, 2)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

/* The sink is the process's. It is called on the thread that sends the
 * message (the one running the operation), and from several threads at once
 * when operations run on several: a sink that keeps state of its own guards it,
 * or keeps it per thread. */
typedef void(VYR_CALL *textport_sink)(const char *message, void *user);
/* Sets the host's sink; null goes back to the process's standard error. Set it
 * before the operations run, never while one may send a message. */
VYRPORT_API void VYR_CALL textport_set_sink(textport_sink sink, void *user);

#ifdef __cplusplus
}
#endif

#endif
