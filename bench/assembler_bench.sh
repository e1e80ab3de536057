#!/bin/bash
# Times tavo-asm against the GNU 68HC11 assembler (m68hc11-as) on the same
# large program: one label per ten lines defined in ascending order, forward
# and backward references, every operand form, comments. Sources of 50,000,
# 200,000 and 800,000 lines without listing, and 200,000 lines with listing
# (a LISTP on the first line and --listing FILE against as -als). Then sources
# as real 68HC11 programs are written, of 20,000, 200,000 and 800,000 lines:
# more than half of them comment lines (a ';' or '*' first, blank ones), EQU
# constants (one in twenty with an operator, as in the board's programs),
# instructions with a comment after them; their figure is the
# ratio of wall time, what the user waits for.
#
#   TAVO_BUILD_DIR=build bash bench/assembler_bench.sh [PAIRS]
#
# Each figure is the median of PAIRS (default 9) paired runs, tavo-asm and
# m68hc11-as one after the other, so that both see the same load on the
# machine; the ratio is the median of the pairs' ratios of CPU time (user +
# system, from the kernel's accounting of each child), with the smallest and
# largest ratio as the spread. Wall-clock medians are shown beside them.
#
# The programs are far longer than 64 KB of code, so tavo-asm assembles all
# of it, resolves every reference and then refuses to write a code file
# ("Code zu lang"); that last step costs nothing, the measurement is the
# assembly itself. The listed run also prints every line.
set -u
build=${TAVO_BUILD_DIR:-build}
tool="$build/tavo-asm"
pairs=${1:-9}
[ -x "$tool" ] || { echo "assembler_bench: $tool missing (make build first)"; exit 1; }
if ! command -v m68hc11-as >/dev/null 2>&1; then
  echo "assembler_bench: m68hc11-as missing (apt-get install binutils-m68hc1x); no figures"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$(realpath "$tool")" "$work" "$pairs" <<'EOF'
import os, statistics, subprocess, sys, time

tool, work, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3])

def generate(lines, directory, listed):
    ours, gnu = [], []
    def both(o, g):
        ours.append(o); gnu.append(g)
    if listed:
        ours.append(" LISTP")
    both(" ORG $E000", " .text")
    for n in range(lines // 10):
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
    both("LP%06d RTS" % (lines // 10), "LP%06d: rts" % (lines // 10))
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "BIG.TTX"), "w", newline="") as f:
        f.write("\r\n".join(ours) + "\r\n")
    with open(os.path.join(directory, "big.s"), "w") as f:
        f.write("\n".join(gnu) + "\n")

def generate_commented(lines, directory):
    """A source laid out as the board's programs are: a block comment before
    each routine, constants, instructions with their comments."""
    ours, gnu = [], []
    def both(o, g=None):
        ours.append(o); gnu.append(o if g is None else g)
    both(" ORG $8000", " .text")
    words = ("the byte of the serial line is read once its flag is set; a zero ends the "
             "text and the count goes back to the caller in B, the pointer in X stays").split()
    for n in range(lines // 20):
        here, nxt, port = "LP%06d" % n, "LP%06d" % (n + 1), "P%06d" % n
        text = " ".join(words[(n + k) % len(words)] for k in range(9))
        both(";" + "-" * 70)
        both("; %s: %s" % (here, text))
        both("; " + " ".join(words[(n * 3 + k) % len(words)] for k in range(10)))
        both(";")
        both("* register use: A the byte, B the count, X the pointer into the buffer")
        both(";" + "-" * 70)
        both("")
        both(f"{port} EQU $102E         SCSR: flags of the serial line", f"{port} = 0x102E ; SCSR: flags of the serial line")
        # One EQU in twenty with an operator, about as in the board's programs
        # (4 of their 58), which the scanner evaluates.
        if n % 10 == 0:
            both(f"{port}B EQU {port}+1       SCDR: its data register", f"{port}B = {port}+1 ; SCDR: its data register")
        else:
            both(f"{port}B EQU $102F         SCDR: its data register", f"{port}B = 0x102F ; SCDR: its data register")
        both(f"{here} LDAA {port}        wait for RDRF", f"{here}: ldaa {port} ; wait for RDRF")
        both(" ANDA #$20        ; RDRF set?", " anda #0x20 ; RDRF set?")
        both("; not yet: once more round the loop")
        both(f" BEQ {here}         until a byte is there", f" beq {here} ; until a byte is there")
        both(f" LDAA {port}B       the byte itself", f" ldaa {port}B ; the byte itself")
        both("        ; a zero byte ends the text")
        both(f" BEQ {nxt}         zero: done", f" beq {nxt} ; zero: done")
        both(" STAA 0,X          into the buffer", " staa 0,x ; into the buffer")
        both(" INX               next place", " inx ; next place")
        both("* " + text)
        both(" INCB              one more", " incb ; one more")
    both("LP%06d RTS" % (lines // 20), "LP%06d: rts" % (lines // 20))
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "BIG.TTX"), "w", newline="") as f:
        f.write("\r\n".join(ours) + "\r\n")
    with open(os.path.join(directory, "big.s"), "w") as f:
        f.write("\n".join(gnu) + "\n")

def run(command, directory, stdout_path):
    """Wall seconds and CPU seconds (user + system) of one child."""
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        child = subprocess.Popen(command, cwd=directory, stdout=out, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    return wall, usage.ru_utime + usage.ru_stime

def peak_kilobytes(command, directory):
    """The child's own peak memory (a forked child's count would start with ours)."""
    report = os.path.join(directory, "time.txt")
    subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M"] + command, cwd=directory,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(report) as f:
        return int(f.read().split()[-1])

def figure(lines, listed, commented=False):
    directory = os.path.join(work, "%d%s%s" % (lines, "L" if listed else "", "C" if commented else ""))
    if commented:
        generate_commented(lines, directory)
    else:
        generate(lines, directory, listed)
    ours_command = [tool, "--listing", "LIST.TXT", "BIG.TTX"] if listed else [tool, "BIG.TTX"]
    gnu_command = ["m68hc11-as", "-als", "-o", "big.o", "big.s"] if listed else ["m68hc11-as", "-o", "big.o", "big.s"]
    ours_out, gnu_out = os.path.join(directory, "ours.out"), os.path.join(directory, "gnu.lst")
    run(ours_command, directory, ours_out)  # once to warm the caches
    with open(ours_out, "rb") as f:
        if not commented and b"Code zu lang" not in f.read():
            sys.exit("assembler_bench: tavo-asm did not assemble the whole program")
    samples = []
    for _ in range(pairs):
        ours = run(ours_command, directory, ours_out)
        gnu = run(gnu_command, directory, gnu_out)
        samples.append((ours, gnu))
    # CPU time, or for the commented sources the wall time.
    which = 0 if commented else 1
    ratios = sorted(o[which] / g[which] for o, g in samples if g[which] > 0)
    median = lambda values: statistics.median(values)
    ours_cpu, gnu_cpu = median(o[1] for o, _ in samples), median(g[1] for _, g in samples)
    ours_wall, gnu_wall = median(o[0] for o, _ in samples), median(g[0] for _, g in samples)
    peak = peak_kilobytes(ours_command, directory) if os.path.exists("/usr/bin/time") else 0
    size = os.path.getsize(os.path.join(directory, "BIG.TTX"))
    label = "%7d lines%s" % (lines, ", listing" if listed else ", comments" if commented else "         ")
    print("%s  tavo-asm %7.1f ms (wall %7.1f)  m68hc11-as %7.1f ms (wall %7.1f)  ratio %.3f (%.3f-%.3f)"
          % (label, ours_cpu * 1e3, ours_wall * 1e3, gnu_cpu * 1e3, gnu_wall * 1e3, median(ratios), ratios[0], ratios[-1]))
    if listed:
        listing = os.path.getsize(os.path.join(directory, "LIST.TXT"))
        print("%s  listing %d bytes (m68hc11-as %d), peak %d KB" % (" " * len(label), listing, os.path.getsize(gnu_out), peak))
    else:
        print("%s  source %d bytes, peak %d KB (%.2f x source), %.1f ns per line"
              % (" " * len(label), size, peak, peak * 1024 / size, ours_cpu * 1e9 / lines))
    return ours_cpu

print("assembler: CPU time, medians of %d paired runs; ratio tavo-asm / m68hc11-as (spread)" % pairs)
per_size = {lines: figure(lines, False) for lines in (50000, 200000, 800000)}
figure(200000, True)
print("scaling: 200k / 50k lines x %.2f, 800k / 200k lines x %.2f (linear: 4)"
      % (per_size[200000] / per_size[50000], per_size[800000] / per_size[200000]))
print("goals: ratio at most 0.15 at 200k lines, 0.1 at 800k, 0.2 with listing")
print("commented sources: wall time, medians of %d paired runs; ratio tavo-asm / m68hc11-as of wall time (spread)" % pairs)
for lines in (20000, 200000, 800000):
    figure(lines, False, True)
print("goals: wall-time ratio at most 0.15 at 200k lines, 0.1 at 800k")
EOF
