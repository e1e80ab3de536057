#!/usr/bin/env bash
# The menu screen on a real terminal, row by row; keys that are no commands;
# Quit ends with exit code 0, the cursor on row 18 and the terminal restored.
source "$(dirname "$0")/lib.sh"

expected=$(cat <<'SCREEN'
┌─────────────────────────────────────────────────────────────────────────────┐
│ TAVO-Kleinsystem: Edit  Assem  Mon  eXec  Speichern  Filer  Quit [2.2]      │
│                                                                             │
│[Text : <leer>]                                                              │
│[Code : <leer>]                                                              │
└─────────────────────────────────────────────────────────────────────────────┘



┌─────────────────────────────────────────────────────────────────────────────┐
│                                                                             │
│                                                                             │
│                  Entwicklungssystem TAVO-Kleinsystem                        │
│                                                                             │
│                                                                             │
│                                                                             │
└─────────────────────────────────────────────────────────────────────────────┘







SCREEN
)

program_copy "$WORK_DIR/prog"
mkdir -p "$WORK_DIR/work"
tmux_start "$WORK_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for "[2.2]" || fail "no menu"
for ((row = 1; row <= 25; row++)); do
  want=$(sed -n "${row}p" <<<"$expected")
  got=$(tmux_row "$row")
  [ "$got" = "$want" ] || fail "row $row: '$got' instead of '$want'"
done
[ "$(tmux_cursor)" = "78 2" ] || fail "cursor at $(tmux_cursor), not 78 2"

# Keys that are no commands, PgDn (whose scan code is the code of Q) among them.
tmux_keys z NPage F1 Home C-Left
sleep 0.3
tmux_alive || fail "a key that is no command ended the program"
tmux_row 13 | grep -q "Entwicklungssystem" && fail "the banner is shown only once"
[ "$(tmux_row 2)" = "$(sed -n 2p <<<"$expected")" ] || fail "menu not redrawn"

tmux_keys q
tmux_wait_exit || fail "q did not end the program"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
tmux_row 18 | grep -q '^EXIT=0' || fail "the cursor was not left on row 18"
tmux_row 19 | grep -q '^TTY=restored' || fail "terminal modes not restored"
# The screen is not cleared at the end.
[ "$(tmux_row 2)" = "$(sed -n 2p <<<"$expected")" ] || fail "menu gone after Quit"
echo "ok"
