"""quellan: minimax (L-infinity) triangulation of 3-D points, exact to the last bit.

The same C++ library as the MATLAB and Octave toolbox, with numpy arrays:

    import numpy as np, quellan
    X, err, info = quellan.triangulate(P, obs)

    P    (n, 3, 4)  the camera matrices; points in front of camera j have a positive
                    depth P[j, 2] @ [X, 1]
    obs  (K, 4)     the observations, one a row: [point, view, u, v], with point and view
                    0-BASED indices (Python's convention; the toolbox's are 1-based) and
                    (u, v) the image point in pixels; any order

Every answer is bit for bit the toolbox's quellan_triangulate on the same scene with the
indices plus one. quellan.descend() is the MEX function quellan on one problem. Arrays are
float64, the toolbox's double: float32, integer and bool arrays are refused, as the toolbox
refuses single, int32 and logical (np.asarray(a, dtype=np.float64) converts one, where its
values are meant); lists of Python numbers are read as doubles.

Errors are raised as quellan.Error (a ValueError) whose message starts with the toolbox's
identifier, e.g. "quellan:obsView: obs[3, 1] is 7, above the 5 cameras of P."; the identifier
alone is the exception's `identifier`.
"""

import numbers
import os
import sys
import warnings

import numpy as np

from . import _quellan

__version__ = "1.0.0"

__all__ = ["triangulate", "descend", "Info", "Error", "load_vgg", "read_model",
           "write_model", "Model", "EXITNAMES", "STATUSNAMES", "L2STATUSNAMES",
           "CONSENSUSNAMES"]

# The names of info.exit's codes 1, 2, ... and of info.status's (as the toolbox's exitnames
# and statusnames: the code of a name is its position plus one).
EXITNAMES = ("looptest", "revert", "direction", "step", "nonfinite", "repeated", "fewviews",
             "nostart", "behind", "optimum")
CONSENSUSNAMES = ("fit", "maximum", "budget", "undecided", "fewviews")
# With criterion "l2", info.status is the least-squares verdict.
L2STATUSNAMES = ("verified", "local", "behind", "nonfinite", "iterlimit", "infeasible",
                 "unbounded", "notcertified", "badgap")
STATUSNAMES = ("certified", "exactfit", "infeasible", "unbounded", "nonfinite", "iterlimit",
               "notcertified", "badgap")


class Error(ValueError):
    """A refused call: `identifier` is the toolbox's (quellan:<name>), the message names the
    input."""

    def __init__(self, identifier, text, row=None):
        super().__init__(f"{identifier}: {text}")
        self.identifier = identifier
        self.text = text
        self.row = row  # the row of obs the refusal names, where it names one


class Warning(UserWarning):  # noqa: A001 (quellan.Warning, beside quellan.Error)
    """A warning of the toolbox's (identifier first in the message, as for Error), e.g.
    quellan:degenerateCamera. Left out of `from quellan import *`, which would hide Python's
    own Warning."""

    def __init__(self, identifier, text):
        super().__init__(f"{identifier}: {text}")
        self.identifier = identifier


Warning_ = Warning  # the name of earlier releases


class Info:
    """Per-point arrays (N each, point p at index p) and per-scene fields of a triangulation.

    iters      the descent's iterations (0 where refused or not run)
    exit       why the point came out as it did: a code, EXITNAMES[exit - 1] its name
               (1 looptest: the worst residual stopped changing; 2 revert: the last step
               made it worse and was undone, a normal end; 3 direction, 4 step: the
               direction or the step became too short; 5 nonfinite, 7 fewviews, 8 nostart,
               9 behind: the point was refused; 6 repeated is no longer given; 10 optimum:
               solved by the optimum from its start)
    valid      True where X is finite and in front of every camera that sees it (with a
               threshold: of every inlier's, and the inliers of two distinct views at least)
    status     the certified optimum's verdict, a code, STATUSNAMES[status - 1] its name
               (NaN where the optimum did not run)
    gap        (U - lower) / lower, U an error-bounded upper value of err and lower the
               proven lower bound of the optimum (NaN where none)
    views      the rows of each point's problem (its usable observations; with a threshold
               its outliers too)
    repeated   the rows of each point whose view an earlier row has too (a view seen twice is
               two rows like any other)
    used       (K,) True where the observation is a row of its point's problem and the point
               was solved (an observation with a non-finite u or v, a NaN index or a camera that
               cannot be used is left out; with a threshold its outliers too: see inlier)
    meanerr    the mean reprojection error of each point at X (err is the worst); with a
               threshold over the inliers only
    worst      the row of obs (0-based) with the worst residual at X (NaN where not solved);
               with a threshold the worst inlier's row (an outlier's residual is larger)
    negated    the cameras negated before solving (0-based indices)
    start      (N, 3) the start of each point; starterr the worst residual there
    residuals  (K,) each observation's residual at its point's X, in the order of obs (only
               with residuals=True)
    With a threshold: inlier (K,) True where the observation is an inlier of its point;
    outliers the observations of each point flagged; consensus a code, CONSENSUSNAMES
    [consensus - 1] its name (consensusname()); maxinliers at most this many observations of
    each point fit together within the threshold.
    """

    def __init__(self, fields, statusnames=STATUSNAMES):
        for k, v in fields.items():
            setattr(self, k, v)
        self._statusnames = statusnames  # STATUSNAMES, or L2STATUSNAMES with criterion "l2"

    def fields(self):
        """The per-point, per-observation and per-scene arrays by name."""
        return {k: v for k, v in vars(self).items() if not k.startswith("_")}

    def exitname(self):
        """The exit of every point by name (an array of str)."""
        return np.array([EXITNAMES[int(c) - 1] for c in self.exit], dtype=object)

    def statusname(self):
        """The optimum's verdict of every point by name ('' where it did not run)."""
        return np.array([self._statusnames[int(c) - 1] if c == c else "" for c in self.status],
                        dtype=object)

    def consensusname(self):
        """How the inliers of every point came out, by name (CONSENSUSNAMES; '' where the point
        was refused). Only after a call with a threshold, as the toolbox's consensusnames."""
        if not hasattr(self, "consensus"):
            raise Error("quellan:Consensus", "consensusname() needs the results of a call with a "
                                             "threshold; this call had none.")
        return np.array([CONSENSUSNAMES[int(c) - 1] if c == c else "" for c in self.consensus],
                        dtype=object)

    def __repr__(self):
        names = ", ".join(self.fields())
        return f"quellan.Info({names})"


def _describe(a):
    if isinstance(a, np.generic) and not isinstance(a, np.bool_):
        return f"a {a.dtype} number, {str(a)}"
    if isinstance(a, np.ndarray):
        shape = "-by-".join(str(s) for s in a.shape) if a.ndim else "scalar"
        return f"a {shape} {a.dtype} array"
    if isinstance(a, (list, tuple)):
        return f"a {type(a).__name__} of {len(a)}"
    if isinstance(a, (bool, np.bool_)):
        return repr(bool(a))
    if isinstance(a, numbers.Number):
        return repr(a)
    if isinstance(a, str):
        return repr(a)
    return f"a {type(a).__name__}"


def _real_array(name, a, what, identifier=None):
    """a as a float64 ndarray (no copy where it is one already), or the refusal of what the
    toolbox refuses (with quellan:<name>, or the identifier given): a numpy array must be
    float64 (single, integer and logical arrays are refused there too, and taking float32 in
    would give the bits of other data); a list or tuple of Python numbers is read as doubles, as
    the toolbox reads numbers written out."""
    identifier = identifier or f"quellan:{name}"
    refused = Error(identifier, f"{name} must be {what}; it is {_describe(a)}.")
    if isinstance(a, np.ndarray):
        if a.dtype != np.float64:
            hint = ""
            if a.dtype.kind in "fiub":
                hint = f" (np.asarray({name}, dtype=np.float64) converts it, if its values are meant)"
            raise Error(identifier, f"{name} must be {what}; it is {_describe(a)}{hint}.")
        return a
    if isinstance(a, (str, bytes, bool, np.bool_)) or a is None:
        raise refused
    try:
        arr = np.asarray(a)
    except Exception:  # ragged lists and the like
        raise refused from None
    if arr.dtype == np.float64:
        return arr
    if arr.dtype.kind in "iu" and not isinstance(a, np.generic):  # Python's int in a list
        return arr.astype(np.float64)
    raise refused


_P_WHAT = "a real (n, 3, 4) float64 array of camera matrices"
_OBS_WHAT = "a real (K, 4) float64 array, one observation [point, view, u, v] a row"


def _cameras(P):
    """P as the (n, 3, 4) float64 array triangulate takes ((3, 4) for one camera), or the
    refusal that names the layout it seems to be in."""
    P = _real_array("P", P, _P_WHAT)
    if P.ndim == 2 and P.shape == (3, 4):
        return P[np.newaxis]
    if P.ndim == 3 and P.shape[1:] == (3, 4):
        return P
    hints = []
    if P.ndim == 3 and P.shape[:2] == (3, 4):
        hints.append("the toolbox's 3-by-4-by-n layout? P.transpose(2, 0, 1) puts the cameras "
                     "first")
    if P.ndim == 3 and P.shape[1:] == (4, 3):
        hints.append("each camera transposed (the row-vector form [X, 1] @ P[j])? "
                     "P.transpose(0, 2, 1) makes each 3-by-4")
    if P.ndim == 2 and P.shape == (4, 3):
        hints.append("a transposed camera (the row-vector form [X, 1] @ P)? pass P.T")
    hint = f" ({'; or '.join(hints)})" if hints else ""
    raise Error("quellan:P", f"P must be {_P_WHAT}; it is {_describe(P)}{hint}.")


# The columns of obs given as a DataFrame (pandas or Dask), by name.
OBS_COLUMNS = ["point", "view", "u", "v"]


def _obs_columns(columns):
    """The columns of an obs DataFrame to read, in the order point, view, u, v: those named so
    where it has all four (in any order, with others beside them), else its four columns in
    their order where none of them has one of those names. A frame that names some but not all
    of them is refused: read in place, its named columns could be taken for others."""
    columns = list(columns)
    if set(OBS_COLUMNS) <= set(columns):
        return OBS_COLUMNS
    if len(columns) == 4 and not set(OBS_COLUMNS) & set(columns):
        return columns
    raise Error("quellan:obs", "obs must have the columns point, view, u, v (or be four columns "
                               f"none of which has one of those names); it has {columns}.")


def _pandas_frame(obs):
    """True where obs is a pandas DataFrame (pandas not imported where it is not in use)."""
    pd = sys.modules.get("pandas")
    return pd is not None and isinstance(obs, pd.DataFrame)


def _observations(obs):
    """obs as the (K, 4) float64 array triangulate takes (one row of 4 for one observation), or
    the refusal. A pandas DataFrame is read by its column names, as quellan.dask reads one
    (_obs_columns), its columns as doubles."""
    if _pandas_frame(obs):
        frame = obs[_obs_columns(obs.columns)]
        try:
            obs = frame.to_numpy(dtype=np.float64)
        except (TypeError, ValueError):
            raise Error("quellan:obs", "obs must have numbers in its columns point, view, u, v; "
                                       f"they are of the types {[str(t) for t in frame.dtypes]}."
                        ) from None
    obs = _real_array("obs", obs, _OBS_WHAT)
    if obs.ndim == 2 and obs.shape[1] == 4:
        return obs
    if obs.ndim == 1 and obs.size == 4:
        return obs.reshape(1, 4)
    hint = ""
    if obs.ndim == 2 and obs.shape[0] == 4:
        hint = " (one observation a column? pass obs.T)"
    raise Error("quellan:obs", f"obs must be {_OBS_WHAT}; it is {_describe(obs)}{hint}.")


def _positive(keyword, identifier, v, unit=""):
    """A positive finite number given as a Python or numpy number of double precision (a
    float32 would be another value's bits, and the toolbox refuses single)."""
    if (isinstance(v, numbers.Real) and not isinstance(v, (bool, np.bool_))
            and not (isinstance(v, np.floating) and v.dtype != np.float64)
            and np.isfinite(v) and v > 0):
        return float(v)
    raise Error(f"quellan:{identifier}", f"{keyword} must be a positive finite number{unit}; it "
                                         f"is {_describe(v)}.")


def _flag(keyword, identifier, v):
    if isinstance(v, (bool, np.bool_)) or (isinstance(v, numbers.Integral) and v in (0, 1)):
        return bool(v)
    raise Error(f"quellan:{identifier}", f"{keyword} must be True or False; it is "
                                         f"{_describe(v)}.")


def _number(v):
    s = f"{v:.15g}"
    return s if float(s) == v or v != v else f"{v:.17g}"


def triangulate(P, obs, *, tol=1e-2, start=None, fixsigns=True, optimum=True, method="optimum",
                residuals=False, threads=None, threshold=None, consensus="removal",
                consensus_budget=None, criterion="linf"):
    """Minimax (L-infinity) triangulation of a whole scene in one call.

    X, err, info = triangulate(P, obs, tol=1e-2, start=None, fixsigns=True, optimum=True,
                               method="optimum", residuals=False, threads=None,
                               threshold=None, consensus="removal",
                               consensus_budget=None, criterion="linf")

    P      (n, 3, 4) float64 camera matrices ((3, 4) for one camera)
    obs    (K, 4) float64 observations [point, view, u, v], point and view 0-based; or a
           pandas DataFrame, read by its columns point, view, u, v (any order, others
           ignored) or, where none of its columns has one of those names, its four columns
           in their order, as doubles; one that names some of them only is refused
    tol    the active band of the descent, a positive finite number (1e-2 recommended)
    start  None: with the optimum alone the least-squares point of each point's rows, else
           its linear estimate; "linear" (each point's linear estimate, in C++ with fixed
           arithmetic) always; or an (N, 3) array of starts
    fixsigns  negate the cameras that see most of their points behind them (info.negated)
    optimum   True: each point's certified minimax optimum, info.status its verdict and
              info.gap; False: the descent alone (the bits of descend on each point's rows)
    method    with the optimum: "optimum", straight from the start (info.exit "optimum",
              iters 0), or "descent+optimum", the descent first (X the better point)
    residuals add info.residuals
    threads   the number of threads (1 to 1024); None: chosen by the work. The results do
              not depend on it.
    threshold pixels (positive; needs optimum=True): each point's outliers are found by the
              certified optimum (every removed set proven to hold one) and X, err come from its inliers
              (info.inlier per observation, info.outliers, info.consensus with
              CONSENSUSNAMES, info.maxinliers); see the toolbox's help, Outliers
    criterion "linf": the minimax point; "l2" (needs optimum=True): the least-squares point,
              polished from the certified minimax point and proved the global minimum where a proof exists
              (err the worst error at X, info.cost the sum of squares, info.status a verdict
              of L2STATUSNAMES, info.gap (cost - lower) / lower)
    consensus "removal" (the support sets removed while the optimum exceeds the threshold)
              or "maximum" (the largest set that fits, proven, within consensus_budget
              optimum calls per point)
    consensus_budget  the optimum calls the search of consensus "maximum" may make per
              point, 0 to 10^6 (with threshold; None: 5000)

    Returns X (N, 3) (NaN rows where refused), err (N,) the worst residual at X in pixels,
    and an Info. N is the largest point index plus one (or the rows of start). The GIL is
    released while the C++ runs, so several calls may run in threads of their own.
    """
    return _triangulate(P, obs, tol=tol, start=start, fixsigns=fixsigns, optimum=optimum,
                        method=method, residuals=residuals, threads=threads,
                        threshold=threshold, consensus=consensus,
                        consensus_budget=consensus_budget, criterion=criterion)[:3]


def _triangulate(P, obs, *, tol, start, fixsigns, optimum, method, residuals, threads,
                 threshold, consensus, consensus_budget, criterion, votes=False, part=False):
    """triangulate, and with votes (and fixsigns) the camera-sign votes the call decided by
    (2n counts: per camera the points ahead of it, then those behind), else None. part: the
    scene is a part of one, its starts those of its points (not checked as given by hand)."""
    P = _cameras(P)
    obs = _observations(obs)
    tol = _positive("tol", "Tol", tol)
    starts = None
    if start is None:
        pass
    elif isinstance(start, str):
        if start.lower() != "linear":
            raise Error("quellan:Start", 'start must be "linear" or an (N, 3) array of starts; it '
                                         f"is {start!r}.")
    else:
        starts = _real_array("start", start, 'an (N, 3) float64 array of starts or "linear"',
                             "quellan:Start")
        if starts.ndim != 2 or starts.shape[1] != 3 or starts.shape[0] < 1:
            hint = ""
            if starts.ndim == 2 and starts.shape[0] == 3 and starts.shape[1] >= 1:
                hint = " (one start a column? pass start.T)"
            raise Error("quellan:Start", 'start must be "linear" or an (N, 3) float64 array of '
                                         f"starts, one point a row; it is {_describe(start)}"
                                         f"{hint}.")
        if not part:
            _check_square_start(starts, P, obs)
    fixsigns = _flag("fixsigns", "FixSigns", fixsigns)
    optimum = _flag("optimum", "Optimum", optimum)
    if not (isinstance(method, str) and method.lower() in ("optimum", "descent+optimum")):
        raise Error("quellan:Method", 'method must be "optimum" or "descent+optimum"; it is '
                                      f"{method!r}.")
    if not optimum and method.lower() == "descent+optimum":
        raise Error("quellan:Method", 'method "descent+optimum" needs optimum=True; with '
                                      "optimum=False the descent runs alone.")
    direct = optimum and method.lower() == "optimum"
    rowstart = direct and start is None
    residuals = _flag("residuals", "Residuals", residuals)
    if threads is None:
        nthreads = 0
    elif (isinstance(threads, numbers.Integral) and not isinstance(threads, (bool, np.bool_))
          and 1 <= threads <= _quellan.max_threads):
        nthreads = int(threads)
    else:
        raise Error("quellan:Threads", f"threads must be an integer from 1 to "
                                       f"{_quellan.max_threads} or None; it is {_describe(threads)}.")
    if optimum and not _quellan.has_optimum():
        raise Error("quellan:Optimum", "the optimum is not part of this build.")
    opts = dict(tol=float(tol), fixsigns=fixsigns, optimum=optimum, direct=direct,
                rowstart=rowstart, residuals=residuals, threads=nthreads)
    if threshold is not None:
        opts["threshold"] = _positive("threshold", "Threshold", threshold, " of pixels")
    if not (isinstance(consensus, str) and consensus.lower() in ("removal", "maximum")):
        raise Error("quellan:Consensus", "consensus must be 'removal' or 'maximum'; it is "
                                         f"{_describe(consensus)}.")
    if consensus.lower() == "maximum":
        if threshold is None:
            raise Error("quellan:Consensus", "consensus 'maximum' needs a threshold (in pixels) "
                                             "to fit within.")
        opts["maximum"] = True
    if consensus_budget is not None and threshold is None:
        raise Error("quellan:ConsensusBudget", "consensus_budget bounds the search of consensus "
                                               "'maximum', which needs a threshold (in pixels) to "
                                               "fit within.")
    if consensus_budget is None:
        consensus_budget = 5000
    if not (isinstance(consensus_budget, numbers.Integral)
            and not isinstance(consensus_budget, (bool, np.bool_))
            and 0 <= consensus_budget <= 1000000):
        raise Error("quellan:ConsensusBudget", "consensus_budget must be an integer from 0 to "
                                               f"10^6; it is {_describe(consensus_budget)}.")
    opts["budget"] = int(consensus_budget)
    if not (isinstance(criterion, str) and criterion.lower() in ("linf", "l2")):
        raise Error("quellan:Criterion", "criterion must be 'linf' or 'l2'; it is "
                                         f"{_describe(criterion)}.")
    l2 = criterion.lower() == "l2"
    # Outliers and the least-squares polish are the optimum's: refused with optimum=False, as
    # method is.
    if not optimum and threshold is not None:
        raise Error("quellan:Threshold", "threshold needs optimum=True (the outliers are proven "
                                         "by the optimum); with optimum=False the descent runs "
                                         "alone.")
    if not optimum and l2:
        raise Error("quellan:Criterion", "criterion 'l2' needs optimum=True (it is polished from "
                                         "the certified minimax point); with optimum=False the "
                                         "descent runs alone.")
    if l2:
        opts["l2"] = True

    opts["votes"] = bool(votes and fixsigns)
    _check_outputs(obs, starts, residuals, P.shape[0])
    try:
        out = _quellan.scene(P, obs, starts, opts)
    except MemoryError:
        raise Error("quellan:memory", f"out of memory: the scratch for {obs.shape[0]} "
                                      "observations cannot be obtained.") from None
    if "fault" in out:
        _refuse(out["fault"], out["row"], obs, P.shape[0], None if starts is None else len(starts))
    X = out.pop("X")
    err = out.pop("err")
    for k in ("exit", "views", "iters", "repeated"):
        out[k] = out[k].astype(np.int64)
    out["valid"] = out["valid"] != 0
    out["used"] = out["used"] != 0
    out["worst"] = out["worst"] - 1.0  # 0-based rows of obs (NaN where not solved)
    out["negated"] = np.flatnonzero(out["negated"])
    if "inlier" in out:
        out["inlier"] = out["inlier"] == 1
    # Said at the caller's line: _say_degenerate, here, triangulate, the caller.
    _say_degenerate(np.flatnonzero(out.pop("degenerate")), obs[:, 1], 4)
    if not residuals:
        out.pop("residuals", None)
    if not l2:
        out.pop("cost", None)
    counts = out.pop("votes", None)
    return X, err, Info(out, L2STATUSNAMES if l2 else STATUSNAMES), counts


def _check_square_start(start, P, obs):
    """A (3, 3) start is either way round. Taken as given, it is refused where each point's
    column is in front of every camera that sees the point while most of its rows are not (at
    a depth of zero or less in one of them): the transpose was meant. (The rows of a transposed
    start are its x, y and z coordinates; the z row is often in front, so "every row behind"
    would miss the usual case.)"""
    if start.shape != (3, 3) or not np.isfinite(start).all():
        return
    seen = rows_not = 0
    cols_ahead = True
    for p in range(3):
        v = obs[(obs[:, 0] == p) & np.isfinite(obs[:, 2:]).all(axis=1), 1]
        v = v[(v >= 0) & (v < len(P)) & (v == np.floor(v))].astype(np.int64)
        if not len(v):
            continue
        seen += 1
        w = P[v, 2, :]  # the depth rows of the cameras that see p
        rows_not += not np.all(w @ np.append(start[p], 1.0) > 0)
        cols_ahead = cols_ahead and np.all(w @ np.append(start[:, p], 1.0) > 0)
    if seen and cols_ahead and 2 * rows_not > seen:
        raise Error("quellan:Start", "start is 3-by-3 and looks transposed (one start a column): "
                                     "each point's column is in front of the cameras that see "
                                     f"it, while {rows_not} of its {seen} rows are not; pass "
                                     "start.T.")


# The doubles the outputs hold per point and per observation (every field of Info, and the
# library's copies while it fills them), for the refusal before the call.
_PER_POINT, _PER_OBSERVATION = 40, 8


def _check_outputs(obs, starts, residuals, n):
    """Refuses (quellan:memory) a scene whose outputs cannot fit in the machine's memory: N is
    the largest point index plus one, and a stray index of 2e9 asks for hundreds of gigabytes,
    which the system would grant and then end the process for."""
    if starts is not None:
        N = len(starts)
    else:
        p = obs[:, 0]
        # An index beyond the range is refused as such (quellan:obsPoint), not for the memory
        # the outputs of so many points would need.
        beyond = np.flatnonzero(np.isfinite(p) & (p >= _quellan.max_index))
        if len(beyond):
            _refuse(1, int(beyond[0]), obs, n, None)
        top = p.max() if len(p) else np.nan
        if not np.isfinite(top):  # NaN rows are no point's; Inf is refused by the library
            p = p[np.isfinite(p)]
            top = p.max() if len(p) else np.nan
        N = int(top) + 1 if top >= 0 else 0
    need = 8 * (_PER_POINT * N + _PER_OBSERVATION * len(obs))
    try:
        have = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (ValueError, OSError, AttributeError):
        return
    if need > have:
        raise Error("quellan:memory", f"out of memory: the outputs for {N} points (N, the "
                                      "largest point index in obs plus one) need "
                                      f"{need / 2**30:.0f} GiB, more than this machine has.")


def _say_degenerate(bad, views, stacklevel):
    """The one warning for the cameras that cannot be used (bad) among those obs names (views,
    its view column)."""
    if len(bad):
        bad = bad[np.isin(bad, views)]
    if len(bad):
        which, whose = ("camera", "its") if len(bad) == 1 else ("cameras", "their")
        warnings.warn(Warning("quellan:degenerateCamera", f"{which} {', '.join(map(str, bad))} "
                              "cannot be used (not finite, or P[j, 2, :] zero: no depth); "
                              f"{whose} observations are left out."), stacklevel=stacklevel)


def warn_degenerate(P, views, stacklevel):
    """The warning of triangulate for the cameras of P that cannot be used and that views (the
    view indices of obs) names (for callers that solve a scene in parts and say it once), said
    at the frame stacklevel counts from the caller (1: the caller's own line)."""
    P = np.asarray(P, dtype=np.float64)
    bad = ~np.isfinite(P).all(axis=(1, 2)) | (P[:, 2, :] == 0).all(axis=1)
    _say_degenerate(np.flatnonzero(bad), views, stacklevel + 2)


def start_refusal(nstart, row, point):
    """The refusal of starts too few for the point obs[row, 0] names."""
    rows = "row" if nstart == 1 else "rows"
    return Error("quellan:Start", f"start has {nstart} {rows}, one per point, but obs[{row}, 0] "
                                  f"is point {_number(point)}.", row)


def _refuse(code, row, obs, n, nstart):
    try:
        _refusal(code, row, obs, n, nstart)
    except Error as e:
        e.row = row
        raise


def _transposed(obs, n):
    """The hint for a (4, 4) obs refused for its indices whose transpose has good ones."""
    if obs.shape != (4, 4):
        return ""
    good = lambda i: np.isnan(i) | ((i >= 0) & (i < _quellan.max_index) & (i == np.floor(i)))
    if np.all(good(obs[0])) and np.all(good(obs[1]) & ~(obs[1] >= n)):
        return " obs looks transposed (one observation a column): pass obs.T."
    return ""


def _refusal(code, row, obs, n, nstart):
    top = _quellan.max_index - 1
    if code == 1:
        raise Error("quellan:obsPoint", f"obs[{row}, 0] must be a point index, an integer from 0 "
                                        f"to {top}; it is {_number(obs[row, 0])}."
                                        f"{_transposed(obs, n)}")
    if code == 2:
        raise start_refusal(nstart, row, obs[row, 0])
    if code == 3:
        raise Error("quellan:obsView", f"obs[{row}, 1] must be a view index, an integer from 0 "
                                       f"to {top}; it is {_number(obs[row, 1])}."
                                       f"{_transposed(obs, n)}")
    if code == 4:
        hint = _transposed(obs, n)
        if not hint and obs[row, 1] == n:
            hint = (f" View indices count from 0 (P[0] to P[{n - 1}]): if yours count from 1, "
                    "pass obs - [1, 1, 0, 0].")
        raise Error("quellan:obsView", f"obs[{row}, 1] is {_number(obs[row, 1])}, beyond the {n} "
                                       f"cameras of P.{hint}")
    if code == 6:
        raise Error("quellan:obs", f"point {row} has more than {_quellan.max_views} "
                                   "observations.")
    raise Error("quellan:scene", f"the scene was refused (code {code}).")


def descend(A1, A2, b1, b2, C, d, x0, tol):
    """One problem by the descent: x, err, iters = descend(A1, A2, b1, b2, C, d, x0, tol).

    The bits of the MEX function quellan on the same eight inputs: A1, A2, C (m, 3), b1, b2,
    d (m,), x0 (3,), tol a number. Returns x (3,), err (the reported worst residual) and iters
    (the iterations entered), as floats.
    """
    rows = {}
    for name, a in (("A1", A1), ("A2", A2), ("C", C)):
        arr = _real_array(name, a, "a real (m, 3) float64 array", "quellan:inputClass")
        if arr.ndim != 2 or arr.shape[1] != 3:
            raise Error("quellan:inputSize", f"{name} must be a real (m, 3) array; it is "
                                             f"{_describe(arr)}.")
        rows[name] = arr
    m = rows["A1"].shape[0]
    if m > 715827882:
        raise Error("quellan:tooManyRows", f"A1 has {m} rows; at most 715827882 are allowed.")
    for name in ("A2", "C"):
        if rows[name].shape[0] != m:
            raise Error("quellan:inputSize", f"{name} must have the {m} rows of A1; it is "
                                             f"{_describe(rows[name])}.")
    vecs = {}
    for name, a in (("b1", b1), ("b2", b2), ("d", d)):
        arr = _real_array(name, a, f"a real float64 array of {m} numbers",
                          "quellan:inputClass").reshape(-1)
        if arr.shape[0] != m:
            raise Error("quellan:inputSize", f"{name} must hold the {m} numbers of the rows of "
                                             f"A1; it holds {arr.shape[0]}.")
        vecs[name] = np.ascontiguousarray(arr)
    x0 = _real_array("x0", x0, "a real float64 array of 3 numbers",
                     "quellan:inputClass").reshape(-1)
    if x0.shape[0] != 3:
        raise Error("quellan:inputSize", f"x0 must hold 3 numbers; it holds {x0.shape[0]}.")
    if not (isinstance(tol, numbers.Real) and not isinstance(tol, (bool, np.bool_))):
        raise Error("quellan:inputSize", f"tol must be a real number; it is {_describe(tol)}.")
    # As the MEX function: a start that is not finite, or behind every row (where no residual
    # is positive and the descent would return x0 with err = 0, reading as a perfect fit).
    for k in range(3):
        if not np.isfinite(x0[k]):
            raise Error("quellan:startNotFinite", f"x0 must be finite; x0[{k}] is {x0[k]!r}.")
    if m:
        C, d = rows["C"], vecs["d"]
        depth = ((x0[0] * C[:, 0] + x0[1] * C[:, 1]) + x0[2] * C[:, 2]) + d  # the residuals' grouping
        if not np.any(depth > 0):
            raise Error("quellan:startBehindRows", "x0 must lie in front of at least one row, "
                                                   "where the depth C[i] @ x0 + d[i] is positive; "
                                                   f"at x0 all {m} depths are zero, negative or "
                                                   "NaN.")
    x, err, iters = _quellan.descend(rows["A1"], rows["A2"], vecs["b1"], vecs["b2"], rows["C"],
                                     vecs["d"], np.ascontiguousarray(x0), float(tol))
    return x, err, iters


from .data import load_vgg  # noqa: E402
from .model import Model, read_model, write_model  # noqa: E402
