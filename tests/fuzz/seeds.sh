#!/usr/bin/env bash
# Seed corpora for the fuzz targets, from examples/ and board/programs/:
#   tests/fuzz/seeds.sh BUILD_DIR OUT_DIR
# assembler: each source, the separator, TAVOIO.TTX as its include file;
# code_file: the code files BUILD_DIR's tavo-asm makes of them; board: a setup
# byte and the code of each of them; editor: each source, the separator and a
# few key streams (typing, line and block commands, search, save);
# code_formats: each code file as S-records and Intel HEX from tavo-conv, and,
# where the tools are installed, as srec_cat writes them (data records alone,
# CR line ends, 24- and 32-bit records) and as an ELF of m68hc11-ld.
set -eu
build=$1
out=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
separator=$'\n@@@@\n'
rm -rf "$out"
mkdir -p "$out/assembler" "$out/code_file" "$out/board" "$out/editor" "$out/code_formats"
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
have() { command -v "$1" >/dev/null 2>&1; }
# The code file in $1/PROG.TCD in the other formats, into the code_formats corpus.
formats() {
  local dir=$1 name=$2 seeds=$out/code_formats
  "$build/tavo-conv" "$dir/PROG.TCD" "$seeds/$name.S19" 2>/dev/null || return 0
  "$build/tavo-conv" "$dir/PROG.TCD" "$seeds/$name.HEX" 2>/dev/null || true
  if have srec_cat; then
    srec_cat "$seeds/$name.S19" -o "$seeds/$name-data.S19" -data-only 2>/dev/null || true
    srec_cat "$seeds/$name.S19" -o "$seeds/$name-cr.S28" -address-length=3 -line-termination=cr 2>/dev/null || true
    srec_cat "$seeds/$name.S19" -o "$seeds/$name.S37" -address-length=4 2>/dev/null || true
    srec_cat "$seeds/$name.S19" -o "$seeds/$name-data.HEX" -intel -data-only 2>/dev/null || true
  fi
  if have m68hc11-objcopy && have m68hc11-ld; then
    local start
    start=$(printf "0x%X" "$(od -An -tu2 -N2 --endian=little "$dir/PROG.TCD" | tr -d ' ')")
    m68hc11-objcopy -I srec -O elf32-m68hc11 "$seeds/$name.S19" "$dir/prog.o" 2>/dev/null &&
      m68hc11-ld -e "$start" --section-start=.sec1="$start" -o "$seeds/$name.ELF" "$dir/prog.o" 2>/dev/null || true
  fi
}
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
    formats "$work" "$name"
  fi
  rm -f "$work/PROG.TCD"
done
echo "fuzz seeds: $n sources, $(ls "$out/code_file" | wc -l) code files, $(ls "$out/code_formats" | wc -l) in other formats in $out"
