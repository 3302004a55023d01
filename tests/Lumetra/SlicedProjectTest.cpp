// A sliced project as a user sees it in lumetra: plans saves a radially
// sliced model, lumetra draws it, then a new empty document.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "LumetraSupport.h"
#include "support/png_picture.h"

namespace {

namespace fs = std::filesystem;

class SlicedProject : public lumetratest::LumetraFolder {
protected:
    SlicedProject() : LumetraFolder("lumetra-sliced") {}
};

TEST_F(SlicedProject, TheSlicedModelShowsUntilANewDocumentReplacesIt) {
    const fs::path project = dir / "r.plyx";
    ASSERT_NO_FATAL_FAILURE(saveRadialProject(project));

    const fs::path sliced = dir / "s.png", empty = dir / "e.png";
    const fs::path s =
        script("open " + project.string() + "\nsnapshot " + sliced.string() +
               " 400x300\ncall newDocumentSkipConfirm\nsnapshot " + empty.string() + " 400x300\n");
    const testprog::ProgramRun run = lumetra({"--drive", s.string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;

    testpng::Picture a, b;
    ASSERT_TRUE(testpng::readPicture(sliced, a));
    ASSERT_TRUE(testpng::readPicture(empty, b));
    ASSERT_EQ(a.width, 400);
    ASSERT_EQ(a.height, 300);
    ASSERT_EQ(b.width, 400);
    ASSERT_EQ(b.height, 300);
    int differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y))) ++differing;
    EXPECT_GT(differing, a.width * a.height / 100) << "the pictures are alike";
    // The parts' faces and walls are warm (every part colour has more red
    // than blue); the ground, its grid and the sky are not.
    auto warm = [](const testpng::Picture& p) {
        int count = 0;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (p.at(x, y)[0] > p.at(x, y)[2] + 40) ++count;
        return count;
    };
    EXPECT_GT(warm(a), a.width * a.height / 100) << "the sliced model does not show";
    EXPECT_EQ(warm(b), 0) << "the empty document shows parts";
}

}  // namespace
