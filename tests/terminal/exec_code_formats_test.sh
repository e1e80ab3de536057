#!/usr/bin/env bash
# eXec and L on code files of other tools and on files that are none: data
# records without an end record load with the warning in sight while the
# start is asked for; a source text is no code file, and nothing goes to the
# board; an ELF of a thousand segments is refused at once, not after seconds
# in which Esc went unheard.
source "$(dirname "$0")/lib.sh"

virtual_board_program PACING=0
# LDAA #1; BRA to itself, at $8000; then the file ends without S9.
printf 'S10580008601F3\rS105800220FC5C\r' >"$RUN_DIR/work/DATA.S19"
printf ' ORG $8000\r\nLOOP LDAA #1\r\n BRA LOOP\r\n' >"$RUN_DIR/work/ZAEHLER.TTX"
# An ELF32 for the 68HC11 whose header counts 1000 program headers.
{
  printf '\x7fELF\x01\x02\x01'; head -c 9 /dev/zero
  printf '\x00\x02\x00\x46\x00\x00\x00\x01\x00\x00\x80\x00\x00\x00\x00\x34\x00\x00\x00\x00\x00\x00\x00\x00'
  printf '\x00\x34\x00\x20\x03\xe8\x00\x28\x00\x00\x00\x00'
  head -c 32000 /dev/zero
} >"$RUN_DIR/work/MANY.ELF"

tmux_start "$RUN_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
exec_code_file DATA.S19
tmux_row 16 | grep -qF "Warnung: File DATA.S19: Endesatz S9, S8 oder S7 fehlt" || fail "no warning in the panel's last line"
tmux_keys n
tmux_wait_for "Taste ..." || fail "N did not end eXec"
tmux_keys Enter
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu after eXec"

tmux_keys q
tmux_wait_exit || fail "q did not end the program"

# The monitor's L takes any name: a source text and the ELF are refused with
# the reason, and the prompt comes back at once.
tmux -L "$TMUX_SOCKET" kill-session -t "$TMUX_SESSION" >/dev/null 2>&1
tmux_start "$RUN_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
tmux_keys m
tmux_wait_for "Monitor" 20 || fail "M did not start"
tmux_wait_for "?" || fail "no prompt"
for case in "ZAEHLER.TTX|ZAEHLER.TTX keine Codedatei (TCD, S19, Intel-HEX" \
            "MANY.ELF|MANY.ELF ELF mit 1000 Segmenten, höchstens 64"; do
  name=${case%%|*} reason=${case#*|}
  tmux_text "L$name,G"
  tmux_keys Enter
  tmux_wait_for "$reason" 5 || fail "$name: L did not say why"
  tmux_screen | grep -qF "Startadresse =" && fail "$name: loaded all the same"
done
tmux_text "Q"
tmux_keys Enter
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "Q did not return to the menu"
tmux_keys q
tmux_wait_exit || fail "q did not end the program"
echo "ok"
