#!/bin/sh
# Checks the Debian packages that `make package` built in BUILD (default: build):
# Debian's package checker lintian finds no error and no warning in any of them; their
# control fields and file lists; unpacked into a temporary root, that the program runs,
# is stripped, and that the manual page, copyright file and changelog are what the
# tree holds; that the shared library exports exactly the symbols of its symbols file,
# has its SONAME, shlibs and ldconfig trigger; and that a C program builds against the
# unpacked development files through pkg-config and converts the sample. Prints what is
# wrong and ends with status 1.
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

# The library's packages.
lib=$build/libkestrel1_1.0_$arch.deb
dev=$build/libkestrel-dev_1.0_$arch.deb
[ -f "$lib" ] || fail "no package $lib (run make package)"
[ -f "$dev" ] || fail "no package $dev (run make package)"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=usr/lib/$multiarch
[ "$(dpkg-deb --field "$lib" Package)" = libkestrel1 ] || fail "libkestrel1: wrong Package field"
[ "$(dpkg-deb --field "$lib" Section)" = libs ] || fail "libkestrel1: Section must be libs"
[ "$(dpkg-deb --field "$dev" Section)" = libdevel ] || fail "libkestrel-dev: Section must be libdevel"
dpkg-deb --field "$lib" Depends | grep -q 'libc6' || fail "libkestrel1: Depends must name libc6"
[ "$(dpkg-deb --field "$dev" Depends)" = "libkestrel1 (= 1.0)" ] ||
  fail "libkestrel-dev must depend on libkestrel1 (= 1.0), depends on '$(dpkg-deb --field "$dev" Depends)'"

contents() { dpkg-deb --contents "$1" | awk '$1 !~ /^d/ {print $6}' | sort; }
expected=$(printf '%s\n' ./$libdir/libkestrel.so.1 ./$libdir/libkestrel.so.1.0.0 \
  ./usr/share/doc/libkestrel1/changelog.gz ./usr/share/doc/libkestrel1/copyright | sort)
[ "$(contents "$lib")" = "$expected" ] || fail "libkestrel1 files must be
$expected
but are
$(contents "$lib")"
expected=$(printf '%s\n' ./usr/include/kestrel/kestrel.h ./usr/include/kestrel/kestrel.hpp \
  ./usr/include/kestrel/cmdline.h ./$libdir/libkestrel.a ./$libdir/libkestrel.so \
  ./$libdir/pkgconfig/kestrel.pc ./$libdir/cmake/kestrel/kestrelConfig.cmake \
  ./$libdir/cmake/kestrel/kestrelConfigVersion.cmake \
  ./usr/share/doc/libkestrel-dev/changelog.gz ./usr/share/doc/libkestrel-dev/copyright \
  ./usr/share/doc/libkestrel-dev/examples/convert.c \
  ./usr/share/doc/libkestrel-dev/examples/library.cpp \
  ./usr/share/doc/libkestrel-dev/examples/sample.td0 | sort)
[ "$(contents "$dev")" = "$expected" ] || fail "libkestrel-dev files must be
$expected
but are
$(contents "$dev")"

control=$(mktemp -d)
trap 'rm -rf "$root" "$control"' EXIT
dpkg-deb --control "$lib" "$control"
grep -qx 'activate-noawait ldconfig' "$control/triggers" || fail "libkestrel1 has no ldconfig trigger"
grep -qx 'libkestrel 1 libkestrel1 (>= 1.0)' "$control/shlibs" || fail "libkestrel1's shlibs file is wrong"
[ ! -e "$control/postinst" ] && [ ! -e "$control/postrm" ] ||
  fail "libkestrel1 must have no maintainer scripts (its trigger runs ldconfig)"

dpkg -x "$lib" "$root"
dpkg -x "$dev" "$root"
so=$root/$libdir/libkestrel.so.1.0.0
readelf -W -d "$so" | grep -q 'SONAME.*\[libkestrel\.so\.1\]' || fail "libkestrel.so.1.0.0 has no SONAME libkestrel.so.1"
[ "$(readlink "$root/$libdir/libkestrel.so.1")" = libkestrel.so.1.0.0 ] || fail "libkestrel.so.1 must link to libkestrel.so.1.0.0"
[ "$(readlink "$root/$libdir/libkestrel.so")" = libkestrel.so.1 ] || fail "libkestrel.so must link to libkestrel.so.1"
if readelf -W -S "$so" | grep -Eq ' \.(comment|symtab) '; then fail "libkestrel.so.1.0.0 is not stripped"; fi
# Exported: exactly the symbols file's, all kestrel_* and of the version node KESTREL_1.0.
exported=$(nm -D --defined-only "$so" | awk '{print $3}' | sed 's/@@/@/; s/^KESTREL_1\.0$/&@KESTREL_1.0/' | sort)
listed=$(sed -n 's/^ \([^ ]*\) .*/\1/p' "$control/symbols" | sort)
[ "$exported" = "$listed" ] || fail "libkestrel.so.1 exports
$exported
but its symbols file lists
$listed"
printf '%s\n' "$exported" | grep -v '^KESTREL_1\.0@KESTREL_1\.0$' | grep -qv '^kestrel_[a-z_]*@KESTREL_1\.0$' &&
  fail "libkestrel.so.1 exports a symbol that is not kestrel_*"

# The C example, built against the unpacked files alone (kestrel.pc finds them relative to
# itself), converts the sample as the program does.
work=$(mktemp -d)
trap 'rm -rf "$root" "$control" "$work"' EXIT
cp "$root/usr/share/doc/libkestrel-dev/examples/convert.c" "$root/usr/share/doc/libkestrel-dev/examples/sample.td0" "$work/"
flags=$(PKG_CONFIG_PATH="$root/$libdir/pkgconfig" PKG_CONFIG_SYSTEM_INCLUDE_PATH= pkg-config --cflags --libs kestrel)
cc -std=c99 -pedantic -Wall -Wextra -Werror "$work/convert.c" $flags -o "$work/convert" ||
  fail "the packaged C example does not build with pkg-config --cflags --libs kestrel"
(cd "$work" && LD_LIBRARY_PATH="$root/$libdir" ./convert sample.td0 > console) ||
  fail "the packaged C example failed on the sample: $(cat "$work/console")"
mkdir "$work/program" && cp "$work/sample.td0" "$work/program/"
(cd "$work/program" && "$root/usr/bin/kestrel" sample.td0 > /dev/null) ||
  fail "the packaged program failed on the sample"
cmp -s "$work/sample.QVR" "$work/program/sample.QVR" ||
  fail "the packaged C example wrote another QVR image than the program"

# Debian's checker: errors and warnings fail; informational tags are shown. As root it
# prints a note that it runs with root privileges; that is about the run, not the package.
for p in "$deb" "$lib" "$dev"; do
  echo "lintian --fail-on error,warning --display-info $p"
  lintian --fail-on error,warning --display-info "$p" || fail "lintian rejects $p"
done

for p in "$deb" "$lib" "$dev"; do
  echo "package: $p is fine"
  dpkg-deb --field "$p"
  dpkg-deb --contents "$p"
done
