#!/bin/sh
# The sample's console output shown in README.md is what the program prints for it, and
# the three lines of its report shown there are the start, a track and the end of the
# report a real run writes.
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

# The first json block of the report section: the line up to its tracks array, one whole
# track of the array, and the rest of the line after the array.
awk '/^## The JSON report/ {sec = 1} sec && /^```json$/ {on = 1; next} on && /^```/ {exit} on {print}' \
  "$readme" > "$work/shown"
[ "$(wc -l < "$work/shown")" -eq 3 ] || { echo "README.md shows no three-line sample report"; exit 1; }
(cd "$work" && "$bin" sample.td0 --report=sample.json > /dev/null) ||
  { echo "kestrel failed on the sample with --report"; exit 1; }
head=$(sed -n 1p "$work/shown") track=$(sed -n 2p "$work/shown") tail=$(sed -n 3p "$work/shown")
line=$(cat "$work/sample.json")
case $head in *'"tracks":[') ;; *) echo "README.md's report does not break at the tracks"; exit 1 ;; esac
case $tail in '],"stopped":null,"raw":'*) ;; *) echo "README.md's report does not resume after the tracks"; exit 1 ;; esac
case $line in "$head"*) ;; *) echo "README.md's report starts unlike a real run's"; exit 1 ;; esac
case $line in *"$tail") ;; *) echo "README.md's report ends unlike a real run's"; exit 1 ;; esac
case $line in *[[,]"$track"[],]*) ;; *) echo "README.md's report track is not in a real run's"; exit 1 ;; esac
