#!/usr/bin/env bash
# Times talvern-compare on 500 model runs of the example's size (NPAR 5,
# NOBS 34, 38 regression rows, 5 intervals), each with the reports of the
# three programs and its summary: three zonations of the example aquifer
# (examples/alternatives), each copied into RUNS / 3 folders (default 500
# runs in all), compared through one --list on THREADS threads (default 2,
# held to that many processors with taskset where it exists). Prints the
# fastest wall time of REPEAT runs (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${RUNS:-500} repeat=${REPEAT:-3} threads=${THREADS:-2}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs" --target talvern-compare >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/runs.txt"
for ((i = 0; i < runs; i++)); do
  z=$((i % 3)); z=$([ $z = 0 ] && echo 2 || ([ $z = 1 ] && echo 3 || echo 6))
  mkdir -p "$work/run$i"
  cp examples/alternatives/zones$z/* "$work/run$i/"
  echo "run$i/model.nam" >>"$work/runs.txt"
done
pin=()
if command -v taskset >/dev/null 2>&1; then pin=(taskset -c "0-$((threads - 1))"); fi
exe="$PWD/build/talvern-compare"
best=
for ((r = 0; r < repeat; r++)); do
  start=$EPOCHREALTIME
  (cd "$work" && OMP_NUM_THREADS=$threads "${pin[@]}" "$exe" --list runs.txt </dev/null >/dev/null 2>&1) ||
    { echo "talvern-compare ended with status $?" >&2; exit 1; }
  end=$EPOCHREALTIME
  best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
done
[ -s "$work/compare.csv" ] || { echo "talvern-compare wrote no compare.csv" >&2; exit 1; }
rows=$(($(wc -l <"$work/compare.csv") - 1))
printf 'talvern-compare, %d runs (%d rows), %d threads: %.2f s (fastest of %d)\n' "$runs" "$rows" "$threads" "$best" "$repeat"
