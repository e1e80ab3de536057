#!/usr/bin/env bash
# Editing the settings file with an external editor loads the settings anew:
# the first editor adds an EDITOR line naming a second editor, and the next Edit
# runs that one.
source "$(dirname "$0")/lib.sh"

prog="$WORK_DIR/prog"
program_copy "$prog"
cat >"$WORK_DIR/first.sh" <<SCRIPT
#!/bin/sh
printf 'EDITOR=$WORK_DIR/second.sh\\n' >> "\$1"
SCRIPT
cat >"$WORK_DIR/second.sh" <<SCRIPT
#!/bin/sh
printf '%s\\n' "\$1" > "$WORK_DIR/second.log"
SCRIPT
chmod +x "$WORK_DIR/first.sh" "$WORK_DIR/second.sh"
printf 'COM=0\nEDITOR=%s\n' "$WORK_DIR/first.sh" >"$prog/RIREDARO.TTX"

tmux_start "$prog" "$prog/tavo"
tmux_wait_for "[2.2]" || fail "no menu"
tmux_keys e
tmux_wait_for "Welches Textfile editieren ?" || fail "no file dialog"
tmux_keys Enter
sleep 0.2
tmux_text "riredaro.ttx"
tmux_keys Enter
tmux_wait_for "RIREDARO.TTX]" || fail "the settings file was not chosen"
grep -q "second.sh" "$prog/RIREDARO.TTX" || fail "the first editor did not run"
[ -e "$WORK_DIR/second.log" ] && fail "second editor ran too early"

tmux_keys E
for ((i = 0; i < 100; i++)); do [ -e "$WORK_DIR/second.log" ] && break; sleep 0.05; done
[ -e "$WORK_DIR/second.log" ] || fail "the settings were not loaded again after the edit"
grep -qi "/prog/riredaro.ttx$" "$WORK_DIR/second.log" || fail "editor got '$(cat "$WORK_DIR/second.log")'"
tmux_wait_for "[2.2]" || fail "no menu after the editor"
tmux_keys Q
tmux_wait_exit || fail "Q did not end the program"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
tmux_screen | grep -q '^TTY=restored' || fail "terminal modes not restored"
echo "ok"
