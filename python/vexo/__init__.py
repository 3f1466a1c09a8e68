"""Read and write the event files of neutrino telescopes.

Two lines read a file::

    import vexo
    hits = vexo.read_hits("run7.f2k.gz")          # one row per hit, all events

or event by event::

    with vexo.open("run7.f2k.gz") as f:
        for ev in f:
            print(ev.number, ev.datetime, len(ev.hits), ev.hits["t"].mean())

Files may be plain, ``.gz``/``.bz2``-compressed, remote (``host:path``) or
the standard streams (``"-"``), in any format the library reads (F2000,
halvek, qel, morvel). Lists of an event are numpy structured arrays; whole
files are read column-wise by :func:`read_hits`, :func:`read_events` and
:func:`iterate`; :mod:`vexo.dask` spreads many files over a Dask cluster.
Every error of the library raises a subclass of :class:`Error`.
"""

from __future__ import annotations

import datetime as _dt
from typing import Any, Dict, Iterator, List, Mapping, NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np

from . import _vexo
from ._errors import (EENotRecognized, Error, EventNotRecognized, HeaderTagNotFound, IllegalFormat,
                      InconsistentGeometry, LibraryError, LineEmpty, LineNotParsed, OpenError,
                      TooManyChannels, UnexpectedEOF, UnknownFormat, UnknownFormatVersion, WriteError,
                      HalvekError, QelError, MorvelError, FORMAT_ERRORS, error_class)

globals().update(FORMAT_ERRORS)  # HalvekShortE, QelBadHT, MorvelBadDialect, ...

__all__ = [
    "open", "File", "Event", "Header", "Table", "Chunk", "read_hits", "read_events", "iterate",
    "library_version", "explain", "error_class",
    "Error", "OpenError", "UnexpectedEOF", "IllegalFormat", "UnknownFormat", "UnknownFormatVersion",
    "InconsistentGeometry", "LineNotParsed", "TooManyChannels", "HeaderTagNotFound",
    "EventNotRecognized", "EENotRecognized", "LineEmpty", "LibraryError", "WriteError",
    "HalvekError", "QelError", "MorvelError", *FORMAT_ERRORS,
]

__version__ = _vexo.library_version()

PathLike = Union[str, "os.PathLike[str]"]  # noqa: F821


def library_version() -> str:
    """The version text of the C library the package runs on."""
    return _vexo.library_version()


def explain(code: int) -> str:
    """The library's explanation of a result code, e.g. ``explain(-10)``."""
    return _vexo.explain(code)


def _path(path: Any) -> str:
    import os
    if isinstance(path, (str, os.PathLike)):
        return os.fspath(path)
    raise TypeError(f"a file name is needed, not {type(path).__name__}")


# --------------------------------------------------------------------- tables

class Table(np.ndarray):
    """A numpy structured array of rows (hits or events) read from a file.

    It is an ordinary ``numpy.ndarray`` (``t["t"]``, ``t[t["ch"] == 5]``,
    ``len(t)``) with one addition, :meth:`to_pandas`.
    """

    def to_pandas(self) -> "pandas.DataFrame":  # noqa: F821
        """The rows as a ``pandas.DataFrame``, one column per field.

        Raises:
            ImportError: pandas is not installed.
        """
        import pandas
        return pandas.DataFrame(np.asarray(self))


def _select(rows: np.ndarray, columns: Optional[Sequence[str]]) -> Table:
    if columns is not None:
        if isinstance(columns, str):
            raise TypeError("columns must be a list of names, not one text")
        columns = list(columns)
        unknown = [c for c in columns if c not in rows.dtype.names]
        if unknown:
            raise ValueError(f"unknown columns {unknown}; known: {list(rows.dtype.names)}")
        from numpy.lib import recfunctions
        rows = recfunctions.repack_fields(rows[columns])
    return rows.view(Table)


class Chunk(NamedTuple):
    """A group of consecutive events of a file, column-wise."""

    events: Table
    """One row per event (number, run, time, counts of its lists)."""
    hits: Table
    """One row per hit of these events; ``event`` is the event's number."""


def _reader(path: Any, format: Optional[str]) -> "_vexo.File":
    return _vexo.File(_path(path), "r", format)


def read_hits(path: PathLike, columns: Optional[Sequence[str]] = None,
              format: Optional[str] = None) -> Table:
    """Read every hit of a file into one structured array.

    The file is read in C++ with the interpreter's lock released, so other
    Python threads go on meanwhile.

    Args:
        path: file name (plain, compressed, ``host:path`` or ``"-"``).
        columns: the fields to keep (all when None): ``event`` (the event's
            number), ``ch``, ``str``, ``t``, ``amp``, ``tot``, ``mt``, ``ma``,
            ``id``, ``weight``, ``n_tdc_edges``, ``tdc_flag``, ``nuser``.
        format: ``"morvel"`` for the binary format; None otherwise (the first
            line tells the ASCII formats apart).

    Returns:
        a :class:`Table` of one row per hit, in file order.

    Raises:
        OpenError: the file cannot be opened.
        Error: a subclass for the result code of a failed read.
    """
    f = _reader(path, format)
    try:
        _, hits = f.read_chunk(-1, hits=True, events=False)
    finally:
        f.close()
    return _select(hits, columns)


def read_events(path: PathLike, format: Optional[str] = None) -> Table:
    """Read one row per event of a file: ``event`` (number), ``run``, ``mjd``,
    ``secs``, ``nsecs``, ``t_offset``, ``weight``, ``trigger`` (mask) and the
    counts ``nhits``, ``nch``, ``nstr``, ``ntrack``, ``nfit``, ``nwf``,
    ``ntrig``, ``nstat``, ``nuser``, ``nmcinfo``.

    Raises the same errors as :func:`read_hits`.
    """
    f = _reader(path, format)
    try:
        events, _ = f.read_chunk(-1, hits=False, events=True)
    finally:
        f.close()
    return events.view(Table)


def iterate(path: PathLike, step: int = 10000, columns: Optional[Sequence[str]] = None,
            format: Optional[str] = None) -> Iterator[Chunk]:
    """Read a file ``step`` events at a time, column-wise.

    Memory stays bounded by one chunk however large the file is, and the
    reading goes at the speed of :func:`read_hits`::

        for events, hits in vexo.iterate("big.f2k.gz", step=50000):
            ...

    Args:
        path: file name.
        step: events per chunk, 1 or more.
        columns: hit fields to keep, as in :func:`read_hits`.
        format: as in :func:`read_hits`.

    Yields:
        :class:`Chunk` (events, hits); the last one may hold fewer events.

    Raises:
        TypeError, ValueError: a bad ``step`` or ``columns`` (at the call).
    """
    if isinstance(step, bool) or not isinstance(step, (int, np.integer)):
        raise TypeError(f"step must be an integer, not {type(step).__name__}")
    if step < 1:
        raise ValueError(f"step must be 1 or more, not {step}")
    if columns is not None:
        _select(np.zeros(0, dtype=_hit_dtype()), columns)
    f = _reader(path, format)

    def chunks() -> Iterator[Chunk]:
        try:
            while True:
                events, hits = f.read_chunk(int(step), hits=True, events=True)
                if len(events) == 0:
                    return
                yield Chunk(events.view(Table), _select(hits, columns))
        finally:
            f.close()
    return chunks()


_HIT_DTYPE = None


def _hit_dtype() -> np.dtype:
    global _HIT_DTYPE
    if _HIT_DTYPE is None:
        _HIT_DTYPE = np.dtype([(n, "<f4" if n in ("t", "amp", "tot", "weight") else "<i4")
                               for n in ("event", "ch", "str", "t", "amp", "tot", "mt", "ma", "id",
                                         "weight", "n_tdc_edges", "tdc_flag", "nuser")])
    return _HIT_DTYPE


# --------------------------------------------------------------------- header

Header = _vexo.Header
Header.__doc__ = """A detector header: geometry, run, and the definitions of the event's blocks.

Read from a file (``File.header``, ``Event.header``) or built here::

    h = vexo.Header()
    h.set_geometry(positions, orientations=costh, strings=strings)
    h.add_definition("fit", "linefit", ["id", "rchi2"])

Arrays returned are copies: per-channel tables of ``nch`` entries.
"""

_HEADER_DOCS = {
    "detector_id": "Numeric identifier of the detector (settable).",
    "detector": "Name of the detector, or None for an identifier of no name.",
    "run": "Run number (settable).",
    "nch": "Number of channels.",
    "nstr": "Number of strings.",
    "has_geometry": "True when the header holds module positions.",
    "longitude": "Longitude of the detector.",
    "latitude": "Latitude of the detector.",
    "depth": "Depth of the detector.",
    "positions": "Module positions, float32 array of shape (nch, 3), metres.",
    "orientations": "Cosine of each module's zenith orientation (nch values).",
    "strings": "String number of each channel, 1-based (0: not known).",
    "types": "Module type code of each channel.",
    "serials": "Serial number of each channel's module.",
    "thresholds": "Threshold of each channel.",
    "sensitivities": "Sensitivity of each channel.",
}


def _definitions(kind: str) -> property:
    return property(lambda self: self.definitions(kind),
                    doc=f"The {kind} definitions by tag: ``{{tag: {{'id', 'words', 'pars'}}}}``.")


Header.triggers = _definitions("trigger")
Header.fits = _definitions("fit")
Header.user = _definitions("user")
Header.status = _definitions("status")
Header.mcinfo = _definitions("mcinfo")
Header.__repr__ = lambda self: (f"<vexo.Header detector={self.detector or self.detector_id} "
                                f"run={self.run} nch={self.nch} nstr={self.nstr}>")
def _header_doc(name: str, doc: str) -> None:
    p = getattr(Header, name)
    setattr(Header, name, property(p.fget, p.fset, doc=doc))


for _n, _d in _HEADER_DOCS.items():
    _header_doc(_n, _d)


# ---------------------------------------------------------------------- event

Event = _vexo.Event
Event.__doc__ = """One event: identification, time, and its lists as numpy structured arrays.

Events read from a file know the file's header (for the names of their
blocks). An event for writing is built from a dict (:meth:`from_dict`) or
by setting ``hits`` and ``tracks`` to structured arrays or dicts of arrays.
"""

_MJD0 = _dt.datetime(1858, 11, 17, tzinfo=_dt.timezone.utc)


def _columns(value: Any, what: str) -> Dict[str, Any]:
    if isinstance(value, np.ndarray) and value.dtype.names:
        return {n: value[n] for n in value.dtype.names if not (what == "hits" and n == "event")}
    if isinstance(value, Mapping):
        return {str(k): np.asarray(v) for k, v in value.items()}
    raise TypeError(f"{what} must be a structured array or a dict of arrays, not {type(value).__name__}")


def _set_hits(self: Any, value: Any) -> None:
    self._set_hits(_columns(value, "hits"))


def _set_tracks(self: Any, value: Any) -> None:
    self._set_tracks(_columns(value, "tracks"))


def _datetime(self: Any) -> Optional[_dt.datetime]:
    if self.mjd <= 0:
        return None
    return _MJD0 + _dt.timedelta(days=self.mjd, seconds=self.secs, microseconds=self.nsecs // 1000)


def _time(self: Any) -> Tuple[int, int, int]:
    return (self.mjd, self.secs, self.nsecs)


def _named(kind: str):
    return lambda self: [values for _, values in self._named(kind)]


Event.hits = property(_vexo.Event._hits, _set_hits, doc=(
    "Hits: ch, str, t, amp, tot, mt, ma, id, weight, n_tdc_edges, tdc_flag, nuser. "
    "Settable from a structured array or a dict of arrays (missing fields take their initial "
    "values; id counts from 0 when not given)."))
Event.tracks = property(_vexo.Event._tracks, _set_tracks, doc=(
    "Generated tracks: id, e, x, y, z, t, costh, phi, px, py, pz, length, nmuon, parent, tag, "
    "weight, nuser. Settable like hits; the direction is completed from the angles or the cosines."))
Event.fits = property(_vexo.Event._fits, doc=(
    "Reconstructed tracks with the track fields and their result block: def (definition index), "
    "name (the fit's tag), nval and values (padded with NaN)."))
Event.fit_results = property(_named("fit"), doc="The result values of each fit as {word: value}.")
Event.triggers = property(lambda self: self._blocks("trigger"),
                          doc="Trigger blocks: def, name, nval, values (padded with NaN).")
Event.status = property(lambda self: self._blocks("status"), doc="Status blocks, as triggers.")
Event.user = property(lambda self: self._blocks("user"), doc="User blocks, as triggers.")
Event.mcinfo = property(lambda self: self._blocks("mcinfo"), doc="Monte Carlo blocks, as triggers.")
Event.named_values = lambda self, kind: self._named(kind)
Event.named_values.__doc__ = ("named_values(kind) -> list of (name, {word: value}) for the blocks of "
                              "one kind: 'fit', 'trigger', 'status', 'user', 'mcinfo'.")
Event.waveforms = property(_vexo.Event._waveforms, doc=(
    "Waveforms: id, om, ch, pa, ndigi, t_start, t_bin, baseline, samples (a float32 array each)."))
Event.uses = property(_vexo.Event._uses, doc=(
    "Hit-uses pairs: kind ('fit' or 'trig'), hitid, useid."))
Event.time = property(_time, doc="Event time as (MJD, seconds of the day, nanoseconds).")
Event.datetime = property(_datetime, doc="Event time as a UTC datetime (microseconds), None when not set.")
Event.__repr__ = lambda self: (f"<vexo.Event {self.number} run {self.run}: {self.nhits} hits, "
                               f"{len(self._tracks())} tracks, {len(self._fits())} fits>")

_EVENT_DOCS = {
    "number": "Event number (settable).",
    "run": "Run number (settable).",
    "mjd": "Modified Julian Day of the event (settable).",
    "secs": "Second of that day, 0 to 86399 (settable).",
    "nsecs": "Nanoseconds of that second (settable).",
    "weight": "Event weight (settable).",
    "t_offset": "Time offset of the hit times.",
    "trigger": "Bit mask of the event's triggers by definition index.",
    "trigger_names": "Tags of the triggers of the mask (definitions 0 to 31).",
    "nhits": "Number of hits.",
    "nch": "Number of distinct hit channels.",
    "nstr": "Number of distinct hit strings.",
    "comment": "Comment text of the event, or None.",
    "header": "The header the event belongs to, or None.",
}
for _n, _d in _EVENT_DOCS.items():
    _p = getattr(Event, _n)
    setattr(Event, _n, property(_p.fget, _p.fset, doc=_d))


def _from_dict(d: Mapping[str, Any], header: Optional[Header] = None) -> Event:
    if not isinstance(d, Mapping):
        raise TypeError(f"an event is built from a dict, not {type(d).__name__}")
    ev = _vexo.Event(header)
    known = {"number", "run", "mjd", "secs", "nsecs", "weight", "hits", "tracks"}
    unknown = set(d) - known
    if unknown:
        raise ValueError(f"unknown event fields {sorted(unknown)}; known: {sorted(known)}")
    for k in ("number", "run", "mjd", "secs", "nsecs", "weight"):
        if k in d:
            setattr(ev, k, d[k])
    if "hits" in d:
        ev.hits = d["hits"]
    if "tracks" in d:
        ev.tracks = d["tracks"]
    return ev


_from_dict.__doc__ = (
    "from_dict(d, header=None) -> Event\n\nBuild an event from number, run, mjd, secs, nsecs, "
    "weight and the lists hits and tracks (structured arrays or dicts of arrays).")
Event.from_dict = staticmethod(_from_dict)


# ----------------------------------------------------------------------- file

class File:
    """An open event file; made by :func:`open`.

    Reading: iterate over it for events; ``header``, ``format`` and
    ``version`` describe the file. Writing: :meth:`write` events (and
    optionally a header first). Use it in a ``with`` block or call
    :meth:`close`, which reports a lost output as :class:`WriteError`.
    """

    def __init__(self, path: PathLike, mode: str = "r", format: Optional[str] = None,
                 header: Optional[Header] = None) -> None:
        if not isinstance(mode, str):
            raise TypeError("mode must be 'r' or 'w'")
        if format is not None and not isinstance(format, str):
            raise TypeError("format must be a text such as 'f2000', or None")
        if header is not None and not isinstance(header, Header):
            raise TypeError(f"header must be a vexo.Header, not {type(header).__name__}")
        if mode == "r" and header is not None:
            raise ValueError("a header is given only for writing")
        self._f = _vexo.File(_path(path), mode, format)
        self._writing = mode == "w"
        self._header_written = False
        if header is not None:
            self.write_header(header)

    @property
    def name(self) -> str:
        """The name the file was opened with."""
        return self._f.name

    @property
    def format(self) -> str:
        """Short name of the format: 'f2000', 'halvek', 'qel' or 'morvel'."""
        return self._f.format

    @property
    def format_name(self) -> str:
        """The library's name of the format, e.g. 'ovanta-f2000'."""
        return self._f.format_name

    @property
    def version(self) -> Tuple[int, int]:
        """Major and minor version of the file's format."""
        return self._f.version

    @property
    def header(self) -> Header:
        """The header read from the file (reading) or written to it (writing)."""
        return self._f.header

    @property
    def closed(self) -> bool:
        """True after :meth:`close`."""
        return self._f.closed

    def read(self) -> Optional[Event]:
        """The next event, or None at the end of the file.

        Raises:
            Error: a subclass for the result code of a failed read.
        """
        return self._f.read()

    def __iter__(self) -> Iterator[Event]:
        # Iterated in C: no Python frame is resumed for each event.
        return iter(self._f.read, None)

    def write_header(self, header: Header) -> None:
        """Write the header; before any event, once."""
        if not isinstance(header, Header):
            raise TypeError(f"header must be a vexo.Header, not {type(header).__name__}")
        if self._header_written:
            raise ValueError("the header was written already")
        self._f.write_header(header)
        self._header_written = True

    def write(self, event: Union[Event, Mapping[str, Any]]) -> None:
        """Write an event (or a dict for :meth:`Event.from_dict`).

        Without a header written before, the event's header (or an empty
        one) is written first.

        Raises:
            TypeError: not an event.
            ValueError: the file is not open for writing.
            Error: the library refused the event.
        """
        if not self._writing:
            raise ValueError("file not open for writing")
        if isinstance(event, Mapping):
            event = _from_dict(event, self.header if self._header_written else None)
        if not isinstance(event, Event):
            raise TypeError(f"an event is needed, not {type(event).__name__}")
        if not self._header_written:
            self.write_header(event.header if event.header is not None else Header())
        self._f.write(event)

    def close(self) -> None:
        """Close the file; closing twice does nothing.

        Raises:
            WriteError: output was lost (disk full, failing compressor, ...).
        """
        if self._writing and not self._header_written and not self._f.closed:
            self.write_header(Header())
        self._f.close()

    def __enter__(self) -> "File":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else self.format
        return f"<vexo.File {self.name!r} {state}>"


def open(path: PathLike, mode: str = "r", format: Optional[str] = None,
         header: Optional[Header] = None) -> File:
    """Open an event file.

    Args:
        path: file name; ``.gz``, ``.bz2`` (and the like) are compressed,
            ``host:path`` is remote, ``"-"`` is standard input or output.
        mode: ``"r"`` to read, ``"w"`` to write.
        format: for writing ``"f2000"``, ``"halvek"``, ``"qel"`` or
            ``"morvel"`` (required); for reading None (recognised) or
            ``"morvel"``.
        header: for writing, a header written at once.

    Returns:
        a :class:`File`, also a context manager and an iterator of events.

    Raises:
        OpenError: the file cannot be opened or its content is unknown.
        Error: reading the header failed.
        TypeError, ValueError: bad arguments.
    """
    return File(path, mode, format, header)


def __getattr__(name: str) -> Any:
    if name == "dask":
        import importlib
        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module 'vexo' has no attribute {name!r}")
