#!/usr/bin/env bash
# Times quelt2-2k on synthetic cases and prints its wall time and peak
# resident memory (the generation of the cases is not timed):
#   1. NPAR 20, NOBS 3000 (2500 heads, 500 others), 2 prior equations, 1000 sets
#   2. NPAR 20, NOBS 1000 (800 heads, 200 others), 2 prior equations, 1000 sets,
#      with the observation error covariance matrix (its square root is part
#      of the work)
#   3. the size of case 1 without sets but with the identity-minus-hat matrix
#      in the report (about 150 MB of report text)
# Cases 1 and 2 run with OMP_NUM_THREADS=1 and with the default thread count
# (every processor the process may use); set THREADS to a list such as
# "1 2 4 8 15" to time other counts. Each timing is the fastest of REPEAT
# runs (default 3), the figure least disturbed by other work on the machine.
# With --compare, also runs the build with the plain loops and checks that
# the reports and plot data are the same byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
compare=0
[ "${1:-}" = --compare ] && compare=1
threads=${THREADS:-"1 default"}
repeat=${REPEAT:-3}

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVERN_BENCHMARKS=ON >/dev/null
cmake --build build -j"$jobs" --target quelt2-2k quelt2-2k-plain make_quelt_case >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run_case NAME THREADLIST ARGS...: the case made from ARGS, timed once per
# thread count of THREADLIST.
run_case() {
  local name=$1 list=$2
  shift 2
  build/benchmarks/make_quelt_case "$work/$name" "$@"
  for t in $list; do
    local env_threads=()
    [ "$t" != default ] && env_threads=(OMP_NUM_THREADS="$t")
    : >"$work/$name.times"
    for _ in $(seq "$repeat"); do
      (cd "$work/$name" && env "${env_threads[@]}" /usr/bin/time -o "$work/$name.time" -f "%e %U %M" \
         "$root/build/quelt2-2k" case.nam </dev/null >/dev/null 2>"$work/$name.err") || { cat "$work/$name.err"; exit 1; }
      cat "$work/$name.time" >>"$work/$name.times"
    done
    sort -n "$work/$name.times" | head -1 |
      awk -v n="$name" -v t="$t" '{printf "%s (%s threads): %.2f s wall, %.2f s user, %d KB peak resident memory\n", n, t, $1, $2, $3}'
  done
  if [ $compare = 1 ]; then
    mkdir -p "$work/$name-plain"
    cp "$work/$name"/case.nam "$work/$name"/case.obs "$work/$name"/case._ws "$work/$name"/case._rs "$work/$name-plain"/
    (cd "$work/$name-plain" && "$root/build/benchmarks/quelt2-2k-plain" case.nam </dev/null >/dev/null 2>&1)
    if cmp -s "$work/$name/case.#nr" "$work/$name-plain/case.#nr" && cmp -s "$work/$name/case._md" "$work/$name-plain/case._md"; then
      echo "$name: report and plot data equal to those of the plain loops"
    else
      echo "$name: DIFFERENT from the plain loops"
      exit 1
    fi
  fi
  rm -rf "$work/$name" "$work/$name-plain"
}

#                                NPAR NOBS NH   NQT NPRI NPRF NSETS KRDCV KPRIR
run_case scenario1 "$threads"    20   3000 2500 500 2    0    1000  0
run_case scenario2 "$threads"    20   1000 800  200 2    0    1000  1
run_case print     default       20   3000 2500 500 2    0    0     0     1
