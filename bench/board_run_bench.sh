#!/bin/bash
# The virtual board's speed as a user meets it: `tavo-board --run PROGRAM
# --max-cycles N`, unpaced, on four 68HC11 programs. Prints emulated E-clock
# MHz per CPU second per workload (median of RUNS runs, with the slowest and fastest run),
# the figure before the one-dispatch core and the goal, and the ratio of the
# median to the goal (>= 1.00 is met).
#
#   TAVO_BUILD_DIR=build bash bench/board_run_bench.sh [CYCLES] [RUNS]
#
# With TAVO_BOARD_BEFORE=/path/to/an/older/tavo-board the older build runs the
# same programs in the same runs, interleaved, and the table gives its figure
# and the speed-up (the machine is shared, so a ratio measured side by side
# says more than one figure against a number taken on another day).
#
#   alu    arithmetic, logic, shifts and a counted loop on the registers
#   copy   a 4 KB block copied in external RAM, byte loads and word stores
#   sci    OUTCH forever: TDRE polled, the byte sent at 9600 baud, RDRF polled
#          until the PC's echo is back (every pass reads the register block)
#   timer  output compare 2 interrupts every 100 E cycles (the handler moves
#          TOC2 on and clears the flag) over an arithmetic main loop
set -u
build=${TAVO_BUILD_DIR:-build}
cycles=${1:-1000000000}
runs=${2:-5}
board="$build/tavo-board"
asm="$build/tavo-asm"
for tool in "$board" "$asm"; do
  [ -x "$tool" ] || { echo "board_run_bench: $tool missing (make build first)"; exit 1; }
done
source_dir=$(cd "$(dirname "$0")/.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_dir/board/programs/TAVOIO.TTX" "$work/"

asm=$(cd "$(dirname "$asm")" && pwd)/$(basename "$asm")

program() {  # NAME, then the source lines (our files end lines with CR LF)
  sed 's/$/\r/' >"$work/$1.TTX"
  (cd "$work" && "$asm" "$1.TTX" >/dev/null) || { echo "board_run_bench: $1.TTX does not assemble"; exit 1; }
}

program ALU <<'EOF'
         ORG $8000
START    LDX #0
         LDAA #1
         LDAB #3
LOOP     ADDA #$13
         ADCB #$07
         EORA #$5A
         ASLD
         ANDB #$7F
         ORAA #$01
         TBA
         DECB
         INX
         CPX #1000
         BNE LOOP
         BRA START
EOF
program COPY <<'EOF'
         ORG $8000
START    LDX #$9000
         LDY #$A000
COPY     LDAA 0,X
         STAA 0,Y
         LDD 1,X
         STD 1,Y
         INX
         INX
         INX
         INY
         INY
         INY
         CPX #$A000
         BLO COPY
         BRA START
EOF
program SCI <<'EOF'
         ORG $8000
START    LDAA #'A'
         JSR OUTCH
         BRA START
         INCL TAVOIO.TTX
EOF
program TIMER <<'EOF'
TCNT     EQU $100E
TOC2     EQU $1018
TMSK1    EQU $1022
TFLG1    EQU $1023
         ORG $8000
START    LDAA #$7E             JMP in the OC2 pseudo-vector
         STAA $00DC
         LDX #OC2
         STX $00DD
         LDD TCNT
         ADDD #100
         STD TOC2
         LDAA #$40
         STAA TFLG1
         STAA TMSK1
         CLI
MAIN     ADDA #3
         EORB #$21
         ASLB
         BRA MAIN
OC2      LDD TOC2
         ADDD #100
         STD TOC2
         LDAA #$40
         STAA TFLG1
         RTI
EOF

# One run of BOARD on PROGRAM: the CPU seconds (user + system, from the
# kernel's accounting of the child) it took, so that other work on a shared
# machine moves the figure less than it moves the wall clock. The run must end
# at the cycle limit (exit 3).
one_run() {
  local result code seconds
  result=$(python3 -c '
import os, subprocess, sys
with open(sys.argv[3], "wb") as err:
    child = subprocess.Popen([sys.argv[1], "--run", sys.argv[2], "--max-cycles", sys.argv[4]],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
    _, status, usage = os.wait4(child.pid, 0)
print(os.waitstatus_to_exitcode(status), "%.6f" % (usage.ru_utime + usage.ru_stime))
' "$1" "$work/$2.TCD" "$work/err" "$cycles")
  read -r code seconds <<<"$result"
  if [ "${code:-1}" -ne 3 ]; then
    echo "board_run_bench: $2 ended with exit code ${code:-?}: $(head -1 "$work/err")" >&2
    touch "$work/failed"  # one_run runs in a subshell: the mark outlives it
    echo 0
    return
  fi
  echo "$seconds"
}
mhz_of() { awk -v c="$cycles" -v s="$1" 'BEGIN { printf "%.0f", (s > 0 ? c / s / 1e6 : 0) }'; }
median_of() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
spread_of() { printf '%s\n' "$@" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }'; }

peer=${TAVO_BOARD_BEFORE:-}
printf 'Virtual board, tavo-board --run, %d E cycles per run, %d runs (emulated MHz per CPU second)\n' "$cycles" "$runs"
printf '%-7s %7s %13s %7s %6s %7s' workload median "slowest-fastest" before goal "ratio"
[ -n "$peer" ] && printf ' %13s %8s' "older build" "speed-up"
printf '\n'
for entry in "ALU alu 137 1000" "COPY copy 168 1000" "SCI sci 50 300" "TIMER timer 104 400"; do
  set -- $entry
  name=$1 label=$2 before=$3 goal=$4
  ours=() theirs=()
  for ((run = 0; run < runs; ++run)); do
    ours+=("$(mhz_of "$(one_run "$board" "$name")")")
    [ -n "$peer" ] && theirs+=("$(mhz_of "$(one_run "$peer" "$name")")")
  done
  median=$(median_of "${ours[@]}")
  printf '%-7s %7s %15s %7s %6s %7s' "$label" "$median" "$(spread_of "${ours[@]}")" "$before" "$goal" \
    "$(awk -v m="$median" -v g="$goal" 'BEGIN { printf "%.2f", m / g }')"
  if [ -n "$peer" ]; then
    old=$(median_of "${theirs[@]}")
    printf ' %13s %8s' "$old" "$(awk -v m="$median" -v o="$old" 'BEGIN { printf "%.1fx", (o > 0 ? m / o : 0) }')"
  fi
  printf '\n'
done
printf '(before: the figures the goals were set against; ratio: median / goal)\n'
# A run that did not end at its cycle limit makes the benchmark fail.
[ ! -e "$work/failed" ]
