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


@pytest.mark.parametrize("height_ref", ["msl", "ellipsoid"])
@pytest.mark.parametrize("model", ["auto", "IGRF14", "WMM2010", "WMM2015", "WMM2015v2", "WMM2020",
                                   "WMM2025", "WMMHR2025"])
def test_declination_alone_has_the_bits_of_the_field_and_the_batch(model, height_ref):
    """kelvor.declination (the declination alone, without the yearly change and the rest of a
    point) against kelvor.field's every element and kelvor-cli batch: the same bits, the same
    uncertainty and the same masked points with the same reasons."""
    rng = np.random.default_rng(abs(hash(("alone", model, height_ref))) % 2**32)
    n = 1000 if model == "WMMHR2025" else 5000
    lat, lon, height, years = random_points(rng, n)
    lat[10], lat[11], height[12], years[13] = np.nan, 91.0, -2e6, 1850.0  # refused (1850: by auto)
    args = dict(model=model, height_ref=height_ref, threads=3, errors="mask")
    whole = kelvor.field(lat, lon, height, years, **args)
    alone = kelvor.declination(lat, lon, height, years, **args)
    assert np.array_equal(alone.view(np.uint64), whole["declination"].view(np.uint64))
    with_sigma = kelvor.field(lat, lon, height, years,
                              elements=["declination", "declination_uncertainty"], **args)
    for key in ("declination", "declination_uncertainty"):
        assert np.array_equal(with_sigma[key].view(np.uint64), whole[key].view(np.uint64)), key
    assert list(with_sigma.errors) == list(whole.errors)
    assert all(whole.errors[i] is not None for i in (10, 11, 12))

    answered = np.flatnonzero(~np.isnan(alone))[:300]
    records = cli_batch(lat[answered], lon[answered], height[answered], years[answered],
                        "--model", model, "--height-ref", height_ref)
    cli = np.array([r["declination"] for r in records], dtype=np.float64)
    assert np.array_equal(alone[answered].view(np.uint64), cli.view(np.uint64))
