#!/usr/bin/env bash
# Times quelt2-2k on the cases whose identity-minus-hat matrix does not fit,
# or fits only in much of the machine's memory, and prints wall time and peak
# resident memory (the generation of the cases is not timed):
#   ndat100k  NPAR 20, NOBS 99998 (94998 heads, 5000 others), 2 prior
#             equations (NDAT 100000), 100 sets, independent errors
#   nobs50k   NPAR 20, NOBS 50000 (45000 heads, 5000 others), 2 prior
#             equations, 100 sets, independent errors
# each on two processors (taskset -c 0,1) and on all, in the form the program
# chooses; with HELD=1 also with the matrix forced held (QUELT_HAT_BUDGET, the
# tests' budget of the held matrix; 40 GB for ndat100k, which a machine of
# 24 GB refuses), the form of the builds before. REPEAT runs (default 1) of
# each, the fastest kept.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
repeat=${REPEAT:-1}
held=${HELD:-0}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVERN_BENCHMARKS=ON >/dev/null
cmake --build build -j4 --target quelt2-2k make_quelt_case >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# time_case NAME CORES BUDGET: one line of figures.
time_case() {
  local name=$1 cores=$2 budget=$3
  local pin=() env_budget=()
  [ "$cores" != all ] && pin=(taskset -c "$cores")
  [ "$budget" != chosen ] && env_budget=(QUELT_HAT_BUDGET="$budget")
  : >"$work/$name.times"
  for _ in $(seq "$repeat"); do
    (cd "$work/$name" && env "${env_budget[@]}" "${pin[@]}" /usr/bin/time -o "$work/$name.time" -f "%e %U %M" \
       "$root/build/quelt2-2k" case.nam </dev/null >/dev/null 2>"$work/$name.err") || { tail -3 "$work/$name.err"; return 0; }
    cat "$work/$name.time" >>"$work/$name.times"
  done
  sort -n "$work/$name.times" | head -1 |
    awk -v n="$name" -v c="$cores" -v b="$budget" -v l="$(cut -d' ' -f1 /proc/loadavg)" \
      '{printf "%s, cores %s, form %s: %.2f s wall, %.2f s user, %.2f GB peak resident memory (load before %s)\n", n, c, (b == "chosen" ? "chosen" : "held"), $1, $2, $3 / 1048576, l}'
}

run_case() {
  local name=$1
  shift
  build/benchmarks/make_quelt_case "$work/$name" "$@" >/dev/null
  for cores in 0,1 all; do
    time_case "$name" "$cores" chosen
    [ "$held" = 1 ] && time_case "$name" "$cores" 1e18
  done
  rm -rf "$work/$name"
}

#                 NPAR NOBS  NH    NQT  NPRI NPRF NSETS KRDCV
run_case ndat100k 20   99998 94998 5000 2    0    100   0
run_case nobs50k  20   50000 45000 5000 2    0    100   0
