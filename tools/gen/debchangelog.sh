#!/bin/sh
# Writes the Debian-format changelog of the package, made from CHANGELOG.md, to stdout.
#
#   debchangelog.sh CHANGELOG.md PACKAGE VERSION "NAME <EMAIL>"
#
# CHANGELOG.md has a section per release, "## X.Y - YYYY-MM-DD", newest first, and may
# start with "## Unreleased"; its entries are "- " items, continued on lines indented by
# two spaces. Each release becomes one entry:
#
#   PACKAGE (X.Y) unstable; urgency=medium
#
#     * item, wrapped within 80 columns, `code` marks dropped
#
#    -- NAME <EMAIL>  Day, DD Mon YYYY 00:00:00 +0000
#
# The unreleased items belong to VERSION, the version being built: they are the top
# entry, for distribution UNRELEASED and dated by the source (SOURCE_DATE_EPOCH, else
# the last commit, else now), and when VERSION already has a section of its own, that
# section's items follow them in the same entry (the tree is that release and the
# changes made since). Without unreleased items the entries are the releases alone.
set -eu
[ $# -eq 4 ] || { sed -n '2,19p' "$0" >&2; exit 2; }
md=$1 package=$2 version=$3 maintainer=$4

# rfcdate ARG...: the date(1) arguments' date in the form Debian's changelog wants.
rfcdate() { LC_ALL=C date -u -R "$@"; }
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  sourcedate=$(rfcdate -d "@$SOURCE_DATE_EPOCH")
elif stamp=$(git -C "$(dirname "$md")" log -1 --format=%ct 2>/dev/null) && [ -n "$stamp" ]; then
  sourcedate=$(rfcdate -d "@$stamp")
else
  sourcedate=$(rfcdate)
fi

# One line per section: "VERSION<TAB>DATE" or "Unreleased<TAB>", then its items, one a
# line, prefixed by a tab.
sections=$(awk '
  function flush() { if (item != "") { print "\t" item; item = "" } }
  /^## / {
    flush()
    head = substr($0, 4)
    if (head == "Unreleased") { print "Unreleased\t"; next }
    n = split(head, part, " - ")
    if (n != 2 || part[2] !~ /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/) {
      print "bad heading: " $0 > "/dev/stderr"; exit 1
    }
    print part[1] "\t" part[2]
    insection = 1
    next
  }
  /^- / { flush(); item = substr($0, 3); next }
  /^  [^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
  /^$/ { flush(); next }
  END { flush() }
' "$md")

# entry VERSION DISTRIBUTION DATE: the header, the items read from stdin, the trailer.
entry() {
  printf '%s (%s) %s; urgency=medium\n\n' "$package" "$1" "$2"
  awk '{
    gsub(/`/, "")
    n = split($0, word, " ")
    line = "  *"
    for (i = 1; i <= n; i++) {
      if (length(line) + 1 + length(word[i]) > 78) { print line; line = "   " }
      line = line " " word[i]
    }
    print line
  }'
  printf '\n -- %s  %s\n' "$maintainer" "$3"
}

# items NAME: the items of section NAME.
items() {
  printf '%s\n' "$sections" | awk -F '\t' -v name="$1" '
    $1 != "" { on = ($1 == name); next }
    on { print $2 }'
}

unreleased=$(items Unreleased)
first=1
separate() { [ $first = 1 ] || echo; first=0; }
if [ -n "$unreleased" ]; then
  separate
  { printf '%s\n' "$unreleased"; items "$version"; } | entry "$version" UNRELEASED "$sourcedate"
fi
printf '%s\n' "$sections" | awk -F '\t' '$1 != "" && $1 != "Unreleased" { print $1 "\t" $2 }' |
  while IFS="$(printf '\t')" read -r v d; do
    if [ -n "$unreleased" ] && [ "$v" = "$version" ]; then continue; fi
    separate
    items "$v" | entry "$v" unstable "$(rfcdate -d "$d")"
  done
