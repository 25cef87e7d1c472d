#!/usr/bin/env bash
# Times the influence statistics (talvern-influence's library) on a case of
# NPAR 20, NOBS 3000 (2700 heads, 300 other observations in one full block
# with a dense weight factor), 2 prior equations of each kind, on two cores
# (taskset -c 0,1 where taskset exists). Prints the time of reading and
# weighting the data sets, of the statistics with the groups, of the table
# files and of the picture, each the fastest of REPEAT runs (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
repeat=${REPEAT:-5}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target influence_benchmark make_quelt_case >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
#                                              NPAR NOBS NH   NQT NPRI NPRF NSETS KRDCV
build/benchmarks/make_quelt_case "$work/block" 20   3000 2700 300 2    2    0     0
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c 0,1); fi
"${pin[@]}" build/benchmarks/influence_benchmark "$work/block/case" "$repeat"
