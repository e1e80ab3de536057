#!/bin/bash
# tavo-check's speed on a class-sized run: CASES sources of a few thousand
# instructions each (a counted loop, then a line through TAVOIO), each with
# its NAME.OUT, checked in one run on every core and once on one. Prints the
# median wall time of RUNS runs (with the fastest and slowest), the goal and
# the ratio goal / median (>= 1.00 is met).
#
#   TAVO_BUILD_DIR=build bash bench/check_bench.sh [CASES] [RUNS]
set -u
build=${TAVO_BUILD_DIR:-build}
cases=${1:-200}
runs=${2:-5}
goal=2.0
check="$build/tavo-check"
[ -x "$check" ] || { echo "check_bench: $check missing (make build first)"; exit 1; }
check=$(cd "$(dirname "$check")" && pwd)/$(basename "$check")
source_dir=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/cases"
cp "$source_dir/board/programs/TAVOIO.TTX" "$work/cases/"
for i in $(seq -w 1 "$cases"); do
  # 1000 passes of four instructions, about 4000 instructions in all.
  printf '         ORG $8000\r\n         LDX #1000\r\nLOOP     LDAA #%d\r\n         ADDA #3\r\n         DEX\r\n         BNE LOOP\r\n         LDX #TEXT\r\n         JSR OUTSTR\r\n         EOP\r\nTEXT     FCC %sFall %s%s\r\n         DB 13,10,0\r\n         INCL TAVOIO.TTX\r\n' \
    $((10#$i % 200)) "'" "$i" "'" >"$work/cases/C$i.TTX"
  printf 'Fall %s\n' "$i" >"$work/cases/C$i.OUT"
done

measure() {  # extra options; prints median min max of the wall seconds
  local times=() start end
  for _ in $(seq "$runs"); do
    start=$(date +%s.%N)
    "$check" "$@" "$work/cases" >"$work/out.txt" || { echo "check_bench: a case did not pass"; tail -3 "$work/out.txt"; exit 1; }
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { printf "%.3f %.3f %.3f\n", t[int((NR + 1) / 2)], t[1], t[NR] }'
}

read -r median fastest slowest < <(measure)
read -r median1 fastest1 slowest1 < <(measure --jobs 1)
printf 'tavo-check, %d cases, %d runs (wall seconds: median (fastest-slowest)), goal %.1f s on every core\n' "$cases" "$runs" "$goal"
printf '| jobs | time | goal / time |\n|---|---|---|\n'
ratio() { awk -v g="$goal" -v t="$1" 'BEGIN { printf "%.2f", g / t }'; }
printf '| every core (%d) | %s s (%s-%s) | %s |\n' "$(nproc)" "$median" "$fastest" "$slowest" "$(ratio "$median")"
printf '| 1 | %s s (%s-%s) | %s |\n' "$median1" "$fastest1" "$slowest1" "$(ratio "$median1")"
