#!/bin/sh
# Installs the built library into a scratch prefix, then builds a consumer
# against it twice: through find_package(vexo) and through pkg-config.
set -e
build=$1 src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$src" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
LD_LIBRARY_PATH="$work/prefix/lib:$work/prefix/lib64" "$work/consumer/consumer"
if command -v pkg-config >/dev/null 2>&1; then
  pc=$(ls -d "$work"/prefix/lib*/pkgconfig | head -n 1)
  flags=$(PKG_CONFIG_PATH="$pc" pkg-config --define-prefix --cflags --libs vexo)
  cc "$src/consumer.c" $flags -o "$work/pc-consumer"
  LD_LIBRARY_PATH="$work/prefix/lib:$work/prefix/lib64" "$work/pc-consumer"
fi
