#!/usr/bin/env bash
# Times drumel-2k on a synthetic case and prints its wall time and peak
# resident memory (the generation of the case is not timed):
#   NPAR 30, NOBS 3000 (2700 heads, 300 others), 5 + 5 prior equations,
#   50 prediction intervals, with the error covariance matrix and the
#   prediction moments (a data set of about 130 MB)
# With --compare, also runs the build with the plain loops and checks that
# the reports are the same byte for byte. JOBS sets the parallel build jobs
# (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
compare=0
[ "${1:-}" = --compare ] && compare=1

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVERN_BENCHMARKS=ON >/dev/null
cmake --build build -j"$jobs" --target drumel-2k drumel-2k-plain make_drumel_case >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

#                                      NPAR NOBS NQT NPRI NPRF NOINT ITYP ITRANS
build/benchmarks/make_drumel_case "$work/case" 30 3000 300 5 5 50 2 1
for build in fast plain; do
  [ $build = plain ] && [ $compare = 0 ] && break
  exe=$root/build/drumel-2k
  [ $build = plain ] && exe=$root/build/benchmarks/drumel-2k-plain
  mkdir -p "$work/$build"
  cp "$work"/case/case.nam "$work"/case/case.obs "$work/$build"/
  ln -s "$work"/case/case._cf "$work/$build"/case._cf
  (cd "$work/$build" && /usr/bin/time -f "drumel-2k ($build loops): %e s wall, %U s user, %M KB peak resident memory" \
     "$exe" case.nam </dev/null >/dev/null 2>"$work/$build.err") || true
  grep "peak resident" "$work/$build.err" || cat "$work/$build.err"
done
if [ $compare = 1 ]; then
  if cmp -s "$work/fast/case.#cf" "$work/plain/case.#cf"; then
    echo "report equal to that of the plain loops"
  else
    echo "report DIFFERENT from that of the plain loops"
    exit 1
  fi
fi
