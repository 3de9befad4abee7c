#!/bin/sh
# Renders the manual page with every groff warning enabled, for the PostScript and the
# terminal device; any output at all means a warning, and fails the check.
# Exit 77 (skipped) when groff is not installed.
set -u
page=${1:?usage: manpage.sh PAGE}
if ! command -v groff >/dev/null 2>&1; then
  echo "groff not found: manual page check skipped"
  exit 77
fi
[ -r "$page" ] || { echo "cannot read $page"; exit 1; }
status=0
for device in ps utf8; do
  out=$(groff -man -ww -z -T"$device" "$page" 2>&1)
  if [ $? -ne 0 ] || [ -n "$out" ]; then
    echo "groff -man -ww -z -T$device $page:"
    echo "$out"
    status=1
  fi
done
exit $status
