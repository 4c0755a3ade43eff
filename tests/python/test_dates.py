"""Every date form gives libkelvor's decimal year (as kelvor-cli computes it)."""

import datetime as dt

import numpy as np
import pandas as pd
import pytest

import kelvor
from conftest import run_cli


def cli_year(day):
    return run_cli("field", "--lat", "0", "--lon", "0", "--date", day)[0]["decimal_year"]


@pytest.mark.parametrize("day", ["2024-07-01", "2023-12-31", "1900-01-01", "2000-02-29"])
def test_calendar_forms_give_the_cli_decimal_year(day):
    expected = cli_year(day)
    y, m, d = (int(p) for p in day.split("-"))
    for form in [day, dt.date(y, m, d), dt.datetime(y, m, d), np.datetime64(day),
                 np.datetime64(day + "T00:00:00.000000000"), pd.Timestamp(day),
                 np.array([day], dtype="datetime64[D]"), [dt.date(y, m, d)]]:
        years = kelvor.decimal_years(form)
        assert float(np.ravel(years)[0]) == expected, repr(form)
    assert kelvor.field(0.0, 0.0, 0.0, day).coords["decimal_year"] == expected


def test_time_of_day_and_zones():
    midnight = kelvor.decimal_years("2024-07-01")
    noon = float(kelvor.decimal_years("2024-07-01T12:00:00"))
    assert noon == pytest.approx(midnight + 0.5 / 366, abs=1e-12)
    zoned = dt.datetime(2024, 7, 1, 14, 0, tzinfo=dt.timezone(dt.timedelta(hours=2)))
    assert float(kelvor.decimal_years(zoned)) == noon
    assert float(kelvor.decimal_years("2024-07-01T14:00+02:00")) == noon
    assert float(kelvor.decimal_years(np.datetime64("2024-07-01T12:00"))) == noon


def test_floats_none_and_arrays():
    assert float(kelvor.decimal_years(2026.25)) == 2026.25
    today = dt.date.today()
    assert float(kelvor.decimal_years(None)) == float(kelvor.decimal_years(today))
    days = pd.date_range("2020-01-01", periods=5, freq="MS")
    years = kelvor.decimal_years(days.values)
    assert years.shape == (5,)
    assert list(years) == [float(kelvor.decimal_years(str(d.date()))) for d in days]


@pytest.mark.parametrize(
    "date,message,index",
    [
        ("2025-02-29", "does not exist", None),
        ("2025-13-01", "month 13 is outside", None),
        ("26-06-01", "not an ISO date", None),
        ("2026-06", "not an ISO date", None),
        (np.array(["2020-01-01", "2020-01-01", "NaT"], dtype="datetime64[D]"), "NaT", 2),
        (np.array(["2020-01-01", "2021-02-30"]), "does not exist", 1),
        (np.array([["2020-01-01", "x"]]), "not an ISO date", (0, 1)),
        (True, "not a date", None),
    ],
)
def test_bad_dates_are_refused_at_their_index(date, message, index):
    with pytest.raises(kelvor.InvalidArgument, match=message) as caught:
        kelvor.field(10.0, 10.0, 0.0, date)
    assert caught.value.code == "invalid_argument"
    assert caught.value.index == index
