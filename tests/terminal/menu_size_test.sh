#!/usr/bin/env bash
# A terminal of 80 x 24 that cannot grow by itself: the program says what size
# it needs and goes on as soon as the window has 25 rows; a larger window shows
# the screen in its top-left corner.
source "$(dirname "$0")/lib.sh"

program_copy "$WORK_DIR/prog"
tmux_start_sized 80 24 "$WORK_DIR" "$WORK_DIR/prog/tavo"
if tmux_wait_for "zu klein" 5; then
  tmux_screen | grep -q "80 Spalten und 25 Zeilen" || fail "the message does not name the size"
  tmux_keys q   # unseen keys are not taken as commands
  sleep 0.2
  tmux_alive || fail "a key typed into the too small window ended the program"
  tmux_resize 80 25
fi
tmux_wait_for "[2.2]" || fail "no menu after the resize"
tmux_row 1 | grep -q '^┌─' || fail "menu not at the top"
tmux_row 17 | grep -q '^└─' || fail "panel box not on rows 10 to 17"

tmux_resize 100 30
sleep 0.3
tmux_row 2 | grep -q '^│ TAVO-Kleinsystem: Edit' || fail "menu not in the top-left corner"
[ "$(tmux_row 26)" = "" ] || fail "something below row 25"
tmux_resize 60 25
tmux_wait_for "zu klein" || fail "no message when the window shrinks"
# Keys typed into the too small window could not be seen: they are no commands,
# and the message says that they were dropped (a function key counts once).
message() { tmux_screen | tr '\n' ' ' | tr -s ' '; }   # the words as they wrap
tmux_keys f
tmux_wait_for "verworfen." || fail "a dropped key is not reported"
[[ $(message) == *" 1 Taste verworfen. "* ]] || fail "the message: $(message)"
tmux_keys NPage
sleep 0.3
[[ $(message) == *" 2 Tasten verworfen. "* ]] || fail "dropped keys are not counted: $(message)"
tmux_resize 80 25
tmux_wait_for "[2.2]" || fail "no menu after growing again"
sleep 0.2
tmux_screen | grep -qF "TAVO - Filer" && fail "a key typed into the too small window was taken"
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "ok"
