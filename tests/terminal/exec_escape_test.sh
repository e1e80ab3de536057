#!/usr/bin/env bash
# Host mode with a program that prints for ever and reads no keys: Esc, left
# unread by the program, still ends host mode after a second, with a message.
source "$(dirname "$0")/lib.sh"

virtual_board_program
# At $8000: LDAA #'*'; wait for TDRE; STAA SCDR; wait for the echo; LDAB SCDR; BRA to the start.
{
  printf '\x00\x80\x18\x00'; head -c 124 /dev/zero
  printf '\x86\x2a\xf6\x10\x2e\xc5\x80\x27\xf9\xb7\x10\x2f\xf6\x10\x2e\xc5\x20\x27\xf9\xf6\x10\x2f\x20\xe8'
  head -c 104 /dev/zero
} >"$RUN_DIR/work/STARS.TCD"

tmux_start "$RUN_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
exec_code_file STARS.TCD
tmux_keys h
tmux_wait_for "**********" 10 || fail "the program does not print"
tmux_keys Escape
tmux_wait_for "Taste ..." 10 || fail "Esc did not end host mode"
tmux_keys Enter
tmux_wait_for "Verbindung zum TAVO-System mit ESC getrennt" || fail "no message after Esc"
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
echo "ok"
