"""Shared pieces of the package's tests: the fixture files and the C reader's
own view of them (printed by the dump_events program)."""

import os
import pathlib
import subprocess
from dataclasses import dataclass, field
from typing import Dict, List, Optional

import numpy as np
import pytest

DATA = pathlib.Path(os.environ.get("VEXO_TEST_DATA", pathlib.Path(__file__).parent.parent / "data"))
DUMP = os.environ.get("VEXO_DUMP_EVENTS")


@dataclass
class Dumped:
    """What the C reader read: header line, modules, events, final code."""
    header: Optional[List[str]] = None
    modules: List[List[str]] = field(default_factory=list)
    events: List[Dict[str, list]] = field(default_factory=list)
    rc: Optional[int] = None
    header_rc: Optional[int] = None
    open_failed: bool = False


def dump(path) -> Dumped:
    if not DUMP:
        pytest.skip("VEXO_DUMP_EVENTS not set")
    out = subprocess.run([DUMP, str(path)], check=True, capture_output=True, text=True).stdout
    d = Dumped()
    for line in out.splitlines():
        tag, *rest = line.split()
        if tag == "OPENFAIL":
            d.open_failed = True
        elif tag == "AR":
            d.header_rc = int(rest[0])
        elif tag == "A":
            d.header = rest
        elif tag == "OM":
            d.modules.append(rest)
        elif tag == "E":
            d.events.append({"E": rest, "H": [], "T": [], "F": [], "FR": [], "W": [], "BT": [], "BS": [],
                             "BU": [], "BM": [], "U": []})
        elif tag == "RC":
            d.rc = int(rest[0])
        else:
            d.events[-1][tag].append(rest)
    return d


def f32(texts) -> np.ndarray:
    return np.array([float(t) for t in texts], dtype=np.float32)


def i32(texts) -> np.ndarray:
    return np.array([int(t) for t in texts], dtype=np.int64)


def fixture_files():
    """Every event file of the test data (the qel geometry files apart)."""
    return sorted(p for p in DATA.rglob("*") if p.is_file() and p.suffix in (".f2k", ".hlv", ".qel", ".txt"))


@pytest.fixture
def tmp_out(tmp_path):
    return tmp_path
