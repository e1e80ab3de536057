# Shared helpers for the terminal tests: the real program under tmux.
# Usage in a test script:
#   source "$(dirname "$0")/lib.sh"
#   tmux_start DIR COMMAND...    # 80x25 session running COMMAND in DIR
#   tmux_keys KEYS...            # tmux send-keys arguments (e.g. F Enter Escape)
#   tmux_wait_for TEXT [SECONDS] # until the screen shows TEXT (fails after SECONDS, default 10)
#   tmux_screen                  # the screen as text, one line per row
#   tmux_row N                   # row N (1..25) of the screen
#   tmux_alive                   # true while the program still runs
#   fail MESSAGE                 # prints the screen and exits 1
set -u
: "${TAVO_BUILD_DIR:?TAVO_BUILD_DIR must name the build folder}"
: "${TAVO_SOURCE_DIR:=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
TMUX_SOCKET="tavo-test-$$-$RANDOM"
TMUX_SESSION=t
export LANG=C.UTF-8 LC_ALL=C.UTF-8
WORK_DIR=$(mktemp -d)
cleanup() {
  tmux -L "$TMUX_SOCKET" kill-server >/dev/null 2>&1 || true
  rm -rf "$WORK_DIR"
}
trap cleanup EXIT

tmux_start() {
  local dir=$1; shift
  tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -s "$TMUX_SESSION" -x 80 -y 25 -c "$dir" \
    "env TERM=xterm-256color $*; echo \"EXIT=\$?\"; sleep 30"
  tmux -L "$TMUX_SOCKET" set-option -t "$TMUX_SESSION" remain-on-exit on >/dev/null
}
tmux_keys() { tmux -L "$TMUX_SOCKET" send-keys -t "$TMUX_SESSION" "$@"; }
tmux_screen() { tmux -L "$TMUX_SOCKET" capture-pane -p -t "$TMUX_SESSION"; }
tmux_row() { tmux_screen | sed -n "${1}p"; }
tmux_wait_for() {
  local text=$1 seconds=${2:-10} i
  for ((i = 0; i < seconds * 20; i++)); do
    tmux_screen | grep -qF -- "$text" && return 0
    sleep 0.05
  done
  return 1
}
fail() {
  echo "FAIL: $*" >&2
  tmux_screen >&2 || true
  exit 1
}
