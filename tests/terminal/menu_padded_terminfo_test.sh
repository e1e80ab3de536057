#!/usr/bin/env bash
# Terminals whose terminfo strings carry padding (vt100: cup=...H$<5>): what the
# program writes itself at the end must not show the padding marks as text.
source "$(dirname "$0")/lib.sh"

program_copy "$WORK_DIR/prog"
tmux_start "$WORK_DIR" env TERM=vt100 "$WORK_DIR/prog/tavo"
tmux_wait_for "[2.2]" || fail "no menu"
tmux_keys q
tmux_wait_exit || fail "Q did not end the program"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
tmux_screen | grep -qF '$<' && fail "padding marks written as text"
echo "ok"
