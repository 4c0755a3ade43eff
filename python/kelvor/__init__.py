"""Kelvor: the Earth's magnetic field at many points at once, on NumPy arrays.

Conventions, the same in every function:

- latitude before longitude, in degrees (geodetic WGS 84 latitude, longitude east positive,
  -180 to 360);
- heights in metres, above mean sea level (the EGM96 geoid) unless ``height_ref="ellipsoid"``;
- north, east and down components in nT in the local geodetic frame; angles in degrees
  (declination east positive, inclination down positive); yearly rates in nT/yr and °/yr;
- dates as ``None`` (today), ``datetime.date``/``datetime``, ISO strings, ``numpy.datetime64``
  or float decimal years; a calendar day's decimal year is libkelvor's.

>>> import kelvor
>>> d = kelvor.declination(39.9, 116.3, date="2026-06-01")   # degrees, about -7.5 (west)
>>> f = kelvor.field([39.9, -33.9], [116.3, 18.4], height_m=[50.0, 0.0], date=2026.5)
>>> f["north"].shape
(2,)

Arrays broadcast against each other as NumPy's do; the work is done by libkelvor's column API
on its own threads, without the GIL and without a Python loop over the points.
"""

from __future__ import annotations

import datetime as _dt
import os as _os
from collections.abc import Mapping as _Mapping
from typing import Any, Dict, Iterable, Iterator, Optional, Sequence, Tuple, Union

import numpy as np

from . import _kelvor
from ._dates import decimal_years
from ._errors import (
    Cancelled,
    DataError,
    DateOutOfRange,
    Error,
    HeightOutOfRange,
    InvalidArgument,
    LatitudeOutOfRange,
    LongitudeOutOfRange,
    OutOfRange,
    ResourceError,
    at_index as _at_index,
)

__all__ = [
    "field", "declination", "series", "grid", "carry_bearing", "poles", "geoid_height", "utm",
    "models", "Model", "Field", "quantities", "data_directory", "decimal_years", "Error",
    "InvalidArgument", "OutOfRange", "DateOutOfRange", "LatitudeOutOfRange",
    "LongitudeOutOfRange", "HeightOutOfRange", "DataError", "Cancelled", "ResourceError",
]

__version__ = _kelvor.library_version()

#: Every quantity a point has, in the order of ``kelvor-cli --format json``'s keys.
QUANTITIES: Tuple[Dict[str, Any], ...] = tuple(_kelvor.quantities())
ELEMENTS: Tuple[str, ...] = tuple(q["name"] for q in QUANTITIES)
_BY_NAME = {q["name"]: q for q in QUANTITIES}


def quantities() -> Tuple[Dict[str, Any], ...]:
    """The quantities a point has: name, label, symbol, unit, sense, and whether each is a yearly
    rate, an uncertainty or an angle that wraps.

    >>> [q["name"] for q in kelvor.quantities()][:3]
    ['declination', 'inclination', 'total_intensity']
    """
    return QUANTITIES


def data_directory() -> str:
    """The directory the models and the geoid grid are read from: ``$KELVOR_DATA_DIR`` when set,
    else the package's own ``data/`` (a build tree, ``pip install``), else the directory the
    installed libkelvor keeps them in (``/usr/lib/kelvor`` for the Debian package).

    >>> kelvor.data_directory()   # doctest: +SKIP
    '/usr/lib/kelvor'
    """
    env = _os.environ.get("KELVOR_DATA_DIR")
    if env:
        return env
    own = _os.path.join(_os.path.dirname(__file__), "data")
    if _os.path.isdir(_os.path.join(own, "models")):
        return own
    return _kelvor.installed_data_directory()


# ---- Models ----


class Model:
    """A user's coefficient file (the format of WMM.COF, or an SHC file like IGRF14.shc), read and
    checked line by line; with ``test_values`` (a CSV of the columns of
    ``models/<model>.testvalues.csv``) also evaluated at those points and refused when it misses.

    Pass it as ``model=`` to any function to compute every date with it.

    >>> m = kelvor.Model.from_file("my.COF", test_values="my.testvalues.csv")  # doctest: +SKIP
    >>> kelvor.declination(10, 20, date=2026.0, model=m)                          # doctest: +SKIP
    """

    def __init__(self, path: str, summary: Dict[str, Any]):
        self.path = path
        self.key = summary["key"]
        self.name = summary["name"]
        self.epoch = summary["epoch"]
        self.valid_from = summary["valid_from"]
        self.valid_until = summary["valid_until"]
        self.degree = summary["degree"]
        self.self_check = summary.get("self_check")
        self.test_points = summary.get("test_points", 0)
        self.test_values = summary.get("test_values", 0)

    @classmethod
    def from_file(cls, path: Union[str, "_os.PathLike[str]"], test_values=None) -> "Model":
        """Reads and checks the coefficient file at ``path`` (raises DataError with the line and
        the reason when it breaks the format, or when it disagrees with ``test_values``)."""
        path = _os.fspath(path)
        tv = "" if test_values is None else _os.fspath(test_values)
        summary = _kelvor.check_model_file(data_directory(), path, tv)
        return cls(path, summary)

    def __repr__(self) -> str:
        check = f", self-check {self.self_check} ({self.test_values} values)" if self.self_check else ""
        return (f"Model({self.path!r}: {self.name}, epoch {self.epoch:g}, degree {self.degree}, "
                f"valid {self.valid_from:g} to {self.valid_until:g}{check})")


def models(check: bool = True) -> list:
    """The shipped models, as ``kelvor-cli models`` lists them: a list of dicts with ``key``,
    ``name``, ``epoch``, ``valid_from``, ``valid_until`` (decimal years; not included),
    ``degree``, ``has_uncertainty``, ``automatic`` (chosen by date under ``model="auto"``),
    ``high_resolution`` (under ``"auto-hr"``) and, with ``check``, ``self_check``: ``"passed"``
    or why the model is refused.

    >>> [m["key"] for m in kelvor.models()][:2]
    ['IGRF14', 'WMM2010']
    >>> import pandas; pandas.DataFrame(kelvor.models())   # doctest: +SKIP
    """
    return list(_kelvor.models(data_directory(), bool(check)))


def _model_arg(model) -> Tuple[str, bool]:
    if isinstance(model, Model):
        return model.path, True
    if isinstance(model, str):
        return model, False
    raise InvalidArgument(
        f"model must be 'auto', 'auto-hr', a shipped model's key or a kelvor.Model, not {model!r:.80}")


# ---- Arguments ----


def _as_float(name: str, value) -> np.ndarray:
    if np.ma.isMaskedArray(value) and np.ma.getmaskarray(value).any():
        # np.asarray would compute the values under the mask as if they were points.
        raise InvalidArgument(f"{name} is a masked array with masked values; fill them "
                              f"({name}.filled(np.nan)) and pass errors=\"mask\" to get NaN there")
    try:
        a = np.asarray(value)
    except Exception as e:  # ragged sequences
        raise InvalidArgument(f"{name} is not an array of numbers: {e}") from None
    if a.dtype.kind == "c":
        raise InvalidArgument(f"{name} is complex; give real numbers")
    if a.dtype.kind not in "fiub":
        raise InvalidArgument(f"{name} is not an array of numbers (dtype {a.dtype})")
    return a.astype(np.float64, copy=False)  # any byte order, float32 or integers


def _broadcast(named: Sequence[Tuple[str, np.ndarray]]) -> Tuple[Tuple[int, ...], list]:
    try:
        shape = np.broadcast_shapes(*(a.shape for _, a in named))
    except ValueError:
        shapes = ", ".join(f"{n} {a.shape}" for n, a in named)
        raise InvalidArgument(f"the arrays do not broadcast together: {shapes}") from None
    return shape, [np.broadcast_to(a, shape) for _, a in named]


def _height_ref(height_ref: str) -> bool:
    if height_ref not in ("msl", "ellipsoid"):
        raise InvalidArgument(f'height_ref must be "msl" or "ellipsoid", not {height_ref!r:.80}')
    return height_ref == "ellipsoid"


def _threads(threads) -> int:
    if threads is None:
        return 0
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)) or threads < 0:
        raise InvalidArgument(f"threads must be a whole number >= 0 (0: one per processor), not {threads!r:.80}")
    return int(min(threads, 4096))


def _elements(elements) -> list:
    if elements is None:
        return list(ELEMENTS)
    if isinstance(elements, str):
        elements = [elements]
    names = list(elements)
    for name in names:
        if name not in _BY_NAME:
            raise InvalidArgument(f"unknown element {name!r:.80}; choose among {', '.join(ELEMENTS)}")
    if len(set(names)) != len(names):
        raise InvalidArgument("an element is asked for twice")
    return names


def _errors_mode(errors: str) -> bool:
    if errors not in ("raise", "mask"):
        raise InvalidArgument(f'errors must be "raise" or "mask", not {errors!r:.80}')
    return errors == "mask"


def _udunits(unit: str) -> str:
    if unit.startswith("deg"):
        unit = "degree" + unit[3:]
    if unit.endswith("/yr"):
        unit = unit[:-2] + "year"
    return unit


# ---- The field ----


class Field(_Mapping):
    """The field at every point: a mapping of element names (the keys of ``kelvor-cli --format
    json``: ``declination``, ``north``, ``north_rate``, ``north_uncertainty``, ...) to float64
    arrays of the broadcast shape, and ``model``, each point's model key ("" where it failed).

    Units: degrees (``declination``, ``inclination``, ``grid_variation``, geomagnetic
    coordinates), nT (``total_intensity``, ``horizontal_intensity``, ``north``, ``east``,
    ``down``), °/yr and nT/yr for ``*_rate``, m for ``geoid_height``. An uncertainty is NaN where
    none is claimed (a model without a published error model, a date outside its validity).

    Attributes: ``shape``; ``coords`` (the broadcast ``latitude``, ``longitude``, ``height``,
    ``decimal_year``); with ``errors="mask"``, ``errors`` (each failed point's message, None
    elsewhere) and ``error_codes``.

    >>> f = kelvor.field(39.9, 116.3, date="2026-06-01", elements=["declination", "north"])
    >>> sorted(f)
    ['declination', 'model', 'north']
    """

    def __init__(self, data: Dict[str, np.ndarray], shape: Tuple[int, ...], coords: Dict[str, Any],
                 dims: Optional[Tuple[str, ...]] = None, errors=None, error_codes=None,
                 height_ref: str = "msl"):
        self._data = data
        self.shape = shape
        self.coords = coords
        self.dims = dims if dims is not None else (("point",) if len(shape) == 1 else
                                                  tuple(f"dim_{i}" for i in range(len(shape))))
        self.errors = errors
        self.error_codes = error_codes
        self.height_ref = height_ref

    def __getitem__(self, key: str):
        return self._data[key]

    def __iter__(self) -> Iterator[str]:
        return iter(self._data)

    def __len__(self) -> int:
        return len(self._data)

    def __getattr__(self, name: str):
        data = self.__dict__.get("_data")
        if data is not None and name in data:
            return data[name]
        raise AttributeError(name)

    def __repr__(self) -> str:
        return f"<kelvor.Field shape={self.shape} elements={list(self._data)}>"

    def to_xarray(self):
        """An ``xarray.Dataset``: one variable per element with CF ``units`` and ``long_name``,
        the inputs as coordinates."""
        import xarray as xr

        variables = {}
        for name, values in self._data.items():
            attrs = {}
            if name in _BY_NAME:
                q = _BY_NAME[name]
                attrs = {"units": _udunits(q["unit"]), "long_name": q["label"]}
            variables[name] = (self.dims, np.asarray(values), attrs)
        coords = {}
        for name, values in self.coords.items():
            values = np.asarray(values)
            if values.ndim == 1 and len(self.dims) == 1 and values.shape == self.shape:
                coords[name] = (self.dims, values)
            elif values.ndim == 0:
                coords[name] = values
            elif values.shape == self.shape:
                coords[name] = (self.dims, np.ascontiguousarray(values))
        ds = xr.Dataset(variables, coords=coords, attrs={"Conventions": "CF-1.8"})
        return ds

    def to_pandas(self):
        """A ``pandas.DataFrame`` of one row per point (in C order): the inputs and every element."""
        import pandas as pd

        columns = {}
        for name, values in self.coords.items():
            columns[name] = np.broadcast_to(np.asarray(values), self.shape).ravel()
        for name, values in self._data.items():
            columns[name] = np.asarray(values).ravel()
        return pd.DataFrame(columns)


def _scalar(a):
    return a[()] if isinstance(a, np.ndarray) and a.ndim == 0 else a


def _compute(lat, lon, height_m, date, *, height_ref, model, names, threads, errors, want_model,
             dims=None):
    """The columns, and the inputs as broadcast arrays."""
    ellipsoid = _height_ref(height_ref)
    mask = _errors_mode(errors)
    model_name, is_file = _model_arg(model)
    nthreads = _threads(threads)
    years = decimal_years(date)
    shape, (la, lo, he, ye) = _broadcast(
        [("lat", _as_float("lat", lat)), ("lon", _as_float("lon", lon)),
         ("height_m", _as_float("height_m", height_m)), ("date", years)])
    try:
        out, model_index, failures = _kelvor.compute(
            data_directory(), model_name, is_file, la, lo, he, ye, ellipsoid, names, nthreads,
            mask, want_model)
    except Error as e:
        raise _at_index(e, shape) from None
    coords = {"latitude": la, "longitude": lo, "height": he, "decimal_year": ye}
    return shape, out, model_index, failures, coords, model_name, is_file


def field(lat, lon, height_m=0.0, date=None, *, height_ref: str = "msl", model="auto",
          elements: Optional[Iterable[str]] = None, threads: Optional[int] = None,
          errors: str = "raise") -> Field:
    """The geomagnetic field at every point: a :class:`Field` of element arrays.

    Parameters
    ----------
    lat, lon : array_like
        Degrees: geodetic latitude [-90, 90], longitude east positive [-180, 360].
    height_m : array_like
        Metres above ``height_ref``; -1,000 km to 100,000 km.
    date : None, date, datetime, str, numpy.datetime64, float or array of them
        ``None`` is today; a float is a decimal year.
    height_ref : "msl" or "ellipsoid"
        Mean sea level (EGM96 geoid) or the WGS 84 ellipsoid.
    model : "auto", "auto-hr", a shipped model's key ("WMM2025", "IGRF14") or a kelvor.Model
    elements : names of the elements to compute (default: all of them)
    threads : number of threads (default ``None``: one per processor)
    errors : "raise" (default: the first point that cannot be answered raises, naming its index)
        or "mask" (its cells are NaN and ``result.errors`` holds its reason)

    ``lat``, ``lon``, ``height_m`` and ``date`` broadcast together; every result array has the
    broadcast shape.

    >>> f = kelvor.field(-33.9, 18.4, date="2025-06-01")
    >>> round(float(f["declination"]), 2), f["model"]
    (-26.45, 'WMM2025')
    """
    names = _elements(elements)
    shape, out, model_index, failures, coords, model_name, is_file = _compute(
        lat, lon, height_m, date, height_ref=height_ref, model=model, names=names,
        threads=threads, errors=errors, want_model=True)
    data = {name: _scalar(out[name]) for name in names}
    keys = [m["key"] for m in _kelvor.models(data_directory(), False)]
    table = np.array(keys + [model_name if is_file else ""], dtype=object)
    model_keys = table[model_index]
    if is_file:
        model_keys[...] = model_name
    errs = codes = None
    if failures or errors == "mask":
        errs = np.full(shape, None, dtype=object)
        codes = np.full(shape, None, dtype=object)
        flat_e, flat_c, flat_m = errs.reshape(-1), codes.reshape(-1), model_keys.reshape(-1)
        for index, code, message, _ in failures:
            flat_e[index] = message
            flat_c[index] = code
            flat_m[index] = ""
    data["model"] = _scalar(model_keys)
    return Field(data, shape, coords, errors=errs, error_codes=codes, height_ref=height_ref)


def declination(lat, lon, height_m=0.0, date=None, *, height_ref: str = "msl", model="auto",
                threads: Optional[int] = None, errors: str = "raise"):
    """The declination alone, degrees east of true north, as an array of the broadcast shape
    (a NumPy float for scalar inputs). Arguments as :func:`field`; with ``errors="mask"`` a point
    that cannot be answered is NaN. The fast path: the field is summed without its yearly change
    and nothing else of a point is computed (about 2.5 times faster than :func:`field`), with
    ``field(...)["declination"]``'s values to the bit.

    >>> kelvor.declination(39.9, 116.3, date="2026-06-01")   # doctest: +ELLIPSIS
    -7.5...
    """
    _, out, _, _, _, _, _ = _compute(lat, lon, height_m, date, height_ref=height_ref, model=model,
                                     names=["declination"], threads=threads, errors=errors,
                                     want_model=False)
    return _scalar(out["declination"])


# ---- Dates, grids ----


def _calendar_day(value, name: str) -> Tuple[int, int, int]:
    if isinstance(value, _dt.datetime):
        value = value.date()
    if isinstance(value, _dt.date):
        return value.year, value.month, value.day
    if isinstance(value, np.datetime64):
        if np.isnat(value):
            raise InvalidArgument(f"{name} is NaT (not a time)")
        value = str(value.astype("datetime64[D]"))
    if isinstance(value, str):
        text = value.strip()
        parts = text.split("-")
        if len(parts) == 3 and len(parts[0]) == 4 and all(p.isdigit() for p in parts):
            y, m, d = (int(p) for p in parts)
            _kelvor.decimal_year_of_date(y, m, d)  # the library's message for a day that is not one
            return y, m, d
        raise InvalidArgument(f'{name} "{text[:80]}" is not a date YYYY-MM-DD')
    raise InvalidArgument(f"{name} must be a date (date, 'YYYY-MM-DD', numpy.datetime64), not {value!r:.80}")


def series(lat, lon, start, stop, step: str = "1y", *, height_m=0.0, height_ref: str = "msl",
           model="auto", elements: Optional[Iterable[str]] = None,
           threads: Optional[int] = None, errors: str = "raise") -> Field:
    """The field at one place on every date from ``start`` to ``stop`` (both included, ``stop``
    when a step lands on it) by ``step`` ("30d", "6m", "10y"; at most 100,000 dates), each date
    with its own model. A :class:`Field` of shape (dates,) with ``coords["time"]`` the dates
    (``datetime64[D]``) and ``model`` the model of each date.

    >>> s = kelvor.series(51.4779, -0.0015, "1900-01-01", "2020-01-01", "10y")
    >>> s["model"][0], s["model"][-1]
    ('IGRF14', 'WMM2020')
    """
    if np.ndim(lat) or np.ndim(lon) or np.ndim(height_m):
        raise InvalidArgument("series takes one place: lat, lon and height_m must be scalars")
    a, b = _calendar_day(start, "start"), _calendar_day(stop, "stop")
    if not isinstance(step, str):
        raise InvalidArgument(f'step must be a text such as "30d", "6m" or "10y", not {step!r:.80}')
    days = _kelvor.date_range(a, b, step, 100000)
    times = np.array([f"{y:04d}-{m:02d}-{d:02d}" for y, m, d in days], dtype="datetime64[D]")
    result = field(lat, lon, height_m, times, height_ref=height_ref, model=model,
                   elements=elements, threads=threads, errors=errors)
    result.coords = dict(result.coords, time=times)
    result.dims = ("time",)
    return result


def _region_text(region) -> str:
    if isinstance(region, str):
        return region
    try:
        w, e, s, n = (float(v) for v in region)
    except (TypeError, ValueError):
        raise InvalidArgument("region must be 'W/E/S/N' or (west, east, south, north) in degrees") from None
    return "/".join(repr(v) for v in (w, e, s, n))


def grid(region, step: float, date=None, *, height_m: float = 0.0, height_ref: str = "msl",
         model="auto", elements: Union[str, Iterable[str]] = ("declination",),
         threads: Optional[int] = None):
    """Elements on a regular longitude/latitude grid at one date and height, computed by
    libkelvor's grid (the nodes and values of ``kelvor-cli grid``): an ``xarray.Dataset`` with
    ``lat`` (north to south) and ``lon`` (west to east) coordinates, CF attributes and the
    model. From the north-west corner of ``region`` ("W/E/S/N" or a tuple, degrees) every
    ``step`` degrees up to the east and south edges. ``elements``: any elements, rates or
    uncertainties (not the geoid height or geomagnetic coordinates).

    >>> ds = kelvor.grid("73/135/18/54", 1.0, "2026-01-01")
    >>> ds["declination"].dims, ds["declination"].attrs["units"], ds.attrs["model"]
    (('lat', 'lon'), 'degree', 'WMM2025')
    """
    import xarray as xr

    if isinstance(step, bool):
        raise InvalidArgument("step must be a number of degrees")
    try:
        step = float(step)
    except (TypeError, ValueError):
        raise InvalidArgument(f"step must be a number of degrees, not {step!r:.80}") from None
    if np.ndim(height_m):
        raise InvalidArgument("grid takes one height")
    height = float(_as_float("height_m", height_m))
    years = decimal_years(date)
    if years.ndim:
        raise InvalidArgument("grid takes one date")
    names = _elements(elements)
    name, is_file = _model_arg(model)
    lats, lons, values, summary, warnings = _kelvor.grid(
        data_directory(), _region_text(region), step, height, _height_ref(height_ref),
        float(years), name, is_file, names, _threads(threads))
    variables = {}
    for element in names:
        q = _BY_NAME[element]
        variables[element] = (("lat", "lon"), values[element],
                              {"units": _udunits(q["unit"]), "long_name": q["label"],
                               "coordinates": "height decimal_year"})
    ellipsoid = height_ref == "ellipsoid"
    return xr.Dataset(
        variables,
        coords={
            "lat": ("lat", lats, {"standard_name": "latitude", "units": "degrees_north"}),
            "lon": ("lon", lons, {"standard_name": "longitude", "units": "degrees_east"}),
            "height": ((), height, {
                "standard_name": "height_above_reference_ellipsoid" if ellipsoid
                else "height_above_mean_sea_level",
                "long_name": "height above the WGS 84 ellipsoid" if ellipsoid
                else "height above mean sea level (EGM96 geoid)",
                "units": "m", "positive": "up"}),
            "decimal_year": ((), float(years), {"long_name": "decimal year of the field"}),
        },
        attrs={"Conventions": "CF-1.8", "model": summary["key"],
               "model_name": summary["name"], "source": f"Kelvor {__version__}",
               "warnings": "; ".join(warnings)},
    )


# ---- Bearings, poles, the geoid, UTM ----


def carry_bearing(bearing_deg, lat, lon, then, now=None, *, height_m=0.0, height_ref: str = "msl",
                  model="auto", threads: Optional[int] = None) -> Dict[str, Any]:
    """A magnetic bearing taken on the date ``then`` carried to the date ``now`` (default today):
    the true bearing it stands for and the magnetic bearing of the same line on ``now``, degrees
    clockwise from north in [0, 360), with their one-sigma uncertainties (NaN where none is
    claimed). true = magnetic_then + D_then, magnetic_now = true - D_now. All arguments broadcast.

    Returns a dict of arrays: ``true_bearing``, ``magnetic_bearing``,
    ``true_bearing_uncertainty``, ``magnetic_bearing_uncertainty``, ``declination_then``,
    ``declination_now``, ``model_then``, ``model_now``.

    >>> c = kelvor.carry_bearing(45.0, 51.5, -0.1, then="1950-06-01", now="2026-12-16")
    >>> round(float(c["true_bearing"]), 2)   # doctest: +SKIP
    35.93
    """
    names = ["declination", "declination_uncertainty"]
    b = _as_float("bearing_deg", bearing_deg)
    y_then, y_now = decimal_years(then), decimal_years(now)
    shape, (b, la, lo, he, yt, yn) = _broadcast(
        [("bearing_deg", b), ("lat", _as_float("lat", lat)), ("lon", _as_float("lon", lon)),
         ("height_m", _as_float("height_m", height_m)), ("then", y_then), ("now", y_now)])
    common = dict(height_ref=height_ref, model=model, names=names, threads=threads,
                  errors="raise", want_model=True)
    _, t, mt, _, _, _, _ = _compute(la, lo, he, yt, **common)
    _, n, mn, _, _, _, _ = _compute(la, lo, he, yn, **common)
    try:
        out = _kelvor.carry(b, yt, t["declination"], t["declination_uncertainty"],
                            mt.astype(np.float64), yn, n["declination"],
                            n["declination_uncertainty"], mn.astype(np.float64))
    except Error as e:
        raise _at_index(e, shape) from None
    keys = np.array([m["key"] for m in _kelvor.models(data_directory(), False)] + [""], dtype=object)
    out["declination_then"] = t["declination"]
    out["declination_now"] = n["declination"]
    out["model_then"] = keys[mt]
    out["model_now"] = keys[mn]
    return {k: _scalar(v) for k, v in out.items()}


def poles(date=None, *, model="auto") -> Dict[str, Any]:
    """The magnetic poles on a date: ``north_dip_pole``, ``south_dip_pole`` (where the field is
    vertical, on the ellipsoid), ``north_geomagnetic_pole``, ``south_geomagnetic_pole`` (the
    centred dipole's axis), each a (latitude, longitude) pair in degrees, and ``model``.

    >>> p = kelvor.poles("2026-12-16")
    >>> round(p["north_dip_pole"][0], 1)
    85.4
    """
    years = decimal_years(date)
    if years.ndim:
        raise InvalidArgument("poles takes one date")
    name, is_file = _model_arg(model)
    return _kelvor.poles(data_directory(), name, is_file, float(years))


def geoid_height(lat, lon):
    """The EGM96 geoid height, metres above the WGS 84 ellipsoid (bilinear in the 15' grid), at
    every point; ``lat`` and ``lon`` broadcast.

    >>> round(float(kelvor.geoid_height(-33.9, 18.4)), 2)
    31.06
    """
    shape, (la, lo) = _broadcast([("lat", _as_float("lat", lat)), ("lon", _as_float("lon", lon))])
    try:
        return _scalar(_kelvor.geoid_heights(data_directory(), la, lo))
    except Error as e:
        raise _at_index(e, shape) from None


def utm(lat, lon) -> Dict[str, Any]:
    """Each point's UTM position on WGS 84 (zone by longitude; 80° S to 84° N): a dict of arrays
    ``zone``, ``hemisphere`` (b"N"/b"S"), ``easting`` and ``northing`` (m, false easting and
    northing included), ``central_meridian`` (degrees), ``convergence`` (degrees, grid north east
    of true north positive) and ``point_scale``.

    >>> u = kelvor.utm(39.9, 116.3)
    >>> int(u["zone"]), u["hemisphere"]
    (50, b'N')
    """
    shape, (la, lo) = _broadcast([("lat", _as_float("lat", lat)), ("lon", _as_float("lon", lon))])
    try:
        out = _kelvor.utm(la, lo)
    except Error as e:
        raise _at_index(e, shape) from None
    out["hemisphere"] = out["hemisphere"].view("S1")
    return {k: _scalar(v) for k, v in out.items()}
