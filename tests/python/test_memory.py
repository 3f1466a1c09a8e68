"""Reading again and again keeps the resident memory flat."""

import gc
import pathlib

import numpy as np
import pytest

import vexo


def write_f2000(path, megabytes, hits_per_event=30, seed=7):
    """A plain F2000 file of about the given size, written as text here so
    that it does not depend on the package's writer."""
    rng = np.random.default_rng(seed)
    nch = 40
    lines = ["V 2000.1.2", f"ARRAY ovanta 1 2 3 4 {nch}"]
    lines += [f"OM {i + 1} {i % 10 + 1} {i // 10 + 1} {i // 10 * 20} 0 {-10 * (i % 10)} dn" for i in range(nch)]
    target = megabytes * 1_000_000
    size = sum(len(x) + 1 for x in lines)
    body = []
    enr = 0
    while size < target:
        enr += 1
        ev = [f"EM {enr} 6 2003 365 {enr % 86400}.25"]
        ch = rng.integers(1, nch + 1, hits_per_event)
        t = np.round(rng.uniform(0, 5000, hits_per_event), 1)
        a = np.round(rng.uniform(0.1, 9, hits_per_event), 2)
        ev += [f"HT {c} {x} {k} -1 {y} ?" for k, (c, x, y) in enumerate(zip(ch, a, t))]
        ev.append("EE")
        size += sum(len(x) + 1 for x in ev)
        body += ev
    pathlib.Path(path).write_text("\n".join(lines + body + ["TEND ? ? ?", "END"]) + "\n")
    return enr


def resident_kb():
    with open("/proc/self/statm") as f:
        pages = int(f.read().split()[1])
    import os
    return pages * os.sysconf("SC_PAGE_SIZE") // 1024


@pytest.fixture(scope="module")
def ten_mb(tmp_path_factory):
    path = tmp_path_factory.mktemp("mem") / "ten.f2k"
    n = write_f2000(path, 10)
    return path, n


@pytest.mark.skipif(not pathlib.Path("/proc/self/statm").exists(), reason="needs /proc")
def test_iteration_twenty_times_stays_flat(ten_mb):
    path, n = ten_mb

    def once():
        count = 0
        with vexo.open(path) as f:
            for ev in f:
                h = ev.hits
                count += len(h)
                ev.tracks, ev.fits, ev.triggers, ev.uses, ev.waveforms
        return count

    hits = once()
    assert hits == n * 30
    gc.collect()
    start = resident_kb()
    for _ in range(20):
        assert once() == hits
    gc.collect()
    grown = resident_kb() - start
    # A leak of even one hit array per event would be about 1.4 kB x events.
    assert grown < 4096, f"resident memory grew by {grown} kB over 20 reads"


@pytest.mark.skipif(not pathlib.Path("/proc/self/statm").exists(), reason="needs /proc")
def test_columnar_reads_twenty_times_stay_flat(ten_mb):
    path, _ = ten_mb
    hits = vexo.read_hits(path)
    size_kb = hits.nbytes // 1024
    del hits
    gc.collect()
    start = resident_kb()
    for _ in range(20):
        h = vexo.read_hits(path)
        for c in vexo.iterate(path, step=5000):
            pass
        del h, c
    gc.collect()
    grown = resident_kb() - start
    assert grown < max(4096, size_kb // 2), f"resident memory grew by {grown} kB over 20 reads"
