#!/usr/bin/env bash
# A program that floods the line and takes every key it is offered: its Esc
# goes to the program (the line is never quiet, and the key does not lie
# unread), but Esc pressed again leaves it, whatever it sends.
source "$(dirname "$0")/lib.sh"

program_copy "$WORK_DIR/prog"
if [ ! -f "$WORK_DIR/prog/URLADER.TCD" ]; then echo "skipped: the board's code files are not built"; exit 77; fi
printf 'COM=0\r\nPACING=0\r\nBOARDFILE=%s/VBOARD.EEP\r\n' "$WORK_DIR" >"$WORK_DIR/prog/RIREDARO.TTX"
mkdir -p "$WORK_DIR/work"
cp "$TAVO_SOURCE_DIR/examples/TAVOIO.TTX" "$WORK_DIR/work/"
cat >"$WORK_DIR/work/FLOOD.TTX" <<'SOURCE'
        ORG     $8000
START   LDAA    #'A'
        JSR     OUTCH
        JSR     KEYQ
        BEQ     START
        JSR     INCH
        BRA     START
        INCL    TAVOIO.TTX
SOURCE
sed -i 's/$/\r/' "$WORK_DIR/work/FLOOD.TTX"
(cd "$WORK_DIR/work" && "$TAVO_BUILD_DIR/tavo-asm" FLOOD.TTX >/dev/null) || fail "FLOOD.TTX did not assemble"
[ -f "$WORK_DIR/work/FLOOD.TCD" ] || fail "no FLOOD.TCD"

tmux_start "$WORK_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
tmux_keys m
tmux_wait_for "Monitor" 20 || fail "M did not start"
tmux_text "LFLOOD.TCD,G"; tmux_keys Enter
tmux_wait_for "AAAAAAAAAA" 10 || fail "the program wrote nothing"
tmux_keys Escape
sleep 1.5   # one Esc is the program's key: it takes it and goes on
tmux_screen | grep -qF "Verbindung zum TAVO-System" && fail "one Esc taken by the program ended the wait"
tmux_keys Escape
sleep 0.3
tmux_keys Escape
tmux_wait_for "Verbindung zum TAVO-System mit ESC getrennt" 5 || fail "Esc pressed again did not leave the flooding program"
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
echo "ok"
