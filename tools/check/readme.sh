#!/bin/sh
# The sample's console output shown in README.md is what the program prints for it.
# Usage: readme.sh KESTREL README.md examples/sample.td0
set -eu
bin=$1 readme=$2 sample=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$sample" "$work/sample.td0"
# The block after the "$ cd examples && kestrel sample.td0" line, up to its closing fence.
awk '/^\$ cd examples && kestrel sample.td0$/ {on = 1; next} on && /^```/ {exit} on {print}' \
  "$readme" > "$work/expected"
[ -s "$work/expected" ] || { echo "README.md shows no sample output block"; exit 1; }
(cd "$work" && "$bin" sample.td0 > actual) || { echo "kestrel failed on the sample"; exit 1; }
if ! cmp -s "$work/expected" "$work/actual"; then
  echo "README.md's sample output differs from a real run:"
  diff "$work/expected" "$work/actual" || true
  exit 1
fi
