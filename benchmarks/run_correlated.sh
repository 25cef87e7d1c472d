#!/usr/bin/env bash
# Times quelt2-2k with correlated observation errors (KRDCV 1: the square root
# of the error covariance matrix is part of the work) beside its yardstick,
# numpy_scenario2.py on the same case, run in turn in the same minutes:
#   nobs5000   NPAR 20, NOBS 5000 (4000 heads, 1000 others), 2 prior
#              equations, 200 sets, on all processors, and once on two
#   scenario2  NPAR 20, NOBS 1000 (800 heads, 200 others), 2 prior
#              equations, 1000 sets, on two processors (taskset -c 0,1,
#              OPENBLAS_NUM_THREADS=2) and on all
# Prints the fastest of REPEAT runs (default 5) of each as wall time and peak
# resident memory, numpy's both as a process and by its own clock, and the
# ratio of the two processes. With OLD=DIR, the quelt2-2k of the build in DIR
# is timed in the same turns (the figures before a change). The generation of
# the cases is not timed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
repeat=${REPEAT:-5}
old=${OLD:-}
. scripts/deps.sh
talvern_ensure_packages benchmarks

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVERN_BENCHMARKS=ON >/dev/null
cmake --build build -j"$jobs" --target quelt2-2k make_quelt_case >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# timed NAME CORES COMMAND...: runs COMMAND in the case's folder, on CORES
# (all, or a list for taskset), and adds "wall peak_kb output" to NAME.times.
timed() {
  local name=$1 cores=$2
  shift 2
  local pin=() blas=()
  if [ "$cores" != all ]; then
    pin=(taskset -c "$cores")
    blas=(OPENBLAS_NUM_THREADS="$(echo "$cores" | tr ',' '\n' | wc -l)")
  fi
  (cd "$work/case" && env "${blas[@]}" "${pin[@]}" /usr/bin/time -o "$work/time" -f "%e %M" "$@" \
     </dev/null >"$work/out" 2>"$work/err") || { tail -3 "$work/err" >&2; exit 1; }
  echo "$(cat "$work/time") $(awk 'NR == 1 {print $1; exit}' "$work/out")" >>"$work/$name.times"
}

# fastest NAME: the fastest run's "wall peak_kb output".
fastest() { sort -n "$work/$1.times" | head -1; }

# run_case NAME CORES RUNS COUNTS...: the case made from COUNTS, timed RUNS
# times in turn with its yardstick.
run_case() {
  local name=$1 cores=$2 runs=$3
  shift 3
  rm -rf "$work/case" "$work"/*.times
  build/benchmarks/make_quelt_case "$work/case" "$@" >/dev/null
  for _ in $(seq "$runs"); do
    timed program "$cores" "$root/build/quelt2-2k" case.nam
    [ -n "$old" ] && timed old "$cores" "$old/quelt2-2k" case.nam
    timed numpy "$cores" /usr/bin/python3 "$root/benchmarks/numpy_scenario2.py" "$work/case"
  done
  local load
  load=$(cut -d' ' -f1 /proc/loadavg)
  read -r p_wall p_kb _ <<<"$(fastest program)"
  read -r n_wall n_kb n_own <<<"$(fastest numpy)"
  printf '%s, cores %s (load after the runs %s): quelt2-2k %.2f s, %d MB' "$name" "$cores" "$load" "$p_wall" $((p_kb / 1024))
  if [ -n "$old" ]; then
    read -r o_wall o_kb _ <<<"$(fastest old)"
    printf '; before %.2f s, %d MB' "$o_wall" $((o_kb / 1024))
  fi
  printf '; numpy %.2f s (%s s by its clock), %d MB; quelt2-2k / numpy %.2f\n' "$n_wall" "$n_own" $((n_kb / 1024)) \
    "$(echo "$p_wall / $n_wall" | bc -l)"
}

#                  CORES RUNS       NPAR NOBS NH   NQT  NPRI NPRF NSETS KRDCV
run_case nobs5000  all   "$repeat"  20   5000 4000 1000 2    0    200   1
run_case nobs5000  0,1   1          20   5000 4000 1000 2    0    200   1
run_case scenario2 0,1   "$repeat"  20   1000 800  200  2    0    1000  1
run_case scenario2 all   "$repeat"  20   1000 800  200  2    0    1000  1
