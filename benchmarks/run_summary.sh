#!/usr/bin/env bash
# Times talvern-summary's reading of large reports beside the program that
# wrote each report, with wall time and peak resident memory (the
# generation of the cases is not timed):
#   the correction factors of 4000 to 32000 intervals (OUTNAM.#cf), and
#   the residual analysis with the identity-minus-hat matrix (KPRIR 1) of
#   3000 and 6000 observations (an OUTNAM.#nr of 150 and 590 MB).
# OLD=path/to/build also times the talvern-summary of another build.
# JOBS sets the parallel build jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVERN_BENCHMARKS=ON >/dev/null
cmake --build build -j"$jobs" --target quelt2-2k drumel-2k talvern-summary make_quelt_case make_drumel_case >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# timed LABEL EXE: runs EXE case.nam in the current folder.
timed() {
  /usr/bin/time -f "$1: %e s wall, %M KB peak resident memory" "$2" case.nam </dev/null >/dev/null 2>"$work/err" || true
  grep "peak resident" "$work/err" || tail -3 "$work/err"
}
summaries() {
  timed "  talvern-summary" "$root/build/talvern-summary"
  if [ -n "${OLD:-}" ]; then timed "  talvern-summary of $OLD" "$OLD/talvern-summary"; fi
}

for noint in 4000 8000 16000 32000; do
  #                                                    NPAR NOBS NQT NPRI NPRF NOINT ITYP ITRANS
  build/benchmarks/make_drumel_case "$work/cf$noint" 5 100 10 0 0 "$noint" 1 0 >/dev/null
  echo "correction factors of $noint intervals:"
  (cd "$work/cf$noint" && timed "  drumel-2k" "$root/build/drumel-2k" && summaries)
  rm -rf "$work/cf$noint"
done

for nobs in 3000 6000; do
  #                                                    NPAR NOBS    NH                NQT NPRI NPRF NSETS KRDCV KPRIR
  build/benchmarks/make_quelt_case "$work/nr$nobs" 20 "$nobs" $((nobs * 5 / 6)) $((nobs / 6)) 2 0 0 0 1 >/dev/null
  echo "residual analysis of $nobs observations with the identity-minus-hat matrix:"
  (cd "$work/nr$nobs" && timed "  quelt2-2k" "$root/build/quelt2-2k" &&
     echo "  report: $(du -m case.#nr | cut -f1) MB" && summaries)
  rm -rf "$work/nr$nobs"
done
