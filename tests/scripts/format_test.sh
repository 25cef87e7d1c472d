#!/usr/bin/env bash
# scripts/format.sh finds a file that departs from .clang-format (status 1,
# the file named), rewrites it with --fix, and then finds it in order
# (status 0); a file in order is left byte for byte as it was.
set -u
src=${1:?source folder}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
printf 'int  twice( int x ){\n    return 2*x ;}\n' >"$dir/bad.cpp"
printf 'int twice(int x) { return 2 * x; }\n' >"$dir/good.cpp"
cp "$dir/good.cpp" "$dir/good.orig"
out=$("$src/scripts/format.sh" "$dir/bad.cpp" "$dir/good.cpp" 2>&1)
[ $? = 1 ] || fail "a file out of style is not found: $out"
case "$out" in *"$dir/bad.cpp"*) ;; *) fail "the file out of style is not named: $out" ;; esac
case "$out" in *"$dir/good.cpp (formatted)"*) fail "a file in style is named: $out" ;; esac
"$src/scripts/format.sh" --fix "$dir/bad.cpp" "$dir/good.cpp" || fail "--fix fails"
out=$("$src/scripts/format.sh" "$dir/bad.cpp" "$dir/good.cpp" 2>&1) || fail "after --fix the file is still out of style: $out"
cmp -s "$dir/bad.cpp" "$dir/good.orig" || fail "--fix wrote $(cat "$dir/bad.cpp")"
cmp -s "$dir/good.cpp" "$dir/good.orig" || fail "--fix changed a file in style"
exit 0
