#!/usr/bin/env bash
# Speed and memory of the release binary on large generated images; prints one table and
# the verdict on each target (not part of make test).
#
#   bench/run.sh BUILD      (make bench; BUILD is configured as a Release build)
#
# Per image size (1, 16 and 64 MiB of sector data; BENCH_SIZES overrides), from the images'
# own directory and with relative names:
#   plain       kestrel bigN.td0 /Q O=null.QVR against cat bigN.td0 > /dev/null
#   compressed  kestrel bigNc.td0 /Q O=null.QVR against the peer decoder of the same stream
#               (../shared/bench/peer-decode and its wrapper lzh-wrap beside the checkout,
#               which need lhasa and python3; the peer also reports its CRC check)
#   decoder     decoded bytes per second of the decoder alone, from memory, in blocks of
#               8 KiB (decode_bench, built only where Google Benchmark is installed)
#   peak        the largest resident size of a conversion, plain and compressed
#   kinds       kestrel/peer and the decoder's rate on images of one content kind each
#               (text, random, runs; the table's compressed column is the mixed kind), at
#               the sizes of 16 MiB and more; BENCH_KINDS overrides the list, empty skips it
# Times are medians of 5 runs; null.QVR is a link to /dev/null. Every image is converted
# once first and must end with status 0. The exit status is 1 when a measurement fails;
# with BENCH_STRICT=1 also when a target is missed. The images are written to
# BENCH_DIR (default BUILD/bench-images): a folder on tmpfs (/dev/shm) measures reading
# from memory, one on a disk-backed file system reading through its page cache; the table
# names the folder's file-system type.
#
# It installs nothing: a measurement whose tool is missing shows "-" in the table, and a
# line "skipped: ..." names what is missing (Debian: apt-get install lhasa libbenchmark-dev).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
peer=$root/../shared/bench/peer-decode
wrapper=$root/../shared/bench/lzh-wrap
sizes=${BENCH_SIZES:-1 16 64}
runs=5

# What the peer comparison needs; each missing piece is named once.
skipped=()
peermissing=()
[ -x "$peer" ] || peermissing+=("the peer decoder $(realpath -m "$peer")")
[ -f "$wrapper" ] || peermissing+=("its wrapper $(realpath -m "$wrapper")")
command -v lhasa >/dev/null || peermissing+=("lhasa (apt-get install lhasa)")
command -v python3 >/dev/null || peermissing+=("python3 (apt-get install python3)")
usepeer=1
if [ ${#peermissing[@]} -gt 0 ]; then
  usepeer=0
  missing=$(printf '%s, ' "${peermissing[@]}")
  skipped+=("skipped: the comparison with the peer decoder, missing ${missing%, }")
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target kestrel mkimage runstat >/dev/null
decoder=""
if cmake --build "$build" --target help | grep -w decode_bench >/dev/null; then
  cmake --build "$build" -j "$(nproc)" --target decode_bench >/dev/null
  decoder=$build/bench/decode_bench
else
  skipped+=("skipped: the decoder rate (decode_bench), missing Google Benchmark (apt-get install libbenchmark-dev)")
fi
kestrel=$build/kestrel
runstat=$build/bench/runstat

work=${BENCH_DIR:-$build/bench-images}
mkdir -p "$work"
cd "$work"
fstype=$(stat -f -c %T .)
kinds=${BENCH_KINDS-text random runs}
ln -sfn /dev/null null.QVR

declare -A tplain tcomp peakp peakc ratiop ratioc rates
# decoderate IMAGE: decoded MB/s of the decoder alone on a compressed image, or "-".
decoderate() {
  [ -n "$decoder" ] || { echo "-"; return; }
  local bps
  bps=$("$decoder" "$1" --benchmark_format=csv --benchmark_min_time=0.3 2>/dev/null |
        awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "bytes_per_second") c = i; next }
                 c && $1 ~ /decodeblocks/ { print $c; exit }')
  awk -v b="$bps" 'BEGIN { printf "%.1f", b / 1e6 }'
}
row() { printf '%-5s %10s %8s %7s %10s %8s %7s %10s %11s %11s\n' "$@"; }
lines=()
for n in $sizes; do
  "$build/tools/mkimage" "$n" "big$n.td0"
  "$build/tools/mkimage" "$n" "big${n}c.td0" --compressed
  for image in "big$n.td0" "big${n}c.td0"; do
    "$kestrel" "$image" /Q O=null.QVR >/dev/null ||
      { echo "bench: kestrel $image /Q O=null.QVR ended with status $?" >&2; exit 1; }
  done

  read -r tp pp < <("$runstat" $runs "$kestrel" "big$n.td0" /Q O=null.QVR)
  read -r tcat _ < <("$runstat" $runs cat "big$n.td0")
  read -r tc pc < <("$runstat" $runs "$kestrel" "big${n}c.td0" /Q O=null.QVR)
  rc="-" crc="-"
  if [ $usepeer = 1 ]; then
    peerout=$("$peer" "$kestrel" "big$n.td0" "big${n}c.td0" $runs)
    rc=$(sed -n 's/^median kestrel\/lhasa: //p' <<<"$peerout")
    crc=$(sed -n 's/^lhasa CRC check of the stream: //p' <<<"$peerout")
  fi
  mbs=$(decoderate "big${n}c.td0")
  rp=$(awk -v a="$tp" -v b="$tcat" 'BEGIN { printf "%.2f", a / b }')
  rates[$n]=$mbs
  tplain[$n]=$tp tcomp[$n]=$tc peakp[$n]=$pp peakc[$n]=$pc ratiop[$n]=$rp ratioc[$n]=$rc
  lines+=("$(row "${n}M" "$(awk -v t="$tp" 'BEGIN { printf "%.1f", t * 1000 }')" \
    "$(awk -v t="$tcat" 'BEGIN { printf "%.1f", t * 1000 }')" "$rp" \
    "$(awk -v t="$tc" 'BEGIN { printf "%.1f", t * 1000 }')" "$rc" "$crc" "$mbs" "$pp" "$pc")")
done

declare -A ratiok ratek
if [ $usepeer = 1 ]; then
  for n in $sizes; do
    [ "$n" -ge 16 ] || continue
    for kind in $kinds; do
      "$build/tools/mkimage" "$n" "k$n$kind.td0" --content="$kind"
      "$build/tools/mkimage" "$n" "k$n${kind}c.td0" --content="$kind" --compressed
      peerout=$("$peer" "$kestrel" "k$n$kind.td0" "k$n${kind}c.td0" $runs)
      ratiok[$n.$kind]=$(sed -n 's/^median kestrel\/lhasa: //p' <<<"$peerout")
      ratek[$n.$kind]=$(decoderate "k$n${kind}c.td0")
      rm -f "k$n$kind.td0" "k$n${kind}c.td0"
    done
  done
fi

echo
echo "images in $work ($fstype)"
row "size" "plain ms" "cat ms" "k/cat" "comp ms" "k/peer" "CRC" "dec MB/s" "peak KiB" "peak c KiB"
for l in "${lines[@]}"; do echo "$l"; done
echo
if [ ${#ratiok[@]} -gt 0 ]; then
  echo
  printf '%-5s' "k/peer"
  for kind in $kinds mixed; do printf ' %7s' "$kind"; done
  echo
  for n in $sizes; do
    [ "$n" -ge 16 ] || continue
    printf '%-5s' "${n}M"
    for kind in $kinds; do printf ' %7s' "${ratiok[$n.$kind]}"; done
    printf ' %7s\n' "${ratioc[$n]}"
  done
  echo
  printf '%-8s' "dec MB/s"
  for kind in $kinds mixed; do printf ' %7s' "$kind"; done
  echo
  for n in $sizes; do
    [ "$n" -ge 16 ] || continue
    printf '%-8s' "${n}M"
    for kind in $kinds; do printf ' %7s' "${ratek[$n.$kind]}"; done
    printf ' %7s\n' "${rates[$n]}"
  done
fi
for l in "${skipped[@]}"; do echo "$l"; done
[ ${#skipped[@]} -eq 0 ] || echo

# The targets, where the sizes they compare were measured.
failed=0
verdict() {  # verdict TEXT CONDITION(awk)
  if awk "BEGIN { exit !($2) }"; then echo "PASS  $1"; else echo "FAIL  $1"; failed=1; fi
}
has() { [[ " $sizes " == *" $1 "* ]]; }
for n in 16 64; do
  [ $usepeer = 1 ] && has $n && verdict "compressed ${n}M: kestrel/peer ${ratioc[$n]} <= 0.30" "${ratioc[$n]} <= 0.30"
done
# The other kinds at 16 MiB: random data walks the deepest trees, runs are mostly long matches.
declare -A kindtarget=([text]=0.32 [random]=0.25 [runs]=0.62)
if has 16; then
  for kind in $kinds; do
    [ -n "${ratiok[16.$kind]:-}" ] && [ -n "${kindtarget[$kind]:-}" ] &&
      verdict "compressed 16M $kind: kestrel/peer ${ratiok[16.$kind]} <= ${kindtarget[$kind]}" \
        "${ratiok[16.$kind]} <= ${kindtarget[$kind]}"
  done
fi
for n in 16 64; do
  has $n && verdict "plain ${n}M: kestrel/cat ${ratiop[$n]} <= 2.0" "${ratiop[$n]} <= 2.0"
done
if has 1 && has 64; then
  verdict "peak plain 64M ${peakp[64]} KiB within 100 KiB of 1M ${peakp[1]} KiB, under 4 MiB" \
    "${peakp[64]} - ${peakp[1]} <= 100 && ${peakp[1]} - ${peakp[64]} <= 100 && ${peakp[64]} < 4096"
  verdict "peak compressed 64M ${peakc[64]} KiB within 100 KiB of 1M ${peakc[1]} KiB, under 4 MiB" \
    "${peakc[64]} - ${peakc[1]} <= 100 && ${peakc[1]} - ${peakc[64]} <= 100 && ${peakc[64]} < 4096"
fi
if has 16 && has 64; then
  verdict "linear plain: 64M ${tplain[64]} s <= 4.4 x 16M ${tplain[16]} s" "${tplain[64]} <= 4.4 * ${tplain[16]}"
  verdict "linear compressed: 64M ${tcomp[64]} s <= 4.4 x 16M ${tcomp[16]} s" "${tcomp[64]} <= 4.4 * ${tcomp[16]}"
fi
[ "${BENCH_STRICT:-0}" = 1 ] && exit $failed
exit 0
