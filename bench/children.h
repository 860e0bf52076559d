// Work spread over child processes, for the reference solvers whose runs are independent but
// whose libraries are not safe to share between threads.
#ifndef QUELLAN_BENCH_CHILDREN_H
#define QUELLAN_BENCH_CHILDREN_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <type_traits>
#include <vector>

namespace qbench {

// work(i) for every i in [0, n), in `jobs` child processes: child j takes i = j, j + jobs, ...
// with its own work made once by init() (holding a solver, say). Each child writes its records
// (i, then the result, a trivially copyable T) to a temporary file that the parent reads back.
// (*got)[i] says whether item i came back: a child that could not start, or died, leaves its
// items value-initialised.
template <class T, class Init>
std::vector<T> in_children(std::size_t n, int jobs, Init init, std::vector<bool>* got) {
    static_assert(std::is_trivially_copyable<T>::value, "the records are written as bytes");
    std::vector<T> out(n);
    got->assign(n, false);
    std::vector<std::FILE*> files;
    std::vector<pid_t> kids;
    for (int j = 0; j < jobs; ++j) {
        std::FILE* f = std::tmpfile();
        if (!f) break;
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            auto work = init();
            for (std::size_t i = static_cast<std::size_t>(j); i < n;
                 i += static_cast<std::size_t>(jobs)) {
                const T r = work(i);
                std::fwrite(&i, sizeof i, 1, f);
                std::fwrite(&r, sizeof r, 1, f);
            }
            std::fflush(f);
            _exit(0);
        }
        if (pid < 0) {
            std::fclose(f);
            break;
        }
        files.push_back(f);
        kids.push_back(pid);
    }
    for (std::size_t k = 0; k < kids.size(); ++k) {
        int st = 0;
        waitpid(kids[k], &st, 0);
        std::rewind(files[k]);
        std::size_t i;
        T r;
        while (std::fread(&i, sizeof i, 1, files[k]) == 1 &&
               std::fread(&r, sizeof r, 1, files[k]) == 1)
            if (i < n) {
                out[i] = r;
                (*got)[i] = true;
            }
        std::fclose(files[k]);
    }
    return out;
}

}  // namespace qbench

#endif
