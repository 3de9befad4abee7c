#!/bin/sh
# skipped.sh on a JUnit file with a script's skip, a GoogleTest skip with a message, one
# without, a test that ran, and an escaped reason: the exact list it prints.
# Usage: skipped-cases.sh SKIPPED.sh
set -eu
lister=${1:?usage: skipped-cases.sh SKIPPED.sh}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/junit.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="(empty)" tests="4" skipped="3">
	<testcase name="Map.Renders" classname="Map.Renders" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>checking
chromium not found: browser check &lt;skipped&gt; &amp; left out
</system-out>
	</testcase>
	<testcase name="Runs.Fine" classname="Runs.Fine" time="0.01" status="run">
		<system-out>all good
</system-out>
	</testcase>
	<testcase name="Map.IsXml" classname="Map.IsXml" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] Map.IsXml
map_test.cpp:605: Skipped
no xmllint

[  SKIPPED ] Map.IsXml (0 ms)
</system-out>
	</testcase>
	<testcase name="Bare.Skip" classname="Bare.Skip" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] Bare.Skip
x.cpp:1: Skipped
[  SKIPPED ] Bare.Skip (0 ms)</system-out>
	</testcase>
</testsuite>
XML
cat > "$work/expected" <<'TXT'
Skipped tests (3), with the reason each gave:
  Map.Renders: chromium not found: browser check <skipped> & left out
  Map.IsXml: no xmllint
  Bare.Skip: no reason given
TXT
sh "$lister" "$work/junit.xml" > "$work/actual"
cmp -s "$work/expected" "$work/actual" || { diff "$work/expected" "$work/actual"; exit 1; }
printf '<testsuite>\n<testcase name="A.B" status="run">\n<system-out>x\n</system-out>\n</testcase>\n</testsuite>\n' > "$work/none.xml"
[ "$(sh "$lister" "$work/none.xml")" = "No test was skipped." ] || { echo "a run without skips"; exit 1; }
