// Sending a code image into the board's memory through the resident monitor:
// pieces of at most 128 bytes, each one WriteMemory command, back to back at
// the line's speed.
#pragma once

struct CodeImage;
struct Session;

// startAfter: start the program at the image's start address afterwards.
// useMarker: progress with the activity marker, otherwise with a turning mark
// ("# " / " #") at the cursor, once per 512-byte block.
void downloadCodeImage(Session&, const CodeImage&, bool startAfter, bool useMarker);
