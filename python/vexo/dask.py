"""Hits of many event files as one Dask DataFrame, one partition per file.

::

    import vexo.dask
    df = vexo.dask.read_hits(sorted(glob.glob("runs/*.f2k.gz")))
    df.groupby("ch")["amp"].sum().compute()

Files are read where the partitions are computed: on Dask's local scheduler
by default, on a cluster's workers when a ``distributed.Client`` is given
(or is the default client). The workers need the vexo package and access
to the files.
"""

from __future__ import annotations

import os
from typing import Any, Optional, Sequence

import dask
import dask.dataframe as dd
import numpy as np
import pandas as pd

import vexo

__all__ = ["read_hits"]


def _hits_frame(path: str, columns: Optional[Sequence[str]], format: Optional[str]) -> pd.DataFrame:
    return vexo.read_hits(path, columns=columns, format=format).to_pandas()


def read_hits(paths: Sequence[Any], columns: Optional[Sequence[str]] = None,
              format: Optional[str] = None, client: Any = None) -> dd.DataFrame:
    """The hits of many files as a ``dask.dataframe.DataFrame``.

    Args:
        paths: file names, one partition each, in this order.
        columns: hit fields to keep, as in :func:`vexo.read_hits`.
        format: as in :func:`vexo.read_hits`.
        client: a ``distributed.Client``: the partitions are read on its
            workers at once and kept there (``client.persist``). None:
            nothing is read until the frame is computed.

    Returns:
        a lazy DataFrame (persisted on the client when one is given).

    Raises:
        TypeError: ``paths`` is a single name or not a sequence.
        ValueError: no paths, or unknown columns.
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths must be a list of file names, not one name")
    paths = [os.fspath(p) for p in paths]
    if not paths:
        raise ValueError("no files to read")
    meta = vexo._select(np.zeros(0, dtype=vexo._hit_dtype()), columns).to_pandas()
    parts = [dask.delayed(_hits_frame, pure=True)(p, None if columns is None else list(columns), format)
             for p in paths]
    df = dd.from_delayed(parts, meta=meta, verify_meta=False)
    if client is not None:
        df = client.persist(df)
    return df
