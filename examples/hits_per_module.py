#!/usr/bin/env python3
"""Hits per optical module of an event file: a bar chart saved as PNG when
matplotlib is installed, else a text table.

    python3 examples/hits_per_module.py examples/small.f2k [hits.png]
"""

import sys

import numpy as np

import vexo


def main(argv):
    if len(argv) not in (2, 3):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path = argv[1]
    png = argv[2] if len(argv) == 3 else "hits_per_module.png"

    with vexo.open(path) as f:
        header = f.header
    hits = vexo.read_hits(path, columns=["ch", "amp"])
    nch = max(header.nch, int(hits["ch"].max()) + 1 if len(hits) else 0)
    counts = np.bincount(hits["ch"], minlength=nch)
    amps = np.bincount(hits["ch"], weights=np.clip(hits["amp"], 0, None), minlength=nch)

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        strings = header.strings if len(header.strings) == nch else np.zeros(nch, int)
        print(f"{path}: {len(hits)} hits in {len(vexo.read_events(path))} events")
        print(f"{'module':>6} {'string':>6} {'hits':>8} {'amplitude':>10}")
        for ch in np.flatnonzero(counts):
            print(f"{ch + 1:>6} {strings[ch]:>6} {counts[ch]:>8} {amps[ch]:>10.1f}")
        return 0

    fig, ax = plt.subplots(figsize=(8, 4))
    ax.bar(np.arange(1, nch + 1), counts)
    ax.set_xlabel("optical module")
    ax.set_ylabel("hits")
    ax.yaxis.get_major_locator().set_params(integer=True)
    ax.set_title(f"{path}: {len(hits)} hits")
    fig.tight_layout()
    fig.savefig(png, dpi=100)
    print(f"wrote {png}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
