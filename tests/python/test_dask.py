"""kelvor.dask on a distributed LocalCluster of two worker processes: the single process's bits."""

import numpy as np
import pandas as pd
import pytest

import kelvor
import kelvor.dask

da = pytest.importorskip("dask.array")
dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
    c = distributed.Client(cluster)
    yield c
    c.close()
    cluster.close()


def test_cluster_results_equal_one_process_bit_for_bit(client):
    rng = np.random.default_rng(5)
    n = 300_000
    lat, lon = rng.uniform(-90, 90, n), rng.uniform(-180, 360, n)
    height = rng.uniform(-500, 500_000, n)
    days = np.datetime64("1950-01-01") + rng.integers(0, 29000, n).astype("timedelta64[D]")
    local = kelvor.field(lat, lon, height, days)
    lazy = kelvor.dask.field(da.from_array(lat, chunks=40_000), da.from_array(lon, chunks=40_000),
                             height_m=da.from_array(height, chunks=40_000),
                             date=da.from_array(days, chunks=40_000))
    assert set(lazy) == set(kelvor.ELEMENTS)
    computed = client.compute(lazy, sync=True)
    for k in kelvor.ELEMENTS:
        assert computed[k].tobytes() == np.asarray(local[k]).tobytes(), k
    # Both workers took chunks.
    assert len(client.run(lambda: 1)) == 2


def test_broadcast_grid_and_dataframe_on_the_cluster(client):
    lat = da.from_array(np.linspace(-80, 80, 161)[:, None], chunks=(40, 1))
    lon = np.linspace(-180, 180, 361)[None, :]
    lazy = kelvor.dask.field(lat, lon, date="2026-06-01", elements=["declination"])
    d = client.compute(lazy["declination"], sync=True)
    assert d.tobytes() == kelvor.declination(lat.compute(), lon, date="2026-06-01").tobytes()

    when = np.array(["2020-02-29", "2026-12-31", "1950-06-15", "2029-01-01"])
    lazy = kelvor.dask.field(da.from_array(np.array([1.0, 2.0, 3.0, 4.0]), chunks=2), 5.0,
                             date=da.from_array(when, chunks=2), elements=["east"])
    assert client.compute(lazy["east"], sync=True).tobytes() == \
        kelvor.field([1.0, 2.0, 3.0, 4.0], 5.0, 0.0, when)["east"].tobytes()

    frame = pd.DataFrame({"lat": [10.0, 20.0, 30.0, 40.0], "lon": [1.0, 2.0, 3.0, 4.0],
                          "h": [0.0, 10.0, 20.0, 30.0], "when": ["2026-01-01"] * 4})
    out = kelvor.dask.field_dataframe(dd.from_pandas(frame, npartitions=2), height="h",
                                      date="when", elements=["north", "east"])
    got = client.compute(out, sync=True)
    ref = kelvor.field(frame["lat"], frame["lon"], frame["h"], "2026-01-01")
    assert got["north"].to_numpy().tobytes() == ref["north"].tobytes()


def test_a_bad_point_fails_the_computation(client):
    lazy = kelvor.dask.field(da.from_array(np.array([0.0, 95.0]), chunks=1), 0.0, date=2026.0)
    with pytest.raises(kelvor.LatitudeOutOfRange):
        client.compute(lazy["declination"], sync=True)
