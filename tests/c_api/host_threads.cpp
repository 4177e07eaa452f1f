// A host that starts threads of its own and flattens a value on each through
// the shared library, one thread after the other: what the library keeps for
// a thread goes when the thread ends, however the thread was started. On
// Windows the first ten threads are std::threads and the 200 after them come
// from CreateThread, whose 200 values of 16 MB would take more than the 2 GB
// of the 32-bit process if they stayed (the release of the later ones once
// failed where the earlier ones had run). Elsewhere all are std::threads, and
// the leak checks of the sanitizer run see what stays.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "VyrSdFile.h"

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
constexpr int kStdThreads = 10;
constexpr int kThreads = kStdThreads + 200;
constexpr size_t kValueBytes = 16 << 20;
#else
constexpr int kThreads = 8;
constexpr size_t kValueBytes = 1 << 20;
#endif

namespace {

const std::string value(kValueBytes, 'x');
size_t flattened = 0;

void flatten() { flattened = std::strlen(mdl_process_data_value(value.c_str())); }

#if defined(_WIN32)
DWORD WINAPI flatten_on_windows_thread(LPVOID) {
    flatten();
    return 0;
}
#endif

bool on_a_new_thread(int i) {
#if defined(_WIN32)
    if (i >= kStdThreads) {
        HANDLE thread = CreateThread(nullptr, 0, flatten_on_windows_thread, nullptr, 0, nullptr);
        if (!thread) return false;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        return true;
    }
#endif
    (void)i;
    std::thread(flatten).join();
    return true;
}

}  // namespace

int main() {
    for (int i = 0; i < kThreads; ++i) {
        flattened = 0;
        if (!on_a_new_thread(i) || flattened != kValueBytes) {
            std::fprintf(stderr, "thread %d: %zu of %zu bytes flattened\n", i, flattened,
                         kValueBytes);
            return 1;
        }
    }
    std::printf("%d threads, a value of %zu bytes flattened on each\n", kThreads, kValueBytes);
    return 0;
}
