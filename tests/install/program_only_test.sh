#!/usr/bin/env bash
# `make run` asks only for the program's packages and configures a build without the tests,
# fuzzers and benchmarks: none of their targets exists there, the program's do.
# Usage: program_only_test.sh SOURCE_DIR WORK_DIR
set -u
src=$1 work=$2
rm -rf "$work" && mkdir -p "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

plan=$(make -n -C "$src" run BUILD="$work/build" 2>&1)
grep -q "tools/install-deps program" <<<"$plan" || fail "make run does not ask for the program's packages only"
grep -q -- "-DVESPERLYN_TESTS=OFF" <<<"$plan" || fail "make run configures the tests"

cmake -S "$src" -B "$work/build" -DVESPERLYN_TESTS=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "the program alone does not configure"; }
targets=$(cmake --build "$work/build" --target help 2>/dev/null)
for want in vesperlyn vesperlyn_data vesperlyn_icon; do
    grep -qE "^\.\.\. $want( |$)" <<<"$targets" || fail "no target $want"
done
unwanted=$(grep -E "^\.\.\. (unit_|e2e_tests|robust_|fuzz_|vesperlyn-bench|vesperlyn-gbench|vesperlyn-monkey|window_)" <<<"$targets")
[ -z "$unwanted" ] || fail "test or benchmark targets in the program's build: $unwanted"
grep -qE "^(GTest|benchmark)_DIR|^GTEST_" "$work/build/CMakeCache.txt" && fail "the program's build looked for the test libraries"

[ $failed = 0 ] && echo "program-only build checks passed"
exit $failed
