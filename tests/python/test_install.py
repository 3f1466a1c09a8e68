"""cmake --install puts a working package into the interpreter's package
directory under the prefix; it finds the installed library by itself."""

import os
import pathlib
import subprocess
import sys

import pytest

BUILD = os.environ.get("VEXO_BUILD_DIR")
DATA = pathlib.Path(__file__).resolve().parents[1] / "data"


@pytest.mark.skipif(not BUILD, reason="VEXO_BUILD_DIR not set")
def test_installed_package_imports_and_reads(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)], check=True, capture_output=True)
    inits = list(prefix.rglob("vexo/__init__.py"))
    assert len(inits) == 1
    pkg = inits[0].parent
    assert (pkg / "py.typed").exists() and list(pkg.glob("_vexo*.so"))
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(pkg.parent)
    code = ("import vexo, sys\n"
            "print(vexo.__file__)\n"
            f"print(len(vexo.read_hits({str(DATA / 'f2000' / 'full-2004.f2k')!r})))\n")
    r = subprocess.run([sys.executable, "-c", code], env=env, cwd=tmp_path, capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    where, n = r.stdout.split()
    assert pathlib.Path(where).is_relative_to(prefix) and int(n) == 4
    # The module runs on the installed library, not on the build's.
    maps = subprocess.run([sys.executable, "-c", "import vexo, os; print(open('/proc/self/maps').read())"],
                          env=env, cwd=tmp_path, capture_output=True, text=True).stdout
    libs = {line.split()[-1] for line in maps.splitlines() if "libvexo.so" in line}
    assert libs and all(pathlib.Path(p).is_relative_to(prefix) for p in libs), libs
