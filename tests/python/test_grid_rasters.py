"""The rasters of `kelvor-cli grid` as xarray and GDAL's own tools read them: NetCDF files that
CF-decode with no warning and select by time and latitude, and Cloud-Optimized GeoTIFFs that GDAL's
validator accepts."""

import subprocess
import warnings

import numpy as np
import pytest

from conftest import CLI, run_cli

xr = pytest.importorskip("xarray")
# Imported here, before the checks turn warnings into errors: the module's own import may warn
# about the NumPy it was built against, which says nothing of the files.
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    pytest.importorskip("netCDF4")


def grid(path, *args):
    done = subprocess.run([CLI, "grid", "--region", "5/15/44/46", "--step", "0.1", *args, "-o",
                           str(path)], text=True, capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr


@pytest.mark.parametrize("dates", [
    ["--date", "2025-01-01"],
    ["--from", "2005-01-01", "--to", "2025-01-01", "--date-step", "10y"],
], ids=["one-date", "several-dates"])
def test_netcdf_decodes_with_no_warning_and_selects_by_time_and_latitude(tmp_path, dates):
    path = tmp_path / "g.nc"
    grid(path, "--element", "declination,total_intensity", *dates)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        ds = xr.open_dataset(path)
        node = ds.sel(time="2025-01-01", lat=45.1, lon=7.3) if "--from" in dates else \
            ds.sel(lat=45.1, lon=7.3)
        assert np.datetime64(node.time.values, "D") == np.datetime64("2025-01-01")
        field = run_cli("field", "--date", "2025-01-01", "--lat", "45.1", "--lon", "7.3")[0]
        assert float(node.declination) == field["declination"]
        assert float(node.total_intensity) == field["total_intensity"]
        assert ds.declination.attrs["units"] == "degree"
        if "--from" in dates:
            assert ds.declination.dims == ("time", "lat", "lon")
            assert list(ds.time.values.astype("datetime64[D]").astype(str)) == [
                "2005-01-01", "2015-01-01", "2025-01-01"]
            # The automatic model of each date: IGRF-14 before 2010, then the WMM of the date.
            assert list(ds.model.values) == ["IGRF14", "WMM-2015v2", "WMM-2025"]
            earlier = ds.sel(time="2005-01-01", lat=45.1, lon=7.3)
            old = run_cli("field", "--date", "2005-01-01", "--lat", "45.1", "--lon", "7.3")[0]
            assert float(earlier.declination) == old["declination"]
        ds.close()


def test_cog_passes_gdals_validator(tmp_path):
    validate = pytest.importorskip("osgeo_utils.samples.validate_cloud_optimized_geotiff")
    path = tmp_path / "g.tif"
    subprocess.run([CLI, "grid", "--region", "-180/180/-90/90", "--step", "0.25", "--date",
                    "2025-01-01", "--cog", "-o", str(path)], check=True, capture_output=True,
                   timeout=120)
    _, errors, details = validate.validate(str(path), full_check=True)
    assert errors == []
    assert details["ifd_offsets"]  # the main image and its overviews
    assert len(details["ifd_offsets"]) > 1
