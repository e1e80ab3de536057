#!/usr/bin/env bash
# Debugging by name on a real terminal against the built-in virtual board: A
# writes PROG.SYM beside PROG.TCD, M loads the program with L, @LOOP Z lists
# from LOOP with the names beside the lines, @START G runs to the breakpoint,
# whose stop shows its source line, K traces on; no line runs past column 80.
source "$(dirname "$0")/lib.sh"

virtual_board_program PACING=0
cat >"$RUN_DIR/work/PROG.TTX" <<'SOURCE'
CR       EQU 13
         ORG $8000
START    LDAA #CR
LOOP     DECA
         BNE LOOP
         JSR UNTERPROGRAMM_MIT_LANGEM_NAMEN
         BKPT #$01
         TRON
         NOP
         TROFF
         EOP
UNTERPROGRAMM_MIT_LANGEM_NAMEN RTS
SOURCE
sed -i 's/$/\r/' "$RUN_DIR/work/PROG.TTX"
type_line() { tmux_text "$1"; tmux_keys Enter; }

tmux_start "$RUN_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
tmux_keys a
tmux_wait_for "PROG.TTX" || fail "the dialog does not list PROG.TTX"
tmux_keys a
tmux_wait_for "0 Fehler" 20 || fail "the program did not assemble"
grep -q "^8000 START"$'\r'"$" "$RUN_DIR/work/PROG.SYM" || fail "no PROG.SYM beside PROG.TCD"

tmux_keys m
tmux_wait_for "Monitor" 20 || fail "M did not start"
tmux_wait_for "?" || fail "no prompt"
type_line "LPROG.TCD"
tmux_wait_for "Startadresse = 8000" || fail "L did not load PROG.TCD"
type_line "@LOOP Z"
tmux_wait_for "J      LOOP:" || fail "no name beside the listing's LOOP line"
tmux_screen | grep -qF '&.     LOOP' || fail "the branch's target is not named"
tmux_screen | grep -qF '.Ç.    UNTERPROG' || fail "the call's target is not named"
[ "$(tmux_screen | awk 'length > 79' | wc -l)" -eq 0 ] || fail "a line runs past column 79"
type_line "@START G"
tmux_wait_for "PROG.TTX:7:          BKPT #\$01" || fail "the breakpoint's source line is missing"
type_line "K"
tmux_wait_for "PROG.TTX:9:          NOP" || fail "the trace step's source line is missing"
tmux_keys Escape
tmux_wait_for "PROG.TTX:11:          EOP" || fail "the end of the program is not shown"
type_line "@NIX"
tmux_wait_for "Name NIX unbekannt" || fail "no error line for an unknown name"
type_line "Q"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "Q did not return to the menu"
