#!/usr/bin/env bash
# The editor's one-second messages on row 1 must reach the terminal while they
# stand: a search that finds nothing and a block file that cannot be read.
source "$(dirname "$0")/lib.sh"

program_copy "$WORK_DIR/prog"
EDIT_DIR=$(mktemp -d /tmp/tavoeditmsgXXXXXX)
trap 'cleanup; rm -rf "$EDIT_DIR"' EXIT
printf 'START   LDAA  #$10\r\n' >"$EDIT_DIR/PROG.TTX"
tmux_start "$EDIT_DIR" "$WORK_DIR/prog/tavo"
tmux_wait_for "[2.2]" || fail "no menu"
tmux_keys f Enter
tmux_text "prog.ttx"; tmux_keys Enter e
tmux_wait_for "TAVO-Editor:" || fail "the editor did not start"
tmux_keys C-q f
tmux_wait_for "Suche :" || fail "no search prompt"
tmux_text "NIRGENDS"; tmux_keys Enter
tmux_wait_for "NIRGENDS nicht gefunden ...." 1 || fail "the not-found message was not shown"
tmux_wait_for "TAVO-Editor:" || fail "the status row did not come back"
tmux_keys C-k r
tmux_wait_for "Filename :" || fail "no file name prompt"
tmux_text "FEHLT"; tmux_keys Enter
tmux_wait_for "Kann Datei nicht lesen ..." 1 || fail "the read message was not shown"
echo "ok"
