"""The Python package's speed: the call against the C++ library's, and quellan.dask on a local
cluster of 1 and 4 worker processes.

    python3 bench/python_bench.py DATA [--md FILE] [--rounds R] [--points N]

Run with the interpreter that has the package (a virtual environment where
`pip install --no-build-isolation .` put it). DATA holds dinosaur/.

1. The dinosaur scene: quellan.triangulate (the checks, the conversion of obs, the outputs
   handed to numpy) against one quellan::triangulate call timed in C++ on the same arrays,
   taken in turn round by round (the machine's speed changes from one second to the next);
   the median of the per-round ratios, for 1 thread, 4 threads (pinned to as many cores) and
   the default (every core, unpinned). The C++ call is timed
   twice: asking for the outputs the Python call returns (scene::details: used, meanerr,
   worst; the fair comparison), and without them (the leanest C++ call, a last residual pass
   a point fewer).
2. The dinosaur tracks repeated to N points (default 10^6): quellan.dask.triangulate on two
   distributed.LocalCluster, of 1 and of 4 worker processes (one thread each, each partition
   one call on one thread), both up at once and called in turn round by round, from a numpy
   array: the wall time of the whole call (split, sending, solve, join), medians, and the
   median of the per-round speed-ups.
"""

import argparse
import os
import statistics
import sys
import time

import numpy as np

import quellan
from quellan import _quellan


def in_turn(rounds, fns):
    t = [[] for _ in fns]
    for _ in range(rounds):
        for k, f in enumerate(fns):
            t[k].append(f())
    return t


def timed(f):
    def run():
        t0 = time.perf_counter()
        f()
        return time.perf_counter() - t0
    return run


def call_against_library(P, obs, rounds, threads):
    """The medians of the three calls and of the ratios; with a number of threads, the process
    is pinned to as many cores for the rounds (the default threads run where the system puts
    them)."""
    cores = sorted(os.sched_getaffinity(0))
    if threads:
        os.sched_setaffinity(0, cores[-threads:])
    try:
        return timed_calls(P, obs, rounds, threads)
    finally:
        os.sched_setaffinity(0, cores)


def timed_calls(P, obs, rounds, threads):
    opts = dict(optimum=False, threads=threads)
    cpp = dict(optimum=False, threads=threads or 0)
    py, same, lean = in_turn(rounds, [
        timed(lambda: quellan.triangulate(P, obs, **opts)),
        lambda: _quellan.time_scene(P, obs, dict(cpp, details=True)),
        lambda: _quellan.time_scene(P, obs, cpp),
    ])
    ratio = lambda t: statistics.median([a / b for a, b in zip(py, t)])
    return [statistics.median(t) for t in (py, same, lean)] + [ratio(same), ratio(lean)]


def repeated(P, obs, npoints):
    n = int(obs[:, 0].max()) + 1
    copies = -(-npoints // n)
    parts = []
    for c in range(copies):
        o = obs.copy()
        o[:, 0] += c * n
        parts.append(o)
    big = np.concatenate(parts)
    return big[big[:, 0] < npoints]


def dask_in_turn(P, obs, workers, partitions, rounds):
    """The whole call on clusters of each number of workers, in turn round by round: the times
    a cluster, and the last outputs of each (which must be the same bits)."""
    import dask
    import distributed

    import quellan.dask

    clusters = [distributed.LocalCluster(n_workers=w, threads_per_worker=1, processes=True,
                                         dashboard_address=":0", host="127.0.0.1")
                for w in workers]
    clients = [distributed.Client(c, set_as_default=False) for c in clusters]
    times = [[] for _ in workers]
    outs = [None] * len(workers)
    try:
        for _ in range(rounds):
            for k, c in enumerate(clients):
                with c.as_current(), dask.config.set(scheduler=c.get):
                    t0 = time.perf_counter()
                    X, err, _ = quellan.dask.triangulate(P, obs, npartitions=partitions,
                                                         threads=1, optimum=False)
                    times[k].append(time.perf_counter() - t0)
                outs[k] = (X, err)
    finally:
        for c in clients:
            c.close()
        for c in clusters:
            c.close()
    return times, outs


def main():
    a = argparse.ArgumentParser()
    a.add_argument("data")
    a.add_argument("--md")
    a.add_argument("--rounds", type=int, default=21)
    a.add_argument("--points", type=int, default=1000000)
    a.add_argument("--dask-rounds", type=int, default=5)
    args = a.parse_args()
    P, obs = quellan.load_vgg(args.data, "dinosaur")
    lines = ["## The Python package (bench/python_bench.py)", "",
             f"{os.cpu_count()} processors online; load average {os.getloadavg()[0]:.1f} at "
             "the start.", "",
             "The dinosaur scene (4983 points, 16432 observations), the descent from the linear "
             f"estimates; {args.rounds} rounds, the three calls in turn in each; medians; 1 and 4 "
             "threads pinned to as many cores.", "",
             "| threads | quellan.triangulate | C++, the same outputs | C++, without used, "
             "meanerr, worst | ratio to the same outputs | ratio to the leanest |",
             "|---|---|---|---|---|---|"]
    for threads in (1, 4, None):
        py, same, lean, r_same, r_lean = call_against_library(P, obs, args.rounds, threads)
        lines.append(f"| {threads or 'default'} | {py * 1e3:.2f} ms | {same * 1e3:.2f} ms | "
                     f"{lean * 1e3:.2f} ms | {r_same:.3f} | {r_lean:.3f} |")
        print(lines[-1], flush=True)
    big = repeated(P, obs, args.points)
    lines += ["", f"quellan.dask.triangulate on {args.points} points ({len(big)} observations, "
              "the dinosaur repeated), a numpy array in 16 partitions, one thread a worker; "
              f"{args.dask_rounds} rounds, the clusters called in turn in each; medians.", "",
              "| workers | time | speed-up (median of rounds) |", "|---|---|---|"]
    times, outs = dask_in_turn(P, big, (1, 4), 16, args.dask_rounds)
    for X, err in outs[1:]:
        same = (np.array_equal(X.view(np.uint64), outs[0][0].view(np.uint64))
                and np.array_equal(err.view(np.uint64), outs[0][1].view(np.uint64)))
        assert same, "the cluster's answers differ with the number of workers"
    for w, t in zip((1, 4), times):
        up = statistics.median([a / b for a, b in zip(times[0], t)])
        lines.append(f"| {w} | {statistics.median(t):.2f} s | {up:.2f}x |")
        print(lines[-1], flush=True)
    text = "\n".join(lines) + "\n"
    if args.md:
        with open(args.md, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
