"""The package's arrays hold exactly the values of the C reader's records."""

import numpy as np
import pytest

import vexo
from conftest import DATA, dump, f32, fixture_files, i32

HIT_INT = ["ch", "str", "mt", "ma", "id", "n_tdc_edges", "tdc_flag", "nuser"]
HIT_ORDER = ["ch", "str", "t", "amp", "tot", "mt", "ma", "id", "weight", "n_tdc_edges", "tdc_flag", "nuser"]
TRACK_ORDER = ["id", "e", "x", "y", "z", "t", "costh", "phi", "px", "py", "pz", "length", "nmuon", "parent",
               "tag", "weight", "nuser"]
TRACK_INT = {"id", "nmuon", "parent", "tag", "nuser"}


def same(got, texts, integer):
    want = i32(texts) if integer else f32(texts)
    np.testing.assert_array_equal(np.asarray(got), want)


def check_columns(rows, lines, order, ints):
    assert len(rows) == len(lines)
    for k, name in enumerate(order):
        same(rows[name], [ln[k] for ln in lines], name in ints)


def check_blocks(rows, lines):
    assert len(rows) == len(lines)
    for row, ln in zip(rows, lines):
        assert row["def"] == int(ln[0])
        n = int(ln[1])
        assert row["nval"] == n
        same(row["values"][:n], ln[2:], False)
        assert np.isnan(row["values"][n:]).all()


def check_event(ev, want):
    e = want["E"]
    assert (ev.number, ev.run, ev.mjd, ev.secs, ev.nsecs) == tuple(int(x) for x in e[:5])
    assert np.float32(ev.t_offset) == np.float32(e[5]) and np.float32(ev.weight) == np.float32(e[6])
    assert ev.trigger == int(e[7]) and ev.nhits == int(e[8])
    check_columns(ev.hits, want["H"], HIT_ORDER, HIT_INT)
    check_columns(ev.tracks, want["T"], TRACK_ORDER, TRACK_INT)
    fits = ev.fits
    check_columns(fits, want["F"], TRACK_ORDER, TRACK_INT)
    check_blocks(fits, want["FR"])
    wf = ev.waveforms
    assert len(wf) == len(want["W"])
    for row, ln in zip(wf, want["W"]):
        for k, name in enumerate(["id", "om", "ch", "pa", "ndigi"]):
            assert row[name] == int(ln[k])
        for k, name in enumerate(["t_start", "t_bin", "baseline"]):
            assert row[name] == np.float32(ln[5 + k])
        same(row["samples"], ln[8:], False)
    check_blocks(ev.triggers, want["BT"])
    check_blocks(ev.status, want["BS"])
    check_blocks(ev.user, want["BU"])
    check_blocks(ev.mcinfo, want["BM"])
    uses = ev.uses
    assert [(str(u["kind"]), int(u["hitid"]), int(u["useid"])) for u in uses] == \
        [(ln[0], int(ln[1]), int(ln[2])) for ln in want["U"]]


def readable(path):
    d = dump(path)
    return d if not d.open_failed and d.header_rc == 0 and d.rc == -1 else None


READABLE = [p for p in fixture_files()]


@pytest.mark.parametrize("path", READABLE, ids=lambda p: str(p.relative_to(DATA)))
def test_events_hold_the_record_values(path):
    d = readable(path)
    if d is None:
        pytest.skip("the C reader does not read this file to its end")
    with vexo.open(path) as f:
        assert f.header.nch == int(d.header[2]) and f.header.run == int(d.header[1])
        if f.header.has_geometry:
            pos = f.header.positions
            for k, m in enumerate(d.modules):
                same(pos[k], m[:3], False)
                assert f.header.orientations[k] == np.float32(m[3]) and f.header.strings[k] == int(m[4])
        events = list(f)
    assert len(events) == len(d.events)
    for ev, want in zip(events, d.events):  # the events outlive the file and each other
        check_event(ev, want)


@pytest.mark.parametrize("path", READABLE, ids=lambda p: str(p.relative_to(DATA)))
def test_columnar_reads_hold_the_record_values(path):
    d = readable(path)
    if d is None:
        pytest.skip("the C reader does not read this file to its end")
    hits = vexo.read_hits(path)
    lines = [h for e in d.events for h in e["H"]]
    check_columns(hits, lines, HIT_ORDER, HIT_INT)
    same(hits["event"], [e["E"][0] for e in d.events for _ in e["H"]], True)

    events = vexo.read_events(path)
    assert len(events) == len(d.events)
    for k, name in enumerate(["event", "run", "mjd", "secs", "nsecs", "t_offset", "weight", "trigger",
                              "nhits", "nch", "nstr"]):
        same(events[name], [e["E"][k] for e in d.events], name not in ("t_offset", "weight"))

    for step in (1, 2, 1000):
        chunks = list(vexo.iterate(path, step=step))
        assert all(len(c.events) <= step for c in chunks)
        assert all(len(c.events) > 0 for c in chunks)
        np.testing.assert_array_equal(np.concatenate([c.events for c in chunks]) if chunks else events[:0], events)
        np.testing.assert_array_equal(np.concatenate([c.hits for c in chunks]) if chunks else hits[:0], hits)
        for c in chunks:  # each chunk's hits belong to its own events
            assert set(c.hits["event"]) <= set(c.events["event"])


def test_named_values_follow_the_definitions():
    with vexo.open(DATA / "f2000" / "full-2004.f2k") as f:
        header = f.header
        ev = f.read()
    assert header.detector == "ovanta-b-10"
    fits = header.fits
    assert list(fits) == ["linefit"] and fits["linefit"]["words"] == ["id", "rchi2", "prob"]
    assert header.triggers["majority"]["pars"] == ["5", "2500"]
    res = ev.fit_results
    assert len(res) == 1 and list(res[0]) == ["id", "rchi2", "prob"]
    assert np.float32(res[0]["rchi2"]) == np.float32(ev.fits["values"][0][1])
    assert ev.fits["name"][0] == "linefit"
    assert ev.triggers["name"][0] == "majority"
    assert ev.trigger_names == ["majority"]
    assert [n for n, _ in ev.named_values("status")] == ["quality"]
    assert ev.named_values("user")[0][1] == {"weight": 0.5, "energy": 1e6}


def test_event_time_as_datetime():
    import datetime as dt
    with vexo.open(DATA / "f2000" / "full-2004.f2k") as f:
        ev = f.read()
    # Independent of the package: MJD 0 is 1858-11-17 00:00 UTC.
    days = ev.mjd - (dt.date(2004, 1, 1) - dt.date(1858, 11, 17)).days
    assert ev.datetime.tzinfo is not None and ev.datetime.utcoffset() == dt.timedelta(0)
    assert (ev.datetime.date() - dt.date(2004, 1, 1)).days == days
    assert ev.datetime.hour * 3600 + ev.datetime.minute * 60 + ev.datetime.second == ev.secs
    assert ev.datetime.microsecond == ev.nsecs // 1000
    assert ev.time == (ev.mjd, ev.secs, ev.nsecs)
    assert vexo.Event().datetime is None


def test_columns_and_pandas():
    path = DATA / "f2000" / "full-2004.f2k"
    full = vexo.read_hits(path)
    some = vexo.read_hits(path, columns=["t", "ch"])
    assert some.dtype.names == ("t", "ch") and some.dtype.itemsize == 8
    np.testing.assert_array_equal(some["t"], full["t"])
    pd = pytest.importorskip("pandas")
    df = full.to_pandas()
    assert isinstance(df, pd.DataFrame) and list(df.columns) == list(full.dtype.names)
    np.testing.assert_array_equal(df["amp"].to_numpy(), full["amp"])
    assert isinstance(vexo.read_events(path).to_pandas(), pd.DataFrame)


def test_compressed_input_reads_like_plain(tmp_path):
    import gzip
    import shutil
    src = DATA / "f2000" / "full-2004.f2k"
    gz = tmp_path / "full.f2k.gz"
    with open(src, "rb") as i, gzip.open(gz, "wb") as o:
        shutil.copyfileobj(i, o)
    np.testing.assert_array_equal(vexo.read_hits(gz), vexo.read_hits(src))


def test_reading_releases_the_interpreter_lock(tmp_path):
    """A second thread runs Python code while a read is under way."""
    import sys
    import threading
    from test_memory import write_f2000
    path = tmp_path / "big.f2k"
    write_f2000(path, 3)
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)

    t = threading.Thread(target=count)
    t.start()
    old = sys.getswitchinterval()
    # The main thread is not switched out between the count and the call, and
    # holding the lock through the read would leave the counter at rest.
    sys.setswitchinterval(1.0)
    try:
        before = len(ticks)
        hits = vexo.read_hits(path)
        during = len(ticks) - before
    finally:
        sys.setswitchinterval(old)
        done.set()
        t.join()
    assert len(hits) > 0
    assert during > 0


def test_standard_input(tmp_path):
    """"-" reads the standard input."""
    import subprocess
    import sys
    src = DATA / "f2000" / "full-2004.f2k"
    code = "import vexo, sys; h = vexo.read_hits('-'); sys.stdout.write(h.tobytes().hex())"
    with open(src, "rb") as stdin:
        r = subprocess.run([sys.executable, "-c", code], stdin=stdin, capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert bytes.fromhex(r.stdout) == vexo.read_hits(src).tobytes()


def test_threads_reading_different_files_read_what_one_thread_reads(tmp_path):
    """Reads run with the interpreter lock released, so several at once."""
    from concurrent.futures import ThreadPoolExecutor
    from test_memory import write_f2000
    paths = []
    for seed in range(4):
        p = tmp_path / f"f{seed}.f2k"
        write_f2000(p, 1, seed=seed)
        paths.append(p)
    paths.append(DATA / "f2000" / "full-2004.f2k")
    halvek = tmp_path / "h.hlv"  # a format whose reader takes the shared lock
    with vexo.open(paths[0]) as inp, vexo.open(halvek, "w", format="halvek") as out:
        for ev in inp:
            out.write(ev)
    paths.append(halvek)
    want = [vexo.read_hits(p) for p in paths]

    def per_event(p):
        with vexo.open(p) as f:
            return [ev.hits for ev in f]

    with ThreadPoolExecutor(max_workers=4) as pool:
        for _ in range(3):
            got = list(pool.map(vexo.read_hits, paths * 2))
            for g, w in zip(got, want * 2):
                np.testing.assert_array_equal(g, w)
            events = list(pool.map(per_event, paths))
            for ev_hits, w in zip(events, want):
                np.testing.assert_array_equal(np.concatenate(ev_hits)["t"] if ev_hits else w["t"][:0], w["t"])


def hit_columns(d):
    """The C reader's hits of every event as columns, with the event numbers."""
    text = " ".join(f"{e['E'][0]} {' '.join(h)}" for e in d.events for h in e["H"])
    values = np.array(text.split(), dtype=np.float64).reshape(-1, 13)  # exact for these ints and floats
    return {name: values[:, k].astype(np.int64 if name in HIT_INT or name == "event" else np.float32)
            for k, name in enumerate(["event"] + HIT_ORDER)}


def check_hits(rows, want):
    assert len(rows["event"]) == len(want["event"])
    for name, column in want.items():
        np.testing.assert_array_equal(np.asarray(rows[name]), column, err_msg=name)


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    """A file whose hit rows run to tens of megabytes: the buffers move from
    the heap to pages of their own and grow there several times over."""
    from test_memory import write_f2000
    path = tmp_path_factory.mktemp("large") / "large.f2k"
    write_f2000(path, 9)
    d = dump(path)
    assert d.rc == -1
    return path, d, hit_columns(d)


def test_large_reads_hold_the_record_values(large, tmp_path):
    path, d, want = large
    hits = vexo.read_hits(path)
    assert hits.nbytes > 16 << 20
    check_hits(hits, want)
    events = vexo.read_events(path)
    same(events["nhits"], [e["E"][8] for e in d.events], True)

    # The memory of an array let go is written again by the next read: what
    # it holds is its own rows, never those of the earlier read.
    del hits
    from test_memory import write_f2000
    other = tmp_path / "other.f2k"
    write_f2000(other, 1, seed=11)
    check_hits(vexo.read_hits(other), hit_columns(dump(other)))


@pytest.mark.parametrize("step", [1, 37, 3000, 20000])
def test_large_chunks_hold_the_record_values(large, step):
    """Chunks from a few rows to megabytes, both let go one after the other
    (their memory serves the next) and all kept (none may share memory)."""
    path, d, want = large
    hits = vexo.read_hits(path)
    check_hits(hits, want)
    at = 0
    for c in vexo.iterate(path, step=step):
        np.testing.assert_array_equal(c.hits, hits[at:at + len(c.hits)])
        at += len(c.hits)
    assert at == len(hits)
    if step >= 3000:
        kept = list(vexo.iterate(path, step=step))
        check_hits(np.concatenate([c.hits for c in kept]), want)
        same(np.concatenate([c.events for c in kept])["event"], [e["E"][0] for e in d.events], True)


def test_event_loop_over_a_large_file_holds_the_record_values(large):
    """Each event's lists are refilled in the record of an event let go
    before; events kept stay as they were read."""
    path, d, want = large
    kept, hits = [], []
    with vexo.open(path) as f:
        for k, ev in enumerate(f):
            h = ev.hits
            hits.append(np.full(len(h), ev.number))
            hits.append(h)
            if k % 499 == 0:
                kept.append((k, ev))
    numbers = np.concatenate(hits[0::2])
    rows = np.concatenate(hits[1::2])
    check_hits({"event": numbers, **{n: rows[n] for n in HIT_ORDER}}, want)
    for k, ev in kept:
        check_event(ev, d.events[k])
