#!/bin/sh
# Installs the Debian packages that building and testing need, when missing.
set -e
missing=""
need() { command -v "$1" >/dev/null 2>&1 || missing="$missing $2"; }
need cmake cmake
need g++ g++
need make make
need gfortran gfortran
need gzip gzip
need bzip2 bzip2
# The fast compressors that .gz and .bz2 files go through, and zstd.
need igzip isal
need lbzip2 lbzip2
need zstd zstd
need help2man help2man
[ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
# The Python package and its tests, for the system's interpreter (another
# python3 earlier on PATH may lack these modules).
py=/usr/bin/python3
pymod() { "$py" -c "import $1" >/dev/null 2>&1 || missing="$missing $2"; }
[ -x "$py" ] || missing="$missing python3"
[ -f "$(ls /usr/include/python3*/Python.h 2>/dev/null | head -n 1)" ] || missing="$missing python3-dev"
if [ -x "$py" ]; then
  pymod pybind11 python3-pybind11
  pymod numpy python3-numpy
  pymod pytest python3-pytest
  pymod pandas python3-pandas
  pymod dask.dataframe python3-dask
  pymod distributed python3-distributed
else
  missing="$missing python3-pybind11 python3-numpy python3-pytest python3-pandas python3-dask python3-distributed"
fi
if [ "${1:-}" = "--fuzz" ]; then
  need clang clang
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 \
    || missing="$missing libclang-rt-dev"
fi
[ -z "$missing" ] && exit 0
echo "installing:$missing"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
