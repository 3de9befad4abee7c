#!/bin/sh
# Checks the two image generators end to end, each against what its image must convert to.
#   sample: mksample writes examples/sample.td0 byte for byte (the committed sample is up
#           to date) and the sample converts with the expected console output.
#   mkimage: a 1 MiB image is 2048 sectors in 114 tracks (113 of 18, one of 14); its
#           compressed twin converts to the same track records.
set -u
what=${1:?usage: generators.sh sample|mkimage TOOL KESTREL [SAMPLE]}
tool=${2:?tool}
kestrel=${3:?kestrel}
abs() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
tool=$(abs "$tool")
kestrel=$(abs "$kestrel")
[ $# -ge 4 ] && sample=$(abs "$4")
dir=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-gen-XXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
fail() { echo "FAIL: $*"; exit 1; }

case $what in
sample)
  [ -n "${sample:-}" ] || fail "no sample named"
  "$tool" sample.td0 || fail "mksample did not run"
  cmp sample.td0 "$sample" || fail "examples/sample.td0 differs from what mksample writes: run make sample"
  expected='TD 1.5 5.25 LD MFM S-step, 2 sides ADV, DOS 14/03/2026 9:30:05
KESTREL sample image
40 cylinders, 2 sides, 9 sectors of 512 bytes
170: CRC error (bad sector)
231: Duplicate sector numbers
80 tracks, 721 sectors converted.'
  out=$("$kestrel" sample.td0) || fail "the sample must convert with status 0"
  [ "$out" = "$expected" ] || fail "console of the sample conversion:
$out"
  ;;
mkimage)
  "$tool" 1 plain.td0 && "$tool" 1 packed.td0 --compressed || fail "mkimage did not run"
  "$tool" 1 again.td0 --compressed && cmp packed.td0 again.td0 || fail "mkimage must write the same bytes every run"
  out=$("$kestrel" plain.td0) || fail "the plain image must convert with status 0"
  [ "$out" = 'TD 1.5 3.5 HD MFM S-step, 2 sides
114 tracks, 2048 sectors converted.' ] || fail "console of the plain image: $out"
  out=$("$kestrel" packed.td0) || fail "the compressed image must convert with status 0"
  [ "$out" = 'TD 1.5 3.5 HD MFM S-step, 2 sides ADV
114 tracks, 2048 sectors converted.' ] || fail "console of the compressed image: $out"
  # The text headers differ by " ADV" (4 bytes); the track records must be the same.
  head=$(printf 'QVR TD 1.5 3.5 HD MFM S-step, 2 sides\r\n\032' | wc -c)
  tail -c +$((head + 1)) plain.QVR >plain.tracks
  tail -c +$((head + 5)) packed.QVR >packed.tracks
  [ -s plain.tracks ] || fail "no track records"
  cmp plain.tracks packed.tracks || fail "the twins' track records differ"
  ;;
*)
  fail "unknown check $what"
  ;;
esac
echo "ok: $what"
