"""The exceptions of kelvor: one base class, kelvor.Error, with the library's stable code.

Every function of kelvor that cannot give an answer raises a subclass of :class:`Error`; none
returns a number that means nothing. ``code`` is libkelvor's stable code ("invalid_argument",
"out_of_range", "data_file", "cancelled", "resources"); ``index`` is the index of the first point
that could not be answered (a tuple for an input of more than one dimension), or ``None`` when
the error is not a point's.

>>> import kelvor
>>> try:
...     kelvor.declination([10.0, 95.0], 20.0, date="2026-01-01")
... except kelvor.LatitudeOutOfRange as e:
...     print(e.code, e.index)
out_of_range 1
"""

from __future__ import annotations

from typing import Optional, Tuple, Union

Index = Union[int, Tuple[int, ...], None]


class Error(Exception):
    """Base class of every error kelvor raises; ``code`` is libkelvor's stable code."""

    code: str = "error"

    def __init__(self, message: str, *, code: Optional[str] = None, index: Index = None):
        super().__init__(message)
        if code is not None:
            self.code = code
        self.index = index

    @property
    def message(self) -> str:
        return str(self.args[0]) if self.args else ""


class InvalidArgument(Error, ValueError):
    """A value that cannot be what it claims: NaN, a day that does not exist, a bad name."""

    code = "invalid_argument"


class OutOfRange(Error, ValueError):
    """A well-formed value outside what the models answer for."""

    code = "out_of_range"


class DateOutOfRange(OutOfRange):
    """A date before 1900 (automatic model choice), outside the years 1 to 9999, or past the models."""


class LatitudeOutOfRange(OutOfRange):
    """A latitude beyond ±90° (±80/84° for UTM)."""


class LongitudeOutOfRange(OutOfRange):
    """A longitude outside [-180, 360]."""


class HeightOutOfRange(OutOfRange):
    """A height outside -1000 km to 100,000 km: no place near the Earth."""


class DataError(Error, OSError):
    """A data file (model, test values, geoid grid) that is missing, damaged or fails its check."""

    code = "data_file"


class Cancelled(Error):
    """The computation was cancelled."""

    code = "cancelled"


class ResourceError(Error, MemoryError):
    """The system refused what the computation needed (a thread, memory)."""

    code = "resources"


# Shown as kelvor.DateOutOfRange, ... in tracebacks, where users catch them.
for _cls in (Error, InvalidArgument, OutOfRange, DateOutOfRange, LatitudeOutOfRange,
             LongitudeOutOfRange, HeightOutOfRange, DataError, Cancelled, ResourceError):
    _cls.__module__ = "kelvor"

_BY_CODE = {
    "invalid_argument": InvalidArgument,
    "out_of_range": OutOfRange,
    "data_file": DataError,
    "cancelled": Cancelled,
    "resources": ResourceError,
}

_BY_INPUT = {
    "date": DateOutOfRange,
    "latitude": LatitudeOutOfRange,
    "longitude": LongitudeOutOfRange,
    "height": HeightOutOfRange,
}


def from_library(code: str, message: str, index: Index, input_name: str = "") -> Error:
    """The exception for an error of libkelvor (called by the compiled module)."""
    cls = _BY_CODE.get(code, Error)
    if cls is OutOfRange:
        cls = _BY_INPUT.get(input_name, OutOfRange)
    return cls(message, code=code, index=index)


def at_index(error: Error, shape: Tuple[int, ...]) -> Error:
    """The error with its flat point index given as an index into an input of that shape."""
    import numpy as np

    if error.index is None or not isinstance(error.index, int) or len(shape) == 1:
        return error
    flat = error.index
    index = tuple(int(i) for i in np.unravel_index(flat, shape)) if shape else ()
    message = error.message
    prefix = f"point {flat}: "
    if message.startswith(prefix):
        # One point (scalar inputs) needs no index in its message.
        message = (f"point {index}: " if shape else "") + message[len(prefix):]
    new = type(error)(message, code=error.code, index=index)
    return new
