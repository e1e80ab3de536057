#!/usr/bin/env bash
# Ctrl+C and Ctrl+Z are keys for the program; SIGTERM ends it at once with the
# terminal given back in its old modes.
source "$(dirname "$0")/lib.sh"

program_copy "$WORK_DIR/prog"
tmux_start "$WORK_DIR" "$WORK_DIR/prog/tavo"
tmux_wait_for "[2.2]" || fail "no menu"
tmux_keys C-c C-z 'C-\' C-s C-q
sleep 0.3
tmux_alive || fail "a control key ended the program"
shell_pid=$(tmux -L "$TMUX_SOCKET" display-message -p -t "$TMUX_SESSION" '#{pane_pid}')
program_pid=$(pgrep -P "$(pgrep -P "$shell_pid" | head -1)" | head -1)
[ -n "$program_pid" ] || program_pid=$(pgrep -P "$shell_pid" | head -1)
[ -n "$program_pid" ] || fail "program process not found"
kill -TERM "$program_pid"
tmux_wait_exit || fail "SIGTERM did not end the program"
[ "$EXIT_CODE" = 143 ] || fail "exit code $EXIT_CODE after SIGTERM"
tmux_screen | grep -q '^TTY=restored' || fail "terminal modes not restored after SIGTERM"
echo "ok"
