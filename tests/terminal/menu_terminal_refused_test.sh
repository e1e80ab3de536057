#!/usr/bin/env bash
# A terminal that cannot place the cursor (TERM=dumb) or that terminfo does
# not know: tavo refuses at the start with a message that says why and what it
# needs, exit code 1, and draws nothing.
source "$(dirname "$0")/lib.sh"

program_copy "$WORK_DIR/prog"
for case in "dumb:kann den Cursor nicht setzen" "tavo-no-such-terminal:ist unbekannt"; do
  term=${case%%:*} reason=${case#*:}
  tmux_start "$WORK_DIR" env TERM="$term" "$WORK_DIR/prog/tavo"
  tmux_wait_exit || fail "TERM=$term: tavo did not end"
  [ "$EXIT_CODE" = 1 ] || fail "TERM=$term: exit code $EXIT_CODE"
  said=$(tmux_screen | tr -d '\n')   # the message wraps at the window's edge
  [[ $said == *"tavo: das Terminal \"$term\" $reason"* ]] || fail "TERM=$term: no reason given"
  [[ $said == *"mindestens 80 x 25 Zeichen, z. B. TERM=xterm"* ]] || fail "TERM=$term: the need not named"
  tmux_screen | grep -q '[┌─│]' && fail "TERM=$term: something of the screen was drawn"
  tmux_screen | grep -q '^TTY=restored' || fail "TERM=$term: terminal modes changed"
  tmux -L "$TMUX_SOCKET" kill-server
  TMUX_SOCKET="$TMUX_SOCKET-again"   # a server going away may still hold the old name
done
echo "ok"
