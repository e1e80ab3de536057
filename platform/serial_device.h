// A real serial device as the far end of the line: termios (8N1, raw, no flow
// control), any speed the kernel accepts, the wire's time kept by the PC on a
// pseudo-terminal. Used by platform/serial.cpp; the operations report failures
// into the line's record.
#pragma once
#include <cstdint>
#include <string>

struct Console;
struct SerialPort;

// Whether speed is one of the rates termios names (B50 .. B4000000).
bool standardBaudRate(uint32_t speed);
// Opens (or keeps open) the device and sets it to baud; false with the reason in
// the record (OpenFailed, NotATerminal, SpeedRejected).
bool serialDeviceOpen(SerialPort&, Console&, const std::string& device, uint32_t baud);
void serialDeviceSend(SerialPort&, Console&, uint8_t byte);
// Reads whatever the device has delivered, waiting up to timeoutMs; true when a
// byte is waiting in the record. A hang-up or read error aborts the line.
bool serialDevicePoll(SerialPort&, int timeoutMs);
// Waits until every byte sent has left the device, with the usual way out.
void serialDeviceDrainOutput(SerialPort&, Console&);
void serialDeviceClose(SerialPort&);

// From platform/serial.cpp: has the user given up waiting for the far end
// (quietMs: how long it has been silent)? Keys typed so far are taken in.
bool lineUserGaveUp(SerialPort&, Console&, uint64_t quietMs);
// The screen follows a long send (progress marks) without a refresh per byte.
void lineFlushNowAndThen(SerialPort&, Console&);
