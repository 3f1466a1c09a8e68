#!/usr/bin/env python3
"""Python reading speed beside the C read of the same file.

    python3 bench/python_read.py FILE READ_F2000 [RUNS]

FILE is an F2000 file (bench/run.sh generates one of 110 MB); READ_F2000 is
the C benchmark program (`read_f2000 read FILE` reads every event with
vexo_revt). Each run is timed by wall clock. RUNS rounds (default 3) each
run every reader once, in turn, so that a drift of a shared machine's speed
touches all of them alike; the table shows the median wall time of each and
the median of its ratios to the C read of the same round.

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
    runs_of = [
        ("C read (vexo_revt loop)", c_read, (prog, path)),
        ("vexo.read_hits", read_hits, (path,)),
        ("vexo.iterate(step=10000)", iterate_chunks, (path,)),
        ("for ev in vexo.open(): ev.hits", iterate_events, (path,)),
        ("plain Python line splitting", plain_python, (path,)),
    ]
    times = [[] for _ in runs_of]
    results = [None] * len(runs_of)
    for _ in range(runs):
        for k, (_, fn, args) in enumerate(runs_of):
            t, results[k] = timed(fn, *args)
            times[k].append(t)

    def ratio(a, b):
        """Median of the ratios a / b of the same rounds."""
        return statistics.median(x / y for x, y in zip(times[a], times[b]))

    hits = results[1]
    print(f"file: {path}, {hits} hits; wall time, median of {runs} rounds; "
          f"ratios, median of the rounds' own")
    print(f"{'run':<34} {'wall':>8} {'x C read':>9}")
    for k, (name, _, _) in enumerate(runs_of):
        if results[k] is not None and results[k] != hits:
            print(f"bench: {name} counted {results[k]} hits, not {hits}", file=sys.stderr)
            return 1
        print(f"{name:<34} {statistics.median(times[k]):>7.2f}s {ratio(k, 0):>9.2f}")
    print(f"yardstick / read_hits: {ratio(4, 1):.1f}x, yardstick / event loop: {ratio(4, 3):.1f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
