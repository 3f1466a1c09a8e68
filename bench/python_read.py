#!/usr/bin/env python3
"""Python reading speed beside the C read of the same file.

    python3 bench/python_read.py FILE READ_F2000 [RUNS]

FILE is an F2000 file (bench/run.sh generates one of 110 MB); READ_F2000 is
the C benchmark program (`read_f2000 read FILE` reads every event with
vexo_revt). Each run is timed by wall clock; the figures are medians of
RUNS (default 3), except the plain-Python yardstick, run once. Prints a
table with ratios to the C read.

The yardstick is what a physicist writes without a library: split each line
into fields, convert the fields to numbers, keep the hits.
"""

import statistics
import subprocess
import sys
import time

import vexo


def plain_python(path):
    """Every line split into fields and every field converted to a number
    (as the library reads every line into its records); the hits kept."""
    event, ch, t, amp, tot = [], [], [], [], []
    enr = -1

    def num(s):
        try:
            return float(s)
        except ValueError:
            return float("nan")  # markers such as ? * N A, and names

    with open(path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            v = [num(x) for x in w[1:]]
            if w[0] == "HT":
                event.append(enr)
                ch.append(int(v[0]) - 1)
                amp.append(v[1])
                t.append(v[4])
                tot.append(v[5] if len(v) > 5 else -1.0)
            elif w[0] == "EM":
                enr = int(v[0])
    return len(ch)


def c_read(prog, path):
    subprocess.run([prog, "read", path], check=True, stdout=subprocess.DEVNULL)


def read_hits(path):
    return len(vexo.read_hits(path))


def iterate_events(path):
    n = 0
    with vexo.open(path) as f:
        for ev in f:
            n += len(ev.hits)
    return n


def iterate_chunks(path):
    return sum(len(c.hits) for c in vexo.iterate(path, step=10000))


def timed(fn, *args):
    t0 = time.perf_counter()
    result = fn(*args)
    return time.perf_counter() - t0, result


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path, prog = argv[1], argv[2]
    runs = int(argv[3]) if len(argv) == 4 else 3
    rows = []

    def median(name, fn, *args, n=runs):
        times, results = zip(*(timed(fn, *args) for _ in range(n)))
        rows.append((name, statistics.median(times), results[0]))

    # Taken in turn, so that a drift of the machine's speed touches all.
    median("C read (vexo_revt loop)", c_read, prog, path)
    median("vexo.read_hits", read_hits, path)
    median("vexo.iterate(step=10000)", iterate_chunks, path)
    median("for ev in vexo.open(): ev.hits", iterate_events, path)
    median("plain Python line splitting", plain_python, path, n=1)

    base = rows[0][1]
    hits = rows[1][2]
    print(f"file: {path}, {hits} hits; wall time, median of {runs} (the yardstick: 1 run)")
    print(f"{'run':<34} {'wall':>8} {'x C read':>9}")
    for name, t, result in rows:
        if result is not None and result != hits:
            print(f"bench: {name} counted {result} hits, not {hits}", file=sys.stderr)
            return 1
        print(f"{name:<34} {t:>7.2f}s {t / base:>9.2f}")
    yard = rows[-1][1]
    print(f"yardstick / read_hits: {yard / rows[1][1]:.1f}x, yardstick / event loop: {yard / rows[3][1]:.1f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
