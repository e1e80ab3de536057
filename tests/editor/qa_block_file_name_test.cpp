// Blanks typed around the file name of ^K W are no part of it.
#include "editor_fixture.h"

namespace {
struct BlockFileName : EditorTest {};
}  // namespace

TEST_F(BlockFileName, BlanksAroundTheNameAreDropped) {
    open("EINS\r\nZWEI\r\n");
    keys(ctrlKey('K') + "B" + ctrlKey('K') + "K" + ctrlKey('K') + "W" + " blk \r");
    EXPECT_EQ(readFileBytes(dir.path / "BLK.TTX"), "EINS\r\n");
    EXPECT_TRUE(bufferConsistent(*run));
}
