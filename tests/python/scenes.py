"""Scenes for the tests: made-up ones whose faults are known, synthetic rings, the real data."""
import numpy as np

import quellan


def ring(npoints=60, ncams=7, seed=3, sigma=0.5):
    """Cameras on a ring around points in the unit cube, pixel noise, some points seen once,
    one observation with NaN, and a camera given as -P."""
    g = np.random.default_rng(seed)
    K = np.array([[700.0, 0, 320], [0, 700, 240], [0, 0, 1]])
    P = []
    for j in range(ncams):
        a = 0.3 * j
        c = np.array([10 * np.sin(a), 0.5 * j - 1.5, -10 * np.cos(a)])
        f = -c / np.linalg.norm(c)
        r = np.cross([0.0, 1.0, 0.0], f)
        r /= np.linalg.norm(r)
        R = np.stack([r, np.cross(f, r), f])
        P.append(K @ np.hstack([R, (-R @ c)[:, None]]))
    P = np.stack(P)
    Xs = g.uniform(-1, 1, (npoints, 3))
    obs = []
    for p, X in enumerate(Xs):
        views = g.choice(ncams, size=1 + p % ncams, replace=False)
        for j in views:
            h = P[j] @ np.append(X, 1.0)
            obs.append([p, j, h[0] / h[2] + sigma * g.normal(), h[1] / h[2] + sigma * g.normal()])
    obs = np.array(obs)
    obs[5, 2] = np.nan
    P[2] = -P[2]
    return P, obs[g.permutation(len(obs))]


def table_scene():
    """The toolbox's help example: two points solved, the third seen once."""
    P = np.stack([np.hstack([np.eye(3), np.zeros((3, 1))]),
                  np.hstack([np.eye(3), [[-1.0], [0.0], [0.0]]])])
    obs = np.array([[0, 0, 0.1, 0.05], [0, 1, -0.15, 0.05], [1, 0, 0, 0], [1, 1, -0.2, 0],
                    [2, 1, 0.3, 0.1]])
    return P, obs


def all_scenes(data=None):
    out = {"table": table_scene(), "ring": ring()}
    if data:
        out["dinosaur"] = quellan.load_vgg(data, "dinosaur")
        out["house"] = quellan.load_vgg(data, "house")
    return out
