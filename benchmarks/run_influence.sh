#!/usr/bin/env bash
# Times the influence statistics (talvern-influence's library) on the case of
# scenario 1 of run_quelt.sh: NPAR 20, NOBS 3000 (2500 heads, 500 others with
# a full weight matrix), 2 prior equations. Prints the time of reading and
# weighting the data sets, of the statistics, of the table file and of the
# picture, each the fastest of REPEAT runs (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."
repeat=${REPEAT:-5}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target influence_benchmark make_quelt_case >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
#                                              NPAR NOBS NH   NQT NPRI NPRF NSETS KRDCV
build/benchmarks/make_quelt_case "$work/scenario1" 20   3000 2500 500 2    0    1000  0
build/benchmarks/influence_benchmark "$work/scenario1/case" "$repeat"
