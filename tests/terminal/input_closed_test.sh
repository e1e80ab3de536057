#!/usr/bin/env bash
# Input that ends while the screen stays: tavo reads its keys from another
# terminal (a pane of a second tmux server), which goes away in the monitor.
# The line typed so far is not carried out, the monitor ends its dialogue as
# with Q, the menu ends, and tavo exits with 0 and the terminal as before. A
# wait for a board that never answers is given up when nobody can press Esc.
source "$(dirname "$0")/lib.sh"

virtual_board_program PACING=0
IN_SOCKET="$TMUX_SOCKET-in"
trap 'tmux -L "$IN_SOCKET" kill-server >/dev/null 2>&1; cleanup' EXIT
tmux -L "$IN_SOCKET" -f /dev/null new-session -d -s in "sleep 600"
IN_TTY=$(tmux -L "$IN_SOCKET" display-message -p -t in '#{pane_tty}')
[ -n "$IN_TTY" ] || fail "no terminal for the keys"
stty -F "$IN_TTY" raw -echo   # the screen's terminal is the one tavo sets up
in_keys() { tmux -L "$IN_SOCKET" send-keys -t in "$@"; }

tmux_start "$RUN_DIR/work" "$WORK_DIR/prog/tavo" "<" "$IN_TTY"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
in_keys m
tmux_wait_for "Monitor" 20 || fail "M from the other terminal did not start the monitor"
in_keys -l "r"; in_keys Enter
tmux_wait_for "PC=" 10 || fail "no register line"
in_keys -l "9000"
tmux_wait_for "?9000" 10 || fail "the typed line is not shown"
tmux -L "$IN_SOCKET" kill-server
tmux_wait_exit 10 || fail "tavo did not end when its input went away"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
tmux_screen | grep -q '^TTY=restored' || fail "terminal modes not restored"
tmux_screen | grep -q '^9000: ' && fail "the line cut off was carried out"
tmux_screen | grep -qF "Keine Antwort" && fail "the monitor did not end its dialogue"

tmux -L "$TMUX_SOCKET" kill-server
# New names: a server going away may still hold the old one.
TMUX_SOCKET="$TMUX_SOCKET-again" IN_SOCKET="$IN_SOCKET-again"
tmux -L "$IN_SOCKET" -f /dev/null new-session -d -s in "sleep 600"
IN_TTY=$(tmux -L "$IN_SOCKET" display-message -p -t in '#{pane_tty}')
stty -F "$IN_TTY" raw -echo
start_silent_board
trap 'tmux -L "$IN_SOCKET" kill-server >/dev/null 2>&1; tmux -L "$LINE_SOCKET" kill-server >/dev/null 2>&1; cleanup' EXIT
printf 'PORT=%s\r\nDELAY=5\r\n' "$SILENT_LINE" >"$WORK_DIR/prog/RIREDARO.TTX"
tmux_start "$RUN_DIR/work" "$WORK_DIR/prog/tavo" "<" "$IN_TTY"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu on the silent board"
in_keys m
tmux_wait_for "Monitor" 10 || fail "the boot block was not sent"
tmux -L "$IN_SOCKET" kill-server
tmux_wait_exit 20 || fail "the wait for the silent board was not given up"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE on the silent board"
echo "ok"
