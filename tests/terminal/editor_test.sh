#!/usr/bin/env bash
# The built-in editor on a real terminal: E chooses the file through the
# dialog, typing and F2 save it; F10 with j leaves a second edit unsaved; a
# long line is split on loading, with a word on row 1.
source "$(dirname "$0")/lib.sh"

program_copy "$WORK_DIR/prog"
# A work directory of its own, without a dot in its path (mktemp's has one),
# as a user's folder mostly is.
EDIT_DIR=$(mktemp -d /tmp/tavoeditXXXXXX)
trap 'cleanup; rm -rf "$EDIT_DIR"' EXIT
mkdir -p "$EDIT_DIR/work"
printf 'START   LDAA  #$10\r\n        STAA  $1000   \r\nEND\r\n' >"$EDIT_DIR/work/PROG.TTX"
tmux_start "$EDIT_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"

tmux_keys e
tmux_wait_for "PROG.TTX" || fail "the dialog does not list PROG.TTX"
tmux_keys a
tmux_wait_for "TAVO-Editor:  <F2> save+exit   <F10> exit Insert" || fail "the editor did not start"
[ "$(tmux_row 2)" = "START   LDAA  #\$10" ] || fail "row 2: '$(tmux_row 2)'"
[ "$(tmux_cursor)" = "1 2" ] || fail "cursor at $(tmux_cursor), not 1 2"

# A new first line, a comment added to the second, the last line rewritten.
tmux_text "* TEST"
tmux_keys Enter Down End
tmux_text " ; INC"
tmux_keys Down Home DC DC DC
tmux_text "FIN"
tmux_wait_for "STAA  \$1000    ; INC" || fail "typed text not shown"
tmux_wait_for "    4    4" || fail "position display not at column 4, line 4"
[ "$(tmux_row 5)" = "FIN" ] || fail "row 5: '$(tmux_row 5)'"
tmux_keys F2
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "F2 did not return to the menu"
expected=$(printf '* TEST\r\nSTART   LDAA  #$10\r\n        STAA  $1000    ; INC\r\nFIN\r\n' | od -c)
[ "$(od -c <"$EDIT_DIR/work/PROG.TTX")" = "$expected" ] || fail "file on disk: $(od -c <"$EDIT_DIR/work/PROG.TTX")"

# E again uses the chosen file; F10 asks, j leaves it unsaved.
tmux_keys e
tmux_wait_for "* TEST" || fail "the editor did not reopen the file"
tmux_text "XYZ"
tmux_keys F10
tmux_wait_for "TAVO-Editor : Textfile wird nicht gespeichert ? (j/ )" || fail "no abandon question"
tmux_keys n
tmux_wait_for "<F10> exit Insert" || fail "n did not return to editing"
tmux_keys F10
tmux_wait_for "(j/ )" || fail "no second abandon question"
tmux_keys j
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "F10 j did not return to the menu"
[ "$(od -c <"$EDIT_DIR/work/PROG.TTX")" = "$expected" ] || fail "the abandoned edit changed the file"

# An assembly error: the next E opens the source on the error's line.
printf '        ORG   $2000\r\n        LDAA  #1\r\n        NOP\r\n        BOGUS #1\r\n        RTS\r\n' >"$EDIT_DIR/work/PROG.TTX"
tmux_keys a
tmux_wait_for "Fehler" || fail "no error report"
tmux_keys e
tmux_wait_for "    1    4" || fail "the editor did not open on line 4"
[ "$(tmux_cursor)" = "1 5" ] || fail "cursor at $(tmux_cursor), not 1 5"
tmux_keys F10 j
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu after the error edit"

# A line of 300 characters is split into lines of 79, 79, 79 and 63, said on
# row 1 while the text is already shown; F2 saves every character.
long=$(printf '%0300d' 0 | tr 0 L)
printf 'ANFANG\r\n%s\r\n' "$long" >"$EDIT_DIR/work/PROG.TTX"
tmux_keys e
tmux_wait_for "Lange Zeilen wurden umgebrochen" || fail "no word of the split long line"
[ "$(tmux_row 2)" = "ANFANG" ] || fail "row 2 during the message: '$(tmux_row 2)'"
tmux_wait_for "<F10> exit Insert" || fail "the status row did not come back"
tmux_keys F2
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "F2 did not save the split text"
l79=$(printf '%079d' 0 | tr 0 L)
expected=$(printf 'ANFANG\r\n%s\r\n%s\r\n%s\r\n%s\r\n' "$l79" "$l79" "$l79" "${l79:0:63}" | od -c)
[ "$(od -c <"$EDIT_DIR/work/PROG.TTX")" = "$expected" ] || fail "split text on disk: $(od -c <"$EDIT_DIR/work/PROG.TTX")"

tmux_keys q
tmux_wait_exit || fail "q did not end the program"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "ok"
