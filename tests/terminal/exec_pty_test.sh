#!/usr/bin/env bash
# Speichern over a pseudo-terminal to tavo-board in real time: S burns a
# 512-byte image (with the read-back check), then the board is reset into
# single-chip mode at its own terminal and the burnt program runs: it sends
# 'E' for ever at 9600 baud.
source "$(dirname "$0")/lib.sh"

program_copy "$WORK_DIR/prog"
if [ ! -f "$WORK_DIR/prog/BRENNER.TCD" ] || [ ! -x "$TAVO_BUILD_DIR/tavo-board" ]; then
  echo "skipped: the board is not built"; exit 77
fi
RUN_DIR=$(mktemp -d /tmp/tavoeepXXXXXX)
BOARD_SOCKET="$TMUX_SOCKET-board"
trap 'tmux -L "$BOARD_SOCKET" kill-server >/dev/null 2>&1; cleanup; rm -rf "$RUN_DIR"' EXIT
mkdir -p "$RUN_DIR/work"
tmux -L "$BOARD_SOCKET" -f /dev/null new-session -d -s board -x 120 -y 10 -c "$RUN_DIR" \
  "$TAVO_BUILD_DIR/tavo-board --state $RUN_DIR/VBOARD.EEP; sleep 30"
line=
for ((i = 0; i < 100; i++)); do
  line=$(tmux -L "$BOARD_SOCKET" capture-pane -p -t board | grep -o '^/dev/[^ ]*' | head -1)
  [ -n "$line" ] && break
  sleep 0.05
done
[ -n "$line" ] || fail "tavo-board printed no terminal"
printf 'PORT=%s\r\n' "$line" >"$WORK_DIR/prog/RIREDARO.TTX"
{
  printf '\x00\xfe\x00\x02'; head -c 124 /dev/zero
  printf '\x8e\x03\xff\x86\x30\xb7\x10\x2b\x86\x08\xb7\x10\x2d\xb6\x10\x2e\x84\x80\x27\xf9\x86\x45\xb7\x10\x2f\x20\xf2'
  head -c 483 /dev/zero | tr '\0' '\377'
  printf '\xfe\x00'
} >"$RUN_DIR/work/ROM.TCD"

tmux_start "$RUN_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
tmux_keys s
tmux_wait_for "Welches Codefile ins EEprom brennen?" || fail "S did not ask for the code file"
tmux_keys Enter
tmux_wait_for "Dateiname :" || fail "the dialog did not ask for a name"
tmux_text "ROM.TCD"
tmux_keys Enter
tmux_wait_for "<RET> oder ESC zum Abbruch" || fail "S: no question"
tmux_keys Enter
tmux_wait_for "S(tandalone" 60 || fail "S: no start question (the read-back failed?)"
tmux_screen | grep -qF "Daten korrekt übertragen" || fail "S: the data were not confirmed"
tmux_keys n
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu after S"

# The line at the program's speed first (the board looks at the settings now
# and then), then the reset.
stty -F "$line" 9600 raw -echo
sleep 0.2
tmux -L "$BOARD_SOCKET" send-keys -t board s Enter
received=$(timeout 5 head -c 4 "$line" | od -An -c | tr -d ' \n')
[ "$received" = "EEEE" ] || fail "the burnt program does not run in single-chip mode (got '$received')"
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
echo "ok"
