// The scene's workers on Win32 threads (Windows).
#include "threads.h"

#include <windows.h>

namespace quellan {
namespace detail {

namespace {

struct task {
    workfn work;
    void* ctx;
    int worker;
};

DWORD WINAPI start_task(LPVOID arg) {
    const task* t = static_cast<const task*>(arg);
    t->work(t->ctx, t->worker);
    return 0;
}

}  // namespace

int run_workers(int n, workfn work, void* ctx) {
    if (n > max_workers) n = max_workers;
    HANDLE threads[max_workers];
    // Each thread reads its own entry through a pointer, so this array must outlive them all; the
    // waits below see to that.
    task tasks[max_workers];
    int count = 0;
    // Slot 0 stays unset in both arrays. With n = 1 or less no thread starts, yet worker 0 still
    // runs.
    for (int w = 1; w < n; ++w) {
        tasks[w] = task{work, ctx, w};
        threads[w] = CreateThread(nullptr, 0, start_task, &tasks[w], 0, nullptr);
        // CreateThread gives null on failure: with n = 4 and only worker 2 failing, the caller
        // runs 0, then 2, and returns 2.
        if (threads[w]) ++count;
    }
    work(ctx, 0);
    for (int w = 1; w < n; ++w)
        if (!threads[w]) work(ctx, w);
    for (int w = 1; w < n; ++w) {
        if (threads[w]) {
            WaitForSingleObject(threads[w], INFINITE);
            CloseHandle(threads[w]);
        }
    }
    return count;
}

int cores() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const long n = static_cast<long>(info.dwNumberOfProcessors);
    if (n < 1) return 1;
    return n > max_workers ? max_workers : static_cast<int>(n);
}

}  // namespace detail
}  // namespace quellan
