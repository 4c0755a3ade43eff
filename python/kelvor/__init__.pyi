# Type stubs of kelvor: what editors complete and type checkers check.
import datetime
import os
from collections.abc import Mapping
from typing import Any, Dict, Iterable, Iterator, List, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from ._errors import (
    Cancelled as Cancelled,
    DataError as DataError,
    DateOutOfRange as DateOutOfRange,
    Error as Error,
    HeightOutOfRange as HeightOutOfRange,
    InvalidArgument as InvalidArgument,
    LatitudeOutOfRange as LatitudeOutOfRange,
    LongitudeOutOfRange as LongitudeOutOfRange,
    OutOfRange as OutOfRange,
    ResourceError as ResourceError,
)

__version__: str
QUANTITIES: Tuple[Dict[str, Any], ...]
ELEMENTS: Tuple[str, ...]

# Degrees, metres: a number or any array of numbers.
Coordinate = npt.ArrayLike
# None (today), a date or datetime, an ISO string, numpy.datetime64, a decimal year, or arrays.
DateLike = Union[None, datetime.date, datetime.datetime, str, np.datetime64, float,
                 npt.ArrayLike]
ModelLike = Union[str, "Model"]
FloatOrArray = Union[float, npt.NDArray[np.float64]]

class Model:
    path: str
    key: str
    name: str
    epoch: float
    valid_from: float
    valid_until: float
    degree: int
    self_check: Optional[str]
    test_points: int
    test_values: int
    def __init__(self, path: str, summary: Dict[str, Any]) -> None: ...
    @classmethod
    def from_file(cls, path: Union[str, os.PathLike[str]],
                  test_values: Union[None, str, os.PathLike[str]] = ...) -> "Model": ...

class Field(Mapping[str, Any]):
    shape: Tuple[int, ...]
    coords: Dict[str, Any]
    dims: Tuple[str, ...]
    errors: Optional[npt.NDArray[np.object_]]
    error_codes: Optional[npt.NDArray[np.object_]]
    height_ref: str
    def __getitem__(self, key: str) -> Any: ...
    def __iter__(self) -> Iterator[str]: ...
    def __len__(self) -> int: ...
    def __getattr__(self, name: str) -> Any: ...
    def to_xarray(self) -> Any: ...
    def to_pandas(self) -> Any: ...

def quantities() -> Tuple[Dict[str, Any], ...]: ...
def data_directory() -> str: ...
def decimal_years(date: DateLike) -> npt.NDArray[np.float64]: ...
def models(check: bool = ...) -> List[Dict[str, Any]]: ...
def field(lat: Coordinate, lon: Coordinate, height_m: Coordinate = ..., date: DateLike = ..., *,
          height_ref: str = ..., model: ModelLike = ..., elements: Optional[Iterable[str]] = ...,
          threads: Optional[int] = ..., errors: str = ...) -> Field: ...
def declination(lat: Coordinate, lon: Coordinate, height_m: Coordinate = ...,
                date: DateLike = ..., *, height_ref: str = ..., model: ModelLike = ...,
                threads: Optional[int] = ..., errors: str = ...) -> FloatOrArray: ...
def series(lat: float, lon: float, start: Union[str, datetime.date, np.datetime64],
           stop: Union[str, datetime.date, np.datetime64], step: str = ..., *,
           height_m: float = ..., height_ref: str = ..., model: ModelLike = ...,
           elements: Optional[Iterable[str]] = ..., threads: Optional[int] = ...,
           errors: str = ...) -> Field: ...
def grid(region: Union[str, Sequence[float]], step: float, date: DateLike = ..., *,
         height_m: float = ..., height_ref: str = ..., model: ModelLike = ...,
         elements: Union[str, Iterable[str]] = ..., threads: Optional[int] = ...) -> Any: ...
def carry_bearing(bearing_deg: Coordinate, lat: Coordinate, lon: Coordinate, then: DateLike,
                  now: DateLike = ..., *, height_m: Coordinate = ..., height_ref: str = ...,
                  model: ModelLike = ..., threads: Optional[int] = ...) -> Dict[str, Any]: ...
def poles(date: DateLike = ..., *, model: ModelLike = ...) -> Dict[str, Any]: ...
def geoid_height(lat: Coordinate, lon: Coordinate) -> FloatOrArray: ...
def utm(lat: Coordinate, lon: Coordinate) -> Dict[str, Any]: ...
