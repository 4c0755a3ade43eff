from typing import Any, Dict, Iterable, Optional

from . import DateLike, ModelLike

def field(lat: Any, lon: Any, height_m: Any = ..., date: Any = ..., *, height_ref: str = ...,
          model: ModelLike = ..., elements: Optional[Iterable[str]] = ...,
          threads: Optional[int] = ..., errors: str = ...) -> Dict[str, Any]: ...
def field_dataframe(df: Any, lat: str = ..., lon: str = ..., height: Optional[str] = ...,
                    date: Optional[str] = ..., *, height_m: float = ..., default_date: DateLike = ...,
                    height_ref: str = ..., model: ModelLike = ...,
                    elements: Optional[Iterable[str]] = ..., threads: Optional[int] = ...,
                    errors: str = ...) -> Any: ...
