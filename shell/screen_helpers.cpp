#include "shell/session.h"

namespace {
constexpr uint8_t boxTopLeft = 0xDA, boxTopRight = 0xBF, boxBottomLeft = 0xC0,
                  boxBottomRight = 0xD9, boxHorizontal = 0xC4, boxVertical = 0xB3;
constexpr uint8_t smilingFace = 1;
}  // namespace

void setPanelLine(MessagePanel& panel, int line, std::string_view text) {
    if (line < 1 || line > 6) return;
    panel.lines[line - 1].assign(text.substr(0, std::min(text.size(), panelLineCapacity)));
}

void drawFrame(Console& console, int top, int lastInner) {
    gotoColumnRow(console, 1, top);
    std::string edge(77, static_cast<char>(boxHorizontal));
    writeChar(console, boxTopLeft);
    writeText(console, edge);
    writeChar(console, boxTopRight);
    writeLineEnd(console);
    for (int row = top; row <= lastInner; ++row) {
        writeChar(console, boxVertical);
        writeText(console, std::string(77, ' '));
        writeChar(console, boxVertical);
        writeLineEnd(console);
    }
    writeChar(console, boxBottomLeft);
    writeText(console, edge);
    writeChar(console, boxBottomRight);
    writeLineEnd(console);
}

void showMessagePanel(Console& console, MessagePanel& panel) {
    drawFrame(console, 10, 15);
    for (int i = 1; i <= 6; ++i) {
        gotoColumnRow(console, 3, 10 + i);
        writeText(console, panel.lines[i - 1]);
        panel.lines[i - 1].clear();
    }
}

void initSpinner(Spinner& spinner) {
    // Clockwise round the inside of the panel box: along row 12, down column 70,
    // back along row 14, up column 9.
    for (int index = 0; index < 128; ++index) {
        int column, row;
        if (index <= 60) { column = 10 + index; row = 12; }
        else if (index <= 62) { column = 70; row = 13 + (index - 61); }
        else if (index <= 125) { column = 134 - index; row = 14; }
        else { column = 9; row = index == 126 ? 13 : 12; }
        spinner.column[index] = static_cast<uint8_t>(column);
        spinner.row[index] = static_cast<uint8_t>(row);
    }
    spinner.position = 0;
}

void spinnerStep(Console& console, Spinner& spinner) {
    if (!spinner.drawn) {
        spinner.position = static_cast<uint8_t>((spinner.position + 1) % 128);
        return;
    }
    gotoColumnRow(console, spinner.column[spinner.position], spinner.row[spinner.position]);
    writeChar(console, ' ');
    spinner.position = static_cast<uint8_t>((spinner.position + 1) % 128);
    gotoColumnRow(console, spinner.column[spinner.position], spinner.row[spinner.position]);
    writeChar(console, smilingFace);
}

void writeMessageLine(Console& console, std::string_view text) { writeLine(console, text); }

void placeMessageLine(Console& console, int line) { gotoColumnRow(console, 3, 10 + line); }
