"""Every failure becomes an exception; bad arguments never crash."""

import errno
import os

import numpy as np
import pytest

import vexo
from conftest import DATA, dump, fixture_files

CODES = {-1: vexo.UnexpectedEOF, -10: vexo.IllegalFormat, -11: vexo.UnknownFormat,
         -12: vexo.UnknownFormatVersion, -13: vexo.InconsistentGeometry, -14: vexo.LineNotParsed,
         -15: vexo.TooManyChannels, -16: vexo.HeaderTagNotFound, -17: vexo.EventNotRecognized,
         -18: vexo.EENotRecognized, -19: vexo.LineEmpty, -20: vexo.LibraryError, -21: vexo.WriteError}


@pytest.mark.parametrize("code", sorted(CODES))
def test_one_class_per_code(code):
    cls = vexo.error_class(code)
    assert cls is CODES[code] and issubclass(cls, vexo.Error) and cls.code == code
    assert vexo.explain(code) and not vexo.explain(code).startswith(" ")


def test_format_codes_have_classes_of_their_format():
    """The formats' own codes, as the C headers publish them."""
    import re
    include = DATA.parent.parent / "include" / "vexo"
    seen = 0
    for fmt, family in (("halvek", vexo.HalvekError), ("qel", vexo.QelError), ("morvel", vexo.MorvelError)):
        text = (include / f"{fmt}.h").read_text()
        for name, value in re.findall(r"#define (VEXO_%s_\w+) \((-\d+)\)" % fmt.upper(), text):
            cls = vexo.error_class(int(value))
            assert issubclass(cls, family) and cls.code == int(value), name
            assert cls.__doc__ and vexo.explain(int(value)) != "unknown result code", name
            seen += 1
    assert seen > 30


def test_codes_without_a_class_are_plain_errors():
    assert vexo.error_class(-787) is vexo.HalvekBadChannel
    assert vexo.error_class(-9999) is vexo.Error
    assert vexo.explain(-9999) == "unknown result code"


def failing_files():
    """Fixtures on which the C reader stops with an error, with its code."""
    out = []
    for p in fixture_files():
        d = dump(p)
        if d.open_failed:
            continue
        if d.header_rc != 0:
            out.append((p, d.header_rc))
        elif d.rc != -1:
            out.append((p, d.rc))
    return out


@pytest.mark.parametrize("path,code", failing_files(), ids=lambda x: str(x.relative_to(DATA)) if hasattr(x, "parts") else str(x))
def test_failed_reads_raise_the_class_of_the_code(path, code):
    """The truncated, damaged and wrong files of the test data: each read path
    raises the exception of the C reader's code, with explanation, file, line."""
    def through_events():
        with vexo.open(path) as f:
            for _ in f:
                pass

    for read in (through_events, lambda: vexo.read_hits(path), lambda: vexo.read_events(path),
                 lambda: list(vexo.iterate(path, step=1))):
        with pytest.raises(vexo.Error) as info:
            read()
        e = info.value
        assert type(e) is vexo.error_class(code) and e.code == code
        assert str(e).startswith(vexo.explain(code))
        assert e.filename == str(path) and str(path) in str(e)
        assert e.line is not None and f"line {e.line}" in str(e)


def test_truncated_file_names_its_last_line():
    path = DATA / "f2000" / "truncated.f2k"
    with pytest.raises(vexo.EventNotRecognized) as info:
        vexo.read_hits(path)
    lines = path.read_text().splitlines()
    assert info.value.line == len(lines)
    assert lines[-1].strip() in str(info.value)


def test_missing_file():
    with pytest.raises(vexo.OpenError) as info:
        vexo.open(DATA / "no-such-file.f2k")
    assert isinstance(info.value, OSError) and info.value.errno == errno.ENOENT
    assert "no-such-file.f2k" in str(info.value)
    with pytest.raises(vexo.OpenError):
        vexo.read_hits(DATA / "no-such-file.f2k")
    with pytest.raises(vexo.OpenError):
        vexo.iterate(DATA / "no-such-file.f2k")  # at the call, not at the first chunk


def test_unknown_content_is_an_unknown_format(tmp_path):
    empty = tmp_path / "empty.f2k"
    empty.write_text("")
    for p in (DATA / "io" / "alien.txt", empty):
        with pytest.raises(vexo.OpenError) as info:
            vexo.open(p)
        assert info.value.code == vexo.UnknownFormat.code and info.value.errno is None


def test_lost_output_is_raised_by_close():
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    src = DATA / "f2000" / "full-2004.f2k"
    with pytest.raises(vexo.WriteError) as info:
        with vexo.open("/dev/full", "w", format="f2000") as out, vexo.open(src) as inp:
            for ev in inp:
                out.write(ev)
    assert info.value.code == -21 and "/dev/full" in str(info.value)


def test_failing_compressor_is_raised_by_close(tmp_path, monkeypatch):
    """A compressor that takes the data and fails: the close tells."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    fake = bin_dir / "gzip"
    fake.write_text("#!/bin/sh\ncat >/dev/null\nexit 1\n")
    fake.chmod(0o755)
    monkeypatch.setenv("PATH", f"{bin_dir}{os.pathsep}{os.environ.get('PATH', '')}")
    # igzip, when installed, would be chosen before any gzip.
    monkeypatch.setenv("VEXO_GZIP", "gzip")
    out = vexo.open(tmp_path / "out.f2k.gz", "w", format="f2000")
    with vexo.open(DATA / "f2000" / "full-2004.f2k") as inp:
        for ev in inp:
            out.write(ev)
    with pytest.raises(vexo.WriteError):
        out.close()
    assert out.closed
    out.close()  # a second close does nothing


BAD_CALLS = [
    ("path of a number", lambda: vexo.open(123), TypeError),
    ("path None", lambda: vexo.read_hits(None), TypeError),
    ("mode", lambda: vexo.open(DATA / "f2000" / "full-2004.f2k", "x"), ValueError),
    ("mode type", lambda: vexo.open(DATA / "f2000" / "full-2004.f2k", 1), TypeError),
    ("format name", lambda: vexo.open(DATA / "f2000" / "full-2004.f2k", format="csv"), ValueError),
    ("format type", lambda: vexo.read_hits(DATA / "f2000" / "full-2004.f2k", format=4), TypeError),
    ("writing without format", lambda: vexo.open("/nonexistent/x.f2k", "w"), ValueError),
    ("step zero", lambda: vexo.iterate(DATA / "f2000" / "full-2004.f2k", step=0), ValueError),
    ("step text", lambda: vexo.iterate(DATA / "f2000" / "full-2004.f2k", step="5"), TypeError),
    ("step float", lambda: vexo.iterate(DATA / "f2000" / "full-2004.f2k", step=2.5), TypeError),
    ("unknown column", lambda: vexo.read_hits(DATA / "f2000" / "full-2004.f2k", columns=["nope"]), ValueError),
    ("columns as text", lambda: vexo.read_hits(DATA / "f2000" / "full-2004.f2k", columns="t"), TypeError),
    ("iterate unknown column", lambda: vexo.iterate(DATA / "f2000" / "full-2004.f2k", columns=["x"]), ValueError),
    ("hits of other lengths", lambda: vexo.Event.from_dict({"hits": {"ch": [1, 2], "t": [1.0]}}), ValueError),
    ("hit channel negative", lambda: vexo.Event.from_dict({"hits": {"ch": [-5]}}), ValueError),
    ("hit channel too large", lambda: vexo.Event.from_dict({"hits": {"ch": [16384]}}), ValueError),
    ("hit unknown column", lambda: vexo.Event.from_dict({"hits": {"chan": [1]}}), ValueError),
    ("hits not arrays", lambda: vexo.Event.from_dict({"hits": [1, 2]}), TypeError),
    ("hit times as text", lambda: vexo.Event.from_dict({"hits": {"ch": [1], "t": ["x"]}}), (TypeError, ValueError)),
    ("unknown event field", lambda: vexo.Event.from_dict({"energy": 1}), ValueError),
    ("event of a list", lambda: vexo.Event.from_dict([1]), TypeError),
    ("secs outside the day", lambda: setattr(vexo.Event(), "secs", 86400), ValueError),
    ("number as text", lambda: setattr(vexo.Event(), "number", "7"), TypeError),
    ("geometry shape", lambda: vexo.Header().set_geometry(np.zeros((3, 2))), ValueError),
    ("geometry too large", lambda: vexo.Header().set_geometry(np.zeros((16385, 3))), ValueError),
    ("geometry strings length", lambda: vexo.Header().set_geometry(np.zeros((3, 3)), strings=[1, 2]), ValueError),
    ("definition kind", lambda: vexo.Header().add_definition("fitz", "a", ["x"]), ValueError),
    ("definition word with blank", lambda: vexo.Header().add_definition("fit", "a", ["x y"]), ValueError),
    ("definition tag too long", lambda: vexo.Header().add_definition("fit", "a" * 64, ["x"]), ValueError),
    ("definitions kind", lambda: vexo.Header().definitions("nope"), ValueError),
    ("block kind", lambda: vexo.Event().named_values("nope"), ValueError),
    ("header of wrong type", lambda: vexo.open("/nonexistent/x.f2k", "w", format="f2000", header=1), TypeError),
]


@pytest.mark.parametrize("name,call,exc", BAD_CALLS, ids=[c[0] for c in BAD_CALLS])
def test_bad_arguments(name, call, exc):
    with pytest.raises(exc):
        call()


def test_misuse_of_files(tmp_path):
    src = DATA / "f2000" / "full-2004.f2k"
    f = vexo.open(src)
    with pytest.raises(ValueError):
        f.write(f.read())
    f.close()
    with pytest.raises(ValueError):
        f.read()
    with pytest.raises(ValueError):
        f.format
    out = vexo.open(tmp_path / "o.f2k", "w", format="f2000")
    with pytest.raises(TypeError):
        out.write(42)
    out.write_header(vexo.Header())
    with pytest.raises(ValueError):
        out.write_header(vexo.Header())
    out.close()
    with pytest.raises(ValueError):
        out.write(vexo.Event())
    h = vexo.Header()
    h.add_definition("fit", "a", ["x"])
    with pytest.raises(ValueError):
        h.add_definition("fit", "a", ["y"])
