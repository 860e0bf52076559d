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

from . import Error, _describe, _quellan, _real_array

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


def _path(name, v, identifier="quellan:modelPath"):
    try:
        v = os.fspath(v)
    except TypeError:
        raise Error(identifier, f"{name} must be a file or folder name; it is {_describe(v)}.") \
            from None
    # A leading ~ is the home folder, as the toolbox's file functions take it (a folder named
    # ~ made here instead would be a trap).
    return os.path.expanduser(os.fsdecode(v))


def read_model(path, list=None):
    """P, obs, model = read_model(path, list=None).

    path: a COLMAP sparse model folder (cameras, images and points3D as .bin, else .txt) or a
    Bundler .out file; list: Bundler's list of images (default list.txt beside the .out file,
    else in the folder above it, else none; refused, quellan:List, with a COLMAP folder).
    """
    path = _path("path", path)
    if not path:
        raise Error("quellan:modelPath", "path is empty; give a COLMAP model folder or a "
                                         "Bundler .out file.")
    if list is not None and os.path.isdir(path):
        raise Error("quellan:List", f"list (Bundler's list of images) is for a Bundler .out "
                                      f"file; {path} is a COLMAP model folder.")
    status, P, obs, handle = _quellan.read_model(path, "" if list is None else
                                                 _path("list", list, "quellan:option"))
    _check(status)
    model = Model(handle)
    model._list_source = None  # Bundler's list of images read (as the reader finds it)
    if not os.path.isdir(path):
        folder = os.path.dirname(path) or "."
        found = [f for f in (os.path.join(folder, "list.txt"),
                             os.path.join(folder, "..", "list.txt")) if os.path.isfile(f)]
        listed = _path("list", list) if list is not None else found[0] if found else None
        model._list_source = os.path.realpath(listed) if listed else None
    # The ids go through float64 arrays, as through the toolbox's doubles: refused where they
    # would not stay exact there, as the toolbox refuses them.
    if len(model.point_ids) and model.point_ids.max() >= 2.0 ** 53:
        raise Error("quellan:modelId", "the model has a point's id of 2^53 or more, which "
                                       "float64 (as MATLAB's doubles) does not hold exactly.")
    model._source = os.path.realpath(path)
    # The rows quellan.triangulate gives for obs: up to the last point observed there.
    model._observed = int(obs[:, 0].max()) + 1 if len(obs) else 0
    return P, obs, model


def write_model(path, model, X=None, *, inlier=None, error=None, list=None):
    """Writes model back in the format it was read from, with the points X ((N, 3), N the
    model's points; a non-finite row leaves its point out; None: the model's own), without the
    observations whose inlier is False (one per row of obs, as quellan.triangulate's
    info.inlier), and with error (N,) as the points' reprojection errors (None: the model's
    own; finite for every point written and never negative, quellan:Error otherwise). X and
    error may also have as many rows as quellan.triangulate gives for the model's obs (up to
    the last point observed there): the points after it, which have no observation, are then
    left out. path: a COLMAP folder (made with the folders above it if missing) or a Bundler
    .out file; never the model read (refused, quellan:modelPath), nor a path of the other
    format. list: a Bundler model's list of images (default list.txt beside the .out file;
    refused, quellan:List, for a COLMAP model).
    """
    path = _path("path", path)
    if not isinstance(model, Model):
        raise Error("quellan:modelStruct", "model must be the third output of "
                                           f"quellan.read_model; it is {_describe(model)}.")
    # The path must fit the format the model is written in (the one it was read in), as
    # quellan_write_model asks.
    if model.format != "bundler" and len(path) > 4 and path.lower().endswith(".out"):
        raise Error("quellan:modelPath", f"a {model.format} model is written into a folder; the "
                                         f"path {path} ends in .out, as a Bundler file does.")
    if model.format != "bundler" and list is not None:
        raise Error("quellan:List", f"list (Bundler's list of images) is for a Bundler model; "
                                      f"this one is {model.format}.")
    if model.format == "bundler" and os.path.isdir(path):
        raise Error("quellan:modelPath", "a Bundler model is written as a file; the path "
                                         f"{path} is a folder.")
    # The model read is never written over: the points that could not be triangulated (and
    # the observations left out) would be gone for good.
    source = getattr(model, "_source", None)
    if source is not None and os.path.exists(path) and os.path.realpath(path) == source:
        raise Error("quellan:modelPath", f"the path {path} would overwrite the model read; "
                                         "write it elsewhere.")
    # Nor the list of images the model was read with (its other columns, Bundler's focal
    # lengths, would be gone).
    listed = getattr(model, "_list_source", None)
    if model.format == "bundler" and listed is not None and any(model.image_names):
        target = _path("list", list, "quellan:option") if list is not None else \
            os.path.join(os.path.dirname(path) or ".", "list.txt")
        if os.path.realpath(target) == listed:
            raise Error("quellan:modelPath", f"the list of images {target} would overwrite the "
                                             "list the model was read with; give the list "
                                             "another file (list=, the command line's "
                                             "--out-list).")
    N = len(model.points)
    seen = getattr(model, "_observed", N)
    rows = "a row per point of the model" + ("" if seen == N else
           f", or ({seen}, 3), the points up to the last one observed in obs, as "
           "quellan.triangulate gives")
    if X is not None:
        what = f"a real ({N}, 3) float64 array, {rows}"
        X = _real_array("X", X, what)
        if X.ndim != 2 or X.shape[1] != 3 or X.shape[0] not in (N, seen):
            raise Error("quellan:X", f"X must be {what}; it is {_describe(X)}.")
        if len(X) < N:  # the points after the last observed: none of their views is usable
            X = np.vstack([X, np.full((N - len(X), 3), np.nan)])
    keep = None
    if inlier is not None:
        K = len(model.obs_track)
        what = f"{K} bools, one per row of obs (as info.inlier)"
        given = inlier
        inlier = np.asarray(inlier)
        if inlier.dtype != bool or inlier.shape != (K,):
            raise Error("quellan:Keep", f"inlier must be {what}; it is {_describe(given)}.")
        keep = np.ones(model.track_elements, dtype=np.uint8)
        keep[model.obs_track[~inlier].astype(np.int64)] = 0
    if error is not None and model.format == "bundler":
        raise Error("quellan:Error", "a Bundler file has no error of its points; error is for "
                                     "COLMAP models.")
    if error is not None:
        what = f"a real float64 array of {N} numbers, one per point" + ("" if seen == N else
               f" (or {seen}, as quellan.triangulate gives)")
        error = _real_array("error", error, what, "quellan:Error")
        if error.shape not in ((N,), (seen,)):
            raise Error("quellan:Error", f"error must be {what}; it is {_describe(error)}.")
        if (error < 0).any():
            k = int(np.flatnonzero(error < 0)[0])
            raise Error("quellan:Error", "error must not be negative (a reprojection error in "
                                         f"pixels); error[{k}] is {error[k]!r}.")
        error = np.concatenate([error, model.errors[len(error):]])
        # A point is left out by a non-finite row of X, never by its error.
        written = np.ones(N, dtype=bool) if X is None else np.isfinite(X).all(axis=1)
        bad = np.flatnonzero(written & ~np.isfinite(error))
        if bad.size:
            k = int(bad[0])
            why = ("X is None, the model's own points" if X is None
                   else "its row of X is finite")
            raise Error("quellan:Error", f"error[{k}] is {error[k]}, but point {k} is written "
                                         f"({why}); a point is left out by a non-finite row of "
                                         "X, not by its error.")
        error = np.ascontiguousarray(error)
    _check(_quellan.write_model(path, model._handle, X, keep, error,
                                "" if list is None else _path("list", list, "quellan:option")))
