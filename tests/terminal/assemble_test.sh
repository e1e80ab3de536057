#!/usr/bin/env bash
# Menu key A end to end: choose a source in the file dialog, assemble it, see
# the byte count in the panel and the code file next to the source, identical
# to what tavo-asm writes; then an error in the same file: the error panel with
# its line number, the code file left alone, the same error from tavo-asm.
source "$(dirname "$0")/lib.sh"

[ -x "$TAVO_BUILD_DIR/tavo-asm" ] || { echo "skipped: tavo-asm not built"; exit 77; }

prog="$WORK_DIR/prog"
program_copy "$prog"
printf ' ORG $E000\r\nSTART LDAA #1\r\n BRA START\r\n' >"$prog/prog.ttx"

tmux_start "$prog" "$prog/tavo"
tmux_wait_for "[2.2]" || fail "no menu"
tmux_keys a
tmux_wait_for "Welches Textfile assemblieren ?" || fail "no file dialog for A"
tmux_keys Enter
sleep 0.2
tmux_text "prog.ttx"
tmux_keys Enter
tmux_wait_for "0 Fehler   Codedatei mit 4 Bytes erzeugt" || fail "no success message"
[ -f "$prog/PROG.TCD" ] || fail "no code file next to the source"

# The command-line front end gives the same file.
mkdir "$WORK_DIR/cli"
cp "$prog/prog.ttx" "$WORK_DIR/cli/"
(cd "$WORK_DIR/cli" && "$TAVO_BUILD_DIR/tavo-asm" prog.ttx) >"$WORK_DIR/cli.out" || fail "tavo-asm failed"
grep -qF "0 Fehler   Codedatei mit 4 Bytes erzeugt" "$WORK_DIR/cli.out" || fail "tavo-asm: $(cat "$WORK_DIR/cli.out")"
cmp -s "$prog/PROG.TCD" "$WORK_DIR/cli/PROG.TCD" || fail "menu and tavo-asm wrote different code files"

# An error on line 3; the file stays chosen, so A assembles it again at once.
cp "$prog/PROG.TCD" "$WORK_DIR/before.tcd"
printf ' ORG $E000\r\nSTART LDAA #1\r\n LDAA 7,Z\r\n' >"$prog/prog.ttx"
tmux_keys a
tmux_wait_for "Fehler in Zeile : 3" || fail "no error panel"
tmux_screen | grep -qF "Indizierung falsch" || fail "no error message"
tmux_screen | grep -qF "START LDAA #1" || fail "the text before the error is not shown"
cmp -s "$prog/PROG.TCD" "$WORK_DIR/before.tcd" || fail "the code file changed after an error"

cp "$prog/prog.ttx" "$WORK_DIR/cli/"
if (cd "$WORK_DIR/cli" && "$TAVO_BUILD_DIR/tavo-asm" prog.ttx) >"$WORK_DIR/cli.out" 2>"$WORK_DIR/cli.err"; then
  fail "tavo-asm succeeded on a faulty source"
fi
grep -qF "Fehler in Zeile : 3" "$WORK_DIR/cli.out" || fail "tavo-asm panel: $(cat "$WORK_DIR/cli.out")"
grep -qF "prog.ttx:3:9: error: Indizierung falsch" "$WORK_DIR/cli.err" || fail "tavo-asm message: $(cat "$WORK_DIR/cli.err")"

tmux_keys q
tmux_wait_exit || fail "Q did not end the program"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
echo "ok"
