#!/bin/sh
# Installs the build into a temporary prefix and links the installed copy from outside:
# a C99 program built with pkg-config, a CMake project that uses find_package(kestrel)
# (on the shared and on the static library), and a Python script that calls the shared
# library through ctypes. Each converts the sample, compares the bytes with what the
# program writes, and checks the failure kind of an image with a damaged header.
# Usage: run.sh BUILD KESTREL SAMPLE WORK
set -eu
build=$1 kestrel=$2 sample=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/expected"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" > "$work/install.log"
libdir=$(dirname "$(find "$prefix" -name libkestrel.so.1 | head -n 1)")
[ -n "$libdir" ] || { echo "no libkestrel.so.1 installed under $prefix"; exit 1; }

cp "$sample" "$work/expected/sample.td0"
(cd "$work/expected" && "$kestrel" sample.td0 > /dev/null)
expected=$work/expected/sample.QVR

echo "== C99 with pkg-config"
flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs kestrel)
cc -std=c99 -pedantic -Wall -Wextra -Werror "$here/c99.c" $flags -o "$work/c99"
LD_LIBRARY_PATH=$libdir "$work/c99" "$sample" "$expected"

echo "== CMake find_package"
cmake -S "$here/project" -B "$work/project" -DCMAKE_PREFIX_PATH="$prefix" > "$work/project.log"
cmake --build "$work/project" > "$work/project-build.log"
LD_LIBRARY_PATH=$libdir "$work/project/embedder" "$sample" "$expected"
echo "== CMake find_package, static library"
"$work/project/embedder_static" "$sample" "$expected"

echo "== Python ctypes"
python3 "$here/convert.py" "$libdir/libkestrel.so.1" "$sample" "$expected"
