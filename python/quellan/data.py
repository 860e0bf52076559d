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


def _numbers(path):
    try:
        with open(path, "r", encoding="ascii") as f:
            text = f.read()
    except OSError as e:
        raise Error("quellan:data", f"cannot read {path}: {e.strerror}.") from None
    try:
        return np.array([float(t) for t in text.split()], dtype=np.float64)
    except ValueError:
        raise Error("quellan:data", f"{path} holds something that is not a number.") from None


def load_vgg(folder, name):
    """P, obs = load_vgg(folder, 'dinosaur' | 'house').

    folder holds the sequence's files (folder/dino_cameras.txt, folder/viff.xy for the dinosaur;
    folder/house.000.P ... and folder/house.nview-corners for the house), or their parent with
    the subfolder dinosaur/ or house/. P is (n, 3, 4); obs (K, 4) [point, view, u, v] with
    0-based indices, point p the p-th line of viff.xy or house.nview-corners (a track seen
    once is kept: triangulate refuses it as fewviews).
    """
    if name not in ("dinosaur", "house"):
        raise Error("quellan:data", f"name must be 'dinosaur' or 'house'; it is {name!r}.")
    folder = os.fspath(folder)
    if os.path.isdir(os.path.join(folder, name)):
        folder = os.path.join(folder, name)
    if name == "dinosaur":
        cams = _numbers(os.path.join(folder, "dino_cameras.txt"))
        if cams.size % 12:
            raise Error("quellan:data", "dino_cameras.txt must hold 12 numbers a camera.")
        P = cams.reshape(-1, 3, 4)
        T = _numbers(os.path.join(folder, "viff.xy"))
        if T.size % (2 * len(P)):
            raise Error("quellan:data", f"viff.xy must hold {2 * len(P)} numbers a track.")
        T = T.reshape(-1, len(P), 2)
        p, j = np.nonzero(~((T[:, :, 0] == -1) & (T[:, :, 1] == -1)))
        obs = np.column_stack([p, j, T[p, j, 0], T[p, j, 1]]).astype(np.float64)
        return P, obs
    cams, corners = [], []
    while os.path.exists(os.path.join(folder, f"house.{len(cams):03d}.P")):
        base = os.path.join(folder, f"house.{len(cams):03d}")
        c = _numbers(base + ".P")
        if c.size != 12:
            raise Error("quellan:data", f"{base}.P must hold one 3-by-4 camera.")
        cams.append(c.reshape(3, 4))
        corners.append(_numbers(base + ".corners").reshape(-1, 2))
    if not cams:
        raise Error("quellan:data", f"no house.000.P in {folder}.")
    path = os.path.join(folder, "house.nview-corners")
    try:
        with open(path, "r", encoding="ascii") as f:
            text = re.sub(r"\*", "-1", f.read())  # the original files mark a missing view with *
    except OSError as e:
        raise Error("quellan:data", f"cannot read {path}: {e.strerror}.") from None
    idx = np.array(text.split(), dtype=np.int64).reshape(-1, len(cams))
    p, j = np.nonzero(idx >= 0)
    c = idx[p, j]
    for view in range(len(cams)):
        if np.any(c[j == view] >= len(corners[view])):
            raise Error("quellan:data", f"{path} names a corner beyond house.{view:03d}.corners.")
    uv = np.array([corners[v][k] for v, k in zip(j, c)]).reshape(-1, 2)
    return np.stack(cams), np.column_stack([p, j, uv]).astype(np.float64)
