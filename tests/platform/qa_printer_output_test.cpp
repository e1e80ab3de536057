#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/printer.h"
#include "tests/support/test_session.h"

// The terminal belongs to the full-screen program: what a printer command
// writes itself ("request id is ...", "not found") must not land on it.
TEST(PrinterCommand, KeepsItsOwnOutputOffTheTerminal) {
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
