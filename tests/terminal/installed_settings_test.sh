#!/usr/bin/env bash
# An installed tavo started by a user who cannot write its program directory:
# the first start copies the starter settings file into the user's config
# directory; from then on that file is the one read. Here the user's file names
# an external editor, which E calls; the virtual board (COM=0) runs HELLO with
# A, X and H.
source "$(dirname "$0")/lib.sh"

DESTDIR="$WORK_DIR/root" cmake --install "$TAVO_BUILD_DIR" --prefix /usr >/dev/null || fail "cmake --install"
prefix="$WORK_DIR/root/usr"
home="$WORK_DIR/home"
config="$home/cfg/tavo"
mkdir -p "$home/work"
cp "$TAVO_SOURCE_DIR/examples/HELLO.TTX" "$TAVO_SOURCE_DIR/examples/TAVOIO.TTX" "$home/work/"
# The user: root may write anywhere, so root's test runs tavo as nobody, who owns
# only $home; an ordinary user gets a read-only program directory.
if [ "$(id -u)" = 0 ]; then
  command -v setpriv >/dev/null 2>&1 || { echo "setpriv is missing: test skipped"; exit 77; }
  chmod 755 "$WORK_DIR"
  chown -R 65534:65534 "$home"
  as_user="setpriv --reuid=65534 --regid=65534 --clear-groups"
else
  chmod 555 "$prefix/lib/tavo"
  trap 'chmod 755 "$prefix/lib/tavo"; cleanup' EXIT
  as_user=""
fi
start() {
  tmux_start "$home/work" "$as_user env HOME=$home XDG_CONFIG_HOME=$home/cfg $prefix/bin/tavo"
  tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
}

start
tmux_keys q
tmux_wait_exit || fail "tavo did not end"
cmp -s "$config/RIREDARO.TTX" "$prefix/lib/tavo/RIREDARO.TTX" || fail "the starter was not copied to $config"
tmux -L "$TMUX_SOCKET" kill-server

printf '#!/bin/sh\necho "$1" >"%s/edited"\n' "$home" >"$home/editor"
chmod 755 "$home/editor"
printf 'COM=0\r\nPACING=0\r\nBOARDFILE=%s/VBOARD.EEP\r\nEDITOR=%s/editor\r\n' "$home" "$home" >"$config/RIREDARO.TTX"
[ "$(id -u)" = 0 ] && chown -R 65534:65534 "$home"
start
tmux_keys a
tmux_wait_for "Welches Textfile assemblieren ?" || fail "no file dialog for A"
tmux_keys Enter
tmux_text "HELLO.TTX"
tmux_keys Enter
tmux_wait_for "0 Fehler   Codedatei mit 129 Bytes erzeugt" || fail "HELLO.TTX not assembled"
tmux_keys x
tmux_wait_for "H" 10 || fail "no start question"
tmux_keys h
tmux_wait_for "Hallo, hier ist das TAVO-System!" 20 || fail "HELLO did not run on the virtual board"
tmux_keys q Enter
tmux_wait_for "Taste ..." || fail "no Taste ... after eXec"
tmux_keys Space
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu after eXec"
tmux_keys e
for ((i = 0; i < 100; i++)); do [ -s "$home/edited" ] && break; sleep 0.05; done
[ "$(cat "$home/edited" 2>/dev/null)" = "$home/work/HELLO.TTX" ] ||
  fail "the user's settings file was not read: its editor did not get HELLO.TTX"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu after the editor"
tmux_keys q
tmux_wait_exit || fail "tavo did not end"
[ "$EXIT_CODE" = 0 ] || fail "exit code $EXIT_CODE"
[ ! -e "$prefix/lib/tavo/VBOARD.EEP" ] || fail "something was written into the program directory"
echo "installed settings test passed"
