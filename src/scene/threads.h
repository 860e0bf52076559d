// The scene's workers: a few threads of the operating system (POSIX threads on Linux and macOS,
// Win32 threads on Windows), started and joined in one call. Nothing here allocates: the thread
// handles live on the caller's stack.
#ifndef QUELLAN_THREADS_H
#define QUELLAN_THREADS_H

namespace quellan {
namespace detail {

// At most this many workers in one call (the scene's max_threads).
inline constexpr int max_workers = 1024;

using workfn = void (*)(void* ctx, int worker);

// Runs work(ctx, w) for w = 0 .. n-1 (n at most max_workers) and returns when every one has
// returned: worker 0 on the calling thread, every other on a thread of its own. A worker whose
// thread cannot be started runs on the calling thread, after worker 0, so the work is done
// whatever the system allows. Returns the number of threads started.
int run_workers(int n, workfn work, void* ctx);

// The processors the system has online (at least 1).
int cores();

// One turn of a worker's wait for the others: tells the processor the thread spins (no call
// into the system).
void let_others_run();

}  // namespace detail
}  // namespace quellan

#endif
