// Sending a code image into the board's memory through the resident monitor:
// pieces of at most 128 bytes, each one WriteMemory command, back to back at
// the line's speed.
#pragma once

struct CodeImage;
struct CodeProgram;
struct Session;

// startAfter: start the program at the image's start address afterwards.
// useMarker: progress with the activity marker, otherwise with a turning mark
// ("# " / " #") at the cursor, once per 512-byte block.
void downloadCodeImage(Session&, const CodeImage&, bool startAfter, bool useMarker);
// Every segment of a program as a download of its own (its own WriteMemory
// pieces from its own address), so the gaps between them are never written;
// with startAfter the program is started at its entry.
void downloadProgram(Session&, const CodeProgram&, bool startAfter, bool useMarker);
