#!/usr/bin/env bash
# tavo builds without the test libraries: a configure with GoogleTest and
# Google Benchmark hidden succeeds without the tests, and asking for the tests
# then names the package that is missing.
set -uo pipefail
: "${TAVO_SOURCE_DIR:?TAVO_SOURCE_DIR must name the source folder}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
hidden=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)

cmake -S "$TAVO_SOURCE_DIR" -B "$scratch/run" -DBUILD_TESTING=OFF "${hidden[@]}" >"$scratch/run.log" 2>&1 ||
  { cat "$scratch/run.log"; fail "configure without GoogleTest and Google Benchmark"; }
grep -q "program_directory" "$scratch/run/Makefile" || fail "no program_directory target"
[ ! -e "$scratch/run/tests" ] || fail "tests configured although BUILD_TESTING is off"
[ ! -e "$scratch/run/bench" ] || fail "benchmarks configured without Google Benchmark"

if cmake -S "$TAVO_SOURCE_DIR" -B "$scratch/test" -DBUILD_TESTING=ON "${hidden[@]}" >"$scratch/test.log" 2>&1; then
  fail "configure with tests but without GoogleTest succeeded"
fi
grep -q "apt-get install libgtest-dev" "$scratch/test.log" || { cat "$scratch/test.log"; fail "no hint at libgtest-dev"; }
echo "configure test passed"
