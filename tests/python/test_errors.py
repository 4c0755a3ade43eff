"""Errors: the class, the library's code and message, the first bad point's index; masking."""

import math
import os
import shutil

import numpy as np
import pytest

import kelvor
from conftest import batch_csv, cli_error, run_cli

GOOD = dict(lat=[10.0, 20.0, 30.0], lon=[1.0, 2.0, 3.0], height_m=0.0, date=2026.0)


@pytest.mark.parametrize(
    "change,cls,code,index",
    [
        (dict(lat=[10.0, 91.0, 95.0]), kelvor.LatitudeOutOfRange, "out_of_range", 1),
        (dict(lon=[1.0, 2.0, 400.0]), kelvor.LongitudeOutOfRange, "out_of_range", 2),
        (dict(height_m=[0.0, 0.0, 2e8]), kelvor.HeightOutOfRange, "out_of_range", 2),
        (dict(date=[2026.0, 1899.5, 2026.0]), kelvor.DateOutOfRange, "out_of_range", 1),
        (dict(date=10000.5, model="WMM2025"), kelvor.DateOutOfRange, "out_of_range", 0),
        (dict(lat=[math.nan, 0.0, 0.0]), kelvor.InvalidArgument, "invalid_argument", 0),
        (dict(height_m=[0.0, math.inf, 0.0]), kelvor.InvalidArgument, "invalid_argument", 1),
        (dict(lat=[[0.0, 0.0], [0.0, 95.0]], lon=0.0), kelvor.LatitudeOutOfRange,
         "out_of_range", (1, 1)),
        (dict(model="WMM1999"), kelvor.InvalidArgument, "invalid_argument", None),
        (dict(height_ref="geoid"), kelvor.InvalidArgument, "invalid_argument", None),
        (dict(elements=["declination", "nope"]), kelvor.InvalidArgument, "invalid_argument", None),
        (dict(threads=-1), kelvor.InvalidArgument, "invalid_argument", None),
        (dict(lat=["a", "b", "c"]), kelvor.InvalidArgument, "invalid_argument", None),
        (dict(lat=[1j, 0, 0]), kelvor.InvalidArgument, "invalid_argument", None),
        (dict(errors="ignore"), kelvor.InvalidArgument, "invalid_argument", None),
        (dict(lat=np.ma.masked_array([1.0, 2.0, 3.0], [0, 1, 0])), kelvor.InvalidArgument,
         "invalid_argument", None),
    ],
)
def test_errors_table(change, cls, code, index):
    args = dict(GOOD, **change)
    with pytest.raises(cls) as caught:
        kelvor.field(args.pop("lat"), args.pop("lon"), **args)
    e = caught.value
    assert isinstance(e, kelvor.Error) and e.code == code and e.index == index
    if index is not None:
        assert str(e).startswith(f"point {index}: ")


@pytest.mark.parametrize(
    "row,options",
    [("91,0,0,2026.0", []), ("0,0,200000000,2026.0", []), ("0,0,0,1899.5", []),
     ("0,0,0,10000.5", ["--model", "WMM2025"])],
)
def test_messages_are_the_cli_batch_messages(row, options):
    lat, lon, height, year = (float(v) for v in row.split(","))
    with pytest.raises(kelvor.Error) as caught:
        kelvor.field(lat, lon, height, year, model=options[1] if options else "auto")
    cli = cli_error("batch", *options, input_text="lat,lon,height,date\n" + row + "\n")
    # kelvor-cli: error: line 2: <the library's message>; one point's error names no index.
    assert cli.split("line 2: ", 1)[1] == str(caught.value)
    assert caught.value.index == ()


def test_mask_gives_nan_and_the_reason_only_at_bad_points():
    lat = np.array([10.0, 95.0, 30.0, np.nan, -20.0])
    years = np.array([2026.0, 2026.0, 1850.0, 2026.0, 2027.0])
    f = kelvor.field(lat, 5.0, 0.0, years, errors="mask")
    bad = [1, 2, 3]
    for k in kelvor.ELEMENTS:
        assert np.isnan(f[k][bad]).all(), k
    good = kelvor.field(lat[[0, 4]], 5.0, 0.0, years[[0, 4]])
    for k in ("declination", "north", "declination_uncertainty"):
        assert np.array_equal(f[k][[0, 4]], good[k])
    assert [e is None for e in f.errors] == [True, False, False, False, True]
    assert list(f.error_codes[bad]) == ["out_of_range", "out_of_range", "invalid_argument"]
    assert "latitude 95" in f.errors[1] and "1900" in f.errors[2]
    assert list(f["model"]) == ["WMM2025", "", "", "", "WMM2025"]
    assert np.isnan(kelvor.declination(lat, 5.0, 0.0, years, errors="mask")[bad]).all()


def test_a_missing_or_damaged_data_directory_is_a_data_error(tmp_path, monkeypatch):
    monkeypatch.setenv("KELVOR_DATA_DIR", str(tmp_path / "nowhere"))
    with pytest.raises(kelvor.DataError) as caught:
        kelvor.declination(0.0, 0.0, 0.0, 2026.0)
    assert caught.value.code == "data_file"
    # A copy with one byte of a model changed: refused by its digest, naming the model.
    copy = tmp_path / "data"
    shutil.copytree(os.path.join(os.path.dirname(kelvor.__file__), "data"), copy)
    cof = copy / "models" / "WMM2020.COF"
    text = cof.read_text().replace("-29404.5", "-29414.5", 1)
    cof.write_text(text)
    monkeypatch.setenv("KELVOR_DATA_DIR", str(copy))
    assert np.isfinite(kelvor.declination(0.0, 0.0, 0.0, 2026.0))  # WMM2025 is untouched
    with pytest.raises(kelvor.DataError, match="WMM2020"):
        kelvor.declination(0.0, 0.0, 0.0, 2021.0)


def test_a_users_model_file(tmp_path):
    data = os.path.join(os.path.dirname(kelvor.__file__), "data", "models")
    cof, values = tmp_path / "mine.COF", tmp_path / "mine.csv"
    shutil.copy(os.path.join(data, "WMM2020.COF"), cof)
    shutil.copy(os.path.join(data, "WMM2020.testvalues.csv"), values)
    m = kelvor.Model.from_file(cof, test_values=values)
    assert (m.self_check, m.degree, m.epoch) == ("passed", 12, 2020.0)
    assert m.test_values > 100
    # Computed with it equals kelvor-cli --cof; its points name the file.
    lat, lon = [10.0, -45.0], [20.0, 170.0]
    records = run_cli("--cof", str(cof), "batch", input_text=batch_csv(lat, lon, [0, 0], [2022.5, 2023.0]))
    f = kelvor.field(lat, lon, 0.0, [2022.5, 2023.0], model=m)
    for k in kelvor.ELEMENTS:
        theirs = np.array([np.nan if r[k] is None else r[k] for r in records])
        assert np.array_equal(f[k], theirs, equal_nan=True), k
    assert list(f["model"]) == [str(cof)] * 2
    # A changed coefficient fails the test values; a broken line is refused with its number.
    cof.write_text(cof.read_text().replace("-29404.5", "-29414.5", 1))
    with pytest.raises(kelvor.DataError, match="disagrees with its published test values"):
        kelvor.Model.from_file(cof, test_values=values)
    lines = cof.read_text().splitlines()
    lines[3] = "  1  5  1.0  2.0  0.0  0.0"
    cof.write_text("\n".join(lines) + "\n")
    with pytest.raises(kelvor.DataError, match="line 4"):
        kelvor.Model.from_file(cof)
