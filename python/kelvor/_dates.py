"""Dates as kelvor takes them, turned into the decimal years the models are evaluated at.

A calendar day's decimal year is libkelvor's (``DecimalYearOf``): its year plus the days before it
in that year over the days of the year, 2024-07-01 = 2024 + 182/366. A time of day adds its
fraction of one day of that year (UTC for a datetime that carries a time zone).
"""

from __future__ import annotations

import datetime as _dt
import re

import numpy as np

from . import _errors
from . import _kelvor

_ISO = re.compile(
    r"^\s*(\d{4})-(\d{2})-(\d{2})"
    r"(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|[+-]\d{2}:?\d{2})?)?\s*$"
)


def _invalid(message: str, index=None) -> _errors.InvalidArgument:
    return _errors.InvalidArgument(message, index=index)


def _date_of(value: _dt.date) -> float:
    return _kelvor.decimal_year_of_date(value.year, value.month, value.day)


def _of_datetime(value: _dt.datetime) -> float:
    if value.tzinfo is not None and value.utcoffset() is not None:
        value = value.astimezone(_dt.timezone.utc).replace(tzinfo=None)
    seconds = value.hour * 3600 + value.minute * 60 + value.second + value.microsecond / 1e6
    days = 366.0 if _is_leap(value.year) else 365.0
    return _date_of(value.date()) + seconds / 86400.0 / days


def _is_leap(year: int) -> bool:
    return year % 4 == 0 and (year % 100 != 0 or year % 400 == 0)


def _of_iso(text: str) -> float:
    m = _ISO.match(text)
    if m is None:
        raise _invalid(
            f'date "{text[:80]}" is not an ISO date (YYYY-MM-DD, optionally with a time '
            "THH:MM[:SS] and a zone)"
        )
    year, month, day = int(m.group(1)), int(m.group(2)), int(m.group(3))
    if m.group(4) is None:
        return _kelvor.decimal_year_of_date(year, month, day)
    # A real day first, with the library's message when it is not one.
    _kelvor.decimal_year_of_date(year, month, day)
    hour, minute = int(m.group(4)), int(m.group(5))
    second = int(m.group(6) or 0)
    fraction = m.group(7) or ""
    if hour > 23 or minute > 59 or second > 59:
        raise _invalid(f'date "{text[:80]}" has a time of day that does not exist')
    micro = int((fraction + "000000")[:6])
    stamp = _dt.datetime(year, month, day, hour, minute, second, micro)
    zone = m.group(8)
    if zone and zone != "Z":
        sign = 1 if zone[0] == "+" else -1
        digits = zone[1:].replace(":", "")
        offset = _dt.timedelta(hours=int(digits[:2]), minutes=int(digits[2:]))
        stamp = stamp.replace(tzinfo=_dt.timezone(sign * offset))
    return _of_datetime(stamp)


def _of_datetime64(values: np.ndarray) -> np.ndarray:
    nat = np.isnat(values)
    if nat.any():
        flat = int(np.flatnonzero(nat.ravel())[0])
        index = tuple(int(i) for i in np.unravel_index(flat, values.shape)) if values.ndim != 1 else flat
        raise _invalid(f"date at index {index} is NaT (not a time)", index=index)
    unit, _ = np.datetime_data(values.dtype)
    if unit in ("Y", "M", "W", "D"):
        days = values.astype("datetime64[D]")
        fraction = np.zeros(values.shape)
    else:
        days = values.astype("datetime64[D]")  # floors toward the past
        fraction = (values - days).astype("timedelta64[us]").astype(np.float64) / 86400e6
    try:
        return _kelvor.decimal_years_of_days(
            np.ascontiguousarray(days.astype(np.int64)),
            np.ascontiguousarray(fraction, dtype=np.float64),
        )
    except _errors.Error as e:
        raise _errors.at_index(e, values.shape) from None


def _of_strings(values: np.ndarray) -> np.ndarray:
    flat = values.ravel()
    out = np.empty(flat.shape, dtype=np.float64)
    plain = np.char.str_len(flat.astype(str)) == 10 if flat.size else np.zeros(0, bool)
    # Plain YYYY-MM-DD days all at once through numpy's reader, each day once through the library.
    try:
        if plain.all() and flat.size:
            days = flat.astype("datetime64[D]")
            if not np.isnat(days).any() and (np.char.count(flat.astype(str), "-") == 2).all():
                out[:] = _of_datetime64(days)
                return out.reshape(values.shape)
    except ValueError:
        pass
    # Otherwise (or to name the first bad one) one by one.
    for i, text in enumerate(flat):
        try:
            out[i] = _of_iso(str(text))
        except _errors.Error as e:
            index = i if values.ndim == 1 else tuple(int(j) for j in np.unravel_index(i, values.shape))
            raise type(e)(f"date at index {index}: {e.message}", code=e.code, index=index) from None
    return out.reshape(values.shape)


def decimal_years(date) -> np.ndarray:
    """The decimal years of ``date`` in any form kelvor takes, as a float64 array of its shape.

    ``None`` (today, the local date), a ``datetime.date`` or ``datetime.datetime``, an ISO string
    (``"2026-06-01"``, ``"2026-06-01T12:00Z"``), a ``numpy.datetime64`` or an array of them (NaT is
    an error at its index), a float decimal year (``2026.5``) or an array of floats, or a sequence
    of any of these.
    """
    if date is None:
        return np.asarray(_date_of(_dt.date.today()))
    if isinstance(date, bool):
        raise _invalid("date True/False is not a date")
    if isinstance(date, _dt.datetime):
        return np.asarray(_of_datetime(date))
    if isinstance(date, _dt.date):
        return np.asarray(_date_of(date))
    if isinstance(date, str):
        return np.asarray(_of_iso(date))
    if isinstance(date, np.datetime64):
        return _of_datetime64(np.asarray(date))
    values = np.asarray(date)
    kind = values.dtype.kind
    if kind == "M":
        return _of_datetime64(values)
    if kind in "US":
        return _of_strings(values)
    if kind in "fiu":
        return values.astype(np.float64)
    if kind == "b":
        raise _invalid("a boolean array is not a date")
    if kind == "O":
        flat = values.ravel()
        out = np.empty(flat.shape, dtype=np.float64)
        for i, item in enumerate(flat):
            try:
                if item is None:
                    raise TypeError("None")
                out[i] = decimal_years(item)
            except _errors.Error as e:
                index = i if values.ndim == 1 else tuple(int(j) for j in np.unravel_index(i, values.shape))
                raise type(e)(f"date at index {index}: {e.message}", code=e.code, index=index) from None
            except (TypeError, ValueError):
                raise _invalid(f"date at index {i} ({item!r:.80}) is not a date") from None
        return out.reshape(values.shape)
    raise _invalid(f"date of type {type(date).__name__} is not a date")
