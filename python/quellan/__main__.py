"""python -m quellan triangulate MODEL OUT [options]: a reconstruction's points triangulated
anew and written back in its own format.

MODEL is a COLMAP sparse model folder or a Bundler .out file; OUT the folder or .out file to
write (a COLMAP model keeps text or binary as it came). Every point is triangulated by
quellan.triangulate (the certified minimax point unless --descent); with --threshold the
observations proven outliers at that many pixels are left out of the written tracks (found by
removal, or with --consensus maximum as the largest set that fits, proven); with --criterion l2
the least-squares points are written instead. --threshold and --criterion l2 need the optimum:
--descent refuses them. Points that cannot be
triangulated (fewer than two usable views) are left out. A progress bar goes to standard error
for scenes of more than 10^5 points.
"""

import argparse
import sys

import numpy as np

import quellan
from quellan import _parts


def _bar(done, total):
    width = 40
    k = width * done // total
    sys.stderr.write(f"\r[{'#' * k}{'.' * (width - k)}] {done}/{total}")
    if done == total:
        sys.stderr.write("\n")
    sys.stderr.flush()


def triangulate(args):
    if args.descent and (args.threshold is not None or args.criterion == "l2"):
        raise quellan.Error("quellan:Threshold" if args.threshold is not None else
                            "quellan:Criterion", "--descent runs the descent alone; --threshold "
                                                 "and --criterion l2 need the optimum.")
    if args.consensus is not None and args.threshold is None:
        raise quellan.Error("quellan:Consensus", "--consensus needs a --threshold (in pixels) "
                                                 "to fit within.")
    P, obs, model = quellan.read_model(args.model, args.list)
    if args.out_list is not None and model.format != "bundler":  # before the work, not after
        raise quellan.Error("quellan:List", "--out-list (Bundler's list of images) is for a "
                                              f"Bundler model; {args.model} is {model.format}.")
    opts = {}
    if args.threads is not None:
        opts["threads"] = args.threads
    if args.threshold is not None:
        opts["threshold"] = args.threshold
    if args.consensus is not None:
        opts["consensus"] = args.consensus
    if args.descent:
        opts["optimum"] = False
    if args.criterion:
        opts["criterion"] = args.criterion
    N = len(model.points)
    nparts = 20 if N > 100000 and not args.quiet else 1
    if nparts > 1:
        X, err, info = _parts.in_turn(P, obs, nparts, progress=_bar, **opts)
    else:
        X, err, info = quellan.triangulate(P, obs, **opts)
    if len(X) < N:  # points beyond the last one observed: none of their views was usable
        X = np.vstack([X, np.full((N - len(X), 3), np.nan)])
        err = np.concatenate([err, np.full(N - len(err), np.nan)])
    mean = getattr(info, "meanerr", err)
    mean = np.concatenate([mean, np.full(N - len(mean), np.nan)]) if len(mean) < N else mean
    inlier = getattr(info, "inlier", None)
    quellan.write_model(args.out, model, np.where(info_valid(info, N)[:, None], X, np.nan),
                        inlier=inlier, error=None if model.format == "bundler" else mean,
                        list=args.out_list)
    ok = int(np.count_nonzero(info_valid(info, N)))
    if not args.quiet:
        print(f"{args.model}: {N} points, {len(obs)} observations, {len(P)} images; "
              f"{ok} points triangulated, written to {args.out}")


def info_valid(info, N):
    v = np.asarray(info.valid, dtype=bool)
    return np.concatenate([v, np.zeros(N - len(v), dtype=bool)]) if len(v) < N else v


def main(argv=None):
    a = argparse.ArgumentParser(prog="python -m quellan", description=__doc__.split("\n\n")[0])
    sub = a.add_subparsers(dest="command", required=True)
    t = sub.add_parser("triangulate", help="triangulate a model's points anew and write it back")
    t.add_argument("model", help="a COLMAP sparse model folder or a Bundler .out file")
    t.add_argument("out", help="the COLMAP folder or Bundler .out file to write")
    t.add_argument("--list", help="Bundler: the list of images (default: beside the .out file)")
    t.add_argument("--out-list", help="Bundler: where to write the list of images")
    t.add_argument("--threads", type=int, help="threads (default: chosen by the work)")
    t.add_argument("--threshold", type=float, help="leave out proven outliers at this many px")
    t.add_argument("--consensus", choices=["removal", "maximum"],
                   help="with --threshold: removal (the default) of the sets that cannot fit, "
                        "or maximum: the largest set of each point's observations that fits, "
                        "proven (keeps whole tracks of few views that removal can lose)")
    t.add_argument("--descent", action="store_true",
                   help="the descent instead of the optimum (no --threshold, no --criterion l2)")
    t.add_argument("--criterion", choices=["linf", "l2"],
                   help="linf: the minimax point (the default); l2: the least-squares point, "
                        "polished from it")
    t.add_argument("--quiet", action="store_true", help="no progress bar, no summary")
    args = a.parse_args(argv)
    try:
        triangulate(args)
    except quellan.Error as e:
        print(f"python -m quellan: {e}", file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
