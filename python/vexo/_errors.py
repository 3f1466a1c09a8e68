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


class HalvekError(Error):
    """A failure particular to the halvek format (codes of the halvek reader)."""


class QelError(Error):
    """A failure particular to the qel format (codes of the qel reader and writer)."""


class MorvelError(Error):
    """A failure particular to the morvel binary format."""


# The formats' own result codes: class name, code, family, meaning.
_FORMAT_CODES = [
    ("HalvekShortE", -234, HalvekError, "An E line with fewer than 2 fields."),
    ("HalvekShortF", -266, HalvekError, "An F line with fewer than 10 fields."),
    ("HalvekAddFit", -270, HalvekError, "A fit could not be added."),
    ("HalvekTooManyH", -275, HalvekError, "More H lines than the E line announced."),
    ("HalvekShortH", -277, HalvekError, "An H line with fewer than 5 fields."),
    ("HalvekTooManyT", -282, HalvekError, "More T lines than the E line announced."),
    ("HalvekBadT", -284, HalvekError, "A T line with other than 10 or 11 fields."),
    ("HalvekUserBlock", -289, HalvekError, "A user block could not be added or removed."),
    ("HalvekHeaderInEvent", -298, HalvekError, "A G, M, P or V line inside an event."),
    ("HalvekBadRunLine", -592, HalvekError, "A run line with other than 7 or 8 fields."),
    ("HalvekBadVersion", -644, HalvekError, "No integer after the V of the version line."),
    ("HalvekShortP", -784, HalvekError, "A P line with 1 to 7 fields."),
    ("HalvekBadChannel", -787, HalvekError, "A P line's channel outside 1 to 16384 or not below the count."),
    ("HalvekBadOrientation", -795, HalvekError, "An orientation code outside 0 to 2."),
    ("QelGeoOpen", -75, QelError, "The geometry file cannot be opened."),
    ("QelOldVersion", -205, QelError, "Events of a file version below 2."),
    ("QelSecondDH", -221, QelError, "A DH record after a DH or EH."),
    ("QelSecondEH", -224, QelError, "An EH record after a DH or EH."),
    ("QelBadMU", -227, QelError, "A bad MU record."),
    ("QelBadSH", -229, QelError, "A bad SH record."),
    ("QelShortFT", -232, QelError, "An FT record with fewer than 5 fields."),
    ("QelShortSP", -235, QelError, "An SP record with fewer than 5 fields."),
    ("QelBadHT", -237, QelError, "A bad HT record."),
    ("QelGeoCreate", -326, QelError, "The geometry file cannot be created or written."),
    ("QelNoHeader", -576, QelError, "The line is no qel file header."),
    ("MorvelHeaderShortGeometry", -96, MorvelError, "A header shorter than 5 nch + 4 words."),
    ("MorvelHeaderTooManyChannels", -97, MorvelError, "A header with more than 16384 channels."),
    ("MorvelHeaderNoChannels", -98, MorvelError, "A header channel count of 0 or less."),
    ("MorvelHeaderNoStrings", -99, MorvelError, "A header string count of 0 or less."),
    ("MorvelHeaderShortCalibration", -122, MorvelError, "A header shorter than 9 nch + 4 words."),
    ("MorvelBadDialect", -207, MorvelError, "The dialect is none of -1, 0, 1."),
    ("MorvelKravinShort", -231, MorvelError, "A Kravin record of 8 words or fewer."),
    ("MorvelKravinNoHits", -259, MorvelError, "An Old Kravin packed hit count of 0."),
    ("MorvelKravinHitCount", -262, MorvelError, "New Kravin hit counts that disagree."),
    ("MorvelKravinShortHits", -280, MorvelError, "A Kravin record too short for its hits."),
    ("MorvelLurvikShort", -395, MorvelError, "A Lurvik record of 9 words or fewer."),
    ("MorvelLurvikShortHits", -471, MorvelError, "A Lurvik record too short for its hits."),
    ("MorvelDataShort", -521, MorvelError, "A data record of 1 word or fewer."),
    ("MorvelDataShortHits", -535, MorvelError, "A data record too short for its hits."),
    ("MorvelDataBadFit", -564, MorvelError, "A data record's fit part of 3 to 8 words."),
    ("MorvelNegativeCount", -1003, MorvelError, "A negative record count."),
    ("MorvelNotRepresentable", -1005, MorvelError, "The event holds what a morvel record cannot."),
]

FORMAT_ERRORS: Dict[str, Type[Error]] = {
    name: type(name, (family,), {"code": code, "__doc__": doc, "__module__": __name__})
    for name, code, family, doc in _FORMAT_CODES
}
# One value, two meanings: the morvel Kravin fit part and a differing qel
# geometry file.
FORMAT_ERRORS["KravinBadFitOrQelGeoDiffers"] = type(
    "KravinBadFitOrQelGeoDiffers", (MorvelError, QelError),
    {"code": -321, "__module__": __name__,
     "__doc__": "A Kravin fit part of 3 to 8 words (morvel), or an existing qel geometry file "
                "that differs from the header."})
globals().update(FORMAT_ERRORS)

_BY_CODE: Dict[int, Type[Error]] = {
    cls.code: cls
    for cls in (UnexpectedEOF, IllegalFormat, UnknownFormat, UnknownFormatVersion,
                InconsistentGeometry, LineNotParsed, TooManyChannels, HeaderTagNotFound,
                EventNotRecognized, EENotRecognized, LineEmpty, LibraryError, WriteError,
                *FORMAT_ERRORS.values())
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
