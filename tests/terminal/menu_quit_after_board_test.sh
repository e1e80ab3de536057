#!/usr/bin/env bash
# After a command that used the board, Q still ends the run cleanly: the line
# to the board is put away (nothing of the virtual board is left behind), the
# exit code is 0 and the terminal is as before (also under the sanitizers).
source "$(dirname "$0")/lib.sh"

program_copy "$WORK_DIR/prog"
if [ ! -f "$WORK_DIR/prog/URLADER.TCD" ]; then echo "skipped: the board's code files are not built"; exit 77; fi
printf 'COM=0\r\nPACING=0\r\nBOARDFILE=%s/BOARD.EEP\r\n' "$WORK_DIR" >"$WORK_DIR/prog/RIREDARO.TTX"
tmux_start "$WORK_DIR" "$WORK_DIR/prog/tavo"
tmux_wait_for "[2.2]" || fail "no menu"
tmux_keys M
tmux_wait_for "Monitor" || fail "no monitor"
tmux_text "Q"; tmux_keys Enter
tmux_wait_for "[2.2]" || fail "Q did not leave the monitor"
tmux_keys q
tmux_wait_exit || fail "Q did not end the program"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
tmux_screen | grep -q '^TTY=restored' || fail "terminal modes not restored"
echo "ok"
