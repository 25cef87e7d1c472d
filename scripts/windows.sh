#!/usr/bin/env bash
# Builds the Windows executables of the installed programs with the MinGW-w64
# cross compiler (static: no DLL needed beside them) and the Windows folder
# build-windows/talvern-post-windows/, then tests its executables under Wine: every run of the whole-program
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

# The Windows build installs as one folder: the executables, the README, the
# licence, the user's guide, the example model run and the manual pages as
# text and HTML, in the places the README's links expect.
cmake -S . -B build-windows --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTALVERN_TESTS=OFF >/dev/null
cmake --build build-windows -j"$jobs" >/dev/null
dist=build-windows/talvern-post-windows
rm -rf "$dist"
cmake --install build-windows --prefix build-windows >/dev/null
for exe in "$dist"/*.exe; do
  [ -f "$exe" ] || { echo "no executables in $dist" >&2; exit 1; }
  if x86_64-w64-mingw32-objdump -p "$exe" | grep -q 'DLL Name: \(libstdc++\|libgcc\|libwinpthread\)'; then
    echo "$exe needs a MinGW DLL: it is not static" >&2
    exit 1
  fi
done
echo "Windows executables, README, licence, user's guide, example and manual pages: $dist/"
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

export TALVERN_WINDOWS_DIR="$PWD/$dist" TALVERN_WINDOWS_RUNNER=/usr/lib/wine/wine64
# One Wine server for all the runs; the tests one at a time, so that none of
# them waits on another's Wine.
wineserver -p
build/tests/e2e_tests --gtest_brief=1
echo "The Windows executables write what the native programs write."
