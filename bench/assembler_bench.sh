#!/bin/bash
# Times tavo-asm against the GNU 68HC11 assembler on the same large program:
# LINES source lines (default 200000), one label per ten lines defined in
# ascending order, forward and backward references, every operand form.
# Prints both times, their ratio and our peak memory against the source size,
# then the same for a source twice as long.
#
#   TAVO_BUILD_DIR=build bash bench/assembler_bench.sh [LINES]
#
# The program is far longer than 64 KB of code, so tavo-asm assembles all of
# it, resolves every reference and then refuses to write a code file
# ("Code zu lang"); that last step costs nothing, the measurement is the
# assembly itself.
set -u
build=${TAVO_BUILD_DIR:-build}
tool="$build/tavo-asm"
lines=${1:-200000}
[ -x "$tool" ] || { echo "assembler_bench: $tool missing (make build first)"; exit 1; }
have_gnu=true
command -v m68hc11-as >/dev/null 2>&1 || have_gnu=false

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

generate() {  # LINES DIR: writes DIR/BIG.TTX and DIR/big.s
  python3 - "$1" "$2" <<'EOF'
import sys
lines, out = int(sys.argv[1]), sys.argv[2]
blocks = lines // 10
ours, gnu = [], []
def both(o, g):
    ours.append(o); gnu.append(g)
both(" ORG $E000", " .text")
for n in range(blocks):
    here, nxt = "LP%06d" % n, "LP%06d" % (n + 1)
    both(f"{here} LDAA #$12 ; load", f"{here}: ldaa #0x12 ; load")
    both(" LDAB $40", " ldab *0x40")
    both(*[(" STAA $1234", " staa 0x1234"), (" DB 1,2,3", " .byte 1,2,3"), (" FCC 'abc'", ' .ascii "abc"'),
           (" LDY #$1234", " ldy #0x1234"), (" CPD 3,Y", " cpd 3,y"), (" DW LP%06d,7" % n, " .word LP%06d,7" % n)][n % 6])
    both(f" LDX #{nxt}", f" ldx #{nxt}")
    both(" LDD 5,X", " ldd 5,x")
    both(" STY 7,Y", " sty 7,y")
    both(" BSET 5,X #$80", " bset 5,x #0x80")
    both(f" BNE {nxt}", f" bne {nxt}")
    both(f" BRCLR $10 #$01 {here}", f" brclr *0x10 #0x01 {here}")
    both(f" JSR {nxt}  call the next block", f" jsr {nxt} ; call the next block")
both("LP%06d RTS" % blocks, "LP%06d: rts" % blocks)
open(out + "/BIG.TTX", "w", newline="").write("\r\n".join(ours) + "\r\n")
open(out + "/big.s", "w").write("\n".join(gnu) + "\n")
EOF
}

# Best of three runs: "seconds peak-kilobytes".
measure() {
  local best="" run start stop seconds
  for run in 1 2 3; do
    start=$(date +%s%N)
    /usr/bin/time -o "$work/time" -f "%M" "$@" >/dev/null 2>&1
    stop=$(date +%s%N)
    seconds=$(awk -v a="$start" -v b="$stop" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    if [ -z "$best" ] || awk -v a="$seconds" -v b="${best% *}" 'BEGIN { exit !(a < b) }'; then
      best="$seconds $(tail -1 "$work/time")"
    fi
  done
  echo "$best"
}

report() {  # LINES
  local n=$1 dir="$work/$1"
  mkdir -p "$dir"
  generate "$n" "$dir"
  local size ours gnu
  size=$(stat -c %s "$dir/BIG.TTX")
  ours=$(cd "$dir" && measure "$OLDPWD/$tool" BIG.TTX)
  if ! (cd "$dir" && "$OLDPWD/$tool" BIG.TTX 2>/dev/null | grep -q "Code zu lang"); then
    echo "assembler_bench: tavo-asm did not assemble the whole program:"
    (cd "$dir" && "$OLDPWD/$tool" BIG.TTX)
    exit 1
  fi
  printf '%d lines, source %d bytes\n' "$n" "$size"
  printf '  tavo-asm    %6.3f s   peak %7d KB (%.2f x source)\n' "${ours% *}" "${ours#* }" \
    "$(awk -v k="${ours#* }" -v s="$size" 'BEGIN { print k * 1024 / s }')"
  if $have_gnu; then
    gnu=$(cd "$dir" && measure m68hc11-as -o big.o big.s)
    printf '  m68hc11-as  %6.3f s   peak %7d KB\n' "${gnu% *}" "${gnu#* }"
    printf '  ratio tavo-asm / m68hc11-as: %.3f (goal: at most 0.2)\n' \
      "$(awk -v a="${ours% *}" -v b="${gnu% *}" 'BEGIN { print (b > 0 ? a / b : 0) }')"
  fi
  last_time=${ours% *}
}

report "$lines"
first=$last_time
report $((lines * 2))
printf 'doubling the source: time x %.2f (goal: at most 2)\n' \
  "$(awk -v a="$last_time" -v b="$first" 'BEGIN { print (b > 0 ? a / b : 0) }')"
