"""Rasters in xarray and GDAL, a CF check of the NetCDF, the world grid warped by gdalwarp, and the
declination diagram's SVG in Inkscape."""

import re
import subprocess
import warnings
import xml.etree.ElementTree as ET

import pytest

from conftest import field_at, kelvor, need_module, need_program

DATE = "2026-01-01"
ALPS = ["--region", "5/15/44/48", "--step", "0.1", "--date", DATE]
ELEMENTS = ["--element", "declination", "--element", "total_intensity",
            "--element", "declination_rate"]

# The CF standard names the files may use (from the CF standard name table).
CF_STANDARD_NAMES = {"latitude", "longitude", "time", "height", "height_above_mean_sea_level",
                     "height_above_reference_ellipsoid"}


def udunits_knows(unit):
    done = subprocess.run(["udunits2", "-H", unit, "-W", ""], capture_output=True, text=True)
    return done.returncode == 0 and "recognize" not in done.stderr


def cf_problems(path):
    """The CF-1.8 rules the grids must follow, checked on the file as netCDF4 reads it."""
    netCDF4 = need_module("netCDF4")
    problems = []
    with netCDF4.Dataset(path) as ds:
        if not str(getattr(ds, "Conventions", "")).startswith("CF-1.8"):
            problems.append("Conventions is not CF-1.8")
        for name, var in ds.variables.items():
            attrs = var.ncattrs()
            if "standard_name" in attrs and var.standard_name not in CF_STANDARD_NAMES:
                problems.append(f"{name}: unknown standard_name {var.standard_name}")
            if "units" in attrs and not udunits_knows(var.units.split(" since ")[0]):
                problems.append(f"{name}: UDUNITS does not know {var.units!r}")
            if name in ds.dimensions:  # a coordinate variable: monotonic, with units
                values = var[:]
                steps = values[1:] - values[:-1]
                if len(values) > 1 and not ((steps > 0).all() or (steps < 0).all()):
                    problems.append(f"{name}: coordinate not monotonic")
                if "units" not in attrs:
                    problems.append(f"{name}: coordinate without units")
            if "grid_mapping" in attrs:
                mapping = ds.variables.get(var.grid_mapping)
                if mapping is None or "grid_mapping_name" not in mapping.ncattrs():
                    problems.append(f"{name}: grid_mapping {var.grid_mapping} is not a mapping")
            for coordinate in getattr(var, "coordinates", "").split():
                if coordinate not in ds.variables:
                    problems.append(f"{name}: coordinates names missing {coordinate}")
            if var.dimensions and name not in ds.dimensions and name != "crs":
                for needed in ("units", "long_name", "grid_mapping"):
                    if needed not in attrs:
                        problems.append(f"{name}: no {needed}")
    return problems


@pytest.fixture(scope="module")
def alps_netcdf(tmp_path_factory):
    path = tmp_path_factory.mktemp("nc") / "alps.nc"
    kelvor("grid", *ALPS, *ELEMENTS, "-o", str(path))
    return path


def test_netcdf_decodes_in_xarray_without_a_warning_and_selects_by_its_decimals(alps_netcdf):
    xr = need_module("xarray")
    need_module("netCDF4")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        ds = xr.open_dataset(alps_netcdf)
    assert set(ds.data_vars) >= {"declination", "total_intensity", "declination_rate"}
    assert str(ds["time"].values.astype("datetime64[D]")) == DATE
    # The coordinates are the doubles nearest their decimals, so exact selection works.
    row = ds.sel(lat=45.1)
    node = ds.sel(lat=45.1, lon=7.3)
    assert row["declination"].shape == (101,)
    point = field_at(45.1, 7.3, DATE)
    for name in ("declination", "total_intensity", "declination_rate"):
        assert float(node[name]) == point[name], name
    assert ds["declination_rate"].attrs["units"] == "degree/year"


def test_netcdf_passes_the_cf_checks(alps_netcdf):
    need_program("udunits2")
    assert cf_problems(alps_netcdf) == []


def test_the_cf_check_finds_what_a_bad_file_gets_wrong(tmp_path):
    # The checker itself: a file with the faults of the old grids (deg/yr, no grid mapping).
    netCDF4 = need_module("netCDF4")
    need_program("udunits2")
    path = tmp_path / "bad.nc"
    with netCDF4.Dataset(path, "w") as ds:
        ds.createDimension("lat", 3)
        lat = ds.createVariable("lat", "f8", ("lat",))
        lat[:] = [1.0, 3.0, 2.0]
        band = ds.createVariable("Band1", "f8", ("lat",))
        band.units = "deg/yr"
    problems = cf_problems(path)
    assert "Conventions is not CF-1.8" in problems
    assert "Band1: UDUNITS does not know 'deg/yr'" in problems
    assert "lat: coordinate not monotonic" in problems
    assert "lat: coordinate without units" in problems
    assert "Band1: no grid_mapping" in problems


def test_geotiff_nodes_are_points_where_gdal_says(tmp_path):
    gdal = need_module("osgeo.gdal")
    from osgeo import gdal  # noqa: F811  (the submodule itself)
    path = tmp_path / "alps.tif"
    kelvor("grid", *ALPS, "--element", "declination", "-o", str(path))
    ds = gdal.Open(str(path))
    assert ds.GetMetadataItem("AREA_OR_POINT") == "Point"
    x0, dx, _, y0, _, dy = ds.GetGeoTransform()
    # The node at 45.1 N 7.3 E, by GDAL's transform (a node is a pixel's centre).
    column = round((7.3 - x0) / dx - 0.5)
    row = round((45.1 - y0) / dy - 0.5)
    value = ds.GetRasterBand(1).ReadAsArray(column, row, 1, 1)[0][0]
    assert value == field_at(45.1, 7.3, DATE)["declination"]


def test_a_world_grid_of_cells_warps_to_robinson_without_an_error(tmp_path):
    need_program("gdalwarp")
    world = tmp_path / "world.tif"
    kelvor("grid", "--region=-180/180/-90/90", "--step", "2", "--registration", "cell",
           "--date", DATE, "-o", str(world))
    done = subprocess.run(["gdalwarp", "-q", "-t_srs", "+proj=robin", str(world),
                           str(tmp_path / "robinson.tif")], capture_output=True, text=True)
    assert done.returncode == 0
    assert done.stderr == ""


def test_the_diagram_opens_in_inkscape_with_its_text_as_text(tmp_path):
    need_program("inkscape")
    svg = tmp_path / "diagram.svg"
    kelvor("diagram", "--lat", "46", "--lon", "8", "--date", DATE, "-o", str(svg))
    env = {"HOME": str(tmp_path), "PATH": "/usr/bin:/bin"}
    # Inkscape's own list of the drawing's objects: the texts are text objects.
    query = subprocess.run(["inkscape", "--query-all", str(svg)], capture_output=True,
                           text=True, env=env, timeout=120)
    assert query.returncode == 0, query.stderr
    texts = [line for line in query.stdout.splitlines() if re.match(r"text\d*,", line)]
    written = ET.parse(svg).getroot().iter("{http://www.w3.org/2000/svg}text")
    assert len(texts) == len(list(written)) > 0
    # Saved again by Inkscape, the words are still there to edit.
    plain = tmp_path / "plain.svg"
    saved = subprocess.run(["inkscape", str(svg), "--export-plain-svg",
                            f"--export-filename={plain}"], capture_output=True, text=True,
                           env=env, timeout=120)
    assert saved.returncode == 0, saved.stderr
    words = "".join(ET.parse(plain).getroot().itertext())
    assert "Declination 3°23′ E" in words
    assert "Grid north: UTM zone 32N" in words
