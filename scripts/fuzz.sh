#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60) on its
# seeds in tests/fuzz/corpus. New inputs gather in build-fuzz/corpus; an input
# that crashes, hangs, runs out of memory or makes a sanitizer report is kept
# in build-fuzz/findings and the script fails.
#
#   scripts/fuzz.sh [SECONDS [TARGET...]]  every target, or the ones named
#   scripts/fuzz.sh --list                 the names of the targets
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(fields words quelt vinta drumel summary influence)
if [ "${1:-}" = --list ]; then
  echo "${targets[@]}"
  exit 0
fi
. scripts/deps.sh
talvern_ensure_packages fuzz

seconds=${1:-60}
if [ $# -gt 1 ]; then targets=("${@:2}"); fi
jobs=$(nproc 2>/dev/null || echo 2)

CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVERN_FUZZ=ON -DTALVERN_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs" --target "${targets[@]/#/fuzz_}" >/dev/null

mkdir -p build-fuzz/findings
failed=0
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  log="build-fuzz/fuzz_$t.log"
  status=0
  "build-fuzz/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$t-" "build-fuzz/corpus/$t" "tests/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  if [ "$status" = 0 ]; then
    echo "fuzz_$t: ${runs:-0} runs in ${seconds} s, no finding"
  else
    echo "fuzz_$t: FINDING (status $status), see $log and build-fuzz/findings/" >&2
    grep -E "^(==[0-9]+==ERROR|SUMMARY)|runtime error" "$log" | head -5 >&2 || true
    failed=1
  fi
done
exit "$failed"
