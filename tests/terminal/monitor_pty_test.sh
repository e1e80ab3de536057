#!/usr/bin/env bash
# The third kind of line: tavo-board runs the virtual board in real time on a
# pseudo-terminal, and tavo reaches it through PORT= exactly like a board on a
# serial adapter. M boots it at 1200 baud and talks to its monitor at 9600;
# C programs CONFIG, which M reads back after the board has been reset.
source "$(dirname "$0")/lib.sh"

program_copy "$WORK_DIR/prog"
if [ ! -f "$WORK_DIR/prog/URLADER.TCD" ] || [ ! -x "$TAVO_BUILD_DIR/tavo-board" ]; then
  echo "skipped: the board is not built"; exit 77
fi
mkdir -p "$WORK_DIR/work"
BOARD_SOCKET="$TMUX_SOCKET-board"
trap 'tmux -L "$BOARD_SOCKET" kill-server >/dev/null 2>&1; cleanup' EXIT
tmux -L "$BOARD_SOCKET" -f /dev/null new-session -d -s board -x 120 -y 10 -c "$WORK_DIR" \
  "$TAVO_BUILD_DIR/tavo-board --state $WORK_DIR/VBOARD.EEP; sleep 30"
board_keys() { tmux -L "$BOARD_SOCKET" send-keys -t board "$@"; }
line=
for ((i = 0; i < 100; i++)); do
  line=$(tmux -L "$BOARD_SOCKET" capture-pane -p -t board | grep -o '^/dev/[^ ]*' | head -1)
  [ -n "$line" ] && break
  sleep 0.05
done
[ -n "$line" ] || fail "tavo-board printed no terminal"
printf 'PORT=%s\r\n' "$line" >"$WORK_DIR/prog/RIREDARO.TTX"
# A program of 3 bytes at $8100: LDAA #$41, =eop.
{ printf '\x00\x81\x03\x00'; head -c 124 /dev/zero; printf '\x86\x41\x4e'; head -c 125 /dev/zero; } >"$WORK_DIR/work/T.TCD"
type_line() { tmux_text "$1"; tmux_keys Enter; }

tmux_start "$WORK_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
tmux_keys m
tmux_wait_for "Monitor" 20 || fail "M did not boot the board on $line"
type_line "8000:5A A5"
type_line "8000.8001"
tmux_wait_for "8000:  5A A5" 10 || fail "memory change and dump over the pseudo-terminal"
type_line "LT.TCD,G"
tmux_wait_for "Startadresse = 8100  Laenge = 0003" 10 || fail "L did not load T.TCD"
type_line "R"
tmux_wait_for "PC=0000" 10 || fail "no register line after the program ended"
type_line "Q"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "Q did not return to the menu"

tmux_keys c
tmux_wait_for "<RET> oder ESC zum Abbruch" || fail "C: no question"
tmux_keys Enter
tmux_wait_for "Config-Register erhalten" || fail "C: no value question"
type_line "7F"
tmux_wait_for "Configprogrammierung durchgef" 20 || fail "C: not done"
# REGBRENN's two pulses: done once the board's state file holds the new
# CONFIG (the board keeps real time only as far as the machine lets it).
for ((i = 0; i < 200; i++)); do
  [ "$(od -An -tx1 -j512 -N1 "$WORK_DIR/VBOARD.EEP" 2>/dev/null | tr -d ' ')" = 7f ] && break
  sleep 0.05
done
# The reset, and M once the board has said "ok" to it.
board_keys b Enter
for ((i = 0; i < 200; i++)); do
  tmux -L "$BOARD_SOCKET" capture-pane -p -t board | grep -qx 'ok' && break
  sleep 0.05
done
tmux_keys m
tmux_wait_for "Monitor" 20 || fail "M did not boot the board after C"
type_line "103F"
tmux_wait_for "103F:  7F" 10 || fail "CONFIG does not read 7F after the reset"
type_line "Q"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu after the CONFIG check"
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
echo "ok"
