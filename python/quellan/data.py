"""The two sample sequences of every multi-view geometry course, as P and obs.

The University of Oxford's Visual Geometry Group published them with its multi-view data
sets: the dinosaur (36 turntable views, dino_cameras.txt and viff.xy) and the model house
(10 views, house.00N.P, house.00N.corners and house.nview-corners). load_vgg reads the files
as they are distributed; it downloads nothing.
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


def load_vgg(folder, name):
    """P, obs = load_vgg(folder, 'dinosaur' | 'house').

    folder holds the sequence's files (folder/dino_cameras.txt, folder/viff.xy for the dinosaur;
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
        cams = _numbers(os.path.join(folder, "dino_cameras.txt"))
        if cams.size % 12 or cams.size == 0:
            raise Error("quellan:file", f"{os.path.join(folder, 'dino_cameras.txt')} must hold "
                                        "three lines of four numbers per camera.")
        P = cams.reshape(-1, 3, 4)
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
