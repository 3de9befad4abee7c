#!/usr/bin/env bash
# Runs the fuzz targets side by side for FUZZ_TIME seconds on the seed corpus, each with
# FUZZ_JOBS/3 parallel jobs (at least 1). The file-system reader's seeds are small disks
# that mtools makes on the spot (none without mtools). New inputs go to BUILD/corpus-<target>/, crash,
# leak and timeout inputs to BUILD/artifacts-<target>/, the job logs to BUILD/run-<target>/.
# Prints the final statistics line of every job and lists the artifacts.
set -euo pipefail
build=$(cd "${1:-build-fuzz}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
time=${FUZZ_TIME:-600}
jobs=$(( ${FUZZ_JOBS:-$(nproc)} / 3 ))
[ "$jobs" -ge 1 ] || jobs=1

# Seeds of fs_fuzz: its geometry byte (0: 160K, 1: 360K), then the first sectors of a disk
# with folders, long names and a file in pieces.
fsseed="$build/seed-fs_fuzz"
mkdir -p "$fsseed"
if command -v mformat >/dev/null; then
  scratch=$(mktemp -d)
  for f in 160:0 360:1; do
    ( cd "$scratch" && export MTOOLS_SKIP_CHECK=1 TZ=UTC && rm -f d.img &&
      mformat -C -i d.img -f "${f%:*}" ::  && mmd -i d.img ::SUB ::SUB/DEEP &&
      head -c 3000 /dev/zero >a && head -c 700 /dev/zero >'Long name.txt' &&
      mcopy -i d.img a 'Long name.txt' ::SUB/DEEP && mcopy -i d.img a ::B && mdel -i d.img ::B &&
      head -c 5000 /dev/zero >c && mcopy -i d.img c ::C &&
      { printf "\\$(printf %o "${f#*:}")"; head -c 40960 d.img; } >"$fsseed/disk-${f%:*}" )
  done
  rm -rf "$scratch"
fi

pids=()
for target in convert_fuzz convert_fuzz_crc fs_fuzz; do
  seed="$root/tests/corpus/seed"
  [ "$target" != fs_fuzz ] || seed="$fsseed"
  mkdir -p "$build/corpus-$target" "$build/artifacts-$target" "$build/run-$target"
  ( cd "$build/run-$target" && rm -f fuzz-*.log &&
    "$build/fuzz/$target" -max_len=200000 -timeout=5 -rss_limit_mb=2048 \
      -max_total_time="$time" -jobs="$jobs" -workers="$jobs" \
      -artifact_prefix="$build/artifacts-$target/" \
      "$build/corpus-$target" "$seed" >"$build/run-$target/main.log" 2>&1 ) &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

for target in convert_fuzz convert_fuzz_crc fs_fuzz; do
  echo "== $target"
  for log in "$build/run-$target"/fuzz-*.log; do
    [ -f "$log" ] || continue
    line=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
    echo "$(basename "$log"): $line"
  done
  echo "artifacts: $(ls "$build/artifacts-$target" | wc -l)"
  ls "$build/artifacts-$target"
done
exit $status
