#!/usr/bin/env bash
# Times two builds of the programs on the same cases, run in turn, and prints
# a table of the fastest wall time of REPEAT runs (default 5) and its peak
# resident memory:
#   benchmarks/side_by_side.sh BEFORE_BUILD AFTER_BUILD [CORES]
# BEFORE_BUILD and AFTER_BUILD are build folders holding quelt2-2k,
# vinta2-2k and drumel-2k (configured with -DTALVERN_BENCHMARKS=ON, so that
# the case generators are in AFTER_BUILD/benchmarks); CORES is a processor
# list for taskset (for example 0,1), else every processor. OMP_NUM_THREADS
# is left unset: each program uses every processor it may run on. With
# BIG=1 the case of quelt2-2k at NOBS 12000 is timed too (REPEAT_BIG runs,
# default 1). Both builds must give the same report: a difference stops the
# script.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 BEFORE_BUILD AFTER_BUILD [CORES]" >&2; exit 1; }
before=$(cd "$1" && pwd)
after=$(cd "$2" && pwd)
cores=${3:-}
repeat=${REPEAT:-5}
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
unset OMP_NUM_THREADS

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gen=$after/benchmarks

# time_one BUILD PROGRAM CASE REPORT: the fastest of the runs as "seconds KB".
time_one() {
  local build=$1 program=$2 case=$3 report=$4 runs=$5
  local dir=$work/run
  rm -rf "$dir" && mkdir -p "$dir"
  for f in "$case"/*; do ln -s "$f" "$dir/"; done
  rm -f "$dir/$report"
  : >"$work/times"
  for _ in $(seq "$runs"); do
    (cd "$dir" && "${pin[@]}" /usr/bin/time -o "$work/time" -f "%e %M" "$build/$program" case.nam \
       </dev/null >/dev/null 2>"$work/err") || { cat "$work/err" >&2; exit 1; }
    cat "$work/time" >>"$work/times"
  done
  cp "$dir/$report" "$work/report.$(basename "$build")"
  sort -n "$work/times" | head -1
}

# row NAME PROGRAM REPORT RUNS: both builds on the case in $work/NAME.
row() {
  local name=$1 program=$2 report=$3 runs=$4
  local b a
  b=$(time_one "$before" "$program" "$work/$name" "$report" "$runs")
  a=$(time_one "$after" "$program" "$work/$name" "$report" "$runs")
  cmp -s "$work/report.$(basename "$before")" "$work/report.$(basename "$after")" ||
    { echo "$name: the reports of the two builds differ" >&2; exit 1; }
  echo "$b $a" | awk -v n="$name" '{printf "| %-12s | %5.2f s (%3.0f MB) | %5.2f s (%3.0f MB) |\n", n, $1, $2 / 1024, $3, $4 / 1024}'
  rm -rf "$work/$name"
}

echo "| case         | before            | after             |"
echo "|--------------|------------------:|------------------:|"
#                                           NPAR NOBS NH   NQT NPRI NPRF NSETS KRDCV KPRIR
"$gen/make_quelt_case" "$work/scenario1" 20   3000 2500 500 2    0    1000  0 >/dev/null
row scenario1 quelt2-2k 'case.#nr' "$repeat"
"$gen/make_quelt_case" "$work/scenario2" 20   1000 800  200 2    0    1000  1 >/dev/null
row scenario2 quelt2-2k 'case.#nr' "$repeat"
"$gen/make_quelt_case" "$work/print"     20   3000 2500 500 2    0    0     0     1 >/dev/null
row print quelt2-2k 'case.#nr' "$repeat"
#                                           NPAR NOBS  NQT   NPRI NPRF NOINT
"$gen/make_vinta_case" "$work/vinta"     30   20000 1000  5   5    50 >/dev/null
row vinta vinta2-2k 'case.#be' "$repeat"
#                                           NPAR NOBS NQT NPRI NPRF NOINT ITYP ITRANS
"$gen/make_drumel_case" "$work/drumel"   30   3000 300 5    5    50    2    1 >/dev/null
row drumel drumel-2k 'case.#cf' "$repeat"
if [ "${BIG:-0}" = 1 ]; then
  "$gen/make_quelt_case" "$work/nobs12000" 20 12000 10000 2000 2 0 1000 0 >/dev/null
  row nobs12000 quelt2-2k 'case.#nr' "${REPEAT_BIG:-1}"
fi
