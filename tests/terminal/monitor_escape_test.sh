#!/usr/bin/env bash
# A board that never answers: the line is the terminal of another tmux window,
# where nothing reads or replies. M sends its boot block and waits for the
# monitor's first byte; Esc ends the wait with a message, and the next command
# sets the line up anew.
source "$(dirname "$0")/lib.sh"

start_tavo_on_silent_board

for attempt in 1 2; do
  tmux_keys m
  tmux_wait_for "Monitor" 10 || fail "attempt $attempt: the boot block was not sent"
  sleep 1   # the monitor's first byte never comes
  tmux_keys Escape
  tmux_wait_for "Keine Antwort vom TAVO-System" 10 || fail "attempt $attempt: Esc did not end the wait"
  tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "attempt $attempt: no menu"
done
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
echo "ok"
