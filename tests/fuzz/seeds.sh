#!/usr/bin/env bash
# Seed corpora for the fuzz targets, from examples/ and board/programs/:
#   tests/fuzz/seeds.sh BUILD_DIR OUT_DIR
# assembler: each source, the separator, TAVOIO.TTX as its include file;
# code_file: the code files BUILD_DIR's tavo-asm makes of them; board: a setup
# byte and the code of each of them; editor: each source, the separator and a
# few key streams (typing, line and block commands, search, save).
set -eu
build=$1
out=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
separator=$'\n@@@@\n'
rm -rf "$out"
mkdir -p "$out/assembler" "$out/code_file" "$out/board" "$out/editor"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
include="$source_dir/examples/TAVOIO.TTX"
keys=(
  $'\x19\x19\x0bY'                                      # ^Y ^Y ^K Y
  $'LDAA #$10\r\x05\x0bB\x18\x18\x0bK\x0bC\x0bV\x0bY'   # typing, Enter, a block copied, moved, deleted
  $'\x11F LDAA\r\x0c\x11AJSR\rBSR\rj\x0c'               # ^Q F, ^L, ^Q A with j
  $'\x04\x04\x08\x08\x14\x14\x0e\x11Y\x0f\t\x16XY'      # moves, Backspace joins, ^T, ^N, ^Q Y, tabs, overwrite
  $'\x0bWPART\r\x0bRPART\r\x12\x03\x17\x1a\x0bS'        # ^K W, ^K R, pages, scrolls, ^K S
)
n=0
for src in "$source_dir"/examples/*.TTX "$source_dir"/board/programs/*.TTX; do
  n=$((n + 1))
  name=$(basename "$src" .TTX)
  { cat "$src"; printf '%s' "$separator"; cat "$include"; } >"$out/assembler/$name"
  k=0
  for stream in "${keys[@]}"; do
    k=$((k + 1))
    { cat "$src"; printf '%s' "$separator"; printf '%s' "$stream"; } >"$out/editor/$name-$k"
  done
  cp "$src" "$work/PROG.TTX"
  cp "$include" "$work/TAVOIO.TTX"
  if (cd "$work" && "$build/tavo-asm" PROG.TTX >/dev/null 2>&1) && [ -f "$work/PROG.TCD" ]; then
    cp "$work/PROG.TCD" "$out/code_file/$name.TCD"
    # Setup byte 0x0C: bootstrap mode, the chip set up as for a program, started at $8000.
    { printf '\x0c'; tail -c +129 "$work/PROG.TCD"; } >"$out/board/$name"
  fi
  rm -f "$work/PROG.TCD"
done
echo "fuzz seeds: $n sources, $(ls "$out/code_file" | wc -l) code files in $out"
