#!/usr/bin/env bash
# Installs the Debian packages that a make target needs, when they are missing.
#
#   tools/install-deps.sh run    # build and start tavo: compiler, CMake, ncursesw
#   tools/install-deps.sh test   # also the tests, the oracles and the benchmarks
#   tools/install-deps.sh ci     # also clang and its libFuzzer runtime
#
# Nothing missing: silent, exit 0. As root it installs with apt-get, otherwise
# through sudo where there is one; where neither can, it prints the one
# apt-get line needed and exits 1. Not a Debian system: it names the
# packages and leaves the rest to CMake (exit 0).
set -euo pipefail

run_packages=(cmake g++ make libncurses-dev)
# GoogleTest (gmock is not used), tmux for the terminal tests, the GNU 68HC11
# binutils as the assembler's and disassembler's oracle, srecord's srec_cat
# as the code file formats' oracle, Google Benchmark; dpkg-dev
# (dpkg-shlibdeps, dpkg-buildflags) and lintian for the package and its
# check, sigrok-cli, whose UART decoder reads the board's pin dumps back.
test_packages=(libgtest-dev tmux binutils-m68hc1x srecord libbenchmark-dev dpkg-dev lintian sigrok-cli)
# clang's -fsanitize=fuzzer links libFuzzer from compiler-rt, packaged apart
# from clang itself (libclang-rt-dev follows the default clang version).
ci_packages=(clang libclang-rt-dev)

case "${1:-}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
  ci) wanted=("${run_packages[@]}" "${test_packages[@]}" "${ci_packages[@]}") ;;
  *) echo "usage: $0 run|test|ci" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "Not a Debian system: make sure the equivalents of these are installed: ${wanted[*]}" >&2
  exit 0
fi

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
  [[ $status == ii* ]] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

line="apt-get install ${missing[*]}"
if [ "$(id -u)" = 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "Missing packages. Install them as root with:" >&2
  echo "    $line" >&2
  exit 1
fi
echo "Installing the missing packages: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
if ! { "${as_root[@]}" apt-get update -qq &&
       "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null; }; then
  echo "Could not install them. Install them as root with:" >&2
  echo "    $line" >&2
  exit 1
fi
