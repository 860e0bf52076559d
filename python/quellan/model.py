"""Reconstructions of structure-from-motion pipelines, in and out: COLMAP sparse models (text or
binary) and Bundler .out files, through the C++ readers the toolbox's quellan_read_model uses.

    P, obs, model = quellan.read_model("sparse/0")
    X, err, info = quellan.triangulate(P, obs)
    quellan.write_model("sparse/new", model, X)

P holds each image's camera as the ideal pinhole camera K [R | t], obs every observation
undistorted into that image ([point, image, u, v], 0-based indices into model.points and the
images), so that residuals are pixels of the ideal image. Refusals of malformed files are
quellan.Error with the readers' identifiers (quellan:model...), naming the file and the line or
record.
"""

import os

import numpy as np

from . import Error, _quellan

__all__ = ["Model", "read_model", "write_model"]


class Model:
    """A reconstruction as read, kept whole so that it can be written back.

    format        'colmap-text', 'colmap-binary' or 'bundler'
    cameras       a list of dicts: id, model (the camera model's name), width, height, params
    image_names, image_ids, image_camera   per image (the camera as an index into cameras)
    points        (N, 3) the model's own 3-D points; point_ids, errors (N,) theirs
    obs_track     (K,) for each row of obs, its element among the model's track elements
    failed        the track elements left out of obs (their undistortion did not converge,
                  or their camera is not usable)
    """

    def __init__(self, handle):
        self._handle = handle
        for k, v in _quellan.model_fields(handle).items():
            setattr(self, k, v)

    def __repr__(self):
        return (f"quellan.Model({self.format}: {len(self.cameras)} cameras, "
                f"{len(self.image_names)} images, {len(self.points)} points)")


def _check(status):
    if status is not None:
        ident, text = status
        raise Error(ident, text)


def read_model(path, list=None):
    """P, obs, model = read_model(path, list=None).

    path: a COLMAP sparse model folder (cameras, images and points3D as .bin, else .txt) or a
    Bundler .out file; list: Bundler's list of images (default list.txt beside the .out file,
    else in the folder above it, else none).
    """
    path = os.fspath(path)
    status, P, obs, handle = _quellan.read_model(path, "" if list is None else os.fspath(list))
    _check(status)
    return P, obs, Model(handle)


def write_model(path, model, X=None, *, inlier=None, error=None, list=None):
    """Writes model back in the format it was read from, with the points X ((N, 3), N the
    model's points; a non-finite row leaves its point out; None: the model's own), without the
    observations whose inlier is False (one per row of obs, as quellan.triangulate's
    info.inlier), and with error (N,) as the points' reprojection errors (None: the model's
    own). path: a COLMAP folder (made if missing) or a Bundler .out file.
    """
    if not isinstance(model, Model):
        raise Error("quellan:model", "model must be what quellan.read_model returned.")
    N = len(model.points)
    if X is not None:
        X = np.asarray(X, dtype=np.float64)
        if X.shape != (N, 3):
            raise Error("quellan:X", f"X must be ({N}, 3), a row per point of the model; it is "
                                     f"{X.shape}.")
    keep = None
    if inlier is not None:
        inlier = np.asarray(inlier)
        if inlier.shape != model.obs_track.shape:
            raise Error("quellan:inlier", f"inlier must hold one value per row of obs "
                                          f"({len(model.obs_track)}); it holds {inlier.size}.")
        keep = np.ones(model.track_elements, dtype=np.uint8)
        keep[model.obs_track[~inlier.astype(bool)].astype(np.int64)] = 0
    if error is not None:
        error = np.ascontiguousarray(error, dtype=np.float64)
        if error.shape != (N,):
            raise Error("quellan:error", f"error must hold one value per point ({N}).")
    _check(_quellan.write_model(os.fspath(path), model._handle, X, keep, error,
                                "" if list is None else os.fspath(list)))
