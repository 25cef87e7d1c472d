#!/usr/bin/env bash
# Times vinta2-2k on a synthetic case and prints its wall time and peak
# resident memory (the generation of the case is not timed):
#   NPAR 30, NOBS 20000 (19000 heads, 1000 others), 5 + 5 prior equations,
#   50 intervals: 60 region samples, 100 interval samples; the data sets are
#   about 66 MB, the report about 130 MB. The full weight matrix is a band
#   of three; with DENSE=1 it has no zero weight.
# With --compare, also runs the build with the plain loops and checks that
# the reports are the same byte for byte.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
compare=0
[ "${1:-}" = --compare ] && compare=1

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVERN_BENCHMARKS=ON >/dev/null
cmake --build build -j"$jobs" --target vinta2-2k vinta2-2k-plain make_vinta_case >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build/benchmarks/make_vinta_case "$work/fast" 30 20000 1000 5 5 50 1 0 "${DENSE:-0}"
du -sh "$work/fast" | sed 's/\t.*/ of data sets/'
(cd "$work/fast" && /usr/bin/time -f "vinta2-2k: %e s wall, %U s user, %M KB peak resident memory" \
   "$root/build/vinta2-2k" case.nam </dev/null >/dev/null 2>"$work/fast.err") || true
grep "peak resident" "$work/fast.err" || cat "$work/fast.err"
ls -l "$work/fast/case.#be" | awk '{printf "report: %.0f MB\n", $5 / 1e6}'
if [ $compare = 1 ]; then
  mkdir -p "$work/plain"
  cp "$work/fast"/case.nam "$work/fast"/case.obs "$work/fast"/case._b? "$work/plain"/
  (cd "$work/plain" && /usr/bin/time -f "plain loops: %e s wall, %U s user, %M KB peak resident memory" \
     "$root/build/benchmarks/vinta2-2k-plain" case.nam </dev/null >/dev/null 2>"$work/plain.err") || true
  grep "peak resident" "$work/plain.err" || cat "$work/plain.err"
  if cmp -s "$work/fast/case.#be" "$work/plain/case.#be"; then
    echo "report equal to that of the plain loops"
  else
    echo "report DIFFERENT from that of the plain loops"
    exit 1
  fi
fi
