#!/bin/sh
# Renders maps in headless Chromium and with rsvg-convert and checks their colours and
# layout (check.mjs): the demonstration maps that MAPDEMO writes at several disk sizes,
# examples/sample.svg when it exists, and any further MAP.svg given.
#   run.sh MAPDEMO OUTDIR [MAP.svg...]
# Exit 77 (skipped) without node, chromium or the npm packages (npm ci in tests/browser).
set -u
here=$(cd "$(dirname "$0")" && pwd)
demo=${1:?usage: run.sh MAPDEMO OUTDIR [MAP.svg...]}
out=${2:?usage: run.sh MAPDEMO OUTDIR [MAP.svg...]}
shift 2
command -v node >/dev/null 2>&1 || { echo "node not found: browser check skipped"; exit 77; }
if ! command -v chromium >/dev/null 2>&1 && ! command -v chromium-browser >/dev/null 2>&1; then
  echo "chromium not found: browser check skipped"
  exit 77
fi
if [ ! -d "$here/node_modules/playwright-core" ]; then
  echo "playwright-core not installed (npm ci in tests/browser): browser check skipped"
  exit 77
fi
mkdir -p "$out" || exit 1
# The demonstration disk at 40 cylinders, and failed; then at 1, 5, 80 and 255 cylinders,
# and 5 one-sided tracks. Each map has its report beside it as NAME.json.
"$demo" "$out/demo.svg" || exit 1
"$demo" "$out/demo-failed.svg" failed || exit 1
maps="$out/demo.svg $out/demo-failed.svg"
for shape in 1 5 80 255 "5 1"; do
  name="$out/demo-$(echo "$shape" | tr ' ' x).svg"
  # shellcheck disable=SC2086
  "$demo" "$name" $shape || exit 1
  maps="$maps $name"
done
sample="$here/../../examples/sample.svg"
[ -f "$sample" ] && set -- "$sample" "$@"
# shellcheck disable=SC2086
exec node "$here/check.mjs" "$out" $maps "$@"
