#!/usr/bin/env bash
# Builds the programs and runs each of them on a copy of the bundled example
# model run, with the NAME file on the command line and standard input not a
# terminal, so nothing waits for Enter. The example folder stays clean.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
talvern_ensure_packages

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target quelt2-2k vinta2-2k drumel-2k quelt2-plot talvern-summary >/dev/null

out=demo-output
rm -rf "$out"
cp -r examples/model "$out"
# The picture of the page is the example's, made by a browser, not by this
# run: left out, so that demo-output holds only what the run wrote.
rm -f "$out/model-summary.png"
status=0
for prog in quelt2-2k vinta2-2k drumel-2k; do
  echo "=== $prog model.nam"
  (cd "$out" && "../build/$prog" model.nam </dev/null) || { rc=$?; echo "$prog ended with status $rc"; status=1; }
done
(echo "=== quelt2-plot model.nam"; cd "$out" && ../build/quelt2-plot model.nam </dev/null) || { rc=$?; echo "quelt2-plot ended with status $rc"; status=1; }
(echo "=== talvern-summary model.nam"; cd "$out" && ../build/talvern-summary model.nam </dev/null) || { rc=$?; echo "talvern-summary ended with status $rc"; status=1; }
echo
echo "=== Beale's measures and the combined intrinsic nonlinearity of the example ($out/model.#be):"
sed -n '/TOTAL NONLINEARITY (BNT)/,/INTRINSIC NONLINEARITY (BNI)/p' "$out/model.#be"
sed -n '/^ *COMBINED INTRINSIC NONLINEARITY$/,/^$/p' "$out/model.#be"
echo
echo "Reports, plot data and pictures are in $out/:"
ls -1 "$out" | grep -E '\.#|\._md$|\.svg$|\.html$' | sed "s|^|  $out/|"
exit $status
