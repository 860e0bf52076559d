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

import numbers
import warnings

import numpy as np

from . import Error, _cameras, _check_square_start, _describe, _obs_columns, _observations
from . import triangulate as _one_call
from ._parts import COLUMNS, in_parts, solve, split

__all__ = ["triangulate"]

# The most partitions asked for: each is a task and a call of its own, so more than this is
# scheduling, not work.
MAX_PARTITIONS = 65536

def _frame(obs, npartitions):
    """obs (a Dask DataFrame or Array) as a Dask DataFrame with the columns point, view, u, v
    and row (its row in obs). A DataFrame's columns are chosen as quellan.triangulate chooses a
    pandas one's (_obs_columns) and read as doubles (a file's point and view
    columns come as integers); an Array must be float64, as a numpy obs."""
    import dask.dataframe as dd

    if isinstance(obs, dd.DataFrame):
        df = obs[_obs_columns(obs.columns)]
        df = df.rename(columns=dict(zip(df.columns, COLUMNS))).astype("float64")
    else:
        if obs.ndim != 2 or obs.shape[1] != 4 or obs.dtype != np.float64:
            raise Error("quellan:obs", "obs must be a (K, 4) float64 array; it is a Dask Array "
                                       f"of shape {obs.shape} and dtype {obs.dtype}.")
        df = dd.from_dask_array(obs, columns=COLUMNS)
    ones = df["u"].notnull() | df["u"].isnull()
    df = df.assign(row=ones.astype("int64").cumsum() - 1)
    return df


def _bucket(df, npartitions):
    """Whole points to one partition: rows go by a hash of their point index (rows whose index
    is not a point, NaN among them, go by their value like any other)."""
    return df.shuffle("point", npartitions=npartitions, ignore_index=True)


def triangulate(P, obs, *, npartitions=None, **options):
    """X, err, info = quellan.dask.triangulate(P, obs, npartitions=None, **options)

    As quellan.triangulate (the same options, 0-based indices), with obs a Dask DataFrame
    (read as quellan.triangulate reads a pandas one: by its columns point, view, u, v, or its
    four columns in order where none has one of those names), a Dask Array (K, 4), a pandas
    DataFrame or a numpy array, solved in
    partitions of whole points on Dask's current scheduler. npartitions: how many (default:
    those of obs; for a numpy array, four a worker of the current client, else 8). Each
    partition is one call on the worker's threads unless threads= says otherwise. The outputs
    are numpy arrays, joined in the order of the points.
    """
    import dask
    import dask.array as da
    import dask.dataframe as dd

    if npartitions is not None and not (isinstance(npartitions, numbers.Integral)
                                        and not isinstance(npartitions, (bool, np.bool_))
                                        and 1 <= npartitions <= MAX_PARTITIONS):
        raise Error("quellan:npartitions", "npartitions must be an integer from 1 to "
                                           f"{MAX_PARTITIONS} (or None: those of obs); it is "
                                           f"{_describe(npartitions)}.")
    P = _cameras(P)
    start = options.pop("start", None)
    linear = isinstance(start, str)
    # The options and starts are checked once, here, on an empty scene.
    with warnings.catch_warnings():  # the cameras' warning comes once, from the join
        warnings.simplefilter("ignore")
        _one_call(P, np.zeros((0, 4)), start=start, **options)
    if linear:
        start = None
    elif start is not None:
        start = np.asarray(start)
        if not isinstance(obs, (dd.DataFrame, da.Array)):
            _check_square_start(start, P, _observations(obs))

    if isinstance(obs, (dd.DataFrame, da.Array)):
        df = _frame(obs, npartitions)
        df = _bucket(df, npartitions or df.npartitions)
        parts = df.to_delayed()
    else:
        obs = _observations(obs)
        # No more partitions than rows: the others would be empty.
        nparts = max(1, min(int(npartitions or _default_partitions()), len(obs)))
        parts = [dask.delayed(p) for p in split(obs, nparts)]
    # A second pass, where there is one, reads the partitions again: they are made (shuffled,
    # or sent) once.
    parts = dask.persist(*parts)
    solve_options = dict(options, **({"start": "linear"} if linear else {}))

    def run(Pk, opts, which):
        opts = dict(solve_options, **opts)
        return list(dask.compute(*[dask.delayed(solve)(parts[k], Pk, opts, start)
                                   for k in which]))

    return in_parts(P, parts, start, options, run)


def _default_partitions():
    try:
        from distributed import get_client

        return 4 * max(1, len(get_client().scheduler_info()["workers"]))
    except (ImportError, ValueError):
        return 8


