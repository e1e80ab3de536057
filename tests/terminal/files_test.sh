#!/usr/bin/env bash
# Files the user did not ask to change, as a user meets them: a FIFO chosen as
# the text neither hangs the editor nor the assembler, the twin dup.ttx chosen
# beside DUP.TTX is the one edited and saved, and the status line names it.
source "$(dirname "$0")/lib.sh"

prog="$WORK_DIR/prog"
program_copy "$prog"
printf 'COM=0\r\n' >"$prog/RIREDARO.TTX"
work="$WORK_DIR/work"
mkdir -p "$work"
mkfifo "$work/PIPE.TTX"
printf 'UPPER\r\n' >"$work/DUP.TTX"
printf 'lower\r\n' >"$work/dup.ttx"

tmux_start "$work" "$prog/tavo"
tmux_wait_for "[2.2]" || fail "no menu"
tmux_keys f Enter
sleep 0.2
tmux_text "pipe.ttx"
tmux_keys Enter
tmux_wait_for "PIPE.TTX]" || fail "the FIFO was not chosen"
tmux_keys e
tmux_wait_for "Textdatei konnte nicht gelesen werden" || fail "the editor opened or hangs on a FIFO"
tmux_keys a
tmux_wait_for "existiert nicht" || fail "the assembler hangs on a FIFO"

tmux_keys f Enter
sleep 0.2
tmux_text "dup.ttx"
tmux_keys Enter
tmux_wait_for 'dup.ttx]' || fail "the status line does not name dup.ttx: $(tmux_row 4)"
tmux_keys e
tmux_wait_for "lower" || fail "the editor opened another file than dup.ttx"
tmux_text "NEW "
tmux_keys F2
tmux_wait_for "[2.2]" || fail "no menu after saving"
[ "$(cat "$work/dup.ttx")" = $'NEW lower\r' ] || fail "dup.ttx holds '$(cat "$work/dup.ttx")'"
[ "$(cat "$work/DUP.TTX")" = $'UPPER\r' ] || fail "DUP.TTX was changed"
tmux_keys Q
tmux_wait_exit || fail "Q did not end the program"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
