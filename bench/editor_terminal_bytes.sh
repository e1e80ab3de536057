#!/usr/bin/env bash
# Bytes the terminal receives for one character typed into the editor, and for
# one line down from row 24 (which scrolls the text area), measured on the
# real program under tmux. Usage: TAVO_BUILD_DIR=build bash bench/editor_terminal_bytes.sh
source "$(dirname "$0")/../tests/terminal/lib.sh"

program_copy "$WORK_DIR/prog"
EDIT_DIR=$(mktemp -d /tmp/tavobenchXXXXXX)
trap 'cleanup; rm -rf "$EDIT_DIR"' EXIT
for ((i = 1; i <= 200; i++)); do printf '        LDAA  #$%02X        ; line %d\r\n' $((i % 256)) "$i"; done >"$EDIT_DIR/PROG.TTX"
tmux_start "$EDIT_DIR" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
tmux_keys e
tmux_wait_for "PROG.TTX" || fail "no dialog"
tmux_keys a
tmux_wait_for "<F10> exit Insert" || fail "no editor"
sleep 0.5

measure() {  # measure LABEL WAIT_TEXT KEYS...
  local label=$1 wait_text=$2; shift 2
  local capture="$EDIT_DIR/capture.bin"
  : >"$capture"
  tmux -L "$TMUX_SOCKET" pipe-pane -t "$TMUX_SESSION" -o "cat >>'$capture'"
  tmux_keys "$@"
  tmux_wait_for "$wait_text" || fail "no screen change for $label"
  sleep 0.5
  tmux -L "$TMUX_SOCKET" pipe-pane -t "$TMUX_SESSION"
  echo "$label: $(wc -c <"$capture") bytes sent to the terminal"
}

measure "one character typed at the start of a 35-character line" "X        LDAA" X
tmux_keys End
tmux_wait_for "  36    1" || fail "End did not move"
sleep 0.3
measure "one character typed at the end of the line" "; line 1Y" Y
for ((i = 0; i < 22; i++)); do tmux_keys Down; done
tmux_wait_for "  37   23" || fail "not on row 24"
sleep 0.3
measure "line down from row 24" "line 25" Down
