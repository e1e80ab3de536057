#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "shell/filer.h"
#include "tests/support/test_session.h"

// Blanks typed before or after a name are no part of it: " prog.ttx " names
// PROG.TTX, which exists, and not a file " PROG.TTX " that the editor would
// open empty and create beside it.
TEST(FilerTypedName, BlanksAroundTheNameAreDropped) {
    TestDirectory dir;
    Session session;
    initTestSession(session, dir.path);
    writeFileBytes(dir.path / "PROG.TTX", "x\r\n");
    pushKeys(session.console, "\r  prog.ttx \r");
    selectFile(session, "Welche Datei auswählen ?"_cp, 0);
    session.console.starvedReads = 0;
    EXPECT_TRUE(session.shell.textFileChosen);
    EXPECT_EQ(session.shell.textFileName, "PROG.TTX");
}
