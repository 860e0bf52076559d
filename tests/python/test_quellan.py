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


def _descend(**change):
    """quellan.descend on a two-row problem, with the inputs named in change replaced."""
    a = dict(A1=np.zeros((2, 3)), A2=np.zeros((2, 3)), b1=[0.0, 0.0], b2=[0.0, 0.0],
             C=np.zeros((2, 3)), d=[1.0, 1.0], x0=[0.0, 0.0, 0.0], tol=0.01)
    a.update(change)
    return quellan.descend(**a)


f32 = np.float32
# Each refusal: the call on the help's scene (P, o), its identifier and what its message says
# (the input by its Python name, and the hint where there is one).
REFUSALS = [
    (lambda P, o: quellan.triangulate(P[:, :, :3], o), "quellan:P", "it is a 2-by-3-by-3 float64"),
    (lambda P, o: quellan.triangulate(np.transpose(P, (0, 2, 1)), o), "quellan:P",
     "P.transpose(0, 2, 1)"),
    (lambda P, o: quellan.triangulate(np.stack([P[0]] * 5, axis=2), o), "quellan:P",
     "3-by-4-by-5 float64 array (the toolbox's 3-by-4-by-n layout? P.transpose(2, 0, 1)"),
    (lambda P, o: quellan.triangulate(np.stack([P[0]] * 3, axis=2), o), "quellan:P",
     "P.transpose(2, 0, 1) puts the cameras first; or each camera transposed"),
    (lambda P, o: quellan.triangulate(P[0].T, o), "quellan:P", "4-by-3 float64 array (a "
     "transposed camera (the row-vector form [X, 1] @ P)? pass P.T)"),
    (lambda P, o: quellan.triangulate("cameras", o), "quellan:P", "it is 'cameras'"),
    (lambda P, o: quellan.triangulate(P.astype(f32), o), "quellan:P", "2-by-3-by-4 float32 array"),
    (lambda P, o: quellan.triangulate(P.astype(np.int32), o), "quellan:P", "int32 array"),
    (lambda P, o: quellan.triangulate(P, o[:, :3]), "quellan:obs", "obs must be a real (K, 4)"),
    (lambda P, o: quellan.triangulate(P, o.T), "quellan:obs", "pass obs.T"),
    (lambda P, o: quellan.triangulate(P, o.astype(complex)), "quellan:obs", "complex128"),
    (lambda P, o: quellan.triangulate(P, o.astype(f32)), "quellan:obs",
     "it is a 5-by-4 float32 array (np.asarray(obs, dtype=np.float64) converts it"),
    (lambda P, o: quellan.triangulate(P, np.ones((3, 4), bool)), "quellan:obs", "3-by-4 bool"),
    (lambda P, o: quellan.triangulate(P, [[True, False, True, True]]), "quellan:obs", "a list"),
    (lambda P, o: quellan.triangulate(P, o.astype(np.int64)), "quellan:obs", "5-by-4 int64"),
    (lambda P, o: quellan.triangulate(P, [[0, 0, 1], [0, 1]]), "quellan:obs", "a list of 2"),
    (lambda P, o: quellan.triangulate(P, o + [0.5, 0, 0, 0]), "quellan:obsPoint",
     "obs[0, 0] must be a point index"),
    (lambda P, o: quellan.triangulate(P, o - [1, 0, 0, 0]), "quellan:obsPoint", "it is -1"),
    (lambda P, o: quellan.triangulate(P, o + [2**31, 0, 0, 0]), "quellan:obsPoint",
     "obs[0, 0] must be a point index, an integer from 0 to 2147483646; it is 2147483648."),
    (lambda P, o: quellan.triangulate(P, o + [1e300, 0, 0, 0]), "quellan:obsPoint",
     "obs[0, 0] must be a point index, an integer from 0 to 2147483646"),
    (lambda P, o: quellan.triangulate(P, o + [0, 3, 0, 0]), "quellan:obsView",
     "obs[0, 1] is 3, beyond the 2 cameras of P."),
    (lambda P, o: quellan.triangulate(P, o + [1, 1, 0, 0]), "quellan:obsView",
     "obs[1, 1] is 2, beyond the 2 cameras of P. View indices count from 0 (P[0] to P[1]): if "
     "yours count from 1, pass obs - [1, 1, 0, 0]."),
    (lambda P, o: quellan.triangulate(P, o, tol=0), "quellan:Tol", "tol must be a positive"),
    (lambda P, o: quellan.triangulate(P, o, tol=float("nan")), "quellan:Tol", "it is nan"),
    (lambda P, o: quellan.triangulate(P, o, tol=f32(1e-2)), "quellan:Tol",
     "it is a float32 number, 0.01."),
    (lambda P, o: quellan.triangulate(P, o, threshold=f32(2)), "quellan:Threshold",
     "threshold must be a positive finite number of pixels; it is a float32 number"),
    (lambda P, o: quellan.triangulate(P, o, start="dlt"), "quellan:Start", "it is 'dlt'"),
    (lambda P, o: quellan.triangulate(P, o, start=np.zeros((3, 2))), "quellan:Start",
     "one point a row; it is a 3-by-2 float64 array (one start a column? pass start.T)"),
    (lambda P, o: quellan.triangulate(P, o, start=np.zeros((3, 3), f32)), "quellan:Start",
     "start must be an (N, 3) float64 array"),
    (lambda P, o: quellan.triangulate(P, o, start=np.zeros((1, 3))), "quellan:Start",
     "start has 1 row, one per point, but obs[2, 0] is point 1."),
    (lambda P, o: quellan.triangulate(P, o, start=np.zeros((2, 3))), "quellan:Start",
     "start has 2 rows, one per point, but obs[4, 0] is point 2."),
    (lambda P, o: quellan.triangulate(P, o, start=np.array([[-0.4, -0.2, 4], [-0.1, -0.3, 5],
                                                           [-0.3, -0.1, 3]]).T),
     "quellan:Start", "looks transposed (one start a column): each point's column is in front of "
     "the cameras that see it, while 2 of its 3 rows are not; pass start.T."),
    (lambda P, o: quellan.triangulate(P, o[:4].T), "quellan:obsPoint",
     "obs[2, 0] must be a point index, an integer from 0 to 2147483646; it is 0.1. obs looks "
     "transposed (one observation a column): pass obs.T."),
    (lambda P, o: quellan.triangulate(P, o, consensus_budget=10), "quellan:ConsensusBudget",
     "consensus_budget bounds the search of consensus 'maximum', which needs a threshold"),
    (lambda P, o: quellan.triangulate(P, o, threads=0), "quellan:Threads", "threads must be"),
    (lambda P, o: quellan.triangulate(P, o, threads=2.5), "quellan:Threads", "it is 2.5"),
    (lambda P, o: quellan.triangulate(P, o, method="descent+optimum", optimum=False),
     "quellan:Method", 'method "descent+optimum" needs optimum=True'),
    (lambda P, o: quellan.triangulate(P, o, threshold=2, optimum=False), "quellan:Threshold",
     "threshold needs optimum=True (the outliers are proven by the optimum)"),
    (lambda P, o: quellan.triangulate(P, o, criterion="L2", optimum=False), "quellan:Criterion",
     "criterion 'l2' needs optimum=True"),
    (lambda P, o: quellan.triangulate(P, o, optimum="yes"), "quellan:Optimum",
     "optimum must be True or False; it is 'yes'"),
    (lambda P, o: quellan.triangulate(P, o, fixsigns=0.5), "quellan:FixSigns",
     "fixsigns must be True or False"),
    (lambda P, o: quellan.triangulate(P, o, residuals=2), "quellan:Residuals", "residuals must"),
    (lambda P, o: quellan.triangulate(P, [[2147483646, 0, 0, 0], [2147483646, 1, 0, 0]]),
     "quellan:memory", "out of memory"),
    (lambda P, o: _descend(C=np.zeros((3, 3))), "quellan:inputSize", "C must have the 2 rows"),
    (lambda P, o: _descend(x0=[0.0, 0.0]), "quellan:inputSize", "x0 must hold 3 numbers"),
    (lambda P, o: _descend(x0=[0.0, np.nan, 0.0]), "quellan:startNotFinite", "x0[1] is nan"),
    (lambda P, o: _descend(C=[[0.0, 0, 1], [0, 0, 1]], x0=[0.0, 0, -2]),
     "quellan:startBehindRows", "x0 must lie in front"),
    (lambda P, o: _descend(A1=np.zeros((2, 3), complex)), "quellan:inputClass", "A1 must be"),
    (lambda P, o: _descend(A1=np.zeros((2, 3), f32)), "quellan:inputClass", "float32"),
    (lambda P, o: _descend(b1=np.zeros(2, np.int64)), "quellan:inputClass", "b1 must be"),
    (lambda P, o: quellan.load_vgg("/nonexistent", "Dino"), "quellan:sequence",
     "the sequence must be 'dinosaur' or 'house'; it is 'Dino'."),
    (lambda P, o: quellan.load_vgg(3, "house"), "quellan:folder", "folder must be a folder name"),
    (lambda P, o: quellan.load_vgg("/nonexistent", "House"), "quellan:file",
     "no house.000.P in /nonexistent."),
    (lambda P, o: quellan.load_vgg("/nonexistent", "dinosaur"), "quellan:file",
     "no dino_Ps.mat or dino_cameras.txt in /nonexistent."),
]


@pytest.mark.parametrize("call, identifier, says", REFUSALS)
def test_refusals_name_the_input(call, identifier, says):
    P, obs = table_scene()
    with pytest.raises(quellan.Error) as e:
        call(P, obs)
    assert e.value.identifier == identifier
    assert str(e.value).startswith(identifier + ": ")
    assert says in e.value.text


def test_numbers_taken_as_the_toolbox_takes_them():
    # Lists of Python numbers are doubles, as numbers written out in the toolbox are; 0-d and
    # one-row forms are the one camera and the one observation.
    P, obs = table_scene()
    X, err, _ = quellan.triangulate(P, obs)
    ints = [[int(v) if v == int(v) else v for v in row] for row in obs.tolist()]
    for args in [(P.tolist(), ints), (list(P), tuple(map(tuple, obs)))]:
        Y, e, _ = quellan.triangulate(*args)
        assert same_bits(Y, X) and same_bits(e, err)
    one = quellan.triangulate(P[0], obs[0], optimum=False, fixsigns=False)[2]
    assert one.views.tolist() == [1]


def test_class_refusals_are_the_toolboxs(octave):
    # What the toolbox refuses by class, Python refuses by dtype, with the same identifier.
    P, obs = table_scene()
    f32, i32 = np.float32, np.int32
    cases = [("P, single(obs)", lambda: quellan.triangulate(P, obs.astype(f32))),
             ("P, logical(obs ~= 0)", lambda: quellan.triangulate(P, obs != 0)),
             ("P, int32(obs)", lambda: quellan.triangulate(P, obs.astype(i32))),
             ("single(P), obs", lambda: quellan.triangulate(P.astype(f32), obs)),
             ("int32(P), obs", lambda: quellan.triangulate(P.astype(i32), obs)),
             ("P, obs, 'Start', single(zeros(3, 3))",
              lambda: quellan.triangulate(P, obs, start=np.zeros((3, 3), f32))),
             ("P, obs, 'Tol', single(0.01)", lambda: quellan.triangulate(P, obs, tol=f32(0.01))),
             ("P, obs, 'Threshold', single(2)",
              lambda: quellan.triangulate(P, obs, threshold=f32(2)))]
    ids = []
    for _, call in cases:
        with pytest.raises(quellan.Error) as e:
            call()
        ids.append(e.value.identifier)
    script = ["P = cat(3, [eye(3), [0; 0; 0]], [eye(3), [-1; 0; 0]]);",
              "obs = [1 1 0.1 0.05; 1 2 -0.15 0.05; 2 1 0 0; 2 2 -0.2 0; 3 2 0.3 0.1];"]
    script += [f"try, quellan_triangulate({args}); disp('none'); catch e, disp(e.identifier); end"
               for args, _ in cases]
    out = subprocess.run(["octave-cli", "-q", "-f", "-H", "--eval",
                          f"addpath('{octave}');\n" + "\n".join(script)], check=True,
                         stdin=subprocess.DEVNULL, capture_output=True, text=True).stdout
    assert out.split() == ids


def test_camera_warning_as_the_toolboxs():
    # One warning, naming the cameras that obs uses and that cannot be used.
    P, obs = ring(npoints=30, ncams=7, seed=2)
    P[[1, 4, 6], 2, :] = 0
    for keep, says in [(~np.isin(obs[:, 1], [1, 6]), "camera 4 cannot be used (not finite, or "
                        "P[j, 2, :] zero: no depth); its observations are left out."),
                       (obs[:, 1] >= 0, "cameras 1, 4, 6 cannot be used (not finite, or "
                        "P[j, 2, :] zero: no depth); their observations are left out.")]:
        with pytest.warns(quellan.Warning) as w:
            quellan.triangulate(P, obs[keep], optimum=False)
        assert [str(m.message) for m in w] == ["quellan:degenerateCamera: " + says]
        assert w[0].filename == __file__  # the caller's line
    assert quellan.Warning_ is quellan.Warning


def test_names_are_the_toolboxs(octave):
    # The code tables, and each point's consensus by name, as the toolbox names them ('' where
    # Octave's consensus is NaN); consensusname() is refused without a threshold.
    P, obs = ring(npoints=40, seed=11)
    obs = obs.copy()
    obs[::5, 2] += 30  # outliers, so that the names vary
    X, err, info = quellan.triangulate(P, obs, threshold=2.0)
    with pytest.raises(quellan.Error) as e:
        quellan.triangulate(P, obs)[2].consensusname()
    assert e.value.identifier == "quellan:Consensus"
    with tempfile.TemporaryDirectory() as d:
        library_input(P, obs, {}, os.path.join(d, "in"))
        run = (f"addpath('{octave}'); f = fopen('{d}/in'); v = fread(f, Inf, 'double');"
               "fclose(f); n = v(1); K = v(2); P = reshape(v(14:13 + 12 * n), 3, 4, n);"
               "obs = reshape(v(14 + 12 * n:13 + 12 * n + 4 * K), K, 4);"
               "[~, ~, i] = quellan_triangulate(P, obs, 'Threshold', 2); c = i.consensus;"
               "p = repmat({''}, size(c)); p(~isnan(c)) = i.consensusnames(c(~isnan(c)));"
               "printf('%s\\n', strjoin(i.exitnames, ' '), strjoin(i.statusnames, ' '), "
               "strjoin(i.consensusnames, ' '), strjoin(p', ','));")
        out = subprocess.run(["octave-cli", "-q", "-f", "-H", "--eval", run], check=True,
                             stdin=subprocess.DEVNULL, capture_output=True, text=True).stdout
    exits, statuses, consensus, per_point = out.splitlines()
    assert exits.split() == list(quellan.EXITNAMES)
    assert statuses.split() == list(quellan.STATUSNAMES)
    assert consensus.split() == list(quellan.CONSENSUSNAMES)
    assert per_point.split(",") == list(info.consensusname())
    assert set(info.consensusname()) > {"", "fit"}


def test_load_vgg_reads_the_dinosaurs_cameras_from_either_file(data, tmp_path):
    # quellan_load_vgg reads dino_Ps.mat (a MAT file's cell of cameras) where it is there, else
    # dino_cameras.txt: a folder with either gives the same bits (the .mat needs scipy; without
    # it the refusal says so and names the text file). A .mat that holds no cameras is refused.
    src = os.path.join(data, "dinosaur")
    P, obs = quellan.load_vgg(data, "dinosaur")
    try:
        import scipy.io  # noqa: F401
        have_scipy = True
    except ImportError:
        have_scipy = False
    for files in (["dino_Ps.mat"], ["dino_cameras.txt"], ["dino_Ps.mat", "dino_cameras.txt"]):
        d = tmp_path / "+".join(files) / "dinosaur"
        d.mkdir(parents=True)
        for f in files + ["viff.xy"]:
            (d / f).symlink_to(os.path.join(src, f))
        if files == ["dino_Ps.mat"] and not have_scipy:
            with pytest.raises(quellan.Error) as e:
                quellan.load_vgg(d.parent, "dinosaur")
            assert e.value.identifier == "quellan:file" and "needs scipy" in e.value.text
            assert "dino_cameras.txt" in e.value.text
            continue
        Q, o = quellan.load_vgg(d.parent, "dinosaur")
        assert same_bits(Q, P) and same_bits(o, obs), files
    if have_scipy:
        (tmp_path / "bad").mkdir()
        (tmp_path / "bad" / "dino_Ps.mat").write_bytes(b"not a MAT file")
        (tmp_path / "bad" / "viff.xy").symlink_to(os.path.join(src, "viff.xy"))
        with pytest.raises(quellan.Error) as e:
            quellan.load_vgg(tmp_path / "bad", "dinosaur")
        assert e.value.identifier == "quellan:file" and "holds no cell array P" in e.value.text
