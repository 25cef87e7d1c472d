#!/usr/bin/env bash
# Installs the build into a scratch prefix, lists what it installed against
# tests/install/tree.txt, checks that the manual pages format without a
# warning, and runs the installed programs, found on the PATH, on a copy of
# the installed example model run: each must end with status 0 and write the
# reports that the programs of the build tree write.
#   install_tree.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 src=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
(cd "$scratch/prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/tree"
if ! diff -u "$src/tests/install/tree.txt" "$scratch/tree"; then
  echo "FAIL: the installed files differ from tests/install/tree.txt (- expected, + installed)"
  exit 1
fi
for p in quelt2-2k vinta2-2k drumel-2k quelt2-plot talvern-summary; do
  [ -x "$scratch/prefix/bin/$p" ] || { echo "FAIL: bin/$p is not executable"; exit 1; }
done

if command -v groff >/dev/null 2>&1; then
  for page in "$scratch"/prefix/share/man/man1/*.1; do
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || { echo "FAIL: $page: $warnings"; exit 1; }
  done
else
  echo "groff not found: the manual pages are not formatted"
fi

doc="$scratch/prefix/share/doc/talvern-post"
cp -r "$doc/examples/model" "$scratch/installed"
cp -r "$doc/examples/model" "$scratch/built"
for p in quelt2-2k vinta2-2k drumel-2k quelt2-plot talvern-summary; do
  (cd "$scratch/installed" && PATH="$scratch/prefix/bin:/usr/bin:/bin" "$p" model.nam </dev/null >/dev/null 2>&1) ||
    { echo "FAIL: the installed $p ended with status $?"; exit 1; }
  (cd "$scratch/built" && "$build/$p" model.nam </dev/null >/dev/null 2>&1)
done
for f in model.#nr model._md model._ce model.#be model.#cf model-probability.svg model-residuals.svg model-summary.html; do
  [ -s "$scratch/installed/$f" ] || { echo "FAIL: the installed programs wrote no $f"; exit 1; }
  cmp "$scratch/installed/$f" "$scratch/built/$f" || { echo "FAIL: $f differs"; exit 1; }
done
echo "The installed tree is complete and its programs run the example."
