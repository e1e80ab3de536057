# Shared helpers for the terminal tests: the real program under tmux.
# Usage in a test script:
#   source "$(dirname "$0")/lib.sh"
#   tmux_start DIR COMMAND...    # 80x25 session running COMMAND in DIR
#   tmux_start_sized COLS ROWS DIR COMMAND...   # the same in another window size
#   tmux_keys KEYS...            # tmux send-keys arguments (e.g. F Enter Escape NPage C-Left)
#   tmux_text TEXT               # types TEXT literally
#   tmux_wait_for TEXT [SECONDS] # until the screen shows TEXT (fails after SECONDS, default 10)
#   tmux_wait_exit [SECONDS]     # until the program has ended; then EXIT_CODE holds its code
#   tmux_screen                  # the screen as text, one line per row (trailing blanks cut)
#   tmux_row N                   # row N (1..25) of the screen
#   tmux_cursor                  # "COLUMN ROW" of the cursor, 1-based
#   tmux_alive                   # true while the program still runs
#   tmux_resize COLS ROWS        # changes the window size
#   program_copy DIR             # a program directory of its own: tavo and the board's code files
#   virtual_board_program [SETTING...]  # $WORK_DIR/prog on the virtual board, RUN_DIR with work/
#   exec_code_file NAME          # X, the file dialog and NAME, up to the start question
#   fail MESSAGE                 # prints the screen and exits 1
# After the program ends the pane shows "EXIT=code" on the row where the
# program left the cursor and, on the next row, "TTY=restored" when the
# terminal modes are those of before the start (else "TTY=changed").
set -u
# Without tmux there is no terminal to drive: 77 tells CTest the test is skipped.
if ! command -v tmux >/dev/null 2>&1; then
  echo "tmux is not installed: test skipped (apt-get install tmux)"
  exit 77
fi
: "${TAVO_BUILD_DIR:?TAVO_BUILD_DIR must name the build folder}"
: "${TAVO_SOURCE_DIR:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
TMUX_SOCKET="tavo-test-$$-$RANDOM"
TMUX_SESSION=t
export LANG=C.UTF-8 LC_ALL=C.UTF-8
WORK_DIR=$(mktemp -d)
EXIT_CODE=
cleanup() {
  tmux -L "$TMUX_SOCKET" kill-server >/dev/null 2>&1 || true
  rm -rf "$WORK_DIR"
  if [ -n "${RUN_DIR:-}" ]; then rm -rf "$RUN_DIR"; fi
}
trap cleanup EXIT

tmux_start_sized() {
  local columns=$1 rows=$2 dir=$3; shift 3
  # TERM names what tmux itself emulates, so terminfo and the keys tmux sends agree.
  local wrapper='before=$(stty -g); '"$*"'; code=$?; after=$(stty -g); echo "EXIT=$code"; '
  wrapper+='if [ "$before" = "$after" ]; then echo TTY=restored; else echo TTY=changed; fi; sleep 60'
  tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -s "$TMUX_SESSION" -x "$columns" -y "$rows" -c "$dir" \
    "env TERM=tmux-256color bash -c '$wrapper'"
  tmux -L "$TMUX_SOCKET" set-option -t "$TMUX_SESSION" remain-on-exit on >/dev/null
}
tmux_start() { local dir=$1; shift; tmux_start_sized 80 25 "$dir" "$@"; }
tmux_keys() { tmux -L "$TMUX_SOCKET" send-keys -t "$TMUX_SESSION" "$@"; }
tmux_text() { tmux -L "$TMUX_SOCKET" send-keys -t "$TMUX_SESSION" -l "$1"; }
tmux_screen() { tmux -L "$TMUX_SOCKET" capture-pane -p -t "$TMUX_SESSION"; }
tmux_row() { tmux_screen | sed -n "${1}p"; }
tmux_cursor() {
  local xy
  xy=$(tmux -L "$TMUX_SOCKET" display-message -p -t "$TMUX_SESSION" '#{cursor_x} #{cursor_y}')
  echo "$(( ${xy% *} + 1 )) $(( ${xy#* } + 1 ))"
}
tmux_resize() { tmux -L "$TMUX_SOCKET" resize-window -t "$TMUX_SESSION" -x "$1" -y "$2"; }
tmux_wait_for() {
  local text=$1 seconds=${2:-10} i
  for ((i = 0; i < seconds * 20; i++)); do
    tmux_screen | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  return 1
}
tmux_wait_exit() {
  local seconds=${1:-10} line
  tmux_wait_for "TTY=" "$seconds" || return 1
  line=$(tmux_screen | grep -o 'EXIT=[0-9]*' | tail -1)
  EXIT_CODE=${line#EXIT=}
}
tmux_alive() { ! tmux_screen | grep -q '^EXIT=[0-9]*'; }
program_copy() {
  local dir=$1 file
  mkdir -p "$dir"
  cp "$TAVO_BUILD_DIR/tavo" "$dir/"
  for file in "$TAVO_BUILD_DIR"/*.TCD; do [ -f "$file" ] && cp "$file" "$dir/"; done
  true
}
# A program directory $WORK_DIR/prog set to the built-in virtual board, with
# its EEPROM in $RUN_DIR/VBOARD.EEP and an empty working folder $RUN_DIR/work.
# Arguments are further settings lines (PACING=0). The test is skipped (77)
# where the board's code files were not built.
virtual_board_program() {
  local line
  program_copy "$WORK_DIR/prog"
  [ -f "$WORK_DIR/prog/URLADER.TCD" ] || { echo "skipped: the board's code files are not built"; exit 77; }
  # Without a dot in its path (mktemp's default has one), as a user's folder
  # mostly is.
  RUN_DIR=$(mktemp -d /tmp/tavorunXXXXXX)
  mkdir -p "$RUN_DIR/work"
  {
    printf 'COM=0\r\n'
    for line in "$@"; do printf '%s\r\n' "$line"; done
    printf 'BOARDFILE=%s/VBOARD.EEP\r\n' "$RUN_DIR"
  } >"$WORK_DIR/prog/RIREDARO.TTX"
}
# The eXec dialogue up to the start question, for the code file NAME typed
# into the file dialog.
exec_code_file() {
  tmux_keys x
  tmux_wait_for "Welches Codefile starten ?" || fail "X did not ask for the code file"
  tmux_keys Enter
  tmux_wait_for "Dateiname :" || fail "the dialog did not ask for a name"
  tmux_text "$1"
  tmux_keys Enter
  tmux_wait_for "Programm im RAM starten?" 20 || fail "X did not load $1"
}
# A board that never answers: the terminal of a pane of its own tmux server,
# where nothing reads or replies. Sets SILENT_LINE to that terminal's path.
start_silent_board() {
  LINE_SOCKET="$TMUX_SOCKET-line"
  trap 'tmux -L "$LINE_SOCKET" kill-server >/dev/null 2>&1; cleanup' EXIT
  tmux -L "$LINE_SOCKET" -f /dev/null new-session -d -s line "sleep 600"
  SILENT_LINE=$(tmux -L "$LINE_SOCKET" display-message -p -t line '#{pane_tty}')
  [ -n "$SILENT_LINE" ] || fail "no terminal for the silent board"
}
# tavo in $WORK_DIR/work, its program directory $WORK_DIR/prog set to the silent
# board (a stand-in boot block where none was built: the board never answers it).
start_tavo_on_silent_board() {
  program_copy "$WORK_DIR/prog"
  [ -f "$WORK_DIR/prog/URLADER.TCD" ] || { printf '\0\0\0\1'; head -c 380 /dev/zero; } >"$WORK_DIR/prog/URLADER.TCD"
  mkdir -p "$WORK_DIR/work"
  start_silent_board
  printf 'PORT=%s\r\nDELAY=5\r\n' "$SILENT_LINE" >"$WORK_DIR/prog/RIREDARO.TTX"
  tmux_start "$WORK_DIR/work" "$WORK_DIR/prog/tavo"
  tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
}
fail() {
  echo "FAIL: $*" >&2
  tmux_screen >&2 || true
  exit 1
}
