// Status reports and interrupt polls of the long scans, handed to the host's
// handlers; without handlers reports are dropped and no stop is requested.
#include "VyrKxutil.h"

namespace {

// The handlers are the process's, set by the host before the scans run.
tqU_status_handler g_status = nullptr;
tqU_interrupt_handler g_interrupt = nullptr;
void *g_user = nullptr;
// The number of the next report belongs to the scan that set it: one per
// thread, so that scans on several threads report their own counts.
thread_local int g_number = 0;

}  // namespace

extern "C" {

int VYR_CALL tqU_MSG_ArgI(int number) {
    g_number = number;
    return number;
}

int VYR_CALL tqU_INT_ReportStatus(const char *key, int mode, void *context) {
    if (g_status) g_status(key, mode, g_number, context, g_user);
    return 1;
}

int VYR_CALL tqU_INT_RequestInterrupt(void) { return g_interrupt ? g_interrupt(g_user) : 0; }

void VYR_CALL tqU_set_handlers(tqU_status_handler status, tqU_interrupt_handler interrupt,
                               void *user) {
    g_status = status;
    g_interrupt = interrupt;
    g_user = user;
}

}  // extern "C"
