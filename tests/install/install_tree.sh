#!/usr/bin/env bash
# The install as the README gives it, from a fresh build without the tests
# (-DTALVERN_TESTS=OFF) configured for a scratch prefix:
# - the build makes the installed programs and nothing else;
# - the installed files are those of tests/install/tree.txt;
# - the manual pages format without a warning and name the installed
#   documents of that prefix, which exist;
# - the installed programs, found on the PATH, run a copy of the installed
#   example model run with status 0 and write the reports that the programs of
#   the build under test write;
# - the same build installed as the Windows folder (TALVERN_WINDOWS_FOLDER)
#   holds the same files in its layout, the manual pages as text and HTML
#   (checked by folder_pages.py) naming the folder's documents, and its README
#   names every page.
#   install_tree.sh BUILD_DIR SOURCE_DIR CXX_COMPILER
set -euo pipefail
build=$(cd "$1" && pwd) src=$(cd "$2" && pwd) cxx=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fresh="$scratch/build" prefix="$scratch/prefix"
docdir="$prefix/share/doc/talvern-post"
fail() { echo "FAIL: $*"; exit 1; }
files() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort); }
# names_documents PAGE PLACE ROOT: PAGE names documents in PLACE, and every
# one it names is installed (as ROOT followed by the name).
names_documents() {
  local page=$1 place=$2 root=$3 named path
  named=$(grep -o "$place[^ <]*" "$page" | sed 's|[.,;]$||' | sort -u || true)
  [ -n "$named" ] || fail "$page names none of the installed documents in $place"
  for path in $named; do
    [ -e "$root$path" ] || fail "$page names $path, which is not installed"
  done
}

cmake -S "$src" -B "$fresh" -DCMAKE_CXX_COMPILER="$cxx" -DTALVERN_TESTS=OFF -DCMAKE_INSTALL_PREFIX="$prefix" \
  >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; fail "the build without tests does not configure"; }
cmake --build "$fresh" -j2 >"$scratch/build.log" 2>&1 || { tail -40 "$scratch/build.log"; fail "the build without tests fails"; }
# talvern-summary reads what the others write, so it runs last.
programs=$(sed -n 's|^bin/||p' "$src/tests/install/tree.txt" | grep -vx talvern-summary; echo talvern-summary)
built=$(cd "$fresh" && find . -path ./CMakeFiles -prune -o -type f -perm -u+x -print | sed 's|.*/||' | LC_ALL=C sort)
[ "$built" = "$(echo "$programs" | LC_ALL=C sort)" ] ||
  fail "the build without tests made the executables" $built "; the install has" $programs

cmake --install "$fresh" >/dev/null
files "$prefix" >"$scratch/tree"
diff -u "$src/tests/install/tree.txt" "$scratch/tree" ||
  fail "the installed files differ from tests/install/tree.txt (- expected, + installed)"
for p in $programs; do
  [ -x "$prefix/bin/$p" ] || fail "bin/$p is not executable"
done

pages=("$prefix"/share/man/man1/*.1)
if command -v groff >/dev/null 2>&1; then
  for page in "${pages[@]}"; do
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    [ -z "$warnings" ] || fail "$page: $warnings"
  done
else
  echo "groff not found: the manual pages are not formatted"
fi
# Every place of the documents that a page names is the installed one.
for page in "${pages[@]}"; do
  ! grep -n '/usr/share/doc\|@[A-Z_]*@' "$page" || fail "$page names documents outside the prefix $prefix"
  names_documents "$page" "$docdir" ""
done

cp -r "$docdir/examples/model" "$scratch/installed"
cp -r "$docdir/examples/model" "$scratch/built"
# talvern-compare compares several runs: it runs on the alternatives below.
for p in $(echo "$programs" | grep -vx talvern-compare); do
  (cd "$scratch/installed" && PATH="$prefix/bin:/usr/bin:/bin" "$p" model.nam </dev/null >/dev/null 2>&1) ||
    fail "the installed $p ended with status $?"
  (cd "$scratch/built" && "$build/$p" model.nam </dev/null >/dev/null 2>&1) || fail "$build/$p ended with status $?"
done
for f in model.#nr model._md model._ce model.#be model.#cf model-probability.svg model-residuals.svg model-summary.html; do
  [ -s "$scratch/installed/$f" ] || fail "the installed programs wrote no $f"
  cmp "$scratch/installed/$f" "$scratch/built/$f" || fail "$f differs"
done
cp -r "$docdir/examples/alternatives" "$scratch/alt-installed"
cp -r "$docdir/examples/alternatives" "$scratch/alt-built"
(cd "$scratch/alt-installed" && PATH="$prefix/bin:/usr/bin:/bin" talvern-compare zones2/model.nam zones3/model.nam \
  zones6/model.nam </dev/null >/dev/null 2>&1) || fail "the installed talvern-compare ended with status $?"
(cd "$scratch/alt-built" && "$build/talvern-compare" zones2/model.nam zones3/model.nam zones6/model.nam \
  </dev/null >/dev/null 2>&1) || fail "$build/talvern-compare ended with status $?"
for f in compare.html compare.csv compare.json; do
  [ -s "$scratch/alt-installed/$f" ] || fail "the installed talvern-compare wrote no $f"
  cmp "$scratch/alt-installed/$f" "$scratch/alt-built/$f" || fail "$f differs"
done

# The Windows folder: the same files, in one folder, the pages as text and HTML.
if ! command -v mandoc >/dev/null 2>&1; then
  echo "mandoc not found: the Windows folder is not checked"
  echo "The installed tree is complete and its programs run the example."
  exit 0
fi
cmake -S "$src" -B "$fresh" -DTALVERN_WINDOWS_FOLDER=ON -DCMAKE_INSTALL_PREFIX="$scratch" >/dev/null
cmake --build "$fresh" -j2 >"$scratch/build.log" 2>&1 || { tail -40 "$scratch/build.log"; fail "the Windows folder's pages are not made"; }
cmake --install "$fresh" >/dev/null
folder="$scratch/talvern-post-windows"
sed -e 's|^bin/||' -e 's|^share/doc/talvern-post/||' -e 's|^share/man/man1/\(.*\)\.1$|man/\1.html\nman/\1.txt|' \
  "$src/tests/install/tree.txt" | LC_ALL=C sort >"$scratch/folder-expected"
files "$folder" >"$scratch/folder-tree"
diff -u "$scratch/folder-expected" "$scratch/folder-tree" ||
  fail "the Windows folder differs from tests/install/tree.txt in its layout (- expected, + installed)"
for page in "${pages[@]}"; do
  name=$(basename "$page" .1)
  python3 "$src/tests/install/folder_pages.py" "$src/man/$name.1" "$folder/man/$name.txt" "$folder/man/$name.html"
  for form in txt html; do
    grep -q "man/$name\.$form" "$folder/README.md" || fail "the README of the Windows folder does not name man/$name.$form"
    ! grep -n "$scratch\|/usr/share/doc\|@[A-Z_]*@" "$folder/man/$name.$form" ||
      fail "$folder/man/$name.$form names documents outside the folder"
    names_documents "$folder/man/$name.$form" talvern-post-windows/ "$scratch/"
  done
done
echo "The installed tree and the Windows folder are complete, and the installed programs run the example."
