#!/usr/bin/env bash
# The batch line of make bench (not a gate): a collection of 300 floppy-size images
# (1.44 MB of sector data each, every second one compressed) converted three ways, from
# the collection's parent directory with relative names:
#   batch   kestrel --batch --jobs=$(nproc) /Q coll
#   xargs   find coll -iname '*.td0' -print0 | xargs -0 -P$(nproc) -n1 kestrel /Q
#   cat     cat coll/*.td0 > /dev/null          (reading the files, no conversion)
# Prints images per second of each and the ratios of batch to the others, once with new
# outputs and once over the outputs of the run before. Times are medians of 3 runs
# (runstat); the outputs are written beside the images, and every run must end with
# status 0.
#
#   bench/batch.sh BUILD      (BENCH_IMAGES overrides the 300)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
count=${BENCH_IMAGES:-300}
runs=3
jobs=$(nproc)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs" --target kestrel mkfloppies runstat >/dev/null
kestrel=$build/kestrel
runstat=$build/bench/runstat

work=$build/bench-batch
if [ "$(cat "$work/count" 2>/dev/null)" != "$count" ]; then
  rm -rf "$work"
  mkdir -p "$work/coll"
  "$build/bench/mkfloppies" "$work/coll" "$count"
  echo "$count" >"$work/count"
fi
cd "$work"

"$kestrel" --batch /Q coll >/dev/null ||
  { echo "bench: kestrel --batch /Q coll ended with status $?" >&2; exit 1; }

# Fresh outputs: the outputs of the run before are removed inside the timed command (the
# same removal for both). Then again over the outputs of the run before: renaming over an
# existing file costs more than creating one on some file systems (ext4 writes the new
# file's data out first), and a single run truncates and rewrites in place instead.
batch="'$kestrel' --batch --jobs=$jobs /Q coll"
xargs="find coll -iname '*.td0' -print0 | xargs -0 -P$jobs -n1 '$kestrel' /Q"
read -r tbatch _ < <("$runstat" $runs sh -c "rm -f coll/*.QVR; $batch")
read -r txargs _ < <("$runstat" $runs sh -c "rm -f coll/*.QVR; $xargs")
read -r tbover _ < <("$runstat" $runs sh -c "$batch")
read -r txover _ < <("$runstat" $runs sh -c "$xargs")
read -r tcat _ < <("$runstat" $runs sh -c "cat coll/*.td0 > /dev/null")

awk -v n="$count" -v j="$jobs" -v b="$tbatch" -v x="$txargs" -v c="$tcat" \
    -v bo="$tbover" -v xo="$txover" 'BEGIN {
  printf "batch %d images of 1.44 MB on %d cores, new outputs: --batch %.0f images/s, " \
         "xargs -P %.0f images/s, cat %.0f images/s; time batch/xargs %.2f, batch/cat %.2f\n",
         n, j, n / b, n / x, n / c, b / x, b / c
  printf "batch %d images of 1.44 MB on %d cores, over the outputs of a run before: " \
         "--batch %.0f images/s, xargs -P %.0f images/s; time batch/xargs %.2f\n",
         n, j, n / bo, n / xo, bo / xo
}'
