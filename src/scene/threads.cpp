// The scene's workers: POSIX threads on Linux and macOS, Win32 threads on Windows.
#include "threads.h"

#if defined(_WIN32)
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
    task tasks[max_workers];
    int count = 0;
    for (int w = 1; w < n; ++w) {
        tasks[w] = task{work, ctx, w};
        threads[w] = CreateThread(nullptr, 0, start_task, &tasks[w], 0, nullptr);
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

#else  // POSIX
#if defined(__APPLE__)
// The macOS module is built without any system header: the few names it uses from libSystem.
extern "C" {
typedef struct _opaque_pthread_t* pthread_t;
typedef struct _opaque_pthread_attr_t pthread_attr_t;
int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
int pthread_join(pthread_t thread, void** value);
long sysconf(int name);
}
#define QUELLAN_SC_NPROCESSORS_ONLN 58
#else
#include <pthread.h>
#include <unistd.h>
#define QUELLAN_SC_NPROCESSORS_ONLN _SC_NPROCESSORS_ONLN
#if defined(__linux__) && defined(__x86_64__)
// glibc 2.34 moved the threads from libpthread into libc and gave pthread_create and
// pthread_join a new version there; bound to their first version, the module loads on every
// glibc from 2.17 on (where libpthread.so.0, which the module also needs, defines them).
__asm__(".symver pthread_create, pthread_create@GLIBC_2.2.5");
__asm__(".symver pthread_join, pthread_join@GLIBC_2.2.5");
#endif
#endif

namespace quellan {
namespace detail {

namespace {

struct task {
    workfn work;
    void* ctx;
    int worker;
};

extern "C" void* start_task(void* arg) {
    const task* t = static_cast<const task*>(arg);
    t->work(t->ctx, t->worker);
    return nullptr;
}

}  // namespace

int run_workers(int n, workfn work, void* ctx) {
    if (n > max_workers) n = max_workers;
    pthread_t threads[max_workers];
    task tasks[max_workers];
    bool started[max_workers];
    int count = 0;
    for (int w = 1; w < n; ++w) {
        tasks[w] = task{work, ctx, w};
        started[w] = pthread_create(&threads[w], nullptr, start_task, &tasks[w]) == 0;
        if (started[w]) ++count;
    }
    work(ctx, 0);
    for (int w = 1; w < n; ++w)
        if (!started[w]) work(ctx, w);
    for (int w = 1; w < n; ++w)
        if (started[w]) pthread_join(threads[w], nullptr);
    return count;
}

int cores() {
    const long n = sysconf(QUELLAN_SC_NPROCESSORS_ONLN);
    if (n < 1) return 1;
    return n > max_workers ? max_workers : static_cast<int>(n);
}

}  // namespace detail
}  // namespace quellan

#endif

namespace quellan {
namespace detail {

// A hint to the processor inside a wait loop (no call into the system: the modules import only
// what they list).
void let_others_run() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

}  // namespace detail
}  // namespace quellan
