"""Scenes in parts of whole points, each solved on its own, joined into one call's bits.

Each point's answer depends on its own observations and on the signs of its cameras only. The
signs are the whole scene's: every part is solved deciding them by its own votes, and returns
the votes; their sum decides the scene's signs, and a part whose own decision differs from it on
a camera it observes is solved again with the scene's signs fixed (with cameras given the right
way round, which is the usual case, no part is). So the joined outputs are those of one
quellan.triangulate call, in one pass over the parts. quellan.dask runs the parts on a cluster,
the command line one after another with a progress bar.
"""

import inspect

import re
import warnings

import numpy as np

from . import Error, Info, _quellan, _triangulate, start_refusal, triangulate, warn_degenerate

COLUMNS = ["point", "view", "u", "v"]


def local(part, N):
    """A partition's observations with 0-based local point indices, in the order of obs, and
    the global index of each local point. Indices that are not points are left as they are
    (the library refuses them, or leaves them out, as in one call); with starts, an index at or
    beyond N is made one beyond the local points (refused as in one call)."""
    if not isinstance(part, np.ndarray):  # a partition of a Dask DataFrame
        part = part[COLUMNS + ["row"]].to_numpy(dtype=np.float64)
    part = part[np.argsort(part[:, 4], kind="stable")]
    obs = np.ascontiguousarray(part[:, :4])
    p = obs[:, 0]
    ok = (p == np.floor(p)) & (p >= 0) & (p < _quellan.max_index)
    if N is not None:
        above = ok & (p >= N)
        ok &= ~above
    points, local = np.unique(p[ok], return_inverse=True)
    obs[ok, 0] = local
    if N is not None:
        obs[above, 0] = len(points)
    return obs, points.astype(np.int64), part[:, 4].astype(np.int64)


# triangulate's options as it takes them by default.
DEFAULTS = {k: v.default for k, v in inspect.signature(triangulate).parameters.items()
            if v.default is not inspect.Parameter.empty}


def solve(part, P, options, start):
    """One part solved: ("ok", its points, its rows of obs, X, err, info's fields, the views it
    observes, the sign votes or None, the cameras it negated), None for an empty part, or
    ("fault", identifier, text, row) naming the row in the whole scene."""
    N = None if start is None else len(start)
    obs, points, rows = local(part, N)
    if len(obs) == 0:
        return None
    opts = dict(DEFAULTS, **worker_threads(options))
    if start is not None:
        opts["start"] = start[points] if len(points) else start[:1]
    try:
        with warnings.catch_warnings():  # said once for the whole scene, by join
            warnings.simplefilter("ignore")
            X, err, info, counts = _triangulate(P, obs, votes=True, part=True, **opts)
    except Error as e:
        # Named by its row in the whole scene, as one call names it.
        row = int(rows[e.row]) if e.row is not None else -1
        if e.identifier == "quellan:Start":  # the whole scene's starts, and the point as given
            e = start_refusal(N, row, part_point(part, e.row))
        text = re.sub(r"obs\[(\d+), ", f"obs[{row}, ", e.text, count=1)
        return ("fault", e.identifier, text, row)
    fields = info.fields()
    return ("ok", points, rows, X, err, fields, np.unique(obs[:, 1]), counts,
            fields.pop("negated"))


def in_parts(P, parts, start, options, run):
    """One call's outputs from the parts: run(P, options, indices) solves the parts of those
    indices (by solve, each with P and options) and returns their results in that order."""
    fixsigns = options.get("fixsigns", True)
    results = run(P, options, range(len(parts)))
    faults = [r for r in results if r is not None and r[0] == "fault"]
    if faults:  # the first in the order of obs, as one call refuses
        _, ident, text, row = min(faults, key=lambda f: f[3])
        raise Error(ident, text, row)
    negate = np.zeros(len(P), dtype=bool)
    if fixsigns:
        counts = sum((r[7] for r in results if r is not None), np.zeros(2 * len(P)))
        counts = counts.reshape(-1, 2)
        negate = counts[:, 1] > counts[:, 0]
        again = [k for k, r in enumerate(results) if r is not None and differs(r, negate)]
        if again:
            Ps = np.where(negate[:, None, None], -P, P)
            for k, r in zip(again, run(Ps, dict(options, fixsigns=False), again)):
                results[k] = r
    return join(P, [r for r in results if r is not None], negate, start, options)


def differs(result, negate):
    """Whether a part decided a sign otherwise than the scene did, on a camera it observes."""
    views = result[6]
    views = views[(views == np.floor(views)) & (views >= 0) & (views < len(negate))]
    own = np.zeros(len(negate), dtype=bool)
    own[result[8]] = True
    return bool(np.any(own[views.astype(np.int64)] != negate[views.astype(np.int64)]))


def part_point(part, k):
    """The point index of the k-th row of a partition (in the order of obs), as given."""
    if not isinstance(part, np.ndarray):
        part = part[COLUMNS + ["row"]].to_numpy(dtype=np.float64)
    return part[np.argsort(part[:, 4], kind="stable")][k, 0]


def split(obs, nparts):
    """A numpy obs in partitions of whole points (by the point index modulo nparts; rows whose
    index is not a point go with the first): each an array of the columns point, view, u, v and
    row (the row's place in obs)."""
    a = np.asarray(obs, dtype=np.float64)
    if a.ndim != 2 or a.shape[1] != 4:
        raise Error("quellan:obs", f"obs must be a (K, 4) array; it is {a.shape}.")
    p = a[:, 0]
    ok = (p == np.floor(p)) & (p >= 0) & (p < _quellan.max_index)
    key = np.where(ok, p, 0).astype(np.int64) % nparts
    parts = []
    for k in range(nparts):
        rows = np.flatnonzero(key == k)
        parts.append(np.column_stack([a[rows], rows]))
    return parts


def worker_threads(options):
    """The threads of one partition's call: as asked, else those of the worker it runs on."""
    if options.get("threads") is not None:
        return dict(options)
    try:
        from distributed import get_worker

        w = get_worker()
        state = getattr(w, "state", None)  # newer distributed keeps the count there
        n = state.nthreads if state is not None and hasattr(state, "nthreads") else w.nthreads
        return dict(options, threads=max(1, int(n)))
    except (ImportError, ValueError, AttributeError):
        return dict(options)


# The per-observation fields of Info (K each, in the order of obs).
PER_OBSERVATION = ("used", "residuals", "inlier")


def join(P, results, negate, start, options):
    top = max((int(r[1].max()) for r in results if len(r[1])), default=-1)
    N = len(start) if start is not None else top + 1
    K = sum(len(r[2]) for r in results)
    # A point without observations comes out as one call makes it: ask the library.
    probe_obs = np.array([[1.0, 0.0, 0.0, 0.0]])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        probe = triangulate(P[:1], probe_obs, **dict(options, fixsigns=False),
                             **({} if start is None else {"start": np.repeat(start[:1], 2, 0)}))
    X = np.empty((N, 3), order="F")
    err = np.empty(N)
    X[:] = probe[0][0]
    err[:] = probe[1][0]
    info = {}
    for k, v in probe[2].fields().items():
        if k in PER_OBSERVATION:
            info[k] = np.empty(K, dtype=v.dtype)
        elif k != "negated":
            info[k] = np.empty((N,) + v.shape[1:], dtype=v.dtype, order="F")
            info[k][:] = v[0]
    for _, points, rows, Xp, errp, infop, *_ in results:
        X[points] = Xp
        err[points] = errp
        for k in info:
            if k in PER_OBSERVATION:
                info[k][rows] = infop[k]
            elif k == "worst":  # a row of the part's obs: its row in the whole scene
                w = infop[k]
                ok = ~np.isnan(w)
                g = np.full(len(w), np.nan)
                g[ok] = rows[w[ok].astype(np.int64)]
                info[k][points] = g
            else:
                info[k][points] = infop[k]
    info["negated"] = np.flatnonzero(negate)
    # Said at the line that called quellan.dask.triangulate or in_turn (join, in_parts, it, that
    # line).
    warn_degenerate(P, np.unique(np.concatenate([r[6] for r in results] + [[]])), 4)
    return X, err, Info(info, probe[2]._statusnames)


def in_turn(P, obs, nparts, start=None, progress=None, **options):
    """One call's outputs, from nparts parts solved one after another in this process;
    progress(done, total) after each part (and again for parts solved a second time)."""
    parts = split(obs, nparts)

    def run(Pk, opts, which):
        out = []
        for k in which:
            out.append(solve(parts[k], Pk, opts, start))
            if progress:
                progress(len(out), len(which))
        return out

    return in_parts(P, parts, start, options, run)
