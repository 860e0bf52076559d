"""Reconstructions in and out from Python: a small COLMAP model written by hand, read, solved,
written back and read again, through the package and the command line; P and obs the Octave
module's bits."""
import os
import subprocess
import sys

import numpy as np
import pytest

import quellan
from test_quellan import same_bits


def quaternion(R):
    w = np.sqrt(max(0.0, 1 + R[0, 0] + R[1, 1] + R[2, 2])) / 2
    return np.array([w, (R[2, 1] - R[1, 2]) / (4 * w), (R[0, 2] - R[2, 0]) / (4 * w),
                     (R[1, 0] - R[0, 1]) / (4 * w)])


def colmap_model(folder, npoints=30, outlier=True, seed=4):
    """Three PINHOLE cameras and one SIMPLE_RADIAL around points near the origin, with noise;
    one observation moved 40 px away."""
    g = np.random.default_rng(seed)
    os.makedirs(folder, exist_ok=True)
    cams = [(1, "PINHOLE", [700.0, 710.0, 320.0, 240.0]),
            (2, "SIMPLE_RADIAL", [650.0, 320.0, 240.0, -0.05])]
    with open(os.path.join(folder, "cameras.txt"), "w") as f:
        for cid, model, params in cams:
            f.write(f"{cid} {model} 640 480 {' '.join(repr(p) for p in params)}\n")
    X = g.uniform(-1, 1, (npoints, 3))
    images, tracks = [], [[] for _ in range(npoints)]
    for i in range(4):
        a = 0.35 * (i - 1.5)
        R = np.array([[np.cos(a), 0, -np.sin(a)], [0, 1, 0], [np.sin(a), 0, np.cos(a)]])
        t = np.array([0.0, 0.0, 8.0])
        cid, model, params = cams[0] if i < 3 else cams[1]
        pts = []
        for p in range(npoints):
            if (p + i) % 5 == 0:
                continue
            x = R @ X[p] + t
            u, v = x[0] / x[2], x[1] / x[2]
            if model == "SIMPLE_RADIAL":
                r2 = u * u + v * v
                u, v = u * (1 + params[3] * r2), v * (1 + params[3] * r2)
                px, py = params[0] * u + params[1], params[0] * v + params[2]
            else:
                px, py = params[0] * u + params[2], params[1] * v + params[3]
            px, py = px + 0.3 * g.normal(), py + 0.3 * g.normal()
            if outlier and p == 3 and i == 1:
                px += 40
            tracks[p].append((i + 1, len(pts)))
            pts.append((px, py, p + 1))
        images.append((i + 1, quaternion(R), t, cid, f"im{i}.png", pts))
    with open(os.path.join(folder, "images.txt"), "w") as f:
        for iid, q, t, cid, name, pts in images:
            f.write(f"{iid} {' '.join(repr(v) for v in q)} {' '.join(repr(v) for v in t)} {cid} "
                    f"{name}\n")
            f.write(" ".join(f"{x!r} {y!r} {p}" for x, y, p in pts) + "\n")
    with open(os.path.join(folder, "points3D.txt"), "w") as f:
        for p in range(npoints):
            tr = " ".join(f"{i} {k}" for i, k in tracks[p])
            f.write(f"{p + 1} {X[p, 0]!r} {X[p, 1]!r} {X[p, 2]!r} 128 128 128 0.5 {tr}\n")
    return X


def test_read_triangulate_write(tmp_path):
    truth = colmap_model(tmp_path / "in")
    P, obs, model = quellan.read_model(tmp_path / "in")
    assert P.shape == (4, 3, 4) and obs.shape[1] == 4 and model.format == "colmap-text"
    assert [c["model"] for c in model.cameras] == ["PINHOLE", "SIMPLE_RADIAL"]
    assert model.image_names == ["im0.png", "im1.png", "im2.png", "im3.png"]
    X, err, info = quellan.triangulate(P, obs)
    good = np.arange(len(truth)) != 3
    assert np.abs(X[good] - truth[good]).max() < 0.05  # 0.3 px noise at 8 units: ~0.01
    quellan.write_model(tmp_path / "out", model, X, error=err)
    P2, obs2, model2 = quellan.read_model(tmp_path / "out")
    assert same_bits(P2, P) and same_bits(obs2, obs)
    assert same_bits(model2.points, X) and same_bits(model2.errors, err)


def test_refusals(tmp_path):
    colmap_model(tmp_path / "m")
    with open(tmp_path / "m" / "points3D.txt", "a") as f:
        f.write("99 0 0 0 1 1 1 0.5 77 0\n")  # a track naming an image that is not there
    with pytest.raises(quellan.Error) as e:
        quellan.read_model(tmp_path / "m")
    assert e.value.identifier.startswith("quellan:model") and "points3D.txt" in str(e.value)
    colmap_model(tmp_path / "ok")
    os.symlink(tmp_path / "ok", tmp_path / "link")
    before = {f: open(tmp_path / "ok" / f, "rb").read() for f in os.listdir(tmp_path / "ok")}
    P, obs, model = quellan.read_model(tmp_path / "ok")
    N, K = len(model.points), len(obs)
    X = np.zeros((N, 3))
    for call, identifier, says in [
        (lambda: quellan.read_model(tmp_path / "nothing"), "quellan:modelPath", "nothing"),
        (lambda: quellan.read_model(3), "quellan:modelPath", "path must be a file or folder"),
        (lambda: quellan.write_model(tmp_path / "w", model, np.zeros((2, 3))), "quellan:X",
         f"X must be a real ({N}, 3) float64 array"),
        (lambda: quellan.write_model(tmp_path / "w", model, X.astype(np.float32)), "quellan:X",
         "float32"),
        (lambda: quellan.write_model(tmp_path / "w", {}, X), "quellan:modelStruct", "a dict"),
        (lambda: quellan.write_model(tmp_path / "w", model, X, inlier=np.ones(K)),
         "quellan:Keep", f"inlier must be {K} bools"),
        (lambda: quellan.write_model(tmp_path / "w", model, X, error=np.zeros(N - 1)),
         "quellan:Error", f"error must be a real float64 array of {N} numbers"),
        (lambda: quellan.write_model(tmp_path / "w", model, X, error=np.full(N, np.nan)),
         "quellan:Error", "error[0] is nan, but point 0 is written (its row of X is finite)"),
        (lambda: quellan.write_model(tmp_path / "w", model, None, error=np.full(N, np.inf)),
         "quellan:Error", "error[0] is inf, but point 0 is written (X is None"),
        (lambda: quellan.write_model(None, model, X), "quellan:modelPath", "it is a NoneType"),
        (lambda: quellan.write_model(tmp_path / "w.out", model, X), "quellan:modelPath",
         "a colmap-text model is written into a folder; the path"),
        (lambda: quellan.write_model(tmp_path / "ok", model, X), "quellan:modelPath",
         "would overwrite the model read"),
        (lambda: quellan.write_model(tmp_path / "ok" / ".." / "link", model, X),
         "quellan:modelPath", "would overwrite the model read"),
    ]:
        with pytest.raises(quellan.Error) as e:
            call()
        assert (e.value.identifier, says in e.value.text) == (identifier, True), e.value.text
    # The model read is untouched, and nothing was written beside it.
    assert {f: open(tmp_path / "ok" / f, "rb").read() for f in os.listdir(tmp_path / "ok")} == before
    assert not os.path.exists(tmp_path / "w.out")


def test_last_points_unobserved(tmp_path):
    """A model whose last point has no observation in obs (an empty track): quellan.triangulate's
    X and err stop before it and are written back as they are, the point left out; other sizes,
    a negative error and ids float64 does not hold are refused (as the toolbox refuses them)."""
    colmap_model(tmp_path / "in", npoints=5)
    with open(tmp_path / "in" / "points3D.txt", "a") as f:
        f.write("6 1 2 3 0 0 0 0\n")
    P, obs, model = quellan.read_model(tmp_path / "in")
    X, err, info = quellan.triangulate(P, obs)
    assert (len(model.points), len(X)) == (6, 5)
    quellan.write_model(tmp_path / "out", model, X, error=err)
    back = quellan.read_model(tmp_path / "out")[2]
    assert list(back.point_ids) == [1, 2, 3, 4, 5]
    assert same_bits(back.points, X) and same_bits(back.errors, err)
    for kw, identifier, says in [
        (dict(X=X[:4]), "quellan:X", "or (5, 3), the points up to the last one observed in obs"),
        (dict(X=np.vstack([X, X])), "quellan:X", "a real (6, 3) float64 array"),
        (dict(X=X, error=err[:4]), "quellan:Error", "(or 5, as quellan.triangulate gives)"),
        (dict(X=X, error=-err), "quellan:Error", "error must not be negative"),
    ]:
        with pytest.raises(quellan.Error) as e:
            quellan.write_model(tmp_path / "w", model, **kw)
        assert (e.value.identifier, says in e.value.text) == (identifier, True), e.value.text


@pytest.mark.parametrize("pid", [2**53 - 1, 2**53, 2**53 + 1])
def test_point_ids_exact_or_refused(tmp_path, pid):
    """Point ids go through float64: up to 2^53 - 1 they stay exact; from 2^53 the model is
    refused (quellan:modelId, as the toolbox refuses it), never read with ids rounded."""
    m = tmp_path / "m"
    os.makedirs(m)
    (m / "cameras.txt").write_text("1 PINHOLE 640 480 500 500 320 240\n")
    (m / "images.txt").write_text("".join(f"{i} 1 0 0 0 {t} 5 1 {i}.png\n{u} {pid}\n" for i, t, u in
                                          [(1, "0 0", "370.2 220.1"), (2, "-1 0", "270.1 219.7"),
                                           (3, "0 -1", "369.8 120.3")]))
    (m / "points3D.txt").write_text(f"{pid} 0.5 -0.2 0 255 255 255 0.5 1 0 2 0 3 0\n")
    if pid < 2**53:
        assert int(quellan.read_model(m)[2].point_ids[0]) == pid
        return
    with pytest.raises(quellan.Error) as e:
        quellan.read_model(m)
    assert e.value.identifier == "quellan:modelId" and "2^53" in e.value.text, e.value.text


def test_never_two_models_nor_half_of_one(tmp_path):
    """A folder that holds the other format's model is refused (readers take the .bin files
    first); a write that fails part-way (the last file's temporary cannot be made) replaces
    nothing; the list of images a Bundler model was read with is never written over."""
    colmap_model(tmp_path / "in")
    P, obs, model = quellan.read_model(tmp_path / "in")
    out = tmp_path / "out"
    quellan.write_model(out, model)
    (out / "points3D.bin").write_bytes(b"x")
    with pytest.raises(quellan.Error) as e:
        quellan.write_model(out, model)
    assert e.value.identifier == "quellan:modelPath" and "of a colmap-binary model" in e.value.text
    (out / "points3D.txt").rename(out / "points3D.old")
    for says in ["has cameras.txt, images.txt, points3D.bin: the three must be all .bin or all .txt",
                 "has no points3D.bin or points3D.txt"]:
        with pytest.raises(quellan.Error) as e:
            quellan.read_model(out)
        assert says in e.value.text, e.value.text
        (out / "points3D.bin").unlink(missing_ok=True)
    (out / "points3D.old").rename(out / "points3D.txt")
    before = {f: (out / f).read_bytes() for f in os.listdir(out)}
    os.mkdir(out / "points3D.txt.partial")
    with pytest.raises(quellan.Error) as e:
        quellan.write_model(out, model, np.ones((len(model.points), 3)))
    assert e.value.identifier == "quellan:modelWrite" and "points3D.txt" in e.value.text
    os.rmdir(out / "points3D.txt.partial")
    assert {f: (out / f).read_bytes() for f in os.listdir(out)} == before
    b = tmp_path / "bundle"
    os.makedirs(b)
    (b / "bundle.out").write_text("# Bundle file v0.3\n2 1\n800 0 0\n1 0 0\n0 1 0\n0 0 1\n0 0 -5\n"
                                  "800 0 0\n1 0 0\n0 1 0\n0 0 1\n-1 0 -5\n0.5 0.25 0\n1 2 3\n"
                                  "2 0 7 80 40 1 9 -80 40\n")
    (b / "list.txt").write_text("a.jpg 0 800\nb.jpg 0 800\n")
    model = quellan.read_model(b / "bundle.out")[2]
    with pytest.raises(quellan.Error) as e:
        quellan.write_model(b / "minimax.out", model)
    assert "would overwrite the list the model was read with" in e.value.text, e.value.text
    assert (b / "list.txt").read_text() == "a.jpg 0 800\nb.jpg 0 800\n"
    quellan.write_model(b / "minimax.out", model, list=b / "minimax.txt")
    with pytest.raises(quellan.Error) as e:
        quellan.write_model(b / "e.out", model, error=np.zeros(1), list=b / "e.txt")
    assert e.value.identifier == "quellan:Error" and "no error of its points" in e.value.text


def test_paths_as_the_toolbox_takes_them(tmp_path, monkeypatch):
    """A leading ~ is the home folder; an empty path and a Bundler file not named .out are told
    what is wrong; a .out is written into a folder made with its missing parents."""
    colmap_model(tmp_path / "in")
    monkeypatch.setenv("HOME", str(tmp_path))
    model = quellan.read_model("~/in")[2]
    quellan.write_model("~/home-out", model)
    assert (tmp_path / "home-out" / "points3D.txt").is_file()
    (tmp_path / "b.bundle").write_text("# Bundle file v0.3\n0 0\n")
    for path, says in [("", "path is empty"),
                       (tmp_path / "b.bundle", "a Bundler file is read by a name that ends in .out")]:
        with pytest.raises(quellan.Error) as e:
            quellan.read_model(path)
        assert e.value.identifier == "quellan:modelPath" and says in e.value.text, e.value.text
    (tmp_path / "b.bundle").rename(tmp_path / "b.out")
    bundle = quellan.read_model(tmp_path / "b.out")[2]
    quellan.write_model(tmp_path / "new" / "er" / "b.out", bundle)
    assert (tmp_path / "new" / "er" / "b.out").is_file()


def test_written_into_new_folders_whole(tmp_path):
    """A COLMAP folder is made with the folders above it, and no temporary file is left."""
    colmap_model(tmp_path / "in")
    P, obs, model = quellan.read_model(tmp_path / "in")
    X, err, info = quellan.triangulate(P, obs)
    quellan.write_model(tmp_path / "a" / "b" / "c", model, X)
    assert sorted(os.listdir(tmp_path / "a" / "b" / "c")) == ["cameras.txt", "images.txt",
                                                              "points3D.txt"]
    assert same_bits(quellan.read_model(tmp_path / "a" / "b" / "c")[2].points, X)


@pytest.mark.parametrize("focal", ["0.0", "-650.0"])
def test_focal_length_not_positive(tmp_path, focal):
    """A camera whose focal length is not positive maps no point: its P is NaN and its
    observations are listed as failed, never guessed (as Bundler's f = 0)."""
    colmap_model(tmp_path / "m")
    P0, obs0, _ = quellan.read_model(tmp_path / "m")
    cams = open(tmp_path / "m" / "cameras.txt").read().replace(" 650.0 ", f" {focal} ")
    open(tmp_path / "m" / "cameras.txt", "w").write(cams)
    P, obs, model = quellan.read_model(tmp_path / "m")  # camera 2 is image 4's (view 3)
    assert np.isnan(P[3]).all() and same_bits(P[:3], P0[:3])
    assert same_bits(obs, obs0[obs0[:, 1] != 3])
    assert len(model.failed) == np.count_nonzero(obs0[:, 1] == 3)


def test_command_line(tmp_path):
    colmap_model(tmp_path / "in")
    P, obs, model = quellan.read_model(tmp_path / "in")

    def run(*args):
        return subprocess.run([sys.executable, "-m", "quellan", "triangulate", *map(str, args)],
                              capture_output=True, text=True)

    for k, (flags, opts) in enumerate([([], {}), (["--criterion", "l2"], dict(criterion="l2")),
                                       (["--descent", "--threads", "1"], dict(optimum=False)),
                                       (["--threshold", "2", "--consensus", "maximum"],
                                        dict(threshold=2, consensus="maximum"))]):
        r = run(tmp_path / "in", tmp_path / f"out{k}", *flags)
        assert r.returncode == 0, r.stderr
        assert "points triangulated" in r.stdout
        X, _, _ = quellan.triangulate(P, obs, **opts)
        _, _, out = quellan.read_model(tmp_path / f"out{k}")
        assert same_bits(out.points, X), flags
    for args, says in [((tmp_path / "none", tmp_path / "o"), "quellan:modelPath"),
                       ((tmp_path / "in", tmp_path / "in"), "would overwrite the model read"),
                       ((tmp_path / "in", tmp_path / "o", "--threads", "0"), "quellan:Threads"),
                       ((tmp_path / "in", tmp_path / "o", "--threshold", "-1"),
                        "quellan:Threshold"),
                       ((tmp_path / "in", tmp_path / "o", "--descent", "--threshold", "2"),
                        "quellan:Threshold: --descent runs the descent alone"),
                       ((tmp_path / "in", tmp_path / "o", "--descent", "--criterion", "l2"),
                        "quellan:Criterion: --descent runs the descent alone"),
                       ((tmp_path / "in", tmp_path / "o", "--consensus", "maximum"),
                        "quellan:Consensus: --consensus needs a --threshold"),
                       ((tmp_path / "in", tmp_path / "o", "--list", tmp_path / "l.txt"),
                        "quellan:List: list (Bundler's list of images) is for a Bundler .out"),
                       ((tmp_path / "in", tmp_path / "o", "--out-list", tmp_path / "l.txt"),
                        "quellan:List: --out-list (Bundler's list of images) is for a Bundler")]:
        r = run(*args)
        assert r.returncode == 2 and says in r.stderr, r.stderr


def test_read_is_the_toolboxs(octave, tmp_path):
    colmap_model(tmp_path / "in")
    P, obs, _ = quellan.read_model(tmp_path / "in")
    out = tmp_path / "octave.bin"
    subprocess.run(["octave-cli", "-q", "-f", "-H", "--eval",
                    f"addpath('{octave}'); [P, obs] = quellan_read_model('{tmp_path / 'in'}'); "
                    f"f = fopen('{out}', 'w'); fwrite(f, [P(:); obs(:)], 'double'); fclose(f);"],
                   check=True, stdin=subprocess.DEVNULL)
    ref = np.fromfile(out)
    o = obs.copy()
    o[:, :2] += 1
    mine = np.concatenate([np.transpose(P, (0, 2, 1)).ravel(), o.ravel(order="F")])
    assert same_bits(mine, ref)
