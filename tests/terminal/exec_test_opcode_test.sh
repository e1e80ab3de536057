#!/usr/bin/env bash
# A program that runs into TEST ($00) in the monitor's special test mode: the
# chip counts on its address bus until reset and the board falls silent, as a
# real one does. Esc ends host mode; the next eXec (with its reset) works.
source "$(dirname "$0")/lib.sh"

virtual_board_program
# At $8000: LDAA #'*'; wait for TDRE; STAA SCDR; wait for the echo; LDAB SCDR; TEST.
{
  printf '\x00\x80\x17\x00'; head -c 124 /dev/zero
  printf '\x86\x2a\xf6\x10\x2e\xc5\x80\x27\xf9\xb7\x10\x2f\xf6\x10\x2e\xc5\x20\x27\xf9\xf6\x10\x2f\x00'
  head -c 105 /dev/zero
} >"$RUN_DIR/work/HANG.TCD"


tmux_start "$RUN_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
exec_code_file HANG.TCD
tmux_keys h
tmux_wait_for "*" 10 || fail "the program did not run"
sleep 1
tmux_keys Escape
tmux_wait_for "Taste ..." 10 || fail "Esc did not end host mode on the silent board"
tmux_keys Enter
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu after Esc"
tmux_screen | grep -qF '*' && fail "the first run's output is still on the screen"
tmux_keys x  # HANG.TCD is the chosen code file now
tmux_wait_for "Programm im RAM starten?" 20 || fail "the next X did not load the program"
tmux_keys h
tmux_wait_for "*" 10 || fail "the next eXec did not find the board working"
tmux_keys Escape
tmux_wait_for "Taste ..." 10 || fail "Esc did not end host mode the second time"
tmux_keys Enter
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
echo "ok"
