#!/usr/bin/env bash
# A line that cannot be used never hangs the program: M, X, S and C report the
# device (or the setting) in the message panel and the menu comes back.
source "$(dirname "$0")/lib.sh"

program_copy "$WORK_DIR/prog"
mkdir -p "$WORK_DIR/work"
# The blocks are read before the line is set up; any block will do here.
for block in URLADER REGBRENN; do
  [ -f "$WORK_DIR/prog/$block.TCD" ] || { printf '\0\0\0\1'; head -c 380 /dev/zero; } >"$WORK_DIR/prog/$block.TCD"
done
printf 'PORT=%s/ttyNONE\r\n' "$WORK_DIR" >"$WORK_DIR/prog/RIREDARO.TTX"
tmux_start "$WORK_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"

tmux_keys m
tmux_wait_for "ttyNONE nicht vorhanden" || fail "M: no message about the missing device"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "M: the menu did not come back"

tmux_keys c
tmux_wait_for "<RET> oder ESC zum Abbruch" || fail "C: no question"
tmux_keys Enter
tmux_wait_for "Config-Register erhalten" || fail "C: no value question"
tmux_text "FF"
tmux_keys Enter
tmux_wait_for "ttyNONE nicht vorhanden" || fail "C: no message about the missing device"
tmux_wait_for "Configprogrammierung nicht m" || fail "C: no failure line"

# A crystal of 0 Hz gives no line speed at all.
printf 'COM=0\r\nSPEED=0\r\n' >"$WORK_DIR/prog/RIREDARO.TTX"
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
tmux -L "$TMUX_SOCKET" kill-session -t "$TMUX_SESSION"
tmux_start "$WORK_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu after the restart"
tmux_keys m
tmux_wait_for "SPEED=0 ung" || fail "M: no message about SPEED=0"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu after SPEED=0"
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
echo "ok"
