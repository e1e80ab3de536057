#!/usr/bin/env bash
# tools/install-deps.sh against stand-ins for dpkg-query, apt-get, sudo and id:
# nothing missing, installing as root or through sudo, and the one apt-get
# line printed where it cannot install.
set -uo pipefail
: "${TAVO_SOURCE_DIR:?TAVO_SOURCE_DIR must name the source folder}"
script="$TAVO_SOURCE_DIR/tools/install-deps.sh"
bash=$(command -v bash)
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# INSTALLED: the packages dpkg knows as installed; FAKE_UID: what id -u says;
# APT_FAILS=1: apt-get fails. Every call of apt-get or sudo is logged.
cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/bash
package=${@: -1}
for p in $INSTALLED; do [ "$p" = "$package" ] && { printf 'ii '; exit 0; }; done
printf 'un '
STUB
cat >"$stubs/apt-get" <<'STUB'
#!/bin/bash
echo "apt-get $*" >>"$LOG"
[ "${APT_FAILS:-0}" = 1 ] && exit 100
exit 0
STUB
cat >"$stubs/id" <<'STUB'
#!/bin/bash
echo "$FAKE_UID"
STUB
cat >"$stubs/sudo" <<'STUB'
#!/bin/bash
echo "sudo $1" >>"$LOG"
exec "$@"
STUB
chmod +x "$stubs"/*
mkdir "$stubs/nosudo"
for tool in dpkg-query apt-get id; do ln -s "$stubs/$tool" "$stubs/nosudo/$tool"; done
mkdir "$stubs/nodpkg"
ln -s "$stubs/id" "$stubs/nodpkg/id"

run_packages="cmake g++ make libncurses-dev"
# case: set, path, uid, installed packages, apt fails, expected exit, expected log, expected stderr part
check() {
  local name=$1 set=$2 path=$3 uid=$4 installed=$5 apt_fails=$6 code=$7 log=$8 err=$9 got
  export LOG="$stubs/log.$name"
  : >"$LOG"
  got=$(env -i PATH="$path" INSTALLED="$installed" FAKE_UID="$uid" APT_FAILS="$apt_fails" LOG="$LOG" \
        "$bash" "$script" "$set" 2>&1 >/dev/null)
  local status=$?
  [ "$status" = "$code" ] || fail "$name: exit $status, expected $code ($got)"
  [ "$(tr '\n' '|' <"$LOG")" = "$log" ] || fail "$name: calls $(tr '\n' '|' <"$LOG"), expected $log"
  [[ $got == *"$err"* ]] || fail "$name: stderr '$got' lacks '$err'"
}
check nothing-missing run "$stubs" 1000 "$run_packages" 0 0 "" ""
check root-installs test "$stubs" 0 "$run_packages tmux dpkg-dev lintian sigrok-cli" 0 0 \
  "apt-get update -qq|apt-get install -y -qq --no-install-recommends libgtest-dev binutils-m68hc1x srecord libbenchmark-dev|" \
  "Installing the missing packages: libgtest-dev binutils-m68hc1x srecord libbenchmark-dev"
check user-through-sudo run "$stubs" 1000 "cmake g++ make" 0 0 \
  "sudo apt-get|apt-get update -qq|sudo apt-get|apt-get install -y -qq --no-install-recommends libncurses-dev|" ""
check user-without-sudo test "$stubs/nosudo" 1000 "$run_packages libbenchmark-dev" 0 1 "" \
  "    apt-get install libgtest-dev tmux binutils-m68hc1x srecord"
check install-fails run "$stubs" 0 "cmake" 1 1 "apt-get update -qq|" \
  "    apt-get install g++ make libncurses-dev"
check ci-adds-fuzzing ci "$stubs/nosudo" 1000 "$run_packages libgtest-dev tmux binutils-m68hc1x srecord libbenchmark-dev dpkg-dev lintian sigrok-cli" 0 1 "" \
  "    apt-get install clang libclang-rt-dev"
check not-debian run "$stubs/nodpkg" 1000 "" 0 0 "" "Not a Debian system"
check bad-argument tests "$stubs" 0 "" 0 2 "" "usage:"
echo "install-deps test passed"
