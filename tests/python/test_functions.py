"""series, grid, poles, geoid_height, utm, carry_bearing and models against kelvor-cli."""

import numpy as np
import pytest

import kelvor
from conftest import ELEMENTS, assert_same_as_cli, run_cli


def test_series_equals_the_cli_series():
    s = kelvor.series(51.4779, -0.0015, "1900-01-01", "2026-12-01", "6m", height_m=120.0)
    records = run_cli("series", "--lat", "51.4779", "--lon", "-0.0015", "--from", "1900-01-01",
                      "--to", "2026-12-01", "--step", "6m", "--height", "120")
    assert_same_as_cli(s, records)
    assert s.coords["time"][0] == np.datetime64("1900-01-01") and len(s.coords["time"]) == 254
    assert s.to_xarray()["declination"].dims == ("time",)
    with pytest.raises(kelvor.InvalidArgument, match="before the start"):
        kelvor.series(0, 0, "2020-01-01", "2019-01-01")
    with pytest.raises(kelvor.OutOfRange, match="more than 100000"):
        kelvor.series(0, 0, "1800-01-01", "2100-01-01", "1d")


@pytest.mark.parametrize("height_ref,height", [("msl", "250"), ("ellipsoid", "12000")])
def test_grid_equals_the_cli_grid(height_ref, height):
    elements = ["declination", "total_intensity", "down_rate", "declination_uncertainty"]
    ds = kelvor.grid("-10.5/20/-35/-20.3", 0.7, "2026-03-01", height_m=float(height),
                     height_ref=height_ref, elements=elements)
    records = run_cli("grid", "--region=-10.5/20/-35/-20.3", "--step", "0.7", "--date",
                      "2026-03-01", "--height", height, "--height-ref", height_ref,
                      "--element", ",".join(elements))
    lat2, lon2 = np.meshgrid(ds["lat"].values, ds["lon"].values, indexing="ij")
    assert list(lat2.ravel()) == [r["latitude"] for r in records]
    assert list(lon2.ravel()) == [r["longitude"] for r in records]
    for k in elements:
        assert list(ds[k].values.ravel()) == [r[k] for r in records], k
    assert ds["declination"].attrs["units"] == "degree"
    assert ds["down_rate"].attrs["units"] == "nT/year"
    assert ds.attrs["Conventions"] == "CF-1.8" and ds.attrs["model"] == "WMM2025"
    assert ds["lat"].attrs["units"] == "degrees_north"
    assert float(ds["height"]) == float(height)


@pytest.mark.parametrize(
    "region,step,options,cls,message",
    [((20, 10, 0, 5), 1.0, {}, kelvor.InvalidArgument, "not west of east"),
     ("0/10/0/95", 1.0, {}, kelvor.OutOfRange, "latitude"),
     ("0/10/0/5", 0.0, {}, kelvor.InvalidArgument, "step"),
     ("0/10/0/5", 1.0, {"elements": ["geoid_height"]}, kelvor.InvalidArgument, "geoid"),
     ("0/10/0/5", 1.0, {"date": "1850-01-01"}, kelvor.DateOutOfRange, "1900"),
     ("0/10/0/5", 1.0, {"model": "IGRF14", "elements": ["declination_uncertainty"]},
      kelvor.InvalidArgument, "uncertainty")],
)
def test_grid_refusals(region, step, options, cls, message):
    args = dict({"date": 2026.0}, **options)
    with pytest.raises(cls, match=message):
        kelvor.grid(region, step, **args)


def test_poles_geoid_and_utm_equal_the_cli():
    p = kelvor.poles("2026-12-16")
    c = run_cli("poles", "--date", "2026-12-16")[0]
    for name in ("north_dip_pole", "south_dip_pole", "north_geomagnetic_pole",
                 "south_geomagnetic_pole"):
        assert p[name] == (c[name]["latitude"], c[name]["longitude"])
    assert p["model"]["key"] == c["model"]["key"] and p["decimal_year"] == c["decimal_year"]
    lat, lon = np.array([-33.9, 89.9, -89.0, 0.0]), np.array([18.4, 300.0, -179.99, 0.0])
    g = kelvor.geoid_height(lat, lon)
    for i in range(4):
        cli = run_cli("geoid", "--lat", repr(lat[i]), "--lon", repr(lon[i]))[0]
        assert g[i] == cli["geoid_height"]
    u = kelvor.utm([39.9, -33.9], [116.3, 18.4])
    for i, (a, b) in enumerate([(39.9, 116.3), (-33.9, 18.4)]):
        cli = run_cli("utm", "--lat", repr(a), "--lon", repr(b))[0]
        assert (u["zone"][i], u["hemisphere"][i].decode()) == (cli["zone"], cli["hemisphere"])
        assert (u["easting"][i], u["northing"][i], u["point_scale"][i]) == (
            cli["utm_easting"], cli["utm_northing"], cli["utm_point_scale"])
        assert u["convergence"][i] == cli["convergence"]
    with pytest.raises(kelvor.LatitudeOutOfRange) as caught:
        kelvor.utm([0.0, 85.0], 0.0)
    assert caught.value.index == 1


@pytest.mark.parametrize("then,now", [("1950-06-01", "2026-12-16"), ("2025-03-01", "2027-03-01")])
def test_carry_bearing_equals_the_cli_bearing(then, now):
    c = kelvor.carry_bearing([45.0, 359.5], 51.5, -0.1, then=then, now=now)
    for i, bearing in enumerate(["45", "359.5"]):
        cli = run_cli("bearing", "--lat", "51.5", "--lon", "-0.1", "--magnetic", bearing,
                      "--date", then, "--to-date", now)[0]
        for mine, theirs in [("true_bearing", "true_bearing"),
                             ("magnetic_bearing", "magnetic_bearing"),
                             ("true_bearing_uncertainty", "true_bearing_uncertainty"),
                             ("magnetic_bearing_uncertainty", "magnetic_bearing_uncertainty"),
                             ("declination_then", "declination_then")]:
            expected = np.nan if cli[theirs] is None else cli[theirs]
            assert np.array_equal(c[mine][i], expected, equal_nan=True), mine
        assert c["model_now"][i] == cli["model_now"]["key"]


def test_models_are_the_cli_models():
    mine = kelvor.models()
    theirs = run_cli("models")
    assert [m["key"] for m in mine] == [t["name"] for t in theirs]
    for m, t in zip(mine, theirs):
        assert (m["name"], m["epoch"], m["valid_from"], m["valid_until"], m["degree"]) == (
            t["header_name"], t["epoch"], t["valid_from"], t["valid_until"], t["degree"])
        assert m["self_check"] == t["self_check"] == "passed"


def test_field_to_xarray_and_pandas():
    f = kelvor.field([10.0, 20.0], [30.0, 40.0], 0.0, "2026-01-01")
    ds = f.to_xarray()
    assert set(ELEMENTS) <= set(ds.data_vars)
    assert ds["north"].attrs == {"units": "nT", "long_name": "North component"} or \
        ds["north"].attrs["units"] == "nT"
    assert np.array_equal(ds["declination"].values, f["declination"])
    df = f.to_pandas()
    assert list(df["latitude"]) == [10.0, 20.0]
    assert np.array_equal(df["east"].to_numpy(), f["east"])
    assert list(df["model"]) == ["WMM2025", "WMM2025"]
