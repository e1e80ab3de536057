#!/usr/bin/env bash
# A program started stand-alone (X, then S) runs on while tavo sits in the
# menu, as on a real board: the in-process board keeps time while tavo waits
# for a key. "Taste ..." on row 25 waits for one key, which is no command; the
# menu then shows "Programm gestartet...", and the next key is a menu key: M
# starts the monitor, which finds the program's result in external RAM.
source "$(dirname "$0")/lib.sh"

# Paced: the board runs in real time, as a user sees it.
virtual_board_program
# About 0.2 s of counting (65536 x 6 E cycles at 2 MHz), then $42 into $9000.
cat >"$RUN_DIR/work/LATER.TTX" <<'SOURCE'
        ORG     $8000
START   LDX     #0
COUNT   INX
        BNE     COUNT
        LDAA    #$42
        STAA    $9000
DONE    BRA     DONE
SOURCE
sed -i 's/$/\r/' "$RUN_DIR/work/LATER.TTX"

tmux_start "$RUN_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
tmux_keys a
tmux_wait_for "Welches Textfile assemblieren" || fail "no file dialog"
tmux_keys Enter; sleep 0.2; tmux_text "later.ttx"; tmux_keys Enter
tmux_wait_for "0 Fehler" 20 || fail "the program did not assemble"
tmux_keys x
tmux_wait_for "Programm im RAM starten?" 30 || fail "X did not load the program"
tmux_keys s
tmux_wait_for "Taste ..." 10 || fail "no key wait after S"
[ "$(tmux_row 25)" = "Taste ..." ] || fail "the key wait is not at column 1 of row 25: $(tmux_row 25)"
[ "$(tmux_cursor)" = "10 25" ] || fail "the cursor is not behind the key wait: $(tmux_cursor)"
tmux_screen | grep -qF "Programm gestartet..." && fail "the start message came before the key"
tmux_keys m   # taken by the wait: no monitor
tmux_wait_for "Programm gestartet..." 10 || fail "no start message in the menu's panel"
tmux_row 13 | grep -qF "Programm gestartet..." || fail "the start message is not in panel line 3"
tmux_screen | grep -qF "Monitor" && fail "the key of the wait started the monitor"
sleep 1   # the program counts, then stores its result
tmux_keys m
tmux_wait_for "Monitor" 20 || fail "the first M did not start the monitor"
tmux_wait_for "?" 10 || fail "no monitor prompt"
tmux_text "9000"; tmux_keys Enter
tmux_wait_for "9000" 10 || fail "no answer for 9000"
sleep 0.5
tmux_screen | grep -q "9000.*42" || fail "the program did not run in the menu: no 42 at 9000"
tmux_text "q"; tmux_keys Enter
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "Q did not leave the monitor"
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
echo "ok"
