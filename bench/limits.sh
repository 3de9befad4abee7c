#!/usr/bin/env bash
# Measures the release binary on named worst cases and prints a PASS/FAIL table.
#
#   bench/limits.sh BUILD     (BUILD holds kestrel and tools/mkimage; make limits)
#
# Time: a run may take at most 1 s per MiB of input plus 1 s per 256 MiB of QVR written,
# plus 0.05 s for starting the process. The QVR goes to a link to /dev/null; its size is
# taken in a separate run through a pipe. Memory: the peak resident size of the 1 MiB and
# 64 MiB images, plain and compressed, may differ by at most 100 KiB: nothing grows with
# the image. Images are made in a temporary directory and removed afterwards.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
kestrel=$build/kestrel
mkimage=$build/tools/mkimage
[ -x "$kestrel" ] && [ -x "$mkimage" ] || { echo "limits: build $build first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "limits: needs /usr/bin/time (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-limits-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s /dev/null null.QVR
mkfifo size.QVR

failed=0
row() { printf '%-34s %10s %12s %8s %8s %8s  %s\n' "$@"; }
row "case" "input MiB" "QVR MiB" "time s" "limit s" "peak KiB" "result"

# peak IMAGE: the lowest peak resident size in KiB of five runs (a single run varies by
# some 150 KiB with the address-space layout).
peak() {
  local best="" m k
  for k in 1 2 3 4 5; do
    /usr/bin/time -o usage -f '%M' "$kestrel" "$1" O=null.QVR /Q >/dev/null || true
    m=$(cat usage)
    if [ -z "$best" ] || [ "$m" -lt "$best" ]; then best=$m; fi
  done
  echo "$best"
}

# measure NAME IMAGE: one timed run and one sized run of IMAGE.
measure() {
  local name=$1 image=$2
  local insize qvr t peak limit verdict
  insize=$(stat -c %s "$image")
  wc -c <size.QVR >qvrsize &
  "$kestrel" "$image" O=size.QVR /Q >/dev/null || true
  wait
  qvr=$(cat qvrsize)
  /usr/bin/time -o usage -f '%e %M' "$kestrel" "$image" O=null.QVR /Q >/dev/null || true
  read -r t peak <usage
  limit=$(echo "scale=2; $insize / 1048576 + $qvr / 268435456 + 0.05" | bc)
  verdict=PASS
  if [ "$(echo "$t > $limit" | bc)" = 1 ]; then verdict=FAIL; failed=1; fi
  row "$name" "$(echo "scale=2; $insize / 1048576" | bc)" "$(echo "scale=1; $qvr / 1048576" | bc)" \
      "$t" "$limit" "$peak" "$verdict"
}

"$mkimage" 2048 pairs8k.td0 --worst=pairs8k
measure "pair-filled 8 KiB sectors" pairs8k.td0
"$mkimage" 2048 pairs8k-adv.td0 --worst=pairs8k --compressed
measure "pair-filled 8 KiB sectors, ADV" pairs8k-adv.td0
rm -f pairs8k.td0 pairs8k-adv.td0

"$mkimage" 64 emptyfrags.td0 --worst=emptyfrags
measure "empty fragment runs" emptyfrags.td0
"$mkimage" 64 emptyfrags-adv.td0 --worst=emptyfrags --compressed
measure "empty fragment runs, ADV" emptyfrags-adv.td0
rm -f emptyfrags.td0 emptyfrags-adv.td0

"$mkimage" 0 zerocomment.td0 --worst=zerocomment
measure "65,535-byte comment of zeros" zerocomment.td0
"$mkimage" 0 zerocomment-adv.td0 --worst=zerocomment --compressed
measure "65,535-byte comment of zeros, ADV" zerocomment-adv.td0

peaks=()
for mib in 1 64; do
  "$mkimage" $mib mixed.td0
  measure "mixed $mib MiB" mixed.td0
  peaks+=("$(peak mixed.td0)")
  "$mkimage" $mib mixed-adv.td0 --compressed
  measure "mixed $mib MiB, ADV" mixed-adv.td0
  peaks+=("$(peak mixed-adv.td0)")
  rm -f mixed.td0 mixed-adv.td0
done

lo=$(printf '%s\n' "${peaks[@]}" | sort -n | head -n 1)
hi=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -n 1)
verdict=PASS
if [ $((hi - lo)) -gt 100 ]; then verdict=FAIL; failed=1; fi
echo
echo "peak memory (lowest of 5 runs) of 1 MiB, 1 MiB ADV, 64 MiB, 64 MiB ADV: ${peaks[*]} KiB;"
echo "spread $((hi - lo)) KiB (at most 100): $verdict"
exit $failed
