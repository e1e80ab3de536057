#!/usr/bin/env bash
# The installed tree: cmake --install into a staging directory (DESTDIR), then
# the installed programs run through their links in PREFIX/bin; and the .deb
# that CPack makes of the same tree.
set -euo pipefail
: "${TAVO_BUILD_DIR:?TAVO_BUILD_DIR must name the build folder}"
: "${TAVO_SOURCE_DIR:?TAVO_SOURCE_DIR must name the source folder}"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$stage/root" cmake --install "$TAVO_BUILD_DIR" --prefix /usr >"$stage/install.log" ||
  { cat "$stage/install.log"; fail "cmake --install"; }
prefix="$stage/root/usr"

# The program directory, the links, the manual pages.
programs=()
for built in "$TAVO_BUILD_DIR"/tavo "$TAVO_BUILD_DIR"/tavo-*; do
  [ -f "$built" ] && [ -x "$built" ] && programs+=("$(basename "$built")")
done
[ ${#programs[@]} -ge 4 ] || fail "programs in the build folder: ${programs[*]}"
for file in "${programs[@]}" URLADER.TCD BRENNER.TCD REGBRENN.TCD RIREDARO.TTX; do
  [ -f "$prefix/lib/tavo/$file" ] || fail "lib/tavo/$file is not installed"
done
cmp -s "$prefix/lib/tavo/RIREDARO.TTX" "$TAVO_SOURCE_DIR/shell/RIREDARO.TTX" ||
  fail "the installed RIREDARO.TTX is not the starter"
for program in "${programs[@]}"; do
  [ "$(readlink "$prefix/bin/$program")" = "../lib/tavo/$program" ] || fail "bin/$program is not a link into lib/tavo"
  page="$prefix/share/man/man1/$program.1.gz"
  [ -f "$page" ] || fail "no manual page for $program"
  # Every long option the program's --help names is described on its page.
  for option in $("$TAVO_BUILD_DIR/$program" --help 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    zcat "$page" | grep -qF -- "${option//-/\\-}" || fail "$program.1 does not describe $option"
  done
  # bash completion offers the same options, from the file of the program's name.
  completion="$prefix/share/bash-completion/completions/$program"
  [ -f "$completion" ] || fail "no bash completion for $program"
  offered=$(PATH="$TAVO_BUILD_DIR:$PATH" bash -c 'source "$1"; COMP_WORDS=("$2" --); COMP_CWORD=1
                _tavo_complete "$2" -- "$2"; printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$program")
  [ "$offered" = "$("$TAVO_BUILD_DIR/$program" --help 2>&1 | grep -o -- '--[a-z][a-z-]*' | sort -u)" ] ||
    fail "bash completion of $program -- offers: $offered"
  if command -v man >/dev/null 2>&1; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man cannot format $program.1"
    [ -z "$warnings" ] || fail "$program.1: $warnings"
  fi
done
[ -f "$prefix/share/doc/tavo/examples/HELLO.TTX" ] || fail "the examples are not installed"
for file in copyright changelog.gz; do
  [ -f "$prefix/share/doc/tavo/$file" ] || fail "share/doc/tavo/$file is not installed"
done
grep -q "^License: Expat" "$prefix/share/doc/tavo/copyright" || fail "the copyright file names no licence"
# The list of installed files names the staged files, so that removing them
# never touches the system's.
while read -r listed; do
  [[ $listed == "$stage/root/"* ]] && [ -e "$listed" -o -L "$listed" ] || fail "install_manifest.txt lists $listed"
done <"$TAVO_BUILD_DIR/install_manifest.txt"

# The installed programs, started through their links, in a folder of the user's.
installed_programs_work() {
  local bin=$1 work=$2 output
  mkdir -p "$work"
  cp "$TAVO_SOURCE_DIR/examples/HELLO.TTX" "$TAVO_SOURCE_DIR/examples/TAVOIO.TTX" "$work/"
  output=$(cd "$work" && "$bin/tavo-asm" HELLO.TTX) || fail "$bin/tavo-asm HELLO.TTX: $output"
  [[ $output == *"0 Fehler"* ]] || fail "tavo-asm: $output"
  cmp -s "$work/HELLO.TCD" "$TAVO_BUILD_DIR/examples/HELLO.TCD" || fail "$bin/tavo-asm made another HELLO.TCD"
  output=$("$bin/tavo-board" --run "$work/HELLO.TCD" </dev/null) || fail "$bin/tavo-board --run: exit $?"
  [ "$output" = $'Hallo, hier ist das TAVO-System!\r' ] || fail "tavo-board --run printed: $output"
  output=$("$bin/tavo" --version)
  [ "$output" = "$("$TAVO_BUILD_DIR/tavo" --version)" ] || fail "tavo --version: $output"
}
installed_programs_work "$prefix/bin" "$stage/work"

# The Debian package holds the same tree, stripped, with its library dependencies.
if command -v cpack >/dev/null 2>&1 && command -v dpkg-deb >/dev/null 2>&1; then
  (cd "$stage" && cpack -G DEB --config "$TAVO_BUILD_DIR/CPackConfig.cmake" -B "$stage/package" >"$stage/cpack.log" 2>&1) ||
    { cat "$stage/cpack.log"; fail "cpack"; }
  deb=$(ls "$stage"/package/*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ $depends == *libncursesw* && $depends != *libelf* ]] || fail "the package depends on: $depends"
  dpkg-deb -x "$deb" "$stage/deb"
  installed_programs_work "$stage/deb/usr/bin" "$stage/deb-work"
fi
echo "install test passed"
