// The built-in full-screen editor for source text files.
#pragma once

struct Session;

// Edits session.shell.textFileName, placing the cursor on editorStartLine.
void runEditor(Session&);
