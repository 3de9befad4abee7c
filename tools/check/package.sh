#!/bin/sh
# Checks the Debian package that `make package` built in BUILD (default: build):
# its control fields, its file list, and, unpacked into a temporary root, that the
# program runs and the manual page is the one in doc/. Prints "must fail" reasons.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}

fail() { echo "package: $*" >&2; exit 1; }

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

# Exactly the program and its manual page, besides the directories leading to them.
files=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort)
expected=$(printf '%s\n' ./usr/bin/kestrel ./usr/share/man/man1/kestrel.1)
[ "$files" = "$expected" ] || fail "package files must be
$expected
but are
$files"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$deb" "$root"
[ -x "$root/usr/bin/kestrel" ] || fail "usr/bin/kestrel is not executable"
cmp -s "$root/usr/share/man/man1/kestrel.1" doc/kestrel.1 || fail "packaged manual page differs from doc/kestrel.1"

# Without arguments the program prints its help text and ends with status 255.
status=0
out=$(cd "$root" && ./usr/bin/kestrel) || status=$?
[ "$status" -eq 255 ] || fail "kestrel without arguments must end with 255, ended with $status"
printf '%s\n' "$out" | head -n 1 | grep -Eq '^KESTREL 1\.0 / [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}$' ||
  fail "unpacked kestrel must print the help banner, printed: $(printf '%s\n' "$out" | head -n 1)"

echo "package: $deb is fine"
dpkg-deb --field "$deb"
dpkg-deb --contents "$deb"
