#!/usr/bin/env bash
# The filer on a real terminal: F opens it over the whole screen, a letter picks a
# file, and the menu's status line shows the chosen text file with its full name.
source "$(dirname "$0")/lib.sh"

program_copy "$WORK_DIR/prog"
# A dot in the start directory's name is no matter: the extension is what
# follows the last "." of the name's last part.
START_DIR=$(mktemp -d /tmp/tavo.filer-XXXXXX)
trap 'cleanup; rm -rf "$START_DIR"' EXIT
mkdir -p "$START_DIR/work/sub"
printf ' NOP\r\n' >"$START_DIR/work/prog.ttx"
printf 'x' >"$START_DIR/work/notes.doc"

# The DOS name of the start directory: below the home directory (from the password
# database) on C:, elsewhere on A:, upper case with backslashes.
work=$(cd "$START_DIR/work" && pwd -P)
home=$(getent passwd "$(id -u)" | cut -d: -f6)
home=$(cd "$home" 2>/dev/null && pwd -P || echo "$home")
if [ -n "$home" ] && [ "$home" != / ] && [[ "$work" == "$home"/* ]]; then
  dos="C:${work#"$home"}"
else
  dos="A:$work"
fi
dos=$(tr 'a-z/' 'A-Z\\' <<<"$dos")

tmux_start "$START_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" 20 || fail "no menu"
tmux_row 4 | grep -qF "[Text : <leer>]" || fail "a text file is chosen at the start"

tmux_keys f
tmux_wait_for "TAVO - Filer   Welche Datei auswählen ? <RET> = anderer Name" || fail "F did not open the filer"
[ "$(tmux_row 1)" = "╔$(printf '═%.0s' {1..76})╗" ] || fail "row 1 is not the frame's top"
tmux_row 4 | grep -qF "║ $dos " || fail "the path is not $dos"
tmux_row 10 | grep -qF "║ <A>    notes.doc     │" || fail "notes.doc is not entry A"
tmux_row 11 | grep -qF "║ <B>    prog.ttx      │" || fail "prog.ttx is not entry B"
tmux_row 10 | grep -qF "║  <0>   ..        ║  <F3> C:  ║" || fail "no parent directory entry"
tmux_row 11 | grep -qF "║  <1>   sub       ║  <F4> D:  ║" || fail "no sub directory entry"

tmux_keys b
tmux_wait_for "[Text : $dos\\PROG.TTX]" || fail "the status line does not show $dos\\PROG.TTX"
tmux_row 5 | grep -qF "[Code : <leer>]" || fail "the code file changed"

# The filer again, into sub and back with "..": the directory stays where it went.
tmux_keys f
tmux_wait_for "TAVO - Filer" || fail "F did not open the filer again"
tmux_keys 1
tmux_wait_for "║ $dos\\SUB " || fail "1 did not enter sub"
tmux_keys Escape
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "Esc did not return to the menu"
tmux_row 4 | grep -qF "[Text : $dos\\PROG.TTX]" || fail "Esc changed the chosen file"

# Enter asks for a name on row 4; a typed .TCD name becomes the code file.
tmux_keys f
tmux_wait_for "TAVO - Filer" || fail "F did not open the filer a third time"
tmux_keys Enter
tmux_wait_for "║ Dateiname :" || fail "Enter did not ask for a name"
tmux_text "other.tcd"
tmux_keys Enter
tmux_wait_for "[Code : OTHER.TCD]" || fail "the typed name is not the code file"
tmux_row 4 | grep -qF "[Text : $dos\\PROG.TTX]" || fail "the typed code file changed the text file"

# A typed name longer than the room up to the frame scrolls inside it: the
# frame's right edge and the row below stay, and the whole name is taken.
tmux_keys f
tmux_wait_for "TAVO - Filer" || fail "F did not open the filer a fourth time"
row5=$(tmux_row 5)
tmux_keys Enter
tmux_wait_for "║ Dateiname :" || fail "Enter did not ask for a name again"
long="$(printf 'n%.0s' {1..60})ABCDEFGHIJ.ttx"
tmux_text "$long"
tmux_wait_for "ABCDEFGHIJ.ttx ║" || fail "the end of the long name is not shown inside the frame"
[ "$(tmux_row 4)" = "║ Dateiname : ${long:12} ║" ] || fail "row 4 is not the name's end inside the frame: '$(tmux_row 4)'"
[ "$(tmux_row 5)" = "$row5" ] || fail "the long name ran into row 5: '$(tmux_row 5)'"
[ "$(tmux_cursor)" = "77 4" ] || fail "cursor at $(tmux_cursor), not 77 4"
tmux_keys Enter
tmux_wait_for "ABCDEFGHIJ.TTX]" || fail "the long typed name is not the text file"

# A file of neither kind unchooses both, and the panel says why.
tmux_keys f
tmux_wait_for "TAVO - Filer" || fail "F did not open the filer a fifth time"
tmux_keys 0   # up from sub, where the filer stayed
tmux_wait_for "<A>    notes.doc" || fail "0 did not go up to the work directory"
tmux_keys a
tmux_wait_for "Keine Datei gewählt, .DOC ist weder Text- noch Codedatei: " || fail "no reason for notes.doc"
tmux_row 12 | grep -qF "│ Keine Datei gewählt, .DOC" || fail "the reason is not in panel line 2"
tmux_row 4 | grep -qF "[Text : <leer>]" || fail "notes.doc left the text file chosen"

tmux_keys q
tmux_wait_exit || fail "q did not end the program"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "ok"
