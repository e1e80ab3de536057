#!/usr/bin/env bash
# A tavo whose terminal goes away ends at once, wherever it is: the menu, the
# filer, the editor, the monitor, a wait for a board that never answers. tavo
# runs in a session of its own here, so that no hang-up signal reaches it when
# the terminal's far side ends: only the end of file and EIO on the terminal
# tell it (before, it spun on them for good).
source "$(dirname "$0")/lib.sh"

program_copy "$WORK_DIR/prog"
if [ ! -f "$WORK_DIR/prog/URLADER.TCD" ]; then echo "skipped: the board's code files are not built"; exit 77; fi
mkdir -p "$WORK_DIR/work"
printf '        ORG $8000\r\n        NOP\r\n' >"$WORK_DIR/work/PROG.TTX"
cat >"$WORK_DIR/own_session.sh" <<'SCRIPT'
#!/bin/bash
# The pid first, then tavo in its place (same process).
echo $$ >"$1"; shift
exec "$@"
SCRIPT
chmod +x "$WORK_DIR/own_session.sh"
virtual_board() { printf 'COM=0\r\nPACING=0\r\nBOARDFILE=%s/BOARD.EEP\r\n' "$WORK_DIR" >"$WORK_DIR/prog/RIREDARO.TTX"; }

# gone_from PLACE SCREEN_TEXT [STEPS]: goes there with the function STEPS,
# waits for SCREEN_TEXT, takes the terminal away and expects tavo to end
# within 3 s.
gone_from() {
  local place=$1 text=$2 steps=${3:-} pid i
  rm -f "$WORK_DIR/pid"
  tmux_start "$WORK_DIR/work" setsid "$WORK_DIR/own_session.sh" "$WORK_DIR/pid" "$WORK_DIR/prog/tavo"
  tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "$place: no menu"
  [ -n "$steps" ] && "$steps"
  tmux_wait_for "$text" 15 || fail "$place: never got there"
  pid=$(cat "$WORK_DIR/pid")
  tmux -L "$TMUX_SOCKET" kill-server
  for ((i = 0; i < 60; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.05
  done
  kill -9 "$pid" 2>/dev/null
  echo "FAIL: $place: tavo still ran 3 s after its terminal went away" >&2
  exit 1
}

to_filer() { tmux_keys e; }
to_editor() {
  tmux_keys e
  tmux_wait_for "Welches Textfile editieren" || fail "no file dialog"
  tmux_keys Enter; sleep 0.2; tmux_text "prog.ttx"; tmux_keys Enter
}
to_monitor() { tmux_keys m; }

virtual_board
gone_from menu "[2.2]"
gone_from filer "Welches Textfile editieren" to_filer
gone_from editor 'ORG $8000' to_editor
gone_from monitor "?" to_monitor

# A wait for a board that never answers.
start_silent_board
printf 'PORT=%s\r\nDELAY=5\r\n' "$SILENT_LINE" >"$WORK_DIR/prog/RIREDARO.TTX"
gone_from "wait for the board" "Monitor" to_monitor
echo "ok"
