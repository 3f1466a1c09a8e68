"""The example script, with and without matplotlib."""

import pathlib
import subprocess
import sys

import pytest

from conftest import dump

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "examples" / "hits_per_module.py"
SMALL = ROOT / "examples" / "small.f2k"


def run(*args, block_matplotlib=False):
    code = ("import runpy, sys\n"
            + ("sys.modules['matplotlib'] = None\n" if block_matplotlib else "")
            + f"sys.argv = {[str(SCRIPT), *map(str, args)]!r}\n"
            + f"runpy.run_path({str(SCRIPT)!r}, run_name='__main__')\n")
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)


def test_text_table_counts_every_hit():
    r = run(SMALL, block_matplotlib=True)
    assert r.returncode == 0, r.stderr
    rows = [line.split() for line in r.stdout.splitlines()[2:]]
    per_module = {int(m): int(n) for m, _, n, _ in rows}
    want = {}
    for ev in dump(SMALL).events:
        for h in ev["H"]:
            want[int(h[0]) + 1] = want.get(int(h[0]) + 1, 0) + 1
    assert per_module == want


def test_png_with_matplotlib(tmp_path):
    pytest.importorskip("matplotlib")
    png = tmp_path / "hits.png"
    r = run(SMALL, png)
    assert r.returncode == 0, r.stderr
    assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_usage_without_arguments():
    r = run()
    assert r.returncode == 2 and "hits_per_module.py" in r.stderr
