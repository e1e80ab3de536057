#!/usr/bin/env bash
# TERM=vt100 in a terminal that sends xterm's keys: PgDn, End, Home and Del are
# not in vt100's terminfo and arrive as Esc and the rest of their sequence. They
# work as keys, and no byte of them reaches the typed name or the text; Esc
# alone still leaves the file dialog. Under the terminal's own TERM, a key that
# terminfo names but the PC has no code of its own for (Shift+Right) is what
# the PC makes of it (Right).
source "$(dirname "$0")/lib.sh"

program_copy "$WORK_DIR/prog"
# Without a dot in its path: the dialog sorts a chosen name by its extension.
EDIT_DIR=$(mktemp -d /tmp/tavokeysXXXXXX)
trap 'cleanup; rm -rf "$EDIT_DIR"' EXIT
mkdir -p "$EDIT_DIR/work"
printf 'ABC\r\nDEF\r\n' >"$EDIT_DIR/work/PROG.TTX"
tmux_start "$EDIT_DIR/work" env TERM=vt100 "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"

tmux_keys e
tmux_wait_for "Welches Textfile editieren ?" || fail "no file dialog"
tmux_keys Escape
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "Esc alone did not leave the dialog"
tmux_screen | grep -qF "[Text : <leer>]" || fail "Esc chose a file"

tmux_keys e
tmux_wait_for "Welches Textfile editieren ?" || fail "no file dialog"
tmux_keys Enter
tmux_wait_for "Dateiname :" || fail "the dialog did not ask for a name"
tmux_keys NPage End Home F12 C-Left
tmux_text "prog.ttx"
tmux_wait_for "Dateiname : prog.ttx" || fail "the name field: $(tmux_row 4)"
tmux_row 4 | grep -q '[[~;]' && fail "a key's sequence in the name: $(tmux_row 4)"
tmux_keys Enter
tmux_wait_for "TAVO-Editor:" || fail "the editor did not start"
# End, X; Home, Y; Del takes the Y again; PgDn and PgUp type nothing.
tmux_keys End
tmux_text "X"
tmux_keys Home
tmux_text "Y"
tmux_wait_for "YABCX" || fail "End and Home did not move: $(tmux_row 2)"
tmux_keys Home DC NPage PPage F12
sleep 0.3
[ "$(tmux_row 2)" = "ABCX" ] || fail "row 2: '$(tmux_row 2)'"
tmux_keys F2
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "F2 did not save and leave"
expected=$(printf 'ABCX\r\nDEF\r\n' | od -c)
[ "$(od -c <"$EDIT_DIR/work/PROG.TTX")" = "$expected" ] || fail "file on disk: $(od -c <"$EDIT_DIR/work/PROG.TTX")"
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"

tmux -L "$TMUX_SOCKET" kill-server
TMUX_SOCKET="$TMUX_SOCKET-again"   # a server going away may still hold the old name
tmux_start "$EDIT_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu under the terminal's own TERM"
tmux_keys e
tmux_wait_for "<A>    PROG.TTX" || fail "no file dialog"
tmux_keys a
tmux_wait_for "TAVO-Editor:" || fail "the editor did not start again"
tmux_keys S-Right S-Right
tmux_text "Z"
tmux_wait_for "ABZCX" || fail "Shift+Right did not move: $(tmux_row 2)"
tmux_keys F2
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "F2 did not save and leave"
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
echo "ok"
