"""Broadcasting, array layouts and types, and threads: each gives the points' own results."""

import concurrent.futures

import numpy as np
import pytest

import kelvor

KEYS = ["declination", "inclination", "north", "east_rate", "declination_uncertainty"]


def one_by_one(lat, lon, height, years):
    """The same points, each through its own call (the reference for broadcasting)."""
    shape = np.broadcast_shapes(np.shape(lat), np.shape(lon), np.shape(height), np.shape(years))
    b = [np.broadcast_to(np.asarray(x, float), shape).ravel() for x in (lat, lon, height, years)]
    out = {k: np.empty(b[0].size) for k in KEYS}
    for i in range(b[0].size):
        f = kelvor.field(b[0][i], b[1][i], b[2][i], b[3][i], elements=KEYS)
        for k in KEYS:
            out[k][i] = f[k]
    return {k: v.reshape(shape) for k, v in out.items()}


def assert_equal(result, reference):
    for k in KEYS:
        assert np.array_equal(result[k], reference[k], equal_nan=True), k


@pytest.mark.parametrize(
    "lat,lon,height,years",
    [
        (np.array([[10.0], [-40.0], [70.0]]), np.array([[0.0, 100.0, -120.0, 300.0]]), 0.0,
         np.array([2021.5, 2024.0, 2026.25, 2029.0])),             # (3,1) x (1,4) x (4,)
        (45.0, 7.0, [0.0, 1000.0, 400_000.0], 2026.0),              # only the height varies
        ([1, 2, 3], [4, 5, 6], [7, 8, 9], [2020, 2021, 2022]),       # integers
        (np.zeros((2, 3, 2)) + 33.0, np.arange(12.0).reshape(2, 3, 2) * 20, 10.0, 2025.5),
    ],
)
def test_broadcast_shapes_give_each_points_result(lat, lon, height, years):
    result = kelvor.field(lat, lon, height, years, elements=KEYS)
    reference = one_by_one(lat, lon, height, years)
    assert result.shape == reference["declination"].shape
    assert_equal(result, reference)
    assert np.asarray(result["model"]).shape == result.shape


def test_layouts_and_types_are_converted():
    rng = np.random.default_rng(3)
    base = np.column_stack([rng.uniform(-80, 80, 200), rng.uniform(-180, 180, 200)])
    lat64, lon64 = base[:, 0].copy(), base[:, 1].copy()
    reference = kelvor.field(lat64, lon64, 500.0, 2026.0, elements=KEYS)
    fortran = np.asfortranarray(np.stack([lat64, lon64]))
    for lat, lon in [
        (base[:, 0], base[:, 1]),                               # strided columns
        (lat64.astype(">f8"), lon64.astype(">f8")),             # big-endian
        (fortran[0], fortran[1]),                               # Fortran-ordered rows
        (lat64[::-1][::-1], lon64.tolist()),                    # a view and a list
    ]:
        assert_equal(kelvor.field(lat, lon, 500.0, 2026.0, elements=KEYS), reference)
    # float32 is taken as the float64 of its value.
    lat32 = lat64.astype(np.float32)
    assert_equal(kelvor.field(lat32, lon64, 500.0, 2026.0, elements=KEYS),
                 kelvor.field(lat32.astype(np.float64), lon64, 500.0, 2026.0, elements=KEYS))


def test_scalars_and_empty_arrays():
    f = kelvor.field(39.9, 116.3, 0.0, 2026.0)
    assert isinstance(f["declination"], float) and f["model"] == "WMM2025"
    empty = kelvor.field(np.zeros((0, 3)), 0.0, 0.0, 2026.0)
    assert empty["north"].shape == (0, 3) and empty.shape == (0, 3)


def test_arrays_that_do_not_broadcast_name_their_shapes():
    with pytest.raises(ValueError, match=r"lat \(3,\), lon \(4,\)"):
        kelvor.field([1.0, 2.0, 3.0], [1.0, 2.0, 3.0, 4.0], date=2026.0)


def test_a_million_points_in_chunks_equal_the_points_alone():
    # More points than one chunk of the compiled module, with inputs gathered from a broadcast.
    lat = np.linspace(-89.5, 89.5, 1000)[:, None]
    lon = np.linspace(-180, 180, 1100)[None, :]
    d = kelvor.declination(lat, lon, 0.0, 2026.0, threads=4)
    assert d.shape == (1000, 1100)
    for i, j in [(0, 0), (999, 1099), (500, 3), (123, 777)]:
        assert d[i, j] == kelvor.declination(lat[i, 0], lon[0, j], 0.0, 2026.0)


def test_threads_and_concurrent_calls_give_the_same_bits():
    rng = np.random.default_rng(11)
    lat, lon = rng.uniform(-90, 90, 60_000), rng.uniform(-180, 180, 60_000)
    years = rng.uniform(1990, 2029, 60_000)
    one = kelvor.field(lat, lon, 0.0, years, threads=1)
    for threads in (0, 2, 7):
        many = kelvor.field(lat, lon, 0.0, years, threads=threads)
        for k in one:
            assert np.array_equal(np.asarray(one[k]), np.asarray(many[k])) if k == "model" else \
                np.array_equal(one[k], many[k], equal_nan=True), (threads, k)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda _: kelvor.declination(lat, lon, 0.0, years, threads=2),
                                range(4)))
    for d in results:
        assert np.array_equal(d, one["declination"])
