"""The two sample sequences of every multi-view geometry course, as P and obs.

The University of Oxford's Visual Geometry Group published them with its multi-view data
sets: the dinosaur (36 turntable views, dino_Ps.mat or dino_cameras.txt, and viff.xy) and the
model house (10 views, house.00N.P, house.00N.corners and house.nview-corners). load_vgg
reads the files as they are distributed; it downloads nothing.
"""

import os
import re

import numpy as np

from . import Error

__all__ = ["load_vgg"]


def _numbers(path, star=False):
    """The numbers of a text file (with star, each * read as -1)."""
    try:
        with open(path, "r", encoding="ascii") as f:
            text = f.read()
        if star:
            text = re.sub(r"\*", "-1", text)
    except OSError as e:
        raise Error("quellan:file", f"cannot read {path}: {e.strerror}.") from None
    except UnicodeDecodeError:
        raise Error("quellan:file", f"{path} holds something that is not a number.") from None
    try:
        return np.array([float(t) for t in text.split()], dtype=np.float64)
    except ValueError:
        raise Error("quellan:file", f"{path} holds something that is not a number.") from None


def _dino_cameras(folder):
    """The dinosaur's cameras, (36, 3, 4): from dino_Ps.mat (a MAT file's 1-by-36 cell P of
    3-by-4 doubles, read with scipy) where it is there, as quellan_load_vgg reads them, else
    from dino_cameras.txt (the same numbers as text, three lines of four a camera)."""
    mat = os.path.join(folder, "dino_Ps.mat")
    txt = os.path.join(folder, "dino_cameras.txt")
    loadmat = None
    if os.path.exists(mat):
        try:
            from scipy.io import loadmat
        except ImportError:
            if not os.path.exists(txt):
                raise Error("quellan:file", f"reading {mat} needs scipy (Debian's "
                                            "python3-scipy), or put dino_cameras.txt beside it "
                                            "(its cameras as text, three lines of four numbers "
                                            "a camera, as the data set also gives them).") from None
    if loadmat is not None:
        refused = Error("quellan:file", f"{mat} holds no cell array P of 3-by-4 cameras.")
        try:
            P = loadmat(mat).get("P")
        except Exception:  # scipy refuses what is no MAT file in errors of its own
            raise refused from None
        if not (isinstance(P, np.ndarray) and P.dtype == object and P.size > 0
                and all(isinstance(c, np.ndarray) and c.shape == (3, 4) and c.dtype.kind == "f"
                        and c.dtype.itemsize == 8 for c in P.ravel(order="F"))):
            raise refused
        # In the order of the cell's elements; native float64 whatever the file's byte order.
        return np.ascontiguousarray(np.stack(list(P.ravel(order="F"))), dtype=np.float64)
    if not os.path.exists(txt):
        raise Error("quellan:file", f"no dino_Ps.mat or dino_cameras.txt in {folder}.")
    cams = _numbers(txt)
    if cams.size % 12 or cams.size == 0:
        raise Error("quellan:file", f"{txt} must hold three lines of four numbers per camera.")
    return cams.reshape(-1, 3, 4)


def load_vgg(folder, name):
    """P, obs = load_vgg(folder, 'dinosaur' | 'house').

    folder holds the sequence's files (folder/viff.xy and the cameras, folder/dino_Ps.mat or
    folder/dino_cameras.txt, for the dinosaur: the .mat first where it is there, as
    quellan_load_vgg reads them, which needs scipy (without it the .txt is read);
    folder/house.000.P ... and folder/house.nview-corners for the house), or their parent with
    the subfolder dinosaur/ or house/. P is (n, 3, 4); obs (K, 4) [point, view, u, v] with
    0-based indices, point p the p-th line of viff.xy or house.nview-corners (a track seen
    once is kept: triangulate refuses it as fewviews).
    """
    if not (isinstance(name, str) and name.lower() in ("dinosaur", "house")):
        raise Error("quellan:sequence", "the sequence must be 'dinosaur' or 'house'; it is "
                                        f"{name!r}.")
    name = name.lower()
    try:
        folder = os.fspath(folder)
    except TypeError:
        raise Error("quellan:folder", f"folder must be a folder name; it is {folder!r}.") from None
    if isinstance(folder, bytes):
        folder = os.fsdecode(folder)
    if os.path.isdir(os.path.join(folder, name)):
        folder = os.path.join(folder, name)
    if name == "dinosaur":
        P = _dino_cameras(folder)
        T = _numbers(os.path.join(folder, "viff.xy"))
        if T.size % (2 * len(P)):
            raise Error("quellan:file", f"{os.path.join(folder, 'viff.xy')} must hold "
                                        f"{2 * len(P)} numbers a track, x y in each view.")
        T = T.reshape(-1, len(P), 2)
        p, j = np.nonzero(~((T[:, :, 0] == -1) & (T[:, :, 1] == -1)))
        obs = np.column_stack([p, j, T[p, j, 0], T[p, j, 1]]).astype(np.float64)
        return P, obs
    cams, corners = [], []
    while os.path.exists(os.path.join(folder, f"house.{len(cams):03d}.P")):
        base = os.path.join(folder, f"house.{len(cams):03d}")
        c = _numbers(base + ".P")
        if c.size != 12:
            raise Error("quellan:file", f"{base}.P must hold one 3-by-4 camera.")
        cams.append(c.reshape(3, 4))
        xy = _numbers(base + ".corners")
        if xy.size % 2:
            raise Error("quellan:file", f"{base}.corners must hold x y a line.")
        corners.append(xy.reshape(-1, 2))
    if not cams:
        raise Error("quellan:file", f"no house.000.P in {folder}.")
    path = os.path.join(folder, "house.nview-corners")
    idx = _numbers(path, star=True)  # the original files mark a missing view with *
    if idx.size % len(cams) or not np.all(np.isfinite(idx) & (idx == np.floor(idx))):
        raise Error("quellan:file", f"{path} must hold {len(cams)} corner indices a line.")
    idx = idx.astype(np.int64).reshape(-1, len(cams))
    p, j = np.nonzero(idx >= 0)
    c = idx[p, j]
    for view in range(len(cams)):
        if np.any(c[j == view] >= len(corners[view])):
            raise Error("quellan:file", f"{path} names a corner beyond house.{view:03d}.corners.")
    uv = np.array([corners[v][k] for v, k in zip(j, c)]).reshape(-1, 2)
    return np.stack(cams), np.column_stack([p, j, uv]).astype(np.float64)
