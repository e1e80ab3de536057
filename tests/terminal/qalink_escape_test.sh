#!/usr/bin/env bash
# A board that never answers, and a user who typed ahead: a key pressed while
# the PC waits for the monitor must not hide the Esc that follows it.
source "$(dirname "$0")/lib.sh"

program_copy "$WORK_DIR/prog"
[ -f "$WORK_DIR/prog/URLADER.TCD" ] || { printf '\0\0\0\1'; head -c 380 /dev/zero; } >"$WORK_DIR/prog/URLADER.TCD"
mkdir -p "$WORK_DIR/work"
# The silent board: the terminal of a pane of its own tmux server.
LINE_SOCKET="$TMUX_SOCKET-line"
trap 'tmux -L "$LINE_SOCKET" kill-server >/dev/null 2>&1; cleanup' EXIT
tmux -L "$LINE_SOCKET" -f /dev/null new-session -d -s line "sleep 600"
line=$(tmux -L "$LINE_SOCKET" display-message -p -t line '#{pane_tty}')
[ -n "$line" ] || fail "no terminal for the silent board"
printf 'PORT=%s\r\nDELAY=5\r\n' "$line" >"$WORK_DIR/prog/RIREDARO.TTX"
tmux_start "$WORK_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"

tmux_keys m
tmux_wait_for "Monitor" 10 || fail "the boot block was not sent"
tmux_keys Enter   # an impatient user
sleep 1           # the monitor's first byte never comes
tmux_keys Escape
tmux_wait_for "Keine Antwort vom TAVO-System" 5 || fail "Esc after another key did not end the wait"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
