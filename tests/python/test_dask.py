"""quellan.dask on a real distributed cluster: a scheduler and worker processes on the
loopback, the observations partitioned by whole points, the joined result one call's bits."""
import numpy as np
import pytest

import quellan
from scenes import ring
from test_quellan import same_bits

distributed = pytest.importorskip("distributed")
dd = pytest.importorskip("dask.dataframe")
pd = pytest.importorskip("pandas")
import quellan.dask  # noqa: E402


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                       dashboard_address=None, host="127.0.0.1")
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def fields(info):
    return info.fields()


def same(a, b):
    (X, err, info), (Y, e, jnfo) = a, b
    assert same_bits(X, Y) and same_bits(err, e)
    fa, fb = fields(info), fields(jnfo)
    assert fa.keys() == fb.keys()
    for k in fa:
        assert same_bits(fa[k], fb[k]), k


@pytest.mark.parametrize("opts", [
    dict(),
    dict(optimum=True, residuals=True),
    dict(fixsigns=False, threads=2),
    dict(threshold=1.5, consensus="maximum"),
    dict(criterion="l2"),
])
def test_partitions_give_one_calls_bits(client, opts):
    P, obs = ring(npoints=400, seed=8)
    # Points spread over the partitions in no order; one point index never used.
    obs = obs[obs[:, 0] != 17]
    one = quellan.triangulate(P, obs, **opts)
    frame = dd.from_pandas(pd.DataFrame(obs, columns=["point", "view", "u", "v"]), npartitions=5)
    assert len(client.scheduler_info()["workers"]) == 3
    same(quellan.dask.triangulate(P, frame, npartitions=4, **opts), one)
    same(quellan.dask.triangulate(P, obs, npartitions=7, **opts), one)


def test_starts_and_refusals(client):
    P, obs = ring(npoints=120, seed=9)
    start = np.full((130, 3), 0.1)
    one = quellan.triangulate(P, obs, start=start)
    same(quellan.dask.triangulate(P, obs, npartitions=3, start=start), one)
    bad = obs.copy()
    bad[50, 1] = 99
    bad[80, 1] = 98
    # The first refusal in the order of obs, named as in the whole scene.
    for args, kw in [((P, bad), {}), ((P, obs), dict(start=start[:100])),
                     ((P, obs.astype(np.float32)), {}), ((P, obs), dict(tol=np.float32(1)))]:
        with pytest.raises(quellan.Error) as e:
            quellan.triangulate(*args, **kw)
        with pytest.raises(quellan.Error) as f:
            quellan.dask.triangulate(*args, npartitions=4, **kw)
        assert str(f.value) == str(e.value)


def test_degenerate_camera_and_missing_observations(client):
    P, obs = ring(npoints=150, seed=12)
    P[4, 2, :] = 0  # no depth: its observations are left out, and one warning says so
    obs[[7, 30], 0] = np.nan  # observations of no point
    with pytest.warns(quellan.Warning, match="quellan:degenerateCamera: camera 4 "):
        one = quellan.triangulate(P, obs, residuals=True)
    with pytest.warns(quellan.Warning, match="quellan:degenerateCamera: camera 4 ") as w:
        parts = quellan.dask.triangulate(P, obs, npartitions=5, residuals=True)
    assert len(w) == 1 and w[0].filename == __file__
    same(parts, one)
    assert not one[2].used[[7, 30]].any()


def test_parts_that_decide_a_sign_otherwise(client):
    # Camera 1 looks back at cameras 0 and 2 and is given negated: the scene's points in front
    # of all three vote to negate it back, while the points of the part p % 4 == 0 lie behind
    # it and vote the other way. That part is solved again with the scene's signs.
    def camera(R, c):
        return np.hstack([R, -R @ np.array(c, dtype=float)[:, None]])

    P = np.stack([camera(np.eye(3), [0, 0, 0]), -camera(np.diag([-1.0, 1, -1]), [0, 0, 10]),
                  camera(np.eye(3), [1, 0, 0])])
    g = np.random.default_rng(5)
    rows = []
    for p in range(40):
        X = np.append(g.uniform(-1, 1, 2), 15.0 if p % 4 == 0 else 5.0)
        for j in range(3):
            h = P[j] @ np.append(X, 1.0)
            rows.append([p, j, h[0] / h[2] + 1e-3 * g.normal(), h[1] / h[2]])
    obs = np.array(rows)
    one = quellan.triangulate(P, obs, optimum=False)
    assert one[2].negated.tolist() == [1]
    part = quellan.triangulate(P, obs[obs[:, 0] % 4 == 0], optimum=False)
    assert part[2].negated.tolist() == []
    same(quellan._parts.in_turn(P, obs, 4, optimum=False), one)
    same(quellan.dask.triangulate(P, obs, npartitions=4, optimum=False), one)
    frame = dd.from_pandas(pd.DataFrame(obs, columns=["point", "view", "u", "v"]), npartitions=3)
    same(quellan.dask.triangulate(P, frame, npartitions=4, optimum=False), one)


def test_collections_refused_by_what_they_hold():
    P, obs = ring(npoints=20, seed=4)
    da = pytest.importorskip("dask.array")
    frame = pd.DataFrame(obs, columns=["point", "view", "u", "v"])
    for bad, says in [(da.from_array(obs.astype(np.float32), chunks=50),
                       "a Dask Array of shape (" + str(len(obs)) + ", 4) and dtype float32"),
                      (da.from_array(obs[:, :3], chunks=50), "and dtype float64"),
                      (dd.from_pandas(frame[["point", "view", "u"]], npartitions=2),
                       "it has ['point', 'view', 'u']")]:
        with pytest.raises(quellan.Error) as e:
            quellan.dask.triangulate(P, bad)
        assert e.value.identifier == "quellan:obs" and says in e.value.text, e.value.text


def test_npartitions_refused():
    # Checked before any work: a count that is not a positive integer, or absurdly many.
    P, obs = ring(npoints=20, seed=4)
    for bad, says in [(0, "it is 0"), (-1, "it is -1"), (1.5, "it is 1.5"), (True, "it is True"),
                      (10**9, "it is 1000000000"), ("4", "it is '4'")]:
        with pytest.raises(quellan.Error) as e:
            quellan.dask.triangulate(P, obs, npartitions=bad)
        assert e.value.identifier == "quellan:npartitions" and says in e.value.text, e.value.text


def test_frames_read_by_column_name_in_both():
    # One frame, one reading: quellan.triangulate and quellan.dask take a DataFrame's columns
    # by name (in any order, others ignored), four unnamed ones in order; one that names some
    # of point, view, u, v but not all is refused by both rather than read in place.
    P, obs = ring(npoints=20, seed=4)
    one = quellan.triangulate(P, obs, optimum=False)
    named = pd.DataFrame(obs, columns=["point", "view", "u", "v"])
    named["point"] = named["point"].astype("int64")  # as a file's index columns come
    for frame in [named[["view", "point", "u", "v"]],
                  named.assign(w=1.0)[["w", "v", "u", "view", "point"]], pd.DataFrame(obs)]:
        same(quellan.triangulate(P, frame, optimum=False), one)
        same(quellan.dask.triangulate(P, frame, npartitions=2, optimum=False), one)
        same(quellan.dask.triangulate(P, dd.from_pandas(frame, npartitions=2), optimum=False),
             one)
    partly = pd.DataFrame(obs, columns=["view", "point", "x", "y"])
    for bad, says in [(partly, "it has ['view', 'point', 'x', 'y']"),
                      (named.assign(u="a"), "numbers in its columns")]:
        for call in (quellan.triangulate, quellan.dask.triangulate):
            with pytest.raises(quellan.Error) as e:
                call(P, bad, optimum=False)
            assert e.value.identifier == "quellan:obs" and says in e.value.text, e.value.text
    with pytest.raises(quellan.Error) as e:
        quellan.dask.triangulate(P, dd.from_pandas(partly, npartitions=2), optimum=False)
    assert e.value.identifier == "quellan:obs" and "['view', 'point', 'x', 'y']" in e.value.text
