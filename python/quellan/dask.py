"""Scenes past one machine: quellan.triangulate over a Dask collection of observations.

    from distributed import Client
    import quellan.dask
    client = Client("tcp://scheduler:8786")            # or a LocalCluster
    X, err, info = quellan.dask.triangulate(P, obs)      # obs: a Dask DataFrame or Array

The observations are partitioned by whole points (every observation of a point in one
partition), and each partition is one threaded call of the C++ library on a worker. The camera
signs (fixsigns) are decided once for the whole scene, from every worker's counts, before the
points are solved: the joined result is bit for bit what one quellan.triangulate call gives on
the whole scene, whatever the partitions and the workers.

The work is run by Dask's current scheduler: the distributed Client made last, else Dask's
local threads.
"""

import re

import numpy as np

from . import Error, Info, _quellan
from . import triangulate as _triangulate

__all__ = ["triangulate"]

_COLUMNS = ["point", "view", "u", "v"]


def _frame(obs, npartitions):
    """obs as a Dask DataFrame with the columns point, view, u, v and row (its row in obs)."""
    import dask.array as da
    import dask.dataframe as dd
    import pandas as pd

    if isinstance(obs, dd.DataFrame):
        df = obs
        if not set(_COLUMNS) <= set(df.columns):
            if len(df.columns) != 4:
                raise Error("quellan:obs", "obs must have the columns point, view, u, v (or be "
                                           f"four columns); it has {list(df.columns)}.")
            df = df.rename(columns=dict(zip(df.columns, _COLUMNS)))
        df = df[_COLUMNS].astype("float64")
    elif isinstance(obs, da.Array):
        if obs.ndim != 2 or obs.shape[1] != 4:
            raise Error("quellan:obs", f"obs must be a (K, 4) array; it is {obs.shape}.")
        df = dd.from_dask_array(obs.astype(np.float64), columns=_COLUMNS)
    else:
        a = np.asarray(obs, dtype=np.float64)
        if a.ndim != 2 or a.shape[1] != 4:
            raise Error("quellan:obs", f"obs must be a (K, 4) array; it is {a.shape}.")
        df = dd.from_pandas(pd.DataFrame(a, columns=_COLUMNS),
                            npartitions=max(1, npartitions or 1))
    ones = df["u"].notnull() | df["u"].isnull()
    df = df.assign(row=ones.astype("int64").cumsum() - 1)
    return df


def _bucket(df, npartitions):
    """Whole points to one partition: rows go by a hash of their point index (rows whose index
    is not a point, NaN among them, go by their value like any other)."""
    return df.shuffle("point", npartitions=npartitions, ignore_index=True)


def _local(part, N):
    """A partition's observations with 0-based local point indices, in the order of obs, and
    the global index of each local point. Indices that are not points are left as they are
    (the library refuses them, or leaves them out, as in one call); with starts, an index at or
    beyond N is made one beyond the local points (refused as in one call)."""
    if not isinstance(part, np.ndarray):  # a partition of a Dask DataFrame
        part = part[_COLUMNS + ["row"]].to_numpy(dtype=np.float64)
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


def _votes(part, P, options, N):
    obs, _, _ = _local(part, N)
    if len(obs) == 0:
        return np.zeros(2 * len(P), dtype=np.int64)
    v = _quellan.votes(P, obs, _threads(options).get("threads") or 0)
    return v.astype(np.int64) if len(v) else np.zeros(2 * len(P), dtype=np.int64)


def _solve(part, P, options, start):
    N = None if start is None else len(start)
    obs, points, rows = _local(part, N)
    if len(obs) == 0:
        return None
    opts = _threads(options)
    if start is not None:
        opts["start"] = start[points] if len(points) else start[:1]
    try:
        X, err, info = _triangulate(P, obs, **opts)
    except Error as e:
        # Named by its row in the whole scene, as one call names it.
        row = int(rows[e.row]) if e.row is not None else -1
        text = re.sub(r"obs\[(\d+), ", f"obs[{row}, ", e.text, count=1)
        return ("fault", e.identifier, text, row)
    return ("ok", points, rows, X, err, vars(info))


def _split(obs, nparts):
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


def _threads(options):
    """The threads of one partition's call: as asked, else those of the worker it runs on."""
    if options.get("threads") is not None:
        return dict(options)
    try:
        from distributed import get_worker

        return dict(options, threads=max(1, int(get_worker().nthreads)))
    except (ImportError, ValueError, AttributeError):
        return dict(options)


def triangulate(P, obs, *, npartitions=None, **options):
    """X, err, info = quellan.dask.triangulate(P, obs, npartitions=None, **options)

    As quellan.triangulate (the same options, 0-based indices), with obs a Dask DataFrame
    (columns point, view, u, v, or any four), a Dask Array (K, 4) or a numpy array, solved in
    partitions of whole points on Dask's current scheduler. npartitions: how many (default:
    those of obs; for a numpy array, four a worker of the current client, else 8). Each
    partition is one call on the worker's threads unless threads= says otherwise. The outputs
    are numpy arrays, joined in the order of the points.
    """
    import dask
    import dask.array as da
    import dask.dataframe as dd

    P = np.asarray(P, dtype=np.float64)
    if P.ndim == 2:
        P = P[np.newaxis]
    start = options.pop("start", "linear")
    if not isinstance(start, str):
        start = np.asarray(start, dtype=np.float64)
        if start.ndim != 2 or start.shape[1] != 3 or len(start) < 1:
            raise Error("quellan:Start", 'start must be "linear" or an (N, 3) array of starts.')
    elif start.lower() != "linear":
        raise Error("quellan:Start", f'start must be "linear" or an (N, 3) array; it is {start!r}.')
    else:
        start = None
    # The options are checked once, here, on an empty scene.
    _triangulate(P, np.zeros((0, 4)), **options)

    if isinstance(obs, (dd.DataFrame, da.Array)):
        df = _frame(obs, npartitions)
        df = _bucket(df, npartitions or df.npartitions)
        parts = df.to_delayed()
    else:
        nparts = npartitions or _default_partitions()
        parts = [dask.delayed(p) for p in _split(obs, nparts)]
    # Both passes read the partitions: they are made (shuffled, or sent) once.
    parts = dask.persist(*parts)
    N = None if start is None else len(start)
    fixsigns = options.pop("fixsigns", True)
    if fixsigns:
        counts = dask.compute(*[dask.delayed(_votes)(p, P, options, N) for p in parts])
        counts = np.sum(counts, axis=0).reshape(-1, 2)
        negate = counts[:, 1] > counts[:, 0]
    else:
        negate = np.zeros(len(P), dtype=bool)
    Ps = np.where(negate[:, None, None], -P, P)
    results = dask.compute(*[dask.delayed(_solve)(p, Ps, dict(options, fixsigns=False), start)
                             for p in parts])
    results = [r for r in results if r is not None]
    faults = [r for r in results if r[0] == "fault"]
    if faults:  # the first in the order of obs, as one call refuses
        _, ident, text, row = min(faults, key=lambda f: f[3])
        raise Error(ident, text, row)
    return _join(P, results, negate, start, options)


def _default_partitions():
    try:
        from distributed import get_client

        return 4 * max(1, len(get_client().scheduler_info()["workers"]))
    except (ImportError, ValueError):
        return 8


def _join(P, results, negate, start, options):
    top = max((int(r[1].max()) for r in results if len(r[1])), default=-1)
    N = len(start) if start is not None else top + 1
    # A point without observations comes out as one call makes it: ask the library.
    probe_obs = np.array([[1.0, 0.0, 0.0, 0.0]])
    probe = _triangulate(P[:1], probe_obs, **dict(options, fixsigns=False),
                         **({} if start is None else {"start": np.repeat(start[:1], 2, 0)}))
    X = np.empty((N, 3), order="F")
    err = np.empty(N)
    fields = {k: v for k, v in vars(probe[2]).items() if k not in ("negated", "residuals")}
    info = {k: np.empty((N,) + v.shape[1:], dtype=v.dtype, order="F") for k, v in fields.items()}
    X[:] = probe[0][0]
    err[:] = probe[1][0]
    for k, v in fields.items():
        info[k][:] = v[0]
    residuals = None
    if options.get("residuals"):
        K = sum(len(r[2]) for r in results)
        residuals = np.empty(K)
    for _, points, rows, Xp, errp, infop in results:
        X[points] = Xp
        err[points] = errp
        for k in fields:
            info[k][points] = infop[k]
        if residuals is not None:
            residuals[rows] = infop["residuals"]
    info["negated"] = np.flatnonzero(negate)
    if residuals is not None:
        info["residuals"] = residuals
    return X, err, Info(info)
