#!/usr/bin/env bash
# A board that never answers: the line is the terminal of another tmux window,
# where nothing reads or replies. M sends its boot block and waits for the
# monitor's first byte; Esc ends the wait with a message, and the next command
# sets the line up anew. A user who typed ahead: a key pressed while the PC
# waits for the board must not hide the Esc that follows it, neither while the
# board is silent nor while a program keeps the line busy (whose output must go
# on reaching the screen).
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
tmux_keys m
tmux_wait_for "Monitor" 10 || fail "the boot block was not sent"
tmux_keys Enter   # an impatient user
sleep 1           # the monitor's first byte never comes
tmux_keys Escape
tmux_wait_for "Keine Antwort vom TAVO-System" 5 || fail "Esc after another key did not end the wait"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
tmux_keys q
tmux_wait_exit || fail "q did not end the program"

[ -f "$TAVO_BUILD_DIR/URLADER.TCD" ] || { echo "skipped: the board's code files are not built"; exit 77; }
printf 'COM=0\r\nPACING=0\r\nBOARDFILE=%s/VBOARD.EEP\r\n' "$WORK_DIR" >"$WORK_DIR/prog/RIREDARO.TTX"
tmux -L "$TMUX_SOCKET" kill-session -t "$TMUX_SESSION"
tmux_start "$WORK_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu with the virtual board"
tmux_keys m
tmux_wait_for "Monitor" 20 || fail "M did not start"
# At $8000 a program that writes A after A and never reads a key.
tmux_text "8000:86 41 7D 10 2E 2A FB B7 10 2F F6 10 2E C5 20 27 F9 F6 10 2F 20 EA"
tmux_keys Enter
tmux_text "8000G"
tmux_keys Enter
tmux_wait_for "AAAAAAAAAA" 10 || fail "the program wrote nothing"
tmux_keys x
sleep 0.3
# A row of A takes 80 characters, so two screens may match by chance; four never.
before=$(tmux_screen)
moved=
for i in 1 2 3 4; do
  sleep 0.2
  [ "$(tmux_screen)" != "$before" ] && { moved=1; break; }
done
[ -n "$moved" ] || fail "the screen stood still after a key nobody read"
tmux_keys Escape
tmux_wait_for "Verbindung zum TAVO-System mit ESC getrennt" 5 || fail "Esc after another key did not leave the busy program"
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
echo "ok"
