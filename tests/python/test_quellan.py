"""The Python package against the C++ library and the Octave toolbox, bit for bit, and its
refusals as users meet them."""
import os
import subprocess
import tempfile
import threading

import numpy as np
import pytest

import quellan
from scenes import all_scenes, ring, table_scene

# Option sets every scene is solved with: the descent from the linear estimates on all
# threads, the certified optimum on one (by default, and after the descent), starts given with
# the signs as given on three.
OPTIONS = [
    dict(optimum=False),
    dict(optimum=True, threads=1),
    dict(optimum=True, method="descent+optimum", threads=1),
    dict(optimum=False, fixsigns=False, threads=3, start="starts"),
    dict(threshold=2.0, threads=2),
    dict(threshold=1.0, consensus="maximum", consensus_budget=300),
    dict(criterion="l2", threads=2),
]

FIELDS = ["iters", "exit", "status", "valid", "gap", "views", "starterr"]


def bits(a):
    """The 64-bit patterns, with every NaN as one pattern (NaN's sign and payload vary)."""
    a = np.ascontiguousarray(np.asarray(a, dtype=np.float64)).ravel()
    b = a.view(np.uint64).copy()
    b[np.isnan(a)] = 0x7FF8000000000000
    return b


def same_bits(a, b):
    return np.asarray(a).shape == np.asarray(b).shape and np.array_equal(bits(a), bits(b))


def starts_for(P, obs):
    N = int(np.nanmax(obs[:, 0])) + 1
    X, _, _ = quellan.triangulate(P, obs, optimum=False)
    return np.where(np.isnan(X), 0.25, X + 1e-3)


def solve(P, obs, opts):
    opts = dict(opts)
    if opts.get("start") == "starts":
        opts["start"] = starts_for(P, obs)
    return quellan.triangulate(P, obs, **opts), opts


def flat(X, err, info, n):
    """The outputs in the order scene_dump and the Octave script write them."""
    negated = np.zeros(n)
    negated[info.negated] = 1
    parts = [np.asarray(X, dtype=float).ravel(order="F"), err]
    parts += [np.asarray(getattr(info, f), dtype=float) for f in FIELDS[:-1]]
    parts += [negated, info.starterr, np.asarray(info.start).ravel(order="F"), info.repeated,
              info.used, info.meanerr, info.worst + 1]
    if hasattr(info, "inlier"):
        inlier = np.where(info.used, info.inlier, np.nan)  # the library: NaN where not a row
        parts += [inlier, info.outliers, info.consensus, info.maxinliers]
    if hasattr(info, "cost"):
        parts += [info.cost]
    return np.concatenate([np.asarray(p, dtype=float).ravel() for p in parts])


def library_input(P, obs, opts, path):
    start = opts.get("start")
    N = 0 if isinstance(start, str) or start is None else len(start)
    optimum = opts.get("optimum", True)
    direct = optimum and opts.get("method", "optimum") == "optimum"
    head = [len(P), len(obs), N, opts.get("tol", 1e-2), opts.get("fixsigns", True), optimum,
            opts.get("threads") or 0, opts.get("threshold") or 0,
            opts.get("consensus") == "maximum", opts.get("consensus_budget", 5000), direct,
            direct and start is None, opts.get("criterion") == "l2"]
    o = obs.copy()
    o[:, :2] += 1
    parts = [np.array(head, dtype=float), np.transpose(P, (0, 2, 1)).ravel(), o.ravel(order="F")]
    if N:
        parts.append(np.asarray(start).ravel(order="F"))
    np.concatenate(parts).tofile(path)


@pytest.mark.parametrize("k", range(len(OPTIONS)))
def test_scenes_are_the_libraries_bits(scene_dump, k):
    for name, (P, obs) in all_scenes(os.environ.get("QUELLAN_DATA")).items():
        (X, err, info), opts = solve(P, obs, OPTIONS[k])
        with tempfile.TemporaryDirectory() as d:
            library_input(P, obs, opts, os.path.join(d, "in"))
            subprocess.run([scene_dump, os.path.join(d, "in"), os.path.join(d, "out")],
                           check=True)
            ref = np.fromfile(os.path.join(d, "out"))
        assert ref[0] == len(X), name
        assert same_bits(flat(X, err, info, len(P)), ref[1:]), name


OCTAVE_SCRIPT = r"""
function run_scene(dir)
  f = fopen(fullfile(dir, 'in'), 'r'); v = fread(f, Inf, 'double'); fclose(f);
  n = v(1); K = v(2); N = v(3); o = 14;
  P = reshape(v(o:o + 12 * n - 1), 3, 4, n); o = o + 12 * n;
  obs = reshape(v(o:o + 4 * K - 1), K, 4); o = o + 4 * K;
  args = {'Tol', v(4), 'FixSigns', v(5)};
  if v(6) >= 0, args = [args, {'Optimum', v(6)}]; end
  if v(6) > 0 && ~v(11), args = [args, {'Method', 'descent+optimum'}]; end
  if v(7) > 0, args = [args, {'Threads', v(7)}]; end
  if N > 0, args = [args, {'Start', reshape(v(o:o + 3 * N - 1), N, 3)}]; end
  if v(8) > 0, args = [args, {'Threshold', v(8), 'ConsensusBudget', v(10)}]; end
  if v(9) > 0, args = [args, {'Consensus', 'maximum'}]; end
  if v(13) > 0, args = [args, {'Criterion', 'l2'}]; end
  if v(5) < 0, args = {}; end
  [X, err, info] = quellan_triangulate(P, obs, args{:});
  neg = zeros(n, 1); neg(info.negated) = 1;
  out = [X(:); err; info.iters; info.exit; info.status; double(info.valid); info.gap; ...
         info.views; neg; info.starterr; info.start(:); info.repeated; double(info.used); ...
         info.meanerr; info.worst];
  if isfield(info, 'inlier')
    inl = double(info.inlier); inl(~info.used) = NaN;
    out = [out; inl; info.outliers; info.consensus; info.maxinliers];
  end
  if isfield(info, 'cost'), out = [out; info.cost]; end
  f = fopen(fullfile(dir, 'out'), 'w'); fwrite(f, out, 'double'); fclose(f);
end
"""


def octave_solve(octave, P, obs, opts, defaults=False):
    with tempfile.TemporaryDirectory() as d:
        library_input(P, obs, opts, os.path.join(d, "in"))
        if defaults:  # the toolbox's own defaults: no options at all
            v = np.fromfile(os.path.join(d, "in"))
            v[4] = -1
            v.tofile(os.path.join(d, "in"))
        with open(os.path.join(d, "run_scene.m"), "w") as f:
            f.write(OCTAVE_SCRIPT)
        subprocess.run(["octave-cli", "-q", "-f", "-H", "--eval",
                        f"addpath('{octave}'); addpath('{d}'); run_scene('{d}')"],
                       check=True, stdin=subprocess.DEVNULL)
        return np.fromfile(os.path.join(d, "out"))


@pytest.mark.parametrize("k", range(len(OPTIONS)))
def test_scenes_are_the_toolboxs_bits(octave, k):
    for name, (P, obs) in all_scenes(os.environ.get("QUELLAN_DATA")).items():
        (X, err, info), opts = solve(P, obs, OPTIONS[k])
        ref = octave_solve(octave, P, obs, opts)
        assert same_bits(flat(X, err, info, len(P)), ref), name


def test_defaults_are_the_toolboxs(octave):
    # Whatever the defaults become, Python's and the toolbox's are the same.
    P, obs = ring(npoints=40, seed=11)
    X, err, info = quellan.triangulate(P, obs)
    ref = octave_solve(octave, P, obs, {}, defaults=True)
    assert same_bits(flat(X, err, info, len(P)), ref)


def test_load_vgg_is_the_toolboxs(octave, data):
    for name in ("dinosaur", "house"):
        P, obs = quellan.load_vgg(data, name)
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "out")
            subprocess.run(["octave-cli", "-q", "-f", "-H", "--eval",
                            f"addpath('{octave}'); [P, obs] = quellan_load_vgg("
                            f"fullfile('{data}', '{name}'), '{name}'); f = fopen('{out}', 'w'); "
                            "fwrite(f, [P(:); obs(:)], 'double'); fclose(f);"],
                           check=True, stdin=subprocess.DEVNULL)
            ref = np.fromfile(out)
        o = obs.copy()
        o[:, :2] += 1
        assert same_bits(np.concatenate([np.transpose(P, (0, 2, 1)).ravel(),
                                         o.ravel(order="F")]), ref), name


def test_descend_is_the_mex_functions_bits(table):
    problems = open(os.path.join(table, "problems.txt")).read().split("\n")
    answers = open(os.path.join(table, "answers.txt")).read().split("\n")
    hexes = lambda ts: np.array([int(t, 16) for t in ts], dtype=np.uint64).view(np.float64)
    n = 0
    for line, ans in zip(problems, answers):
        if not line:
            continue
        t = line.split()
        m = int(t[1])
        v = hexes(t[2:])
        tol, x0 = v[0], v[1:4]
        parts = np.split(v[4:], np.cumsum([3 * m, 3 * m, m, m, 3 * m]))
        A1, A2, C = (parts[i].reshape(3, m).T for i in (0, 1, 4))
        x, err, iters = quellan.descend(A1, A2, parts[2], parts[3], C, parts[5], x0, tol)
        a = ans.split()
        assert a[0] == t[0]
        assert same_bits(np.concatenate([x, [err, iters]]), hexes(a[1:6])), t[0]
        n += 1
    assert n > 0


def test_outputs_as_documented():
    P, obs = table_scene()
    X, err, info = quellan.triangulate(P, obs)
    assert X.shape == (3, 3) and err.shape == (3,)
    np.testing.assert_allclose(X[:2], [[0.4, 0.2, 4], [0, 0, 5]], atol=1e-12)
    assert np.isnan(X[2]).all() and np.isnan(err[2])
    assert list(info.exitname()[2:]) == ["fewviews"]
    assert info.valid.tolist() == [True, True, False]
    assert info.views.tolist() == [2, 2, 1]
    # A camera given as -P is found and negated back; nothing else changes.
    Pn = P.copy()
    Pn[1] = -Pn[1]
    Xn, errn, infon = quellan.triangulate(Pn, obs)
    assert infon.negated.tolist() == [1] and same_bits(Xn, X) and same_bits(errn, err)


def test_layouts_and_threads_change_no_bit():
    P, obs = ring(npoints=200, seed=5)
    X, err, info = quellan.triangulate(P, obs, threads=1)
    # P in the library's own layout (read in place), a non-contiguous obs, lists, ints.
    Pf = np.transpose(np.ascontiguousarray(np.transpose(P, (0, 2, 1))), (0, 2, 1))
    wide = np.zeros((len(obs), 8))
    wide[:, ::2] = obs
    for args in [(Pf, obs), (P, wide[:, ::2]), (P.tolist(), obs.tolist())]:
        Y, e, _ = quellan.triangulate(*args, threads=4)
        assert same_bits(Y, X) and same_bits(e, err)
    # The GIL is released: calls on threads of their own give the same bits.
    out = [None] * 4

    def run(k):
        out[k] = quellan.triangulate(P, obs, threads=2)[0]

    ts = [threading.Thread(target=run, args=(k,)) for k in range(4)]
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    assert all(same_bits(Y, X) for Y in out)


@pytest.mark.parametrize("call, identifier", [
    (lambda P, o: quellan.triangulate(P[:, :, :3], o), "quellan:P"),
    (lambda P, o: quellan.triangulate(np.transpose(P, (0, 2, 1)), o), "quellan:P"),
    (lambda P, o: quellan.triangulate(np.stack([P[0]] * 5, axis=2), o), "quellan:P"),
    (lambda P, o: quellan.triangulate("cameras", o), "quellan:P"),
    (lambda P, o: quellan.triangulate(P, o[:, :3]), "quellan:obs"),
    (lambda P, o: quellan.triangulate(P, o.astype(complex)), "quellan:obs"),
    (lambda P, o: quellan.triangulate(P, o + [0.5, 0, 0, 0]), "quellan:obsPoint"),
    (lambda P, o: quellan.triangulate(P, o - [1, 0, 0, 0]), "quellan:obsPoint"),
    (lambda P, o: quellan.triangulate(P, o + [0, 2, 0, 0]), "quellan:obsView"),
    (lambda P, o: quellan.triangulate(P, o, tol=0), "quellan:Tol"),
    (lambda P, o: quellan.triangulate(P, o, tol=float("nan")), "quellan:Tol"),
    (lambda P, o: quellan.triangulate(P, o, start="dlt"), "quellan:Start"),
    (lambda P, o: quellan.triangulate(P, o, start=np.zeros((3, 2))), "quellan:Start"),
    (lambda P, o: quellan.triangulate(P, o, start=np.zeros((1, 3))), "quellan:Start"),
    (lambda P, o: quellan.triangulate(P, o, threads=0), "quellan:Threads"),
    (lambda P, o: quellan.triangulate(P, o, threads=2.5), "quellan:Threads"),
    (lambda P, o: quellan.triangulate(P, o, optimum="yes"), "quellan:Optimum"),
    (lambda P, o: quellan.descend(np.zeros((2, 3)), np.zeros((2, 3)), [0, 0], [0, 0],
                                  np.zeros((3, 3)), [1, 1], [0, 0, 0], 0.01), "quellan:inputSize"),
    (lambda P, o: quellan.descend(np.zeros((2, 3)), np.zeros((2, 3)), [0, 0], [0, 0],
                                  np.zeros((2, 3)), [1, 1], [0, 0], 0.01), "quellan:inputSize"),
    (lambda P, o: quellan.descend(np.zeros((2, 3)), np.zeros((2, 3)), [0, 0], [0, 0],
                                  np.zeros((2, 3)), [1, 1], [0, np.nan, 0], 0.01),
     "quellan:startNotFinite"),
    (lambda P, o: quellan.descend(np.zeros((2, 3)), np.zeros((2, 3)), [0, 0], [0, 0],
                                  [[0, 0, 1], [0, 0, 1]], [1, 1], [0, 0, -2], 0.01),
     "quellan:startBehindRows"),
    (lambda P, o: quellan.descend(np.zeros((2, 3), complex), np.zeros((2, 3)), [0, 0], [0, 0],
                                  np.zeros((2, 3)), [1, 1], [0, 0, 0], 0.01), "quellan:inputClass"),
    (lambda P, o: quellan.triangulate(P, [[2147483646, 0, 0, 0], [2147483646, 1, 0, 0]]),
     "quellan:memory"),
    (lambda P, o: quellan.triangulate(P, o, start=np.zeros((2, 3))), "quellan:Start"),
])
def test_refusals_name_the_input(call, identifier):
    P, obs = table_scene()
    with pytest.raises(quellan.Error) as e:
        call(P, obs)
    assert e.value.identifier == identifier
    assert str(e.value).startswith(identifier + ": ")
