// Dragging over a model as a user does: the camera orbits and, since
// nothing in the application snaps, no snap mark (pure magenta) shows in
// any picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "LumetraSupport.h"
#include "support/png_picture.h"

namespace snap_marks_test {
namespace {

namespace fs = std::filesystem;

// Runs lumetra once on a cube with a script of three drags, taking a picture before the first drag
// and after each one. The four pictures are then read back in order: none may hold a magenta
// pixel, and each must differ from the one before it, so a drag that did nothing cannot pass as
// one that drew no mark.
class LumetraSnapMarks : public lumetratest::LumetraFolder {
protected:
    LumetraSnapMarks() : LumetraFolder("lumetra-snap-marks-test") {}
};

int magentaPixels(const testpng::Picture& picture) {
    int count = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* p = picture.at(x, y);
            // The margins of 10 let slightly shaded magenta count too: (250, 5, 248) does, (250,
            // 40, 250) does not.
            if (p[0] >= 245 && p[1] <= 10 && p[2] >= 245) ++count;
        }
    return count;
}

TEST_F(LumetraSnapMarks, DraggingAcrossTheCubeOrbitsAndDrawsNoSnapMark) {
    auto at = [&](int i) { return (dir / (std::to_string(i) + ".png")).string(); };
    const fs::path s = script("open " + cube().string() + "\nsnapshot " + at(0) +
                              "\ndrag 200 190 320 200\nadvance 0.5\nsnapshot " + at(1) +
                              "\ndrag 256 150 250 260\nadvance 0.5\nsnapshot " + at(2) +
                              "\ndrag 300 220 180 180\nadvance 0.5\nsnapshot " + at(3) + "\n");
    const testprog::ProgramRun run = lumetra({"--drive", s.string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<testpng::Picture> pictures(4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Stops at an unreadable picture, as an empty one would hold no magenta and pass.
        ASSERT_TRUE(testpng::readPicture(at(i), pictures[i])) << run.out << run.err;
        EXPECT_EQ(magentaPixels(pictures[i]), 0) << "a snap mark in picture " << i;
        if (i > 0) {
            EXPECT_NE(pictures[i].rgba, pictures[i - 1].rgba) << "the drag did not move the view";
        }
    }
}

}  // namespace
}  // namespace snap_marks_test
