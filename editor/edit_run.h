// One run of the built-in editor: the text buffer, the mode, the key state and
// the search texts, and the commands that act on them. runEditor (editor.h)
// drives a run from the menu; tests step it key by key.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/edit_buffer.h"

struct Session;
struct Console;

// Command codes: 1..26 are ^A..^Z, 32..255 characters to type, 0 no key.
using EditorKey = uint8_t;

constexpr EditorKey ctrl(char letter) { return static_cast<EditorKey>(letter - 'A' + 1); }

struct EditorRun {
    Session& session;
    Console& console;
    EditBuffer buffer;
    std::string fileName;        // the first 79 characters of textFileName
    bool insertMode = true;
    bool done = false;
    EditorKey key = 0;
    EditorKey pendingKey = 0;    // second key of a two-key command one function key stands for
    bool pending = false;
    std::string searchText;      // at most 79 characters
    std::string replaceText;     // at most 79 characters
    bool longLinesSplit = false; // loading split a line of 80 characters or more
    explicit EditorRun(Session&);
};

// --- run and screen -----------------------------------------------------------------
// Clears the screen, loads the file, places the cursor on editorStartLine and
// draws the text. False: the text could not be held (no memory, read error);
// a message is in the panel and nothing may be edited.
[[nodiscard]] bool startEditorRun(EditorRun&);
// One turn of the loop: position display, cursor, one key and its command.
void editorStep(EditorRun&);
void finishEditorRun(EditorRun&);
EditorKey readEditorKey(EditorRun&);
void runEditorCommand(EditorRun&, EditorKey key);
void drawStatusLine(EditorRun&);
void drawPosition(EditorRun&);
void redrawText(EditorRun&);
void setLineIntensity(EditorRun&, int lineNumber);
void placeCursor(EditorRun&);   // the cursor to (column, screenRow); beyond 80 it shows on 80
void writeLineGlyphs(Console&, std::string_view text);  // control codes as their glyphs
void soundBell(EditorRun&);
// Row 1 holds one screen row only: a message is cut at column 80, and a line
// typed there longer than the row scrolls within it.
void writeRowOne(EditorRun&, std::string_view text);
// A message on row 1 for one second (the caller redraws the status row).
void showRowOneMessage(EditorRun&, std::string_view message);
std::string readRowOneLine(EditorRun&, std::string_view prompt);

// --- cursor movement and scrolling -------------------------------------------------------
void cursorLeft(EditorRun&);
void cursorRight(EditorRun&);
void startOfLine(EditorRun&);
void endOfLine(EditorRun&);
void wordLeft(EditorRun&);
void wordRight(EditorRun&);
void lineUp(EditorRun&);
void lineDown(EditorRun&);
void viewUp(EditorRun&);
void viewDown(EditorRun&);
void pageUp(EditorRun&);
void pageDown(EditorRun&);
void startOfText(EditorRun&);
void endOfText(EditorRun&);
void topOfScreen(EditorRun&);
void bottomOfScreen(EditorRun&);
void gotoLine(EditorRun&, int lineNumber);

// --- editing --------------------------------------------------------------------------
void typeCharacter(EditorRun&, uint8_t character);
void deleteUnderCursor(EditorRun&);
void deleteLeft(EditorRun&);
void newLine(EditorRun&);
void breakLine(EditorRun&);
void deleteCursorLine(EditorRun&);
void deleteWordRight(EditorRun&);
void deleteToEndOfLine(EditorRun&);
void tabForward(EditorRun&);
void tabBack(EditorRun&);

// --- blocks ---------------------------------------------------------------------------
void markBlockBegin(EditorRun&);
void markBlockEnd(EditorRun&);
void toggleBlock(EditorRun&);
void copyBlock(EditorRun&);
void moveBlock(EditorRun&);
void deleteBlock(EditorRun&);
void printBlock(EditorRun&);
void writeBlock(EditorRun&);
void readBlock(EditorRun&);

// --- search and replace -------------------------------------------------------------------
struct FoundPlace {
    bool found = false;
    EditLine* line = nullptr;
    int column = 0;
};
FoundPlace findText(const EditBuffer&, std::string_view searchText);
void askReplace(EditorRun&, int foundColumn);
void findCommand(EditorRun&);
void replaceCommand(EditorRun&);
void repeatSearch(EditorRun&);

// --- text files ---------------------------------------------------------------------------
enum class LoadResult : uint8_t { Loaded, NotFound, OutOfMemory, ReadError };
LoadResult loadText(EditorRun&);
[[nodiscard]] bool saveText(EditorRun&);
