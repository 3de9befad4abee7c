#!/usr/bin/env bash
# Runs both fuzz targets side by side for FUZZ_TIME seconds on the seed corpus, each with
# FUZZ_JOBS/2 parallel jobs (at least 1). New inputs go to BUILD/corpus-<target>/, crash,
# leak and timeout inputs to BUILD/artifacts-<target>/, the job logs to BUILD/run-<target>/.
# Prints the final statistics line of every job and lists the artifacts.
set -euo pipefail
build=$(cd "${1:-build-fuzz}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
time=${FUZZ_TIME:-600}
jobs=$(( ${FUZZ_JOBS:-$(nproc)} / 2 ))
[ "$jobs" -ge 1 ] || jobs=1

pids=()
for target in convert_fuzz convert_fuzz_crc; do
  mkdir -p "$build/corpus-$target" "$build/artifacts-$target" "$build/run-$target"
  ( cd "$build/run-$target" && rm -f fuzz-*.log &&
    "$build/fuzz/$target" -max_len=200000 -timeout=5 -rss_limit_mb=2048 \
      -max_total_time="$time" -jobs="$jobs" -workers="$jobs" \
      -artifact_prefix="$build/artifacts-$target/" \
      "$build/corpus-$target" "$root/tests/corpus/seed" >"$build/run-$target/main.log" 2>&1 ) &
  pids+=($!)
done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done

for target in convert_fuzz convert_fuzz_crc; do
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
