#!/usr/bin/env bash
# Checks that the C++ sources follow the house style of .clang-format, or
# rewrites them to it.
#   scripts/format.sh          list the files that differ and show the first
#                              lines of each difference; status 1 if any does
#   scripts/format.sh --fix    rewrite every file that differs, in place
#   scripts/format.sh [--fix] FILE...   the same for these files only
# The files are those that git tracks (*.cpp, *.hpp) outside the fuzz corpus.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
style="--style=file:$root/.clang-format"
fix=0
if [ "${1:-}" = --fix ]; then fix=1; shift; fi
command -v clang-format >/dev/null 2>&1 || { echo "clang-format not found (Debian package clang-format)" >&2; exit 2; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  cd "$root"
  mapfile -t files < <(git ls-files '*.cpp' '*.hpp' ':!:tests/fuzz/corpus/*')
fi
if [ "$fix" = 1 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 20 -P 4 clang-format -i "$style"
  exit 0
fi
differ=0
scratch=$(mktemp)
trap 'rm -f "$scratch"' EXIT
for f in "${files[@]}"; do
  if ! clang-format "$style" "$f" | diff -u --label "$f" --label "$f (formatted)" "$f" - >"$scratch"; then
    differ=$((differ + 1))
    head -n 20 "$scratch"
  fi
done
if [ "$differ" -gt 0 ]; then
  echo "$differ of ${#files[@]} files differ from .clang-format: scripts/format.sh --fix rewrites them" >&2
  exit 1
fi
echo "All ${#files[@]} files follow .clang-format."
