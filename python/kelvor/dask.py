"""kelvor.field over Dask: lazy arrays computed chunk by chunk, on one machine or a cluster.

>>> import dask.array as da, kelvor.dask
>>> lat = da.random.uniform(-89, 89, size=10_000_000, chunks=1_000_000)
>>> lon = da.random.uniform(-180, 180, size=10_000_000, chunks=1_000_000)
>>> f = kelvor.dask.field(lat, lon, height_m=0.0, date="2026-06-01")
>>> d = f["declination"].compute()        # doctest: +SKIP

Each chunk is one call of :func:`kelvor.field` in a worker; each worker process opens the models
and the geoid grid once (the compiled module keeps one catalogue per process and data directory)
and reuses them for every chunk it computes. The results are those of :func:`kelvor.field` on the
whole arrays, bit for bit, whatever the chunks and the workers.
"""

from __future__ import annotations

from typing import Dict, Iterable, Optional

import numpy as np

import kelvor as _kelvor_pkg

__all__ = ["field", "field_dataframe"]


def _block(lat, lon, height, year, *, names, height_ref, model, threads, errors):
    f = _kelvor_pkg.field(lat, lon, height, year, height_ref=height_ref, model=model,
                          elements=names, threads=threads, errors=errors)
    shape = np.broadcast_shapes(np.shape(lat), np.shape(lon), np.shape(height), np.shape(year))
    out = np.empty((len(names),) + shape, dtype=np.float64)
    for k, name in enumerate(names):
        out[k] = f[name]
    return out


def _years_block(values):
    return _kelvor_pkg.decimal_years(values)


def field(lat, lon, height_m=0.0, date=None, *, height_ref: str = "msl", model="auto",
          elements: Optional[Iterable[str]] = None, threads: Optional[int] = 1,
          errors: str = "raise") -> Dict[str, "dask.array.Array"]:
    """The arguments of :func:`kelvor.field`, taking ``dask.array`` inputs (NumPy arrays and
    scalars are taken as they are); returns a dict of element names to lazy ``dask.array``
    float64 arrays of the broadcast shape and chunks. ``date`` may be a dask array of decimal
    years or of ``datetime64``, or any form :func:`kelvor.field` takes for one date.

    The outputs are the numeric elements (each point's model name is not among them).
    ``threads`` are the library's threads per chunk (default 1: Dask's workers and threads are
    the parallelism; raise it for workers of one thread on many cores). With ``errors="mask"`` a
    point that cannot be answered is NaN (the reasons are not gathered); with ``"raise"`` the
    chunk's error stops the computation.

    >>> import dask.array as da
    >>> f = kelvor.dask.field(da.from_array([10.0, 20.0], chunks=1), 30.0, date=2026.0)
    >>> f["declination"].compute().shape
    (2,)
    """
    import dask.array as da

    names = _kelvor_pkg._elements(elements)
    _kelvor_pkg._height_ref(height_ref)
    _kelvor_pkg._errors_mode(errors)
    _kelvor_pkg._model_arg(model)
    _kelvor_pkg._threads(threads)

    if isinstance(date, da.Array):
        if date.dtype.kind in "MUSO":  # datetime64, ISO strings, date objects
            years = date.map_blocks(_years_block, dtype=np.float64)
        else:
            years = date.astype(np.float64)
    else:
        years = _kelvor_pkg.decimal_years(date)
    arrays = []
    for name, value in (("lat", lat), ("lon", lon), ("height_m", height_m)):
        arrays.append(value if isinstance(value, da.Array) else _kelvor_pkg._as_float(name, value))
    arrays.append(years)
    arrays = [a if isinstance(a, da.Array) else da.from_array(np.asarray(a)) for a in arrays]
    try:
        arrays = da.broadcast_arrays(*arrays)
    except ValueError:
        shapes = ", ".join(f"{n} {a.shape}" for n, a in zip(("lat", "lon", "height_m", "date"), arrays))
        raise _kelvor_pkg.InvalidArgument(f"the arrays do not broadcast together: {shapes}") from None
    arrays = [a.astype(np.float64) for a in arrays]
    # One chunking for all four: that of the input in the most chunks.
    reference = max(arrays, key=lambda a: a.npartitions)
    arrays = [a.rechunk(reference.chunks) for a in arrays]
    stacked = da.map_blocks(
        _block, *arrays, dtype=np.float64, new_axis=0,
        chunks=((len(names),),) + arrays[0].chunks,
        names=names, height_ref=height_ref, model=model, threads=threads, errors=errors,
        name="kelvor-field")
    return {name: stacked[k] for k, name in enumerate(names)}


def field_dataframe(df, lat: str = "lat", lon: str = "lon", height: Optional[str] = None,
                    date: Optional[str] = None, *, height_m: float = 0.0, default_date=None,
                    height_ref: str = "msl", model="auto", elements: Optional[Iterable[str]] = None,
                    threads: Optional[int] = 1, errors: str = "raise"):
    """The field at every row of a ``dask.dataframe`` (or a pandas DataFrame): the columns named
    by ``lat``, ``lon`` and optionally ``height`` (metres) and ``date`` (datetime64, ISO strings
    or decimal years) in; a lazy DataFrame of the same index with one column per element out.

    >>> import dask.dataframe as dd, pandas as pd
    >>> df = dd.from_pandas(pd.DataFrame({"lat": [10.0, 20.0], "lon": [30.0, 40.0]}), npartitions=2)
    >>> kelvor.dask.field_dataframe(df, default_date=2026.0).compute().columns[0]
    'declination'
    """
    import pandas as pd

    names = _kelvor_pkg._elements(elements)

    def partition(part):
        h = part[height].to_numpy() if height else height_m
        d = part[date].to_numpy() if date else default_date
        f = _kelvor_pkg.field(part[lat].to_numpy(), part[lon].to_numpy(), h, d,
                              height_ref=height_ref, model=model, elements=names,
                              threads=threads, errors=errors)
        return pd.DataFrame({name: np.asarray(f[name]).reshape(-1) for name in names},
                            index=part.index)

    if isinstance(df, pd.DataFrame):
        return partition(df)
    meta = pd.DataFrame({name: pd.Series(dtype=np.float64) for name in names})
    return df.map_partitions(partition, meta=meta)
