#!/usr/bin/env bash
# eXec end to end on a real terminal against the built-in virtual board: A
# assembles a program, X loads it, H runs it in host mode: its text appears, it
# stops at a breakpoint, a register is changed, K continues, three trace steps,
# Ctrl-X ends it, Q leaves. Then S burns an EEPROM image and C programs CONFIG,
# which M reads back after the reset of its boot.
source "$(dirname "$0")/lib.sh"

virtual_board_program PACING=0
cat >"$RUN_DIR/work/HOST.TTX" <<'SOURCE'
SCSR    EQU     $102E
SCDR    EQU     $102F
        ORG     $8000
START   LDX     #TEXT
LOOP    LDAA    0,X
        BEQ     SHOWN
        BSR     OUTCH
        INX
        BRA     LOOP
SHOWN   LDAA    #$2D
        BKPT    #$07
        BSR     OUTCH
        TRON
        NOP
        INCA
        INCA
        NOP
        TROFF
        EOP
OUTCH   LDAB    SCSR
        BITB    #$80
        BEQ     OUTCH
        STAA    SCDR
ECHO    LDAB    SCSR
        BITB    #$20
        BEQ     ECHO
        LDAB    SCDR
        RTS
TEXT    FCC     'HALLO'
        FCB     0
SOURCE
sed -i 's/$/\r/' "$RUN_DIR/work/HOST.TTX"

tmux_start "$RUN_DIR/work" "$WORK_DIR/prog/tavo"
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu"
tmux_keys a
tmux_wait_for "HOST.TTX" || fail "the dialog does not list HOST.TTX"
tmux_keys a
tmux_wait_for "0 Fehler" 20 || fail "the program did not assemble"

tmux_keys x
tmux_wait_for "Programm im RAM starten?" 20 || fail "X did not load the program"
tmux_keys h
tmux_wait_for "=bkpt   #\$07" 20 || fail "no breakpoint stop"
tmux_screen | grep -qF "HALLO" || fail "the program's text is missing"
tmux_text "R:A4100"
tmux_keys Enter
tmux_text "K"
tmux_keys Enter
tmux_wait_for "=tron" || fail "no trace on"
tmux_keys a
tmux_wait_for "INCA" || fail "no first trace step"
tmux_keys a
tmux_wait_for "A=4241" || fail "INCA did not count A up from the changed 41"
tmux_keys a
tmux_wait_for "A=4341" || fail "no third trace step"
tmux_keys C-x
tmux_wait_for "?" || fail "no prompt after Ctrl-X"
tmux_text "Q"
tmux_keys Enter
tmux_wait_for "Taste ..." || fail "Q did not leave host mode"
tmux_screen | grep -q "^APC=" || fail "the character after K is not the changed A"
tmux_keys Enter
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu after X"

# Speichern: a 512-byte image for $FE00 (it sends 'E' for ever from single-chip
# mode); the next boot's monitor sees it in the EEPROM.
{
  printf '\x00\xfe\x00\x02'; head -c 124 /dev/zero
  printf '\x8e\x03\xff\x86\x30\xb7\x10\x2b\x86\x08\xb7\x10\x2d\xb6\x10\x2e\x84\x80\x27\xf9\x86\x45\xb7\x10\x2f\x20\xf2'
  head -c 483 /dev/zero | tr '\0' '\377'
  printf '\xfe\x00'
} >"$RUN_DIR/work/ROM.TCD"
tmux_keys f
tmux_wait_for "TAVO - Filer" || fail "F did not open the filer"
tmux_keys Enter
tmux_wait_for "Dateiname :" || fail "the filer did not ask for a name"
tmux_text "ROM.TCD"
tmux_keys Enter
tmux_wait_for "ROM.TCD]" || fail "ROM.TCD is not the code file"
tmux_keys s
tmux_wait_for "<RET> oder ESC zum Abbruch" || fail "S: no question"
tmux_keys Enter
tmux_wait_for "S(tandalone" 60 || fail "S: no start question (the read-back failed?)"
tmux_screen | grep -qF "Daten korrekt übertragen" || fail "S: the data were not confirmed"
tmux_keys n
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu after S"
tmux_keys m
tmux_wait_for "Monitor" 20 || fail "M did not start after S"
tmux_text "FE00.FE07"
tmux_keys Enter
tmux_wait_for "FE00:  8E 03 FF 86 30 B7 10 2B" || fail "the EEPROM does not hold the image"
tmux_text "FFFE.FFFF"
tmux_keys Enter
tmux_wait_for "FFFE:  FE 00" || fail "the reset vector is not burnt"
tmux_text "Q"
tmux_keys Enter
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu after the EEPROM check"

# CONFIG: the value is read back after the reset of the next boot.
tmux_keys c
tmux_wait_for "<RET> oder ESC zum Abbruch" || fail "C: no question"
tmux_keys Enter
tmux_wait_for "Config-Register erhalten" || fail "C: no value question"
tmux_text "7F"
tmux_keys Enter
tmux_wait_for "Configprogrammierung durchgef" 20 || fail "C: not done"
tmux_keys m
tmux_wait_for "Monitor" 20 || fail "M did not start"
tmux_wait_for "?" || fail "M: no prompt"
tmux_text "103F"
tmux_keys Enter
tmux_wait_for "103F:  7F" || fail "CONFIG does not read 7F"
tmux_text "Q"
tmux_keys Enter
tmux_wait_for " TAVO-Kleinsystem: Edit" || fail "no menu after M"
tmux_keys c Enter
tmux_wait_for "Config-Register erhalten" || fail "C: no second value question"
tmux_text "FF"
tmux_keys Enter
tmux_wait_for "Configprogrammierung durchgef" 20 || fail "C: not done the second time"

tmux_keys q
tmux_wait_exit || fail "q did not end the program"
echo "ok"
