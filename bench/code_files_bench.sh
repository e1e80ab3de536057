#!/bin/bash
# Times tavo-conv against srec_cat (srecord) reading large files of records:
# S-records and Intel HEX of 1, 4 and 16 times 64 KB of data (the same 64 KB
# written again and again, each pass at the same addresses, as a file joined
# from the parts of one program may be), each converted into Intel HEX or
# S-records by both tools.
#
#   TAVO_BUILD_DIR=build bash bench/code_files_bench.sh [PAIRS]
#
# Each figure is the median of PAIRS (default 5) paired runs, tavo-conv and
# srec_cat one after the other on the same file, so that both see the same
# load on the machine; the ratio is the median of the pairs' ratios of CPU
# time (user + system of each child). A reader that is linear in its input
# keeps its time per megabyte as the file grows fourfold.
set -u
build=${TAVO_BUILD_DIR:-build}
tool="$build/tavo-conv"
pairs=${1:-5}
[ -x "$tool" ] || { echo "code_files_bench: $tool missing (make build first)"; exit 1; }
if ! command -v srec_cat >/dev/null 2>&1; then
  echo "code_files_bench: srec_cat missing (apt-get install srecord); no figures"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CPU seconds (user + system) of one command, from bash's accounting of it.
cpu() {
  local TIMEFORMAT='%3U %3S' t
  t=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk -v u="${t% *}" -v s="${t#* }" 'BEGIN { printf "%.3f", u + s }'
}

head -c 65536 /dev/urandom >"$work/one.bin"
srec_cat "$work/one.bin" -binary -o "$work/one.s19" -data-only 2>/dev/null
srec_cat "$work/one.bin" -binary -o "$work/one.hex" -intel -data-only 2>/dev/null
printf '%-10s %8s %12s %12s %8s\n' file MB tavo-conv srec_cat ratio
for times in 1 4 16; do
  for kind in s19 hex; do
    file="$work/x$times.$kind"
    : >"$file"
    for ((i = 0; i < times; i++)); do cat "$work/one.$kind" >>"$file"; done
    if [ "$kind" = s19 ]; then out=hex; peer=(-intel); else out=s19; peer=(); fi
    input=()
    [ "$kind" = hex ] && input=(-intel)
    ratios=() ours=() theirs=()
    for ((p = 0; p < pairs; p++)); do
      a=$(cpu "$tool" "$file" "$work/out.$out")
      b=$(cpu srec_cat "$file" "${input[@]}" -multiple -o "$work/peer.$out" "${peer[@]}")
      ours+=("$a") theirs+=("$b")
      ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')")
    done
    median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
    mb=$(awk -v s="$(stat -c %s "$file")" 'BEGIN { printf "%.1f", s / 1048576 }')
    printf '%-10s %8s %11ss %11ss %8s\n' "x$times.$kind" "$mb" "$(median "${ours[@]}")" "$(median "${theirs[@]}")" \
      "$(median "${ratios[@]}")"
  done
done
