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
// thread cannot be started does not run: the work must be shared out by the workers as they go
// (claimed in chunks), so that those that run do all of it. *team (-1 before) is set to the
// number of workers that run, atomically with release order, before worker 0 starts; a worker
// that waits for the others reads it there. Returns the number of threads started.
int run_workers(int n, workfn work, void* ctx, int* team);

// The processors the system has online (at least 1).
int cores();

}  // namespace detail
}  // namespace quellan

#endif
