#!/bin/sh
# README.md shows the library's example program as it stands in examples/library.cpp, and
# the output that program really prints for the sample.
# Usage: example.sh LIBRARY_EXAMPLE README.md examples/
set -eu
bin=$1 readme=$2 examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk '/^<!-- examples\/library.cpp -->$/ {on = 1; next} on && /^```cpp$/ {next}
     on && /^```$/ {exit} on {print}' "$readme" > "$work/code"
cmp -s "$work/code" "$examples/library.cpp" ||
  { echo "README.md's example program differs from examples/library.cpp:"; diff "$work/code" "$examples/library.cpp" || true; exit 1; }
awk '/^\$ cd examples && library sample.td0$/ {on = 1; next} on && /^```/ {exit} on {print}' \
  "$readme" > "$work/expected"
[ -s "$work/expected" ] || { echo "README.md shows no output of the example program"; exit 1; }
cp "$examples/sample.td0" "$work/sample.td0"
(cd "$work" && "$bin" sample.td0 > actual) || { echo "the example program failed on the sample"; exit 1; }
cmp -s "$work/expected" "$work/actual" ||
  { echo "README.md's example output differs from a real run:"; diff "$work/expected" "$work/actual" || true; exit 1; }
