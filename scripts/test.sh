#!/usr/bin/env bash
# Builds everything and runs all tests, then builds and runs them once more
# under AddressSanitizer and UndefinedBehaviorSanitizer, then runs the fuzz
# targets for a minute each (scripts/fuzz.sh); then builds and tests the
# Debian package and the Windows executables (under Wine), where their tools
# are present or can be installed (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
# As root (with apt-get) gfortran is installed, so its comparisons must run:
# a missing gfortran then fails the configuration instead of skipping them.
require_gfortran=OFF
if [ "$(id -u)" = 0 ]; then
  # Everything at once, with one fetch of the package lists.
  talvern_ensure_packages tests package windows
  if command -v apt-get >/dev/null 2>&1; then require_gfortran=ON; fi
else
  talvern_ensure_packages tests
fi

jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVERN_TESTS=ON -DTALVERN_REQUIRE_GFORTRAN=$require_gfortran
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTALVERN_SANITIZE=ON -DTALVERN_TESTS=ON -DTALVERN_REQUIRE_GFORTRAN=$require_gfortran
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs"

# The fuzz targets of the readers, 60 seconds each (TALVERN_FUZZ_SECONDS;
# 0 leaves them out). Without clang and no way to install it, they are skipped.
fuzz_seconds=${TALVERN_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" != 0 ]; then
  if [ -z "$(talvern_missing_packages fuzz)" ] || [ "$(id -u)" = 0 ]; then
    scripts/fuzz.sh "$fuzz_seconds"
  else
    echo "clang or libFuzzer not found: the fuzz targets are skipped" >&2
  fi
fi

# The package and the Windows build, each when its packages are there or can
# be installed; otherwise say what is missing.
done_also=()
declare -A what=([package]="the Debian package" [windows]="the Windows executables")
for part in package windows; do
  missing=$(talvern_missing_packages "$part")
  if [ -n "$missing" ]; then
    echo "Skipped scripts/$part.sh: install $missing"
    continue
  fi
  scripts/$part.sh
  done_also+=("${what[$part]}")
done

summary="plain and sanitized builds"
for d in "${done_also[@]}"; do summary+=", $d"; done
echo "All tests passed ($summary)."
