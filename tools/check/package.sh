#!/bin/sh
# Checks the Debian package that `make package` built in BUILD (default: build):
# Debian's package checker lintian finds no error and no warning in it; its control
# fields and its file list; and, unpacked into a temporary root, that the program runs,
# is stripped, and that the manual page, copyright file and changelog are what the
# tree holds. Prints what is wrong and ends with status 1.
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build}

fail() { echo "package: $*" >&2; exit 1; }

command -v lintian >/dev/null 2>&1 ||
  fail "lintian (Debian's package checker) is missing: apt-get install lintian"

arch=$(dpkg --print-architecture)
deb=$build/kestrel_1.0_$arch.deb
[ -f "$deb" ] || fail "no package $deb (run make package)"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = kestrel ] || fail "Package must be kestrel, is '$(field Package)'"
[ "$(field Version)" = 1.0 ] || fail "Version must be 1.0, is '$(field Version)'"
[ "$(field Section)" = utils ] || fail "Section must be utils, is '$(field Section)'"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture must be $arch, is '$(field Architecture)'"
[ -n "$(field Maintainer)" ] || fail "Maintainer field missing"
# The description: a one-line summary, then a long description of its own lines.
desc=$(field Description)
[ "$(printf '%s\n' "$desc" | wc -l)" -ge 3 ] || fail "Description needs a summary and a long text"

# Every line of the long description fits in 80 columns.
long=$(printf '%s\n' "$desc" | awk 'length($0) > 80')
[ -z "$long" ] || fail "description lines longer than 80 columns:
$long"

# Exactly these files, besides the directories leading to them.
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
expected=$(printf '%s\n' ./usr/bin/kestrel ./usr/share/doc/kestrel/CHANGELOG.md \
  ./usr/share/doc/kestrel/changelog.gz ./usr/share/doc/kestrel/copyright \
  ./usr/share/man/man1/kestrel.1.gz | sort)
[ "$files" = "$expected" ] || fail "package files must be
$expected
but are
$files"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
[ -x "$root/usr/bin/kestrel" ] || fail "usr/bin/kestrel is not executable"
gzip -dc "$root/usr/share/man/man1/kestrel.1.gz" | cmp -s - doc/kestrel.1 ||
  fail "packaged manual page differs from doc/kestrel.1"
cmp -s "$root/usr/share/doc/kestrel/CHANGELOG.md" CHANGELOG.md ||
  fail "packaged CHANGELOG.md differs from the tree's"
gzip -dc "$root/usr/share/doc/kestrel/changelog.gz" | head -n 1 |
  grep -Eq '^kestrel \(1\.0\) (unstable|UNRELEASED); urgency=medium$' ||
  fail "changelog.gz must begin with the entry of kestrel 1.0"
grep -q '^License: Expat$' "$root/usr/share/doc/kestrel/copyright" ||
  fail "the copyright file must name License: Expat"
if readelf -W -S "$root/usr/bin/kestrel" | grep -Eq ' \.(comment|symtab) '; then
  fail "usr/bin/kestrel is not stripped (.comment or .symtab left)"
fi
# Built hardened: position-independent, read-only relocations bound at start-up, stack
# protector and fortified C library calls.
bin=$root/usr/bin/kestrel
readelf -W -h "$bin" | grep -q 'Type: *DYN' || fail "usr/bin/kestrel is not position-independent"
readelf -W -l "$bin" | grep -q GNU_RELRO || fail "usr/bin/kestrel has no read-only relocations"
readelf -W -d "$bin" | grep -q 'BIND_NOW' || fail "usr/bin/kestrel is not bound at start-up (-z now)"
readelf -W --dyn-syms "$bin" | grep -q '__stack_chk_fail' || fail "usr/bin/kestrel has no stack protector"
readelf -W --dyn-syms "$bin" | grep -q '__[a-z]*_chk' || fail "usr/bin/kestrel calls no fortified function"

# Without arguments the program prints its help text and ends with status 255.
status=0
out=$(cd "$root" && ./usr/bin/kestrel) || status=$?
[ "$status" -eq 255 ] || fail "kestrel without arguments must end with 255, ended with $status"
printf '%s\n' "$out" | head -n 1 | grep -Eq '^KESTREL 1\.0 / [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}$' ||
  fail "unpacked kestrel must print the help banner, printed: $(printf '%s\n' "$out" | head -n 1)"

# Debian's checker: errors and warnings fail; informational tags are shown. As root it
# prints a note that it runs with root privileges; that is about the run, not the package.
echo "lintian --fail-on error,warning --display-info $deb"
lintian --fail-on error,warning --display-info "$deb" || fail "lintian rejects $deb"

echo "package: $deb is fine"
dpkg-deb --field "$deb"
dpkg-deb --contents "$deb"
