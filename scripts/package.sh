#!/usr/bin/env bash
# Builds the Debian package talvern-post from the project's files (debhelper
# with its CMake build system), unpacks it into a scratch root, lists what it
# holds, and runs the example model run with the programs of that root.
#   scripts/package.sh           build into build-package/ and test
#   scripts/package.sh --install also install it on this machine (as root)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
talvern_ensure_packages package

out=build-package
rm -rf "$out"
mkdir -p "$out/src"
# The files of the project as they stand in the work tree (ignored ones, such
# as build folders, left out).
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$out/src"
(cd "$out/src" && dpkg-buildpackage -b -us -uc >../build.log 2>&1) ||
  { tail -40 "$out/build.log"; echo "FAIL: the package does not build (log: $out/build.log)"; exit 1; }
deb=$(ls "$out"/talvern-post_*.deb)
echo "Built $deb"

root="$out/root"
dpkg -x "$deb" "$root"
# The files of the install (tests/install/tree.txt) under /usr, the manual
# pages compressed, and Debian's changelog and copyright.
{
  sed -e 's|^|usr/|' -e 's|\(/man1/.*\.1\)$|\1.gz|' tests/install/tree.txt
  printf '%s\n' usr/share/doc/talvern-post/changelog.gz usr/share/doc/talvern-post/copyright
} | LC_ALL=C sort >"$out/expected"
(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$out/files"
diff -u "$out/expected" "$out/files" ||
  { echo "FAIL: the package's files differ from tests/install/tree.txt (- expected, + in the package)"; exit 1; }
# talvern-summary reads what the others write, so it runs last.
programs=$(sed -n 's|^bin/||p' tests/install/tree.txt | grep -vx talvern-summary; echo talvern-summary)
# The manual pages name the documents where the package puts them.
for page in "$root"/usr/share/man/man1/*.1.gz; do
  named=$(zcat "$page" | grep -o '/usr/share/doc/talvern-post[^ ]*' | sed 's|[.,;]$||' | sort -u || true)
  [ -n "$named" ] || { echo "FAIL: ${page#"$root"} names none of the package's documents"; exit 1; }
  for path in $named; do
    [ -e "$root$path" ] || { echo "FAIL: ${page#"$root"} names $path, which the package does not hold"; exit 1; }
  done
done

run="$out/run"
cp -r "$root/usr/share/doc/talvern-post/examples/model" "$run"
# talvern-compare compares several runs: it runs on the alternatives below.
for p in $(echo "$programs" | grep -vx talvern-compare); do
  (cd "$run" && PATH="$PWD/../root/usr/bin:/usr/bin:/bin" "$p" model.nam </dev/null >/dev/null 2>&1) ||
    { echo "FAIL: $p of the package ended with status $?"; exit 1; }
done
alt="$out/alternatives"
rm -rf "$alt" && cp -r "$root/usr/share/doc/talvern-post/examples/alternatives" "$alt"
bin="$PWD/$root/usr/bin"
(cd "$alt" && PATH="$bin:/usr/bin:/bin" talvern-compare zones2/model.nam zones3/model.nam zones6/model.nam \
  </dev/null >/dev/null 2>&1) || { echo "FAIL: talvern-compare of the package ended with status $?"; exit 1; }
cmp "$alt/compare.csv" examples/alternatives/compare.csv ||
  { echo "FAIL: compare.csv of the package's run differs from examples/alternatives/compare.csv"; exit 1; }
for f in model.#nr model._md model.#be model.#cf model-probability.svg model-residuals.svg model-summary.html; do
  [ -s "$run/$f" ] || { echo "FAIL: the programs of the package wrote no $f"; exit 1; }
done
grep -q 'CORRELATION (CED)' "$run/model.#nr" && grep -q 'TOTAL NONLINEARITY (BNT)' "$run/model.#be" &&
  grep -q 'CORRECTION FACTOR (CR)' "$run/model.#cf" || { echo "FAIL: a report of the example is incomplete"; exit 1; }
# The pictures drawn from the package's reports and plot data are the ones
# committed beside the example.
for f in model-probability.svg model-residuals.svg model-summary.html; do
  cmp "$run/$f" "examples/model/$f" || { echo "FAIL: $f of the package's run differs from examples/model/$f"; exit 1; }
done
echo "The package holds the programs, the manual pages, the guide and the licence, and its programs run the example."

if [ "${1:-}" = --install ]; then
  dpkg -i "$deb" >/dev/null
  rm -rf "$out/run-installed" && cp -r /usr/share/doc/talvern-post/examples/model "$out/run-installed"
  (cd "$out/run-installed" && quelt2-2k model.nam </dev/null >/dev/null 2>&1 && vinta2-2k model.nam </dev/null >/dev/null 2>&1 &&
    drumel-2k model.nam </dev/null >/dev/null 2>&1)
  cmp "$out/run-installed/model.#cf" "$run/model.#cf"
  if command -v man >/dev/null 2>&1; then man -w quelt2-2k >/dev/null; fi
  echo "Installed on this machine: $(dpkg-query -W -f='${Package} ${Version}' talvern-post)"
fi
