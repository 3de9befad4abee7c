#!/bin/sh
# Proves that the working tree's kestrel behaves like the kestrel of an earlier commit:
# builds both, runs both on the same thousands of cases and compares, case by case, the
# console bytes (stdout and stderr), the exit status and every file left in the case's
# directory (names, bytes, link targets).
#
# Use: tools/check/compare.sh BASE [JOBS]      (make compare BASE=<commit> [COMPARE_JOBS=N])
#
# The cases, each run in its own fresh directory with relative names:
#   - the regression images of tests/corpus/regress with their options;
#   - the fuzz seeds of tests/corpus/seed (first byte dropped) under their option set
#     and a few more;
#   - every prefix of four small images (two plain, two compressed);
#   - the bundled sample image under every option set;
#   - the JSON report and the SVG map (--report, --map) of the regression images, the
#     seeds, the prefixes of two of the small images, and under four of the option sets;
#   - thousands of generated images (tools/gen/mkvariants: plain and compressed twins,
#     valid and damaged) under several option sets each, and under various input names;
#   - the runs that are easy to get subtly wrong: an output that is a link to /dev/full
#     (the run reads to the end, prints every warning, then "can't write"), a directory or
#     an unreadable file as the input (a read error is the end of the input: "No TD
#     signature"), the help text (status 255), stdout on /dev/full (status 0), an O= that
#     names a symbolic or a hard link to the input, and an O= in a missing folder.
# For those (but the generated images on /dev/full, which may end in a fatal error first),
# the BASE's run must also show what the case is there for, so that a case that no longer
# tests anything is reported.
# One expected difference: where the BASE's run ended on a bad command line (the help text
# or "Bad numeric argument", status 255), the working tree's must name its cause on stderr
# in one line "kestrel: CAUSE" (a BASE from before that change printed nothing there);
# stdout, status and files must still be the same.
#
# Ends with the line "N passed, M failed" and exits 1 when M > 0, after printing the first
# few differing cases; their directories are kept in build-compare/failed/.
set -eu

if [ "${1:-}" = --worker ]; then
  # Internal: runs the cases of one list file. Arguments: LIST CASES BASEBIN HEADBIN
  # SCRATCH OUT. Writes "passed failed" to OUT and a report per failed case to
  # SCRATCH/reports/ID.
  set -f
  list=$2 cases=$3 abin=$4 bbin=$5 scratch=$6 out=$7
  pass=0 fail=0 kept=0 causes=0

  # prepare DIR: the case's files in DIR/run
  prepare() {
    mkdir "$1" "$1/run"
    case $setup in
    help) ;;
    dirin) mkdir "$1/run/$file" ;;
    procin) ln -s /proc/self/mem "$1/run/$file" ;;
    trunc) head -c "${src##*:}" "$cases/${src%:*}" >"$1/run/$file" ;;
    seed) tail -c +2 "$src" >"$1/run/$file" ;;
    *) cp "$src" "$1/run/$file" ;;
    esac
    case $setup in
    full | fullgen) ln -s /dev/full "$1/run/full.QVR" ;;
    symlink) ln -s "$file" "$1/run/link.QVR" ;;
    hardlink) ln "$1/run/$file" "$1/run/link.QVR" ;;
    esac
  }

  # side BIN DIR ARGS...: one run, its console in DIR/stdout and DIR/stderr
  side() {
    bin=$1 dir=$2
    shift 2
    prepare "$dir"
    st=0
    if [ "$setup" = fullstdout ]; then
      (cd "$dir/run" && exec timeout -k 5 60 "$bin" "$@" >/dev/full 2>"$dir/stderr") || st=$?
    else
      (cd "$dir/run" && exec timeout -k 5 60 "$bin" "$@" >"$dir/stdout" 2>"$dir/stderr") || st=$?
    fi
    echo "$st" >"$dir/status"
  }

  # What the BASE's run must show for the special cases.
  expected() {
    a=$1
    case $setup in
    full) grep -q "can't write full.QVR" "$a/stdout" || echo "no \"can't write full.QVR\"" ;;
    dirin | procin) grep -q "No TD signature" "$a/stdout" || echo "no \"No TD signature\"" ;;
    help) { grep -q "^Use:" "$a/stdout" && [ "$(cat "$a/status")" = 255 ]; } ||
      echo "no help text with status 255" ;;
    fullstdout) [ "$(cat "$a/status")" = 0 ] || echo "status $(cat "$a/status"), not 0" ;;
    symlink | hardlink) grep -q "same file as input" "$a/stdout" || echo "no \"same file as input\"" ;;
    nodir) grep -q "can't create nodir/x.QVR" "$a/stdout" || echo "no \"can't create nodir/x.QVR\"" ;;
    esac
  }

  # True when the BASE's run ended on a bad command line: the help text or "Bad numeric
  # argument" on stdout, status 255, nothing on stderr.
  badline() {
    [ "$(cat "$1/status")" = 255 ] && [ ! -s "$1/stderr" ] &&
      { grep -q "^Use:" "$1/stdout" || [ "$(cat "$1/stdout")" = "Bad numeric argument" ]; }
  }

  # A bad command line now names its cause on stderr, in one line "kestrel: CAUSE": checked
  # here, then the stderr is set aside so that the rest must be as the BASE's.
  cause() {
    if [ "$(wc -l <"$1/stderr")" = 1 ] && grep -q "^kestrel: ." "$1/stderr"; then
      mv "$1/stderr" "$1/cause"
      : >"$1/stderr"
    else
      echo "no one-line cause \"kestrel: ...\" on stderr"
    fi
  }

  report() {
    d=$1 why=$2
    shift 2
    {
      echo "FAIL $id ($setup ${src##*/} as $file): kestrel $*"
      [ -z "$why" ] || echo "  BASE run: $why"
      diff -r -q --no-dereference "$d/a" "$d/b" 2>&1 | sed "s|$d/||g; s|^|  |"
      for s in status stdout stderr; do
        [ -f "$d/a/$s" ] && [ -f "$d/b/$s" ] && ! cmp -s "$d/a/$s" "$d/b/$s" &&
          diff -a "$d/a/$s" "$d/b/$s" | head -n 12 | sed "s|^|  $s: |"
      done
      set +f
      for f in "$d"/a/run/*; do
        n=${f##*/}
        if [ -f "$f" ] && [ ! -L "$f" ] && [ -f "$d/b/run/$n" ] && ! cmp -s "$f" "$d/b/run/$n"; then
          cmp "$f" "$d/b/run/$n" 2>&1 | sed "s|$d/||g; s|^|  |"
          cmp -l "$f" "$d/b/run/$n" 2>&1 | head -n 4 | sed "s|^|  byte (from 1), base, new (octal): |"
        fi
      done
      set -f
    } >"$scratch/reports/$id"
    if [ "$kept" -lt 3 ]; then
      kept=$((kept + 1))
      mv "$d" "$scratch/failed/$id"
    fi
  }

  while read -r id setup src file rest; do
    # shellcheck disable=SC2086  # the arguments are the words of the rest of the line
    set -- $rest
    d=$scratch/runs/$id
    mkdir "$d"
    side "$abin" "$d/a" "$@"
    side "$bbin" "$d/b" "$@"
    why=$(expected "$d/a")
    if [ -z "$why" ] && badline "$d/a"; then
      why=$(cause "$d/b")
      [ -n "$why" ] || { causes=$((causes + 1)) && rm "$d/b/cause"; }
    fi
    if [ -z "$why" ] && diff -r -q --no-dereference "$d/a" "$d/b" >/dev/null 2>&1; then
      pass=$((pass + 1))
      rm -rf "$d"
    else
      fail=$((fail + 1))
      report "$d" "$why" "$@"
      rm -rf "$d"
    fi
  done <"$list"
  echo "$pass $fail $causes" >"$out"
  exit 0
fi

base=${1:?use: compare.sh BASE [JOBS]}
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
root=$(cd "$(dirname "$0")/../.." && pwd)
commit=$(git -C "$root" rev-parse --verify "$base^{commit}") || {
  echo "compare: $base is no commit" >&2
  exit 2
}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestrel-compare-XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
cmake=${CMAKE:-cmake}
started=$(date +%s)

# Both programs are built from scratch, each in its own folder, with one build date (the
# help text shows it), so that neither a stale object nor midnight makes them differ.
SOURCE_DATE_EPOCH=$(date +%s)
export SOURCE_DATE_EPOCH
echo "compare: building $base ($(echo "$commit" | cut -c1-12)) and the working tree"
mkdir "$scratch/base-src"
git -C "$root" archive "$commit" | tar -x -C "$scratch/base-src"
# build SOURCE FOLDER WHAT TARGETS...: a release build without the test suite (a tree
# without the KESTREL_TESTS option ignores it; only the named targets are built anyway).
build() {
  src=$1 dir=$2 what=$3
  shift 3
  if ! { "$cmake" -S "$src" -B "$dir" -DKESTREL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release &&
    "$cmake" --build "$dir" -j "$jobs" --target "$@"; } >"$dir.log" 2>&1; then
    cat "$dir.log"
    echo "compare: the build of $what failed" >&2
    exit 2
  fi
}
build "$scratch/base-src" "$scratch/base" "$base" kestrel
build "$root" "$scratch/head" "the working tree" kestrel mkvariants
abin=$scratch/base/kestrel
bbin=$scratch/head/kestrel

cases=$scratch/cases
mkdir "$cases" "$scratch/runs" "$scratch/failed" "$scratch/out" "$scratch/reports"
variants=${COMPARE_VARIANTS:-600}
mkvariants=$(find "$scratch/head" -name mkvariants -type f -perm -u+x | head -n 1)
"$mkvariants" "$cases" "$variants" 20240612

# The option sets, one a line (the first is none).
cat >"$scratch/optsets" <<'EOF'

/Q
/RF
/RL
F=C
F=ACDIN
F=|
M=3
M=9 /RL
M=$1a W=C
W=HDINC
W=D /RF
/L
/F
/L /F /Q
/D62
/DE2,0,3
/D1
/D80
/D22,1
/D40,2,5 /Q
/D2,,9
M=
O=out
O=out.img
O=
/q /rl f=ci w=hd
/RF F=N M=5 W=I
/RX
second.td0
/D1 M=2 /RF O=out
--report=r.json --map
/RL F=C M=9 --report=r.json --map=m.svg
/Q --dry-run --report=r.json --map
O=out.img --map --report=r.json
EOF

# The case list: "ID SETUP SOURCE FILE ARGS...", ARGS the whole command line ("-" for an
# unused SOURCE or FILE).
{
  emit() { echo "$*"; }
  for t in "$root"/tests/corpus/regress/*.td0; do
    args=$(tr '\n' ' ' <"${t%.td0}.args" 2>/dev/null || true)
    emit plain "$t" image.td0 image.td0 "$args"
    emit plain "$t" image.td0 image.td0
    emit plain "$t" image.td0 image.td0 /Q /D62
    emit plain "$t" image.td0 image.td0 --report=r.json --map
  done
  # A seed's first byte picks the fuzz target's option set, by its value modulo 4.
  for s in "$root"/tests/corpus/seed/*.in; do
    case $(($(od -An -tu1 -N1 "$s" | tr -d ' ') % 4)) in
    1) own="/RL F=C M=9 W=HD" ;;
    2) own="/DE2" ;;
    3) own="/Q" ;;
    *) own= ;;
    esac
    [ -z "$own" ] || emit seed "$s" image.td0 image.td0 "$own"
    for o in "" "/RF F=C" "/D62" "O=out.img" "/D1 /L" "--report=r.json --map"; do
      emit seed "$s" image.td0 image.td0 "$o"
    done
  done
  while IFS= read -r o; do
    emit plain "$root/examples/sample.td0" disk.td0 disk.td0 "$o"
  done <"$scratch/optsets"
  for c in cut-a.td0 cut-a-adv.td0 cut-b.td0 cut-b-adv.td0; do
    size=$(wc -c <"$cases/$c")
    for len in $(seq 0 "$size"); do
      emit trunc "$c:$len" disk.td0 disk.td0
      case $c in cut-a*) emit trunc "$c:$len" disk.td0 disk.td0 /RF /D22 W=C ;; esac
      case $c in cut-b*) emit trunc "$c:$len" disk.td0 disk.td0 --report=r.json --map ;; esac
    done
  done
  # Generated images: each under no option and three more sets, and under one of the
  # input names in turn (without extension, with two dots, the name after the options).
  awk -v variants="$variants" -v cases="$cases" '
    { set[NR - 1] = $0 }
    END {
      for (k = 0; k < variants; k++)
        for (f = 0; f < 2; f++) {
          img = sprintf("%s/v%05d%s.td0", cases, k, f ? "-adv" : "")
          for (j = 0; j < 4; j++) {
            o = j ? set[1 + (3 * k + j + 7 * f) % (NR - 1)] : ""
            m = k % 8
            if (m == 5) print "plain", img, "disk.TD0", "disk", o
            else if (m == 6) print "plain", img, "disk.img.td0", "disk.img.td0", o
            else if (m == 7) print "plain", img, "DISK.Td0", o, "DISK.Td0"
            else print "plain", img, "disk.td0", "disk.td0", o
          }
        }
    }' "$scratch/optsets"
  # The special runs.
  for img in "$cases/cut-a.td0" "$cases/cut-a-adv.td0" "$cases/cut-b.td0" "$root/examples/sample.td0"; do
    emit full "$img" disk.td0 disk.td0 O=full.QVR
    emit full "$img" disk.td0 disk.td0 /Q W=D O=full.QVR
    emit fullstdout "$img" disk.td0 disk.td0
    emit fullstdout "$img" disk.td0 /D62 disk.td0
    emit symlink "$img" disk.td0 disk.td0 O=link.QVR
    emit hardlink "$img" disk.td0 disk.td0 O=link.QVR
    emit nodir "$img" disk.td0 disk.td0 O=nodir/x
  done
  for k in $(seq 0 39); do
    emit fullgen "$cases/$(printf 'v%05d' "$k").td0" disk.td0 disk.td0 O=full.QVR
  done
  for o in "" /Q /D80 O=out; do
    emit dirin - disk.td0 disk.td0 "$o"
    emit procin - disk.td0 disk.td0 "$o"
  done
  emit dirin - disk.TD0 disk
  emit help - - ""
  emit help - - /Q
  emit help - - /RF W=C
} | sed 's/ *$//' | awk '{ printf "c%05d %s\n", NR, $0 }' >"$scratch/cases.list"

total=$(wc -l <"$scratch/cases.list")
echo "compare: $total cases on $jobs jobs"
# Round robin, so that every worker gets a share of every kind of case.
split -n "r/$jobs" -d -a 3 "$scratch/cases.list" "$scratch/out/list."
for l in "$scratch"/out/list.*; do
  sh "$0" --worker "$l" "$cases" "$abin" "$bbin" "$scratch" "$l.res" &
done
wait

passed=0
failed=0
causes=0
for r in "$scratch"/out/list.*.res; do
  read -r p f c <"$r"
  passed=$((passed + p))
  failed=$((failed + f))
  causes=$((causes + c))
done
if [ "$failed" -gt 0 ]; then
  # The case names sort in list order.
  shown=0
  for r in "$scratch"/reports/*; do
    [ "$shown" -lt 5 ] || break
    cat "$r"
    shown=$((shown + 1))
  done
  [ "$failed" -le 5 ] || echo "... and $((failed - 5)) more"
  rm -rf "$root/build-compare/failed"
  mkdir -p "$root/build-compare"
  mv "$scratch/failed" "$root/build-compare/failed"
  cat "$scratch"/reports/* >"$root/build-compare/failed/report.txt"
  echo "compare: directories of the first failures and the whole report in build-compare/failed/"
fi
echo "compare: $causes bad command lines name their cause on stderr (the BASE's stderr was empty)"
echo "compare: $(($(date +%s) - started)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
