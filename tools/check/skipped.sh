#!/bin/sh
# Lists the tests that a ctest run skipped, each with its reason, from the JUnit file that
# `ctest --output-junit` wrote. The reason is what the test printed when it gave up: the
# message of a GoogleTest skip, or the last line of a script that exited with its skip code.
# Usage: skipped.sh JUNIT.xml
set -eu
junit=${1:?usage: skipped.sh JUNIT.xml}
[ -r "$junit" ] || { echo "skipped.sh: cannot read $junit" >&2; exit 1; }
awk '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "'"'"'", s); gsub(/&amp;/, "\\&", s)
    return s
  }
  function finish() {
    if (!skipped) return
    n++
    line[n] = "  " name ": " (reason != "" ? reason : (last != "" ? last : "no reason given"))
  }
  /<testcase / {
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name); name = unescape(name)
    skipped = 0; out = 0; reason = ""; last = ""; gskip = 0
  }
  /<skipped/ { skipped = 1 }
  /<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
  out {
    text = $0
    ended = sub(/<\/system-out>.*/, "", text)
    text = unescape(text)
    if (text ~ /^\[  SKIPPED \]/) gskip = 0
    else if (gskip && text != "") reason = reason == "" ? text : reason "; " text
    else if (text ~ /: Skipped$/ || text == "Skipped") gskip = 1
    else if (text != "" && text !~ /^\[/) last = text
    if (ended) out = 0
  }
  /<\/testcase>/ { finish() }
  END {
    if (n == 0) { print "No test was skipped."; exit }
    print "Skipped tests (" n "), with the reason each gave:"
    for (i = 1; i <= n; i++) print line[i]
  }
' "$junit"
