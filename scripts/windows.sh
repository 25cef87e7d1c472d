#!/usr/bin/env bash
# Builds the Windows executables of the three programs, of quelt2-plot and of
# talvern-summary (and of talvern-influence, which is compared but not handed
# out) with the MinGW-w64 cross compiler (static: no DLL needed beside them) in
# build-windows/, then tests them under Wine: every run of the whole-program
# tests is repeated by the Windows executable on a copy of the same folder,
# and its exit status, console output, reports and plot data must be the
# native ones byte for byte; the tests of Windows file names (backslashes,
# drive letters, lines ending in a carriage return) run as well.
#
#   scripts/windows.sh               build and test
#   scripts/windows.sh --build-only  build only: build-windows/talvern-post-windows/
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
talvern_ensure_packages windows

jobs=$(nproc 2>/dev/null || echo 2)
programs=(quelt2-2k vinta2-2k drumel-2k quelt2-plot talvern-summary)
# Built too, so that the tests compare their runs, but not handed out.
tools=(talvern-influence)

cmake -S . -B build-windows --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTALVERN_TESTS=OFF >/dev/null
cmake --build build-windows -j"$jobs" --target "${programs[@]}" "${tools[@]}" >/dev/null
for p in "${programs[@]}" "${tools[@]}"; do
  if x86_64-w64-mingw32-objdump -p "build-windows/$p.exe" | grep -q 'DLL Name: \(libstdc++\|libgcc\|libwinpthread\)'; then
    echo "build-windows/$p.exe needs a MinGW DLL: it is not static" >&2
    exit 1
  fi
done
# What a Windows user gets: the executables, the README, the user's guide and
# the example model run, in the places the README's links expect.
dist=build-windows/talvern-post-windows
rm -rf "$dist"
mkdir -p "$dist/doc" "$dist/examples"
for p in "${programs[@]}"; do cp "build-windows/$p.exe" "$dist/"; done
cp README.md "$dist/"
cp doc/guide.md "$dist/doc/"
cp -r examples/model "$dist/examples/"
echo "Windows executables, README, user's guide and example: $dist/"
[ "${1:-}" = --build-only ] && exit 0

# The native build, whose runs the Windows executables repeat.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVERN_TESTS=ON >/dev/null
cmake --build build -j"$jobs" --target e2e_tests >/dev/null

# A Wine of its own, quiet, in a temporary folder removed at the end.
WINEPREFIX=$(mktemp -d /tmp/talvern-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
export PATH="/usr/lib/wine:$PATH"
wine64 wineboot --init >/dev/null 2>&1 || true
wineserver -w

export TALVERN_WINDOWS_DIR="$PWD/build-windows" TALVERN_WINDOWS_RUNNER=/usr/lib/wine/wine64
# One Wine server for all the runs; the tests one at a time, so that none of
# them waits on another's Wine.
wineserver -p
build/tests/e2e_tests --gtest_brief=1
echo "The Windows executables write what the native programs write."
