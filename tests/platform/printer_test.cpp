#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/printer.h"
#include "tests/support/test_session.h"

TEST(Printer, AppendsRawBytesToItsFile) {
    TestDirectory dir;
    writeFileBytes(dir.path / "LPT1.TXT", "old\r\n");
    Printer printer;
    printer.defaultTarget = (dir.path / "LPT1.TXT").string();
    printLine(printer, "A\tB\x1A" "C");
    printBytes(printer, std::string("\x0C\x00z", 3));
    closePrinter(printer);
    EXPECT_EQ(readFileBytes(dir.path / "LPT1.TXT"), std::string("old\r\nA\tB\x1A" "C\r\n\x0C\x00z", 15));
    EXPECT_FALSE(printer.failed);
}

TEST(Printer, CollectsWhatIsPrintedAndLosesNothing) {
    TestDirectory dir;
    const auto file = dir.path / "LPT1.TXT";
    Printer printer;
    printer.defaultTarget = file.string();
    printLine(printer, "first");
    EXPECT_EQ(readFileBytes(file), "");  // collected, not yet written
    flushPrinter(printer);
    EXPECT_EQ(readFileBytes(file), "first\r\n");

    // Lines across several buffers' worth, and a piece larger than the buffer.
    std::string expected = "first\r\n";
    for (int i = 0; i < 5000; ++i) {
        std::string line = "line " + std::to_string(i) + std::string(i % 97, '.');
        printLine(printer, line);
        expected += line + "\r\n";
    }
    std::string large(printerBufferBytes + 10, 'L');
    printBytes(printer, large);
    expected += large;
    printLine(printer, "last");
    expected += "last\r\n";
    closePrinter(printer);
    EXPECT_EQ(readFileBytes(file), expected);
    EXPECT_FALSE(printer.failed);
}

TEST(Printer, PipesToACommandAndSurvivesFailures) {
    TestDirectory dir;
    Printer printer;
    printer.target = "|cat > '" + (dir.path / "piped.txt").string() + "'";
    printLine(printer, "Listing");
    closePrinter(printer);
    EXPECT_EQ(readFileBytes(dir.path / "piped.txt"), "Listing\r\n");

    Printer early;  // a command that reads nothing
    early.target = "|true";
    for (int i = 0; i < 200; ++i) printLine(early, std::string(1000, 'x'));
    EXPECT_TRUE(early.failed);
    closePrinter(early);

    Printer nowhere;
    nowhere.target = (dir.path / "no" / "such" / "dir").string();
    printLine(nowhere, "lost");  // dropped, and the program goes on
    EXPECT_TRUE(nowhere.failed);
    printLine(nowhere, "lost too");
    closePrinter(nowhere);
}

// The terminal belongs to the full-screen program: what a printer command
// writes itself ("request id is ...", "not found") must not land on it.
TEST(Printer, CommandKeepsItsOwnOutputOffTheTerminal) {
    TestDirectory dir;
    const std::string captured = (dir.path / "terminal.txt").string();
    std::fflush(stdout);
    std::fflush(stderr);
    int savedOut = dup(1), savedErr = dup(2);
    int terminal = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(terminal, 0);
    dup2(terminal, 1);
    dup2(terminal, 2);
    Printer printer;
    printer.target = "|echo request id is 7; echo kaputt >&2; cat > '" + (dir.path / "piped.txt").string() + "'";
    printLine(printer, "Listing");
    closePrinter(printer);
    Printer missing;
    missing.target = "|/nonexistent/printer-command";
    printLine(missing, "lost");
    closePrinter(missing);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(savedOut);
    close(savedErr);
    close(terminal);
    EXPECT_EQ(readFileBytes(captured), "");
    EXPECT_EQ(readFileBytes(dir.path / "piped.txt"), "Listing\r\n");
}
