// The camera moved in lumetra as a user moves it: a drag orbits, two
// fingers pan, a pinch zooms, and the turntable turns while time passes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "LumetraSupport.h"
#include "support/png_picture.h"

namespace camera_path_test {
namespace {

namespace fs = std::filesystem;

class CameraPath : public lumetratest::LumetraFolder {
protected:
    CameraPath() : LumetraFolder("lumetra-camera") {}
    // Runs the script whose lines name the scratch folder as @.
    testprog::ProgramRun drive(std::string text) {
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at))
            text.replace(at, 1, dir.string());
        return lumetra({"--drive", script(text).string()});
    }
};

// Where the cube shows. The sky behind it is a gradient that follows the
// camera, so no fixed picture is empty here; but each of its rows is one
// colour, so the cube is what differs from its row's left end.
struct CubePixels {
    int count = 0;
    double x = 0, y = 0;  // mean column and row, rows from the top
};

CubePixels cubePixels(const testpng::Picture& p) {
    CubePixels cube;
    for (int y = 0; y < p.height; ++y) {
        const unsigned char* sky = p.at(0, y);
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* c = p.at(x, y);
            if (std::max({std::abs(c[0] - sky[0]), std::abs(c[1] - sky[1]), std::abs(c[2] - sky[2])}) <= 8)
                continue;
            ++cube.count;
            cube.x += x;
            cube.y += y;
        }
    }
    if (cube.count) {
        cube.x /= cube.count;
        cube.y /= cube.count;
    }
    return cube;
}

bool samePicture(const testpng::Picture& a, const testpng::Picture& b) {
    return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

TEST_F(CameraPath, DragPanPinchAndTheTurntableEachMoveTheView) {
    cube();
    const testprog::ProgramRun run = drive(
        "open @/cube.stl\n"
        "snapshot @/a.png\n"
        "drag 256 250 256 150\n"
        "snapshot @/b.png\n"
        "pan 256 192 0 -60\n"
        "snapshot @/c.png\n"
        "pinch 256 192 40 160\n"
        "snapshot @/d.png\n"
        "call setCameraRPM 20\n"
        "call setCameraTurntable true\n"
        "advance 1.5\n"
        "snapshot @/t.png\n"
        "call newDocumentSkipConfirm\n"
        "snapshot @/e.png\n");
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;

    const char* names[] = {"a", "b", "c", "d", "t", "e"};
    testpng::Picture pictures[6];
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(testpng::readPicture(dir / (std::string(names[i]) + ".png"), pictures[i])) << names[i];
        ASSERT_EQ(pictures[i].width, 512);
        ASSERT_EQ(pictures[i].height, 384);
    }
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j)
            EXPECT_FALSE(samePicture(pictures[i], pictures[j]))
                << names[i] << " and " << names[j] << " alike";

    const CubePixels b = cubePixels(pictures[1]), c = cubePixels(pictures[2]), d = cubePixels(pictures[3]);
    for (const CubePixels* cube : {&b, &c, &d}) ASSERT_GT(cube->count, 1000) << "the cube hardly shows";
    // The fingers went up 60 pixels, and the cube with them.
    EXPECT_LT(c.y, b.y - 20);
    // Spread fingers zoom in: the cube covers more of the picture.
    EXPECT_GT(d.count, c.count * 11 / 10);
}

// The turntable turns on the run loop's timers while time passes; the
// notification bridge saw the new document.
TEST_F(CameraPath, TheTurntableTurnsAsTimePassesAndANewDocumentIsAnnounced) {
    cube();
    const testprog::ProgramRun run = drive(
        "open @/cube.stl\n"
        "call setCameraRPM 20\n"
        "call setCameraTurntable true\n"
        "snapshot @/a.png\n"
        "advance 2\n"
        "snapshot @/b.png\n"
        "call newDocumentSkipConfirm\n"
        "notifications\n");
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    testpng::Picture a, b;
    ASSERT_TRUE(testpng::readPicture(dir / "a.png", a));
    ASSERT_TRUE(testpng::readPicture(dir / "b.png", b));
    EXPECT_FALSE(samePicture(a, b)) << "the turntable stood still";
    const std::string out = run.out.substr(0, run.out.find_last_not_of('\n') + 1);
    const std::string last = out.substr(out.find_last_of('\n') + 1);
    EXPECT_NE(last.find("RTBNewDocNotification"), std::string::npos) << last;
}

}  // namespace
}  // namespace camera_path_test
