"""Writing from Python, then reading back."""

import numpy as np
import pytest

import vexo
from conftest import DATA, dump


@pytest.mark.parametrize("name", ["copy.f2k", "copy.f2k.gz", "copy.f2k.bz2"])
def test_copy_reads_back_as_the_original(tmp_path, name):
    src = DATA / "f2000" / "full-2004.f2k"
    out_path = tmp_path / name
    with vexo.open(src) as inp, vexo.open(out_path, "w", format="f2000") as out:
        for ev in inp:  # the input's header goes first by itself
            out.write(ev)
    want, got = dump(src), dump(out_path)
    assert got.rc == -1
    assert got.header == want.header and got.modules == want.modules
    # The writer writes the uses pairs in its own order.
    for e in got.events + want.events:
        e["U"].sort()
    assert got.events == want.events


def test_filter_keeps_the_chosen_events(tmp_path):
    src = DATA / "io" / "v12-two-events.f2k"
    out_path = tmp_path / "some.f2k"
    with vexo.open(src) as inp, vexo.open(out_path, "w", format="f2000", header=inp.header) as out:
        for ev in inp:
            if ev.nhits == 2:
                out.write(ev)
    events = vexo.read_events(out_path)
    want = vexo.read_events(src)
    np.testing.assert_array_equal(events, want[want["nhits"] == 2])


def built_header():
    h = vexo.Header()
    pos = np.array([[0, 0, -100], [0, 0, -120], [30, 0, -100], [30, 0, -120]], dtype=np.float32)
    h.set_geometry(pos, orientations=[-1, -1, 1, -1], strings=[1, 1, 2, 2])
    h.run = 42
    h.add_definition("fit", "linefit", ["rchi2", "prob"])
    h.add_definition("trigger", "majority", ["n_hits"], pars=["5"])
    return h, pos


def test_event_built_in_python_reads_back(tmp_path):
    h, pos = built_header()
    hits = {"ch": np.array([0, 3, 1]), "t": [100.5, 110.25, -3.0], "amp": [1.5, 2.0, 0.5],
            "tot": [20.0, -1.0, 5.0]}
    theta = np.arccos(np.float32(0.5))
    tracks = {"id": [6], "e": [1000.0], "x": [1.0], "y": [2.0], "z": [3.0], "t": [7.0],
              "costh": [0.5], "phi": [1.0]}
    path = tmp_path / "built.f2k"
    with vexo.open(path, "w", format="f2000", header=h) as out:
        ev = vexo.Event.from_dict({"number": 7, "run": 42, "mjd": 53005, "secs": 3600, "nsecs": 5000,
                                   "hits": hits, "tracks": tracks})
        assert ev.nch == 3 and ev.nstr == 0
        out.write(ev)
        out.write({"number": 8, "run": 42, "hits": {"ch": [2], "t": [1.0]}})
    with vexo.open(path) as f:
        assert f.header.nch == 4 and f.header.has_geometry
        np.testing.assert_array_equal(f.header.positions, pos)
        np.testing.assert_array_equal(f.header.strings, [1, 1, 2, 2])
        np.testing.assert_array_equal(f.header.orientations, np.float32([-1, -1, 1, -1]))
        assert f.header.fits["linefit"]["words"] == ["rchi2", "prob"]
        assert f.header.triggers["majority"]["pars"] == ["5"]
        first, second = list(f)
    assert (first.number, first.run, first.mjd, first.secs, first.nsecs) == (7, 42, 53005, 3600, 5000)
    got = first.hits
    np.testing.assert_array_equal(got["ch"], hits["ch"])
    np.testing.assert_array_equal(got["t"], np.float32(hits["t"]))
    np.testing.assert_array_equal(got["amp"], np.float32(hits["amp"]))
    np.testing.assert_array_equal(got["tot"], np.float32(hits["tot"]))
    np.testing.assert_array_equal(got["id"], [0, 1, 2])  # numbered when not given
    tr = first.tracks
    assert tr["e"][0] == 1000.0 and tr["costh"][0] == np.float32(0.5)
    # Direction of travel: minus the direction the particle comes from.
    want = -np.array([np.sin(theta) * np.cos(1.0), np.sin(theta) * np.sin(1.0), 0.5])
    np.testing.assert_allclose([tr["px"][0], tr["py"][0], tr["pz"][0]], want, atol=1e-4)
    assert second.number == 8 and list(second.hits["ch"]) == [2]


def test_hits_set_from_a_structured_array_of_another_event():
    with vexo.open(DATA / "f2000" / "full-2004.f2k") as f:
        ev = f.read()
    other = vexo.Event()
    other.hits = ev.hits
    np.testing.assert_array_equal(other.hits, ev.hits)
    copy = ev.copy()
    copy.hits = {"ch": [1]}
    assert ev.nhits == 4 and copy.nhits == 1  # a copy is its own event


@pytest.mark.parametrize("fmt", ["halvek", "f2000"])
def test_conversion_keeps_hit_channels_and_times(tmp_path, fmt):
    src = DATA / "io" / "v12-two-events.f2k"
    path = tmp_path / f"conv.{fmt}"
    with vexo.open(src) as inp, vexo.open(path, "w", format=fmt) as out:
        for ev in inp:
            out.write(ev)
    with vexo.open(path) as f:
        assert f.format == fmt
    a, b = vexo.read_hits(src), vexo.read_hits(path)
    np.testing.assert_array_equal(a[["event", "ch"]], b[["event", "ch"]])
    np.testing.assert_allclose(a["t"], b["t"], rtol=1e-5)


def test_closing_without_events_writes_a_readable_file(tmp_path):
    path = tmp_path / "empty.f2k"
    vexo.open(path, "w", format="f2000").close()
    assert len(vexo.read_events(path)) == 0
