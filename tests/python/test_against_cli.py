"""kelvor.field equals kelvor-cli batch to the last bit on random points, dates and heights."""

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

import kelvor
from conftest import assert_same_as_cli, cli_batch


def random_points(rng, n):
    lat = rng.uniform(-90, 90, n)
    lat[:4] = [90.0, -90.0, 0.0, 89.99999]  # the poles and the equator
    lon = rng.uniform(-180, 360, n)
    height = np.where(rng.random(n) < 0.3, 0.0, rng.uniform(-1000, 900_000, n))
    years = rng.uniform(1900, 2030, n)
    return lat, lon, height, years


@pytest.mark.parametrize(
    "model,height_ref",
    [("auto", "msl"), ("auto", "ellipsoid"), ("auto-hr", "msl"), ("WMM2020", "msl"),
     ("IGRF14", "ellipsoid")],
)
def test_random_points_equal_the_batch(model, height_ref):
    rng = np.random.default_rng(abs(hash((model, height_ref))) % 2**32)
    lat, lon, height, years = random_points(rng, 400)
    # Half the dates as calendar days, through libkelvor's decimal year on both sides.
    days = np.datetime64("1900-01-01") + rng.integers(0, 47480, 400).astype("timedelta64[D]")
    dates = [str(d) if i % 2 else y for i, (d, y) in enumerate(zip(days, years))]
    result = kelvor.field(lat, lon, height, np.array(dates, dtype=object), model=model,
                          height_ref=height_ref, threads=3)
    records = cli_batch(lat, lon, height, dates, "--model", model, "--height-ref", height_ref)
    assert_same_as_cli(result, records)
    for key in ("latitude", "longitude", "height", "decimal_year"):
        assert np.array_equal(np.asarray(result.coords[key], float),
                              [r[key] for r in records]), key


points = st.tuples(
    st.floats(-90, 90), st.floats(-180, 360), st.floats(-1000, 1_000_000),
    st.one_of(st.floats(1900, 2029.999), st.dates(min_value=__import__("datetime").date(1900, 1, 1),
                                                   max_value=__import__("datetime").date(2029, 12, 31)).map(str)),
)


@settings(max_examples=25, deadline=None)
@given(st.lists(points, min_size=1, max_size=30))
def test_any_points_equal_the_batch(rows):
    lat, lon, height, dates = (list(c) for c in zip(*rows))
    result = kelvor.field(lat, lon, height, np.array(dates, dtype=object))
    assert_same_as_cli(result, cli_batch(lat, lon, height, dates))


def test_declination_is_the_fields_declination():
    rng = np.random.default_rng(7)
    lat, lon, height, years = random_points(rng, 5000)
    f = kelvor.field(lat, lon, height, years, elements=["declination", "north"])
    d = kelvor.declination(lat, lon, height, years)
    assert np.array_equal(d, f["declination"])
    assert sorted(f) == ["declination", "model", "north"]
