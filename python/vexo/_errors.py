"""Exceptions of vexo: one class per result code of the library.

Every class derives from :class:`Error`; its ``code`` is the library's result
code and its message the library's explanation of that code followed by the
file's name and the line where reading stopped.
"""

from __future__ import annotations

from typing import Dict, Optional, Type


class Error(Exception):
    """Base of every error the library reports.

    Attributes:
        code: the library's result code (a negative number).
        filename: the name of the file the error arose on, or None.
        line: the line (ASCII formats) or byte offset (morvel) reached, or None.
    """

    code: int = -20

    def __init__(self, message: str = "", code: Optional[int] = None,
                 filename: Optional[str] = None, line: Optional[int] = None) -> None:
        super().__init__(message)
        if code is not None:
            self.code = code
        self.filename = filename
        self.line = line


class UnexpectedEOF(Error):
    """The input ended where more was needed (for example inside the header)."""
    code = -1


class IllegalFormat(Error):
    """A line or record has the wrong number of fields or an unreadable number."""
    code = -10


class UnknownFormat(Error):
    """The file's format is none the operation serves."""
    code = -11


class UnknownFormatVersion(Error):
    """The format version of the file, or the one asked for, is not supported."""
    code = -12


class InconsistentGeometry(Error):
    """The header contradicts itself (channels, strings, definitions)."""
    code = -13


class LineNotParsed(Error):
    """A line has the right tag but content its type does not allow."""
    code = -14


class TooManyChannels(Error):
    """The header declares more channels than a header holds (16384)."""
    code = -15


class HeaderTagNotFound(Error):
    """An event refers to a definition the header does not hold."""
    code = -16


class EventNotRecognized(Error):
    """A line fits none of the line types allowed where it stands."""
    code = -17


class EENotRecognized(Error):
    """The end of a block was not recognised."""
    code = -18


class LineEmpty(Error):
    """A line holds only blanks."""
    code = -19


class LibraryError(Error):
    """An internal state that must not occur."""
    code = -20


class WriteError(Error):
    """The output refused data: disk full, broken pipe, failing compressor.

    Raised by writes and by ``close()`` when output was lost.
    """
    code = -21


class OpenError(Error, OSError):
    """A file could not be opened: missing, unreadable, empty or of unknown content.

    ``errno`` holds the system's reason when there is one (for example
    ``errno.ENOENT`` for a missing file), else None.
    """

    def __init__(self, message: str = "", code: Optional[int] = None,
                 filename: Optional[str] = None, line: Optional[int] = None,
                 errno: Optional[int] = None) -> None:
        Error.__init__(self, message, code, filename, line)
        self.errno = errno
        self.strerror = message

    def __str__(self) -> str:
        return str(self.args[0]) if self.args else ""


_BY_CODE: Dict[int, Type[Error]] = {
    cls.code: cls
    for cls in (UnexpectedEOF, IllegalFormat, UnknownFormat, UnknownFormatVersion,
                InconsistentGeometry, LineNotParsed, TooManyChannels, HeaderTagNotFound,
                EventNotRecognized, EENotRecognized, LineEmpty, LibraryError, WriteError)
}


def error_class(code: int) -> Type[Error]:
    """The exception class of a result code (:class:`Error` for codes of no class)."""
    return _BY_CODE.get(code, Error)


def _make(code: int, message: str, filename: str, line: int, sys_errno: int,
          open_failure: bool) -> Error:
    """Called by the compiled module to build the exception it raises."""
    fname = filename or None
    where = line if line >= 0 else None
    if open_failure:
        return OpenError(message, code, fname, where, sys_errno or None)
    return error_class(code)(message, code, fname, where)
