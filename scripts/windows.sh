#!/usr/bin/env bash
# Builds the Windows executables of the installed programs (and of
# talvern-influence, which is compared but not handed out) with the MinGW-w64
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
# Built too, so that the tests compare their runs, but not handed out.
tools=(talvern-influence)

# The Windows build installs as one folder: the executables, the README, the
# licence, the user's guide, the example model run and the manual pages as
# text and HTML, in the places the README's links expect.
cmake -S . -B build-windows --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DTALVERN_TESTS=OFF >/dev/null
cmake --build build-windows -j"$jobs" >/dev/null
cmake --build build-windows -j"$jobs" --target "${tools[@]}" >/dev/null
dist=build-windows/talvern-post-windows
rm -rf "$dist"
cmake --install build-windows --prefix build-windows >/dev/null
# Static: no MinGW DLL needed beside it.
check_static() {
  if x86_64-w64-mingw32-objdump -p "$1" | grep -q 'DLL Name: \(libstdc++\|libgcc\|libwinpthread\)'; then
    echo "$1 needs a MinGW DLL: it is not static" >&2
    exit 1
  fi
}
for exe in "$dist"/*.exe; do
  [ -f "$exe" ] || { echo "no executables in $dist" >&2; exit 1; }
  check_static "$exe"
done
for t in "${tools[@]}"; do check_static "build-windows/$t.exe"; done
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

# The folder's executables and the tools compared beside them.
twins=build-windows/compared
rm -rf "$twins"
mkdir -p "$twins"
cp "$dist"/*.exe "$twins"/
for t in "${tools[@]}"; do cp "build-windows/$t.exe" "$twins"/; done
export TALVERN_WINDOWS_DIR="$PWD/$twins" TALVERN_WINDOWS_RUNNER=/usr/lib/wine/wine64
# One Wine server for all the runs; the tests one at a time, so that none of
# them waits on another's Wine.
wineserver -p
build/tests/e2e_tests --gtest_brief=1
echo "The Windows executables write what the native programs write."
