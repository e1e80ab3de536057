#!/usr/bin/env bash
# The monitor (M) on a real terminal against the built-in virtual board:
# memory change and display, registers, the dump with its pause and Esc, the
# listing, loading with L, error lines, Q back to the menu.
source "$(dirname "$0")/lib.sh"

virtual_board_program PACING=0
# A code file of 3 bytes at $8100: LDAA #$41, =eop.
{ printf '\x00\x81\x03\x00'; head -c 124 /dev/zero; printf '\x86\x41\x4e'; head -c 125 /dev/zero; } >"$RUN_DIR/work/T.TCD"

type_line() { tmux_text "$1"; tmux_keys Enter; }

tmux_start "$RUN_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
tmux_keys m
tmux_wait_for "Monitor" 20 || fail "M did not start"
tmux_wait_for "?" || fail "no prompt"

type_line "8000:12 34 56"
type_line "8000"
tmux_wait_for "8000:  12" || fail "the byte at 8000 is not 12"
type_line ""
tmux_wait_for "8001:  34 56" || fail "the empty line did not dump the rest of the row"
type_line "R:A00FF X1234 C1"
type_line "R"
tmux_wait_for "A=00FF  X=1234" || fail "the register change did not show"
tmux_screen | grep -q "C1$" || fail "the C bit is not set"
type_line "R:Q1"
tmux_wait_for "Register unbekannt" || fail "no error line for R:Q1"
type_line "12345"
tmux_wait_for "2345:  " || fail "12345 is not taken as 2345"

# A long dump: a key pauses it, Esc ends it.
type_line "0000.7FFF"
tmux_keys Space
sleep 0.5
last_row() { tmux_screen | grep "^[0-9A-F]\{4\}:  " | tail -1; }
paused=$(last_row)
sleep 0.5
[ "$(last_row)" = "$paused" ] || fail "the dump did not pause"
tmux_keys Escape
tmux_wait_for "?" || fail "Esc did not end the dump"

type_line "LT.TCD,G"
tmux_wait_for "Startadresse = 8100  Laenge = 0003" || fail "L did not load T.TCD"
tmux_wait_for "?" || fail "no prompt after the program ended"
type_line "8100Z"
tmux_wait_for "8100: 86 41         LDAA    #\$41" || fail "Z did not list 8100"
tmux_wait_for "8102: 4E            =eop" || fail "Z did not list the =eop"
# A key typed while Z still lists would be taken by the listing, not by the prompt.
# Unwritten external RAM holds the power-up pattern $41.
tmux_wait_for "8114: 41" || fail "Z did not list 20 instructions"
type_line "Q"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "Q did not return to the menu"
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
echo "ok"
