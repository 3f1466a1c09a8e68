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
need help2man help2man
[ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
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
