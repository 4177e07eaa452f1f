/* Status reports and interrupt requests of the long file scans. */
#ifndef VYR_KXUTIL_H
#define VYR_KXUTIL_H

#include "VyrPlatformExport.h"

#if defined(VYRKXUTIL_BUILD)
#define VYRKXUTIL_API VYR_DLL_EXPORT
#else
#define VYRKXUTIL_API VYR_DLL_IMPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the number that the next status report of the calling thread shows:
 * the number is kept per thread. Returns it. */
VYRKXUTIL_API int VYR_CALL tqU_MSG_ArgI(int number);
/* Hands a report (key or null, mode, the scan's context address) to the host's
 * status handler with the number that the calling thread set last; dropped
 * without a handler. */
VYRKXUTIL_API int VYR_CALL tqU_INT_ReportStatus(const char *key, int mode, void *context);
/* Non-zero when the host's interrupt handler asks the running scan to stop;
 * 0 without a handler. */
VYRKXUTIL_API int VYR_CALL tqU_INT_RequestInterrupt(void);

/* The handlers are the process's. Each is called on the thread that runs the
 * scan, and from several threads at once when scans run on several: a handler
 * can tell the scans apart by its thread (or the context address), and answer
 * an interrupt poll for that thread's scan alone. */
typedef void(VYR_CALL *tqU_status_handler)(const char *key, int mode, int number, void *context,
                                           void *user);
typedef int(VYR_CALL *tqU_interrupt_handler)(void *user);
/* Installs the host's handlers (either may be null); user goes back to both.
 * Install them before the scans run, never while one may report. */
VYRKXUTIL_API void VYR_CALL tqU_set_handlers(tqU_status_handler status,
                                            tqU_interrupt_handler interrupt, void *user);

#ifdef __cplusplus
}
#endif

#endif
