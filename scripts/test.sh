#!/usr/bin/env bash
# Checks the style of the sources (.clang-format, where clang-format is
# installed), builds everything and runs all tests, then builds and runs them once more
# under AddressSanitizer and UndefinedBehaviorSanitizer, then runs each fuzz
# target for a minute (scripts/fuzz.sh); then builds and tests the Debian
# package and the Windows executables (under Wine), where their tools are
# present or can be installed (as root).
#
# It prints one line per stage with its result and time; the whole output of
# a stage goes to its log in build-logs/, and the logs are named at the end.
# A stage that fails ends the script with its status, after the last lines of
# its log.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
# As root (with apt-get) gfortran and Chromium are installed, so their
# comparisons and browser checks must run: a missing one then fails the
# configuration instead of skipping them.
require_references=OFF
if [ "$(id -u)" = 0 ]; then
  # Everything at once, with one fetch of the package lists.
  talvern_ensure_packages tests package windows
  if command -v apt-get >/dev/null 2>&1; then require_references=ON; fi
else
  talvern_ensure_packages tests
fi

jobs=$(nproc 2>/dev/null || echo 2)
logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"
written=()
started=$SECONDS

duration() {
  local s=$1
  if [ "$s" -ge 60 ]; then echo "$((s / 60)) min $((s % 60)) s"; else echo "$s s"; fi
}

# stage LOG LABEL COMMAND...: runs COMMAND with errexit, its output in
# build-logs/LOG.log, and reports on one line, with the number of tests that
# its ctest runs ran (ctest says "... tests failed out of N").
stage() {
  local log="$logs/$1.log" label=$2 start=$SECONDS status
  shift 2
  written+=("$log")
  printf '%-36s ' "$label"
  set +e
  (set -e; "$@") >"$log" 2>&1
  status=$?
  set -e
  if [ "$status" = 0 ]; then
    local tests
    tests=$(sed -n 's/.* tests failed out of \([0-9][0-9]*\)$/\1/p' "$log" | awk '{n += $1} END {if (NR) print n}')
    [ -n "$tests" ] && { [ "$tests" = 1 ] && tests="1 test" || tests="$tests tests"; }
    echo "passed   $(duration $((SECONDS - start)))${tests:+, $tests}"
    return
  fi
  echo "FAILED   $(duration $((SECONDS - start))), status $status"
  echo "--- the last lines of $log:"
  tail -n 60 "$log"
  echo "--- the whole log: $log"
  exit "$status"
}
skipped() { printf '%-36s skipped  (%s)\n' "$1" "$2"; }

plain() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVERN_TESTS=ON -DTALVERN_REQUIRE_GFORTRAN=$require_references -DTALVERN_REQUIRE_CHROMIUM=$require_references
  cmake --build build -j"$jobs"
  ctest --test-dir build --output-on-failure --no-tests=error -LE cluster -j"$jobs"
}
sanitized() {
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTALVERN_SANITIZE=ON -DTALVERN_TESTS=ON -DTALVERN_REQUIRE_GFORTRAN=$require_references -DTALVERN_REQUIRE_CHROMIUM=$require_references
  cmake --build build-sanitize -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure --no-tests=error -LE cluster -j"$jobs"
}

# The sources against .clang-format (scripts/format.sh --fix rewrites them),
# where clang-format is installed.
if command -v clang-format >/dev/null 2>&1; then
  stage format "style of the sources (.clang-format)" scripts/format.sh
else
  skipped "style of the sources (.clang-format)" "install clang-format"
fi
stage plain "plain build and tests" plain
stage sanitize "sanitized build and tests" sanitized

# The guide's job array on a one-node Slurm cluster that the test starts in a
# temporary folder (tests/cluster, label "cluster"). As root with apt-get,
# Slurm and munge are installed above and required by the configuration.
cluster() {
  cmake -S . -B build -DTALVERN_REQUIRE_SLURM=$require_references
  cmake --build build -j"$jobs" --target cluster_tests
  ctest --test-dir build --output-on-failure --no-tests=error -L cluster
}
if [ "$(id -u)" = 0 ]; then
  stage cluster "cluster test (Slurm job array)" cluster
else
  skipped "cluster test (Slurm job array)" "its daemons need root"
fi

# The fuzz targets of the readers, 60 seconds each (TALVERN_FUZZ_SECONDS;
# 0 leaves them out). Without clang and no way to install it, they are skipped.
fuzz_seconds=${TALVERN_FUZZ_SECONDS:-60}
fuzz_missing=$(talvern_missing_packages fuzz)
for target in $(scripts/fuzz.sh --list); do
  label="fuzz target $target"
  if [ "$fuzz_seconds" = 0 ]; then
    skipped "$label" "TALVERN_FUZZ_SECONDS=0"
  elif [ -z "$fuzz_missing" ] || [ "$(id -u)" = 0 ]; then
    stage "fuzz-$target" "$label, $fuzz_seconds s" scripts/fuzz.sh "$fuzz_seconds" "$target"
  else
    skipped "$label" "install $fuzz_missing"
  fi
done

# The package and the Windows build, each when its packages are there or can
# be installed; otherwise say what is missing.
done_also=()
declare -A what=([package]="the Debian package" [windows]="the Windows executables")
for part in package windows; do
  missing=$(talvern_missing_packages "$part")
  if [ -n "$missing" ]; then
    skipped "${what[$part]}" "install $missing"
    continue
  fi
  stage "$part" "${what[$part]}" "scripts/$part.sh"
  done_also+=("${what[$part]}")
done

summary="plain and sanitized builds"
for d in "${done_also[@]}"; do summary+=", $d"; done
echo "All tests passed ($summary) in $(duration $((SECONDS - started)))."
echo "The whole output of every stage:"
printf '  %s\n' "${written[@]}"
