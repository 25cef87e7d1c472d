#!/usr/bin/env bash
# A user who is not root and has no gfortran can still run the tests: the
# package check names gfortran as optional and goes on.
set -u
src=${1:?source folder}
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
for tool in g++ make cmake python3; do
  path=$(command -v "$tool") && ln -s "$path" "$bin/$tool"
done
printf '#!/bin/sh\necho 1000\n' >"$bin/id"
chmod +x "$bin/id"
err=$(PATH="$bin" "$BASH" -c ". '$src/scripts/deps.sh'; talvern_ensure_packages tests && echo ensured" 2>&1)
case "$err" in
  *"gfortran not found: the comparisons with Fortran editing will be skipped"*ensured*) exit 0 ;;
  *) echo "unexpected: $err" >&2; exit 1 ;;
esac
