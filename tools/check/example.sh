#!/bin/sh
# README.md shows a library example program as it stands in examples/, and the output that
# program really prints for the sample.
# Usage: example.sh PROGRAM README.md examples/ SOURCE NAME
#   SOURCE: the file in examples/ (README marks its code with <!-- examples/SOURCE -->)
#   NAME:   the program's name in README's "$ cd examples && NAME sample.td0" line
set -eu
bin=$1 readme=$2 examples=$3 source=$4 name=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
awk -v mark="<!-- examples/$source -->" '$0 == mark {on = 1; next} on && /^```[a-z]+$/ {next}
     on && /^```$/ {exit} on {print}' "$readme" > "$work/code"
cmp -s "$work/code" "$examples/$source" ||
  { echo "README.md's example program differs from examples/$source:"; diff "$work/code" "$examples/$source" || true; exit 1; }
awk -v cmd="\$ cd examples && $name sample.td0" '$0 == cmd {on = 1; next} on && /^```/ {exit} on {print}' \
  "$readme" > "$work/expected"
[ -s "$work/expected" ] || { echo "README.md shows no output of $name"; exit 1; }
cp "$examples/sample.td0" "$work/sample.td0"
(cd "$work" && "$bin" sample.td0 > actual) || { echo "$name failed on the sample"; exit 1; }
cmp -s "$work/expected" "$work/actual" ||
  { echo "README.md's output of $name differs from a real run:"; diff "$work/expected" "$work/actual" || true; exit 1; }
