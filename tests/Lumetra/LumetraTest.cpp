// The lumetra program run as a user runs it: scripts and models written by
// the tests, projects saved by plans, pictures read back with libpng and
// checked by pngcheck.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LumetraSupport.h"
#include "support/damaged_projects.h"
#include "support/png_picture.h"

namespace lumetra_test {
namespace {

namespace fs = std::filesystem;

using testpng::Picture;
using testpng::readPicture;

class LumetraRun : public lumetratest::LumetraFolder {
protected:
    LumetraRun() : LumetraFolder("lumetra-test") {}
};

// No display named while it lives, for the programs started meanwhile.
class NoDisplay {
public:
    NoDisplay() {
        for (Saved& s : mSaved) {
            if (const char* value = std::getenv(s.name)) s.value = value, s.set = true;
            unsetenv(s.name);
        }
    }
    ~NoDisplay() {
        for (const Saved& s : mSaved)
            if (s.set) setenv(s.name, s.value.c_str(), 1);
    }
    NoDisplay(const NoDisplay&) = delete;
    NoDisplay& operator=(const NoDisplay&) = delete;

private:
    struct Saved {
        const char* name;
        std::string value;
        bool set = false;
    } mSaved[2] = {{"DISPLAY", "", false}, {"WAYLAND_DISPLAY", "", false}};
};

// The user's path: a project saved by plans, then a model, each drawn.
TEST_F(LumetraRun, AProjectAndAModelOpenAndDrawAsTwoPictures) {
    const fs::path project = dir / "p.plyx";
    const testprog::ProgramRun saved = testprog::run_program(
        PLANS_PROGRAM, {"--out", (dir / "p.pdf").string(), "--save", project.string()}, dir);
    ASSERT_EQ(saved.status, 0) << saved.err;
    const fs::path model = cube(), empty = dir / "e.png", drawn = dir / "c.png";
    const fs::path s =
        script("# a project, then a model\nopen " + project.string() + "\nsnapshot " + empty.string() +
               " 200x150\n\nopen " + model.string() + "\nsnapshot \"" + drawn.string() + "\" 200x150\n");
    const testprog::ProgramRun run = lumetra({"--drive", s.string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "opened " + project.string() + "\nopened " + model.string() + "\n");
    EXPECT_EQ(run.err, "");

    Picture first, second;
    ASSERT_TRUE(readPicture(empty, first));
    ASSERT_TRUE(readPicture(drawn, second));
    for (const Picture* p : {&first, &second}) {
        EXPECT_EQ(p->width, 200);
        EXPECT_EQ(p->height, 150);
    }
    EXPECT_NE(std::vector<unsigned char>(first.at(100, 75), first.at(100, 75) + 3),
              std::vector<unsigned char>(second.at(100, 75), second.at(100, 75) + 3))
        << "the cube does not show at the centre";
    const std::string check = "pngcheck -q " + empty.string() + " " + drawn.string() + " >/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

// A picture half the size of another of the same shape is that one scaled
// down: a new size reaches the document as the device's view sends it, and
// the view keeps its framing, the model as the open line framed it.
TEST_F(LumetraRun, HalfTheSizeIsThePictureScaledDown) {
    const fs::path model = cube();
    auto at = [&](const char* name) { return (dir / name).string(); };
    const testprog::ProgramRun run =
        lumetra({"--drive", script("open " + model.string() + "\nsnapshot " + at("first.png") +
                                   "\nsnapshot " + at("a.png") + " 800x600\nsnapshot " + at("b.png") +
                                   " 400x300\nsnapshot " + at("c.png") + " 1024x768\n")
                                .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    auto read = [&](const char* name, int width, int height) {
        Picture p;
        if (!readPicture(dir / name, p)) {
            ADD_FAILURE() << name << " does not read";
            return p;
        }
        EXPECT_EQ(p.width, width) << name;
        EXPECT_EQ(p.height, height) << name;
        const std::vector<unsigned char> first(p.at(0, 0), p.at(0, 0) + 3);
        bool flat = true;
        for (int y = 0; y < p.height && flat; ++y)
            for (int x = 0; x < p.width && flat; ++x)
                flat = std::vector<unsigned char>(p.at(x, y), p.at(x, y) + 3) == first;
        EXPECT_FALSE(flat) << name << " is one flat colour";
        return p;
    };
    // The mean difference per channel between small and large's 2 x 2 averages.
    auto meanDifference = [](const Picture& small, const Picture& large) {
        std::vector<double> sum(3, 0.0);
        for (int y = 0; y < small.height; ++y)
            for (int x = 0; x < small.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const double average =
                        (large.at(2 * x, 2 * y)[c] + large.at(2 * x + 1, 2 * y)[c] +
                         large.at(2 * x, 2 * y + 1)[c] + large.at(2 * x + 1, 2 * y + 1)[c]) /
                        4.0;
                    sum[c] += std::abs(small.at(x, y)[c] - average);
                }
        for (double& s : sum) s /= double(small.width) * small.height;
        return sum;
    };
    const Picture first = read("first.png", 512, 384), a = read("a.png", 800, 600),
                  b = read("b.png", 400, 300), c = read("c.png", 1024, 768);
    if (HasFailure()) return;
    for (double d : meanDifference(b, a)) EXPECT_LE(d, 8.0) << "b.png is not a.png scaled down";
    for (double d : meanDifference(first, c)) EXPECT_LE(d, 8.0) << "the model's first framing was not kept";
}

// The plans screen's side and top pictures, drawn off screen: two PNG
// pictures of the asked size, each showing something, not the same.
TEST_F(LumetraRun, SideAndTopSnapshotsAreTwoDifferentOffscreenPictures) {
    const fs::path model = cube(), side = dir / "s.png", top = dir / "t.png", plain = dir / "p.png";
    const testprog::ProgramRun run =
        lumetra({"--drive", script("open " + model.string() + "\nsnapshot " + side.string() +
                                   " 300x300 side\nsnapshot " + top.string() + " 300x300 top\nsnapshot " +
                                   plain.string() + " 300x300\n")
                                .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Picture s, t, p;
    ASSERT_TRUE(readPicture(side, s));
    ASSERT_TRUE(readPicture(top, t));
    ASSERT_TRUE(readPicture(plain, p));
    for (const Picture* picture : {&s, &t}) {
        EXPECT_EQ(picture->width, 300);
        EXPECT_EQ(picture->height, 300);
        bool flat = true;
        for (int y = 0; y < picture->height && flat; ++y)
            for (int x = 0; x < picture->width && flat; ++x)
                flat = std::equal(picture->at(x, y), picture->at(x, y) + 4, picture->at(0, 0));
        EXPECT_FALSE(flat) << "a picture is one flat colour";
    }
    EXPECT_NE(s.rgba, t.rgba);
    EXPECT_NE(s.rgba, p.rgba);
    const std::string check = "pngcheck -q " + side.string() + " " + top.string() + " >/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

// The side and top pictures frame the model for their own square, not for
// the view's shape: drawn after the view was made taller than wide, or
// wider than tall, they are the same picture.
TEST_F(LumetraRun, SideAndTopPicturesDoNotFollowTheViewsShape) {
    const fs::path model = cube();
    std::string lines = "open " + model.string() + "\n";
    for (const char* shape : {"300x400", "400x300"})
        for (const char* view : {"side", "top"})
            lines += "snapshot " + (dir / "shape.png").string() + " " + shape + "\nsnapshot " +
                     (dir / (std::string(view) + "-" + shape + ".png")).string() + " 300x300 " + view + "\n";
    const testprog::ProgramRun run = lumetra({"--drive", script(lines).string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* view : {"side", "top"}) {
        SCOPED_TRACE(view);
        Picture tall, wide;
        ASSERT_TRUE(readPicture(dir / (std::string(view) + "-300x400.png"), tall));
        ASSERT_TRUE(readPicture(dir / (std::string(view) + "-400x300.png"), wide));
        EXPECT_EQ(tall.rgba, wide.rgba) << "the picture changed with the view's shape";
    }
}

// Before, the side and top pictures framed the origin, not the model: a
// box whose corner lay at the origin, as most model files place it, stood
// off the middle of each picture, and one 80 in out was a speck. A project
// plans saved of each (its model kept where the file placed it) is framed
// about the picture's middle, the model's opaque pixels (the background is
// transparent, the shadow on the ground all but) spanning most of it.
TEST_F(LumetraRun, SideAndTopPicturesFrameTheModelNotTheOrigin) {
    for (const double out : {0.0, 80.0}) {
        SCOPED_TRACE(out);
        const fs::path model = dir / "corner.stl", project = dir / "corner.plyx";
        shapes::write_stl(model.string(), shapes::boxes({{{{out, out, 0}, {out + 4, out + 3, 2}}}}), true,
                          "corner");
        const testprog::ProgramRun saved = testprog::run_program(
            PLANS_PROGRAM, {model.string(), "--save", project.string(), "--out", (dir / "c.pdf").string()},
            dir);
        ASSERT_EQ(saved.status, 0) << saved.err;
        const fs::path side = dir / "s.png", top = dir / "t.png";
        const testprog::ProgramRun run =
            lumetra({"--drive", script("open " + project.string() + "\nsnapshot " + side.string() +
                                       " 300x300 side\nsnapshot " + top.string() + " 300x300 top\n")
                                    .string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        ASSERT_EQ(run.status, 0) << run.err;
        for (const fs::path& path : {side, top}) {
            SCOPED_TRACE(path.filename().string());
            Picture p;
            ASSERT_TRUE(readPicture(path, p));
            int x0 = p.width, x1 = -1, y0 = p.height, y1 = -1;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x)
                    if (p.at(x, y)[3] >= 128) {
                        x0 = std::min(x0, x), x1 = std::max(x1, x);
                        y0 = std::min(y0, y), y1 = std::max(y1, y);
                    }
            ASSERT_GE(x1, 0) << "nothing is drawn";
            EXPECT_NEAR((x0 + x1) / 2.0, 150, 15) << x0 << " to " << x1;
            EXPECT_NEAR((y0 + y1) / 2.0, 150, 15) << y0 << " to " << y1;
            EXPECT_GE(std::max(x1 - x0, y1 - y0), 150) << "a speck: " << x1 - x0 << " x " << y1 - y0;
        }
    }
}

// Lines that fail stop the script: the problem and the line's number and
// text on standard error, status 1, nothing after it run.
TEST_F(LumetraRun, AFailingLineStopsTheScriptNamingIt) {
    const fs::path model = cube();
    write(dir / "not-a-model.stl", "hello\n");
    const std::string after = "\nsnapshot " + (dir / "after.png").string() + "\n";
    struct Case {
        std::string lines;  // the failing line is line 3
        std::string problem;
    } cases[] = {
        {"frobnicate 1 2",
         "unknown kind of line \"frobnicate\"; a line is one of open FILE, snapshot FILE.png"},
        {"open", "open takes its form: open FILE"},
        {"open a b", "open takes its form: open FILE"},
        {"quit now", "quit takes nothing after it: quit"},
        {"snapshot x.png 0x10", "the picture size must be WxH with each side 1 to 8192"},
        {"snapshot x.png 10by10", "the picture size must be WxH"},
        {"snapshot \"x.png", "a quote is not closed"},
        {"snapshot x.png 20x10 front", "the view must be side or top, not \"front\""},
        {"snapshot x.png side top", "the picture size must be WxH"},
        {"snapshot x.png 20x10 side top", "snapshot takes its form: snapshot FILE.png [WxH] [side|top]"},
        {"snapshot " + (dir / "no-folder" / "x.png").string() + " 20x10",
         "cannot write " + (dir / "no-folder" / "x.png").string() + ": "},
        {"open " + (dir / "missing.plyx").string(), "missing.plyx: No such file or directory"},
        {"open " + (dir / "not-a-model.stl").string(), "not-a-model.stl: not an STL or OBJ file"},
        {"open " + dir.string(), dir.string() + ": it is a folder"},
        {"call nosuch", "no function is called \"nosuch\""},
        {"call isValidPacketFile [1",
         "isValidPacketFile: argument 1 does not read as JSON: an array needs , or ] here"},
        {"undo now", "undo takes nothing after it: undo"},
        {"save", "the document has no file yet: save it with save-as FILE"},
        {"save-as " + (dir / "no-folder" / "q.plyx").string(),
         "cannot save " + (dir / "no-folder" / "q.plyx").string() + ": the file could not be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const testprog::ProgramRun run =
            lumetra({"--drive", script("open " + model.string() + "\n# next\n" + c.lines + after).string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.problem), std::string::npos) << run.err;
        EXPECT_NE(
            run.err.find("lumetra: stopped at " + (dir / "s.txt").string() + " line 3: " + c.lines + "\n"),
            std::string::npos)
            << run.err;
        EXPECT_FALSE(fs::exists(dir / "after.png"));
    }
}

// The application's functions called by name, answers printed as JSON.
TEST_F(LumetraRun, CallLinesAnswerAsJSON) {
    const fs::path project = dir / "p.plyx", copy = dir / "c.plyx";
    ASSERT_EQ(testprog::run_program(PLANS_PROGRAM,
                                    {"--out", (dir / "p.pdf").string(), "--save", project.string()}, dir)
                  .status,
              0);
    const std::string p = project.string(), c = copy.string();
    const testprog::ProgramRun run = lumetra(
        {"--drive", script("call haveCurrentDocument\ncall getCurrentDocumentFilename\nopen " + p +
                           "\ncall getCurrentDocumentFilename\ncall hasCurrentDocumentBeenModified\n"
                           "call canCurrentDocumentUndo\nundo\nredo\ncall compressFile " +
                           p + " " + c + "\ncall isValidPacketFile \"" + c + "\"\ncall isValidPacketFile " +
                           p + ".missing\ncall declareMemoryUsageToCache 1000\n")
                        .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "true\n\"\"\nopened " + p + "\n\"" + p + "\"\nfalse\nfalse\nnull\ntrue\nfalse\nnull\n");
    EXPECT_TRUE(fs::exists(copy));
}

// A new document in place of a changed one asks first; lumetra answers no
// question, shows what was asked, and the changed document stays.
TEST_F(LumetraRun, NewDocumentOnAChangedDocumentAsksAndKeepsIt) {
    const std::string model = cube().string();
    const testprog::ProgramRun run =
        lumetra({"--drive", script("open " + model +
                                   "\ndrag 256 250 256 150\ncall canCurrentDocumentUndo\n"
                                   "call newDocument\ncall haveCurrentDocument\ncall canCurrentDocumentUndo\n"
                                   "call newDocumentSkipConfirm\ncall canCurrentDocumentUndo\n")
                                .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "opened " + model +
                  "\ntrue\n"
                  "confirm: : The project is not saved.  If you continue you will lose your changes. "
                  "[0, 1]\nfalse\ntrue\ntrue\ntrue\nfalse\n");
}

// Arguments a function does not take call nothing: the answer is null, the
// reason goes to standard error and the script goes on.
TEST_F(LumetraRun, ARefusedCallAnswersNullAndTheScriptGoesOn) {
    const testprog::ProgramRun run =
        lumetra({"--drive", script("call renderThumbnail 64 64\ncall renderThumbnail \"x\" 64\n"
                                   "call openDocumentWithFilename\ncall getDocumentFileThumbnail \"" +
                                   (dir / "missing.plyx").string() + "\"\ncall haveCurrentDocument\n")
                                .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string identifier, rest;
    std::getline(lines, identifier);
    EXPECT_GT(identifier.size(), 2u) << "a thumbnail's identifier as a JSON text: " << run.out;
    EXPECT_EQ(identifier.front(), '"');
    std::getline(lines, rest, '\0');
    EXPECT_EQ(rest, "null\nnull\n\"\"\ntrue\n");
    EXPECT_NE(run.err.find("lumetra: renderThumbnail argument 1 must be a number; nothing was called"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("lumetra: openDocumentWithFilename takes 1 argument, not 0; nothing was called"),
              std::string::npos)
        << run.err;
}

// The page count pdfinfo reads from a PDF; -1 when it reads none.
int pageCount(const fs::path& pdf, const fs::path& dir) {
    const testprog::ProgramRun info = testprog::run_program("/usr/bin/pdfinfo", {pdf.string()}, dir);
    const std::size_t at = info.out.find("Pages:");
    return info.status == 0 && at != std::string::npos ? std::atoi(info.out.c_str() + at + 6) : -1;
}

// The user's path: a project opened, asked about, saved under a new name,
// and the copy planned again by plans.
TEST_F(LumetraRun, AProjectSavedUnderANewNamePlansAsBefore) {
    const fs::path project = dir / "p.plyx", copy = dir / "q.plyx";
    ASSERT_EQ(testprog::run_program(PLANS_PROGRAM,
                                    {"--out", (dir / "x.pdf").string(), "--save", project.string()}, dir)
                  .status,
              0);
    const testprog::ProgramRun run =
        lumetra({"--drive", script("open " + project.string() + "\ncall haveCurrentDocument\nsave-as " +
                                   copy.string() + "\ncall getCurrentDocumentFilename\nundo\n")
                                .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "opened " + project.string() + "\ntrue\nsaved " + copy.string() + "\n\"" +
                           copy.string() + "\"\n");
    EXPECT_EQ(run.err, "");
    const testprog::ProgramRun again = testprog::run_program(
        PLANS_PROGRAM, {"--open", copy.string(), "--out", (dir / "y.pdf").string()}, dir);
    ASSERT_EQ(again.status, 0) << again.err;
    const int pages = pageCount(dir / "x.pdf", dir);
    EXPECT_GT(pages, 0);
    EXPECT_EQ(pageCount(dir / "y.pdf", dir), pages);
}

TEST_F(LumetraRun, AProjectThatDoesNotReadKeepsTheDocument) {
    const fs::path project = dir / "p.plyx", truncated = dir / "truncated.plyx";
    ASSERT_EQ(testprog::run_program(PLANS_PROGRAM,
                                    {"--out", (dir / "p.pdf").string(), "--save", project.string()}, dir)
                  .status,
              0);
    const uintmax_t size = fs::file_size(project);
    fs::copy_file(project, truncated);
    fs::resize_file(truncated, size / 2);
    const testprog::ProgramRun run =
        lumetra({"--drive", script("open " + truncated.string() + "\n").string(), cube().string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "opened " + (dir / "cube.stl").string() + "\ncannot open " + truncated.string() +
                           ": the current document is kept\n");
    EXPECT_NE(run.err.find("truncated.plyx: not a project lumetra can read"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("line 1: open " + truncated.string()), std::string::npos) << run.err;
}

// A project that reads but lacks a part, each type of a plain project's type
// table unknown in turn: lumetra refuses what it cannot use with its reason,
// or opens it and starts the fabrication tool on it, never ending by a
// signal. So does the project without its camera compressed and checksummed
// by lumetra's own compressFile, which plans refuses too. The projects
// without their camera, objects or slice parameters ended by SIGSEGV.
TEST_F(LumetraRun, AProjectLackingAPartIsRefusedWithItsReasonOrOpened) {
    const char* root = std::getenv("VN_TEST_SOURCE_DIR");
    if (!root) GTEST_SKIP() << "VN_TEST_SOURCE_DIR is not set";
    const std::vector<damaged::Case> cases = damaged::cases(root);
    ASSERT_EQ(cases.size(), damaged::table().size());
    std::string withoutCamera;
    for (const damaged::Case& c : cases) {
        const damaged::Expected& expected = c.expected;
        SCOPED_TRACE(expected.type);
        if (std::string(expected.type) == "tvnx.ak.dmd.camera") withoutCamera = c.project;
        const fs::path project = dir / (std::string(expected.type) + ".plyx");
        write(project, c.project);
        const testprog::ProgramRun run = lumetra(
            {"--drive", script("open " + project.string() + "\ninvoke Fab\nget sliceMode\n").string()});
        if (noDisplay(run)) GTEST_SKIP() << run.err;
        if (!expected.lumetra) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(lumetratest::lines(run.out).at(0), "opened " + project.string());
        } else {
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(run.err.find(expected.lumetra), std::string::npos) << run.err;
        }
    }

    ASSERT_FALSE(withoutCamera.empty());
    const fs::path cameraless = dir / "cameraless.plyx", compressed = dir / "compressed.plyx";
    write(cameraless, withoutCamera);
    const testprog::ProgramRun made =
        lumetra({"--drive", script("call compressFile " + cameraless.string() + " " + compressed.string() +
                                   "\ncall isValidPacketFile " + compressed.string() + "\nopen " +
                                   compressed.string() + "\n")
                                .string()});
    EXPECT_EQ(made.status, 1) << made.err;
    EXPECT_EQ(made.out,
              "null\ntrue\ncannot open " + compressed.string() + ": the current document is kept\n");
    EXPECT_NE(made.err.find(compressed.string() + ": " + damaged::kLumetraDamaged), std::string::npos)
        << made.err;
    const testprog::ProgramRun plans = testprog::run_program(
        PLANS_PROGRAM, {"--open", compressed.string(), "--out", (dir / "p.pdf").string()}, dir);
    EXPECT_EQ(plans.status, 1) << plans.err;
    EXPECT_EQ(plans.err, "plans: " + compressed.string() + ": " + damaged::kPlansDamaged + "\n");
}

// A quit line ends the run well, whatever follows it; comments, blank lines
// and a file given on the command line go before the script.
TEST_F(LumetraRun, QuitEndsTheScriptAndTheFileOpensFirst) {
    const fs::path s = script("  # only a comment\n\n\t\r\nquit # done\nfrobnicate\n");
    const testprog::ProgramRun run = lumetra({s.string(), "--drive", s.string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    // The script given as the file is not a project.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "cannot open " + s.string() + ": the current document is kept\n");
    const testprog::ProgramRun model = lumetra({"--drive", s.string(), cube().string()});
    EXPECT_EQ(model.status, 0) << model.err;
    EXPECT_EQ(model.out, "opened " + (dir / "cube.stl").string() + "\n");
    EXPECT_EQ(model.err, "");
}

// Standard output holds what the script asks for and nothing else: the
// assembly's 3D view, made again at every turn of the screen, says nothing
// there about its frame buffer.
TEST_F(LumetraRun, TurningTheAssemblyPrintsNothing) {
    const testprog::ProgramRun run =
        lumetra({"--drive",
                 script("tap btn_kits\ntap item:0\norientation 3\norientation 4\norientation 1\n").string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST_F(LumetraRun, DebugChannelsTraceToStandardError) {
    const fs::path s = script("quit\n");
    const testprog::ProgramRun quiet = lumetra({"--drive", s.string()});
    if (noDisplay(quiet)) GTEST_SKIP() << quiet.err;
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
    const testprog::ProgramRun traced = lumetra({"--debug", "3,14", "--drive", s.string()});
    EXPECT_EQ(traced.status, 0);
    EXPECT_NE(traced.err.find("start module UI"), std::string::npos) << traced.err;
    EXPECT_EQ(traced.out, "");
}

// Standard output holds the lines a script asks for and nothing else, with
// debug channels tracing (fabrication, start-up, operations, caches and the
// history's update) while a model is opened, saved and saved again.
TEST_F(LumetraRun, StandardOutputHoldsOnlyWhatTheLinesPrint) {
    const fs::path model = cube(), saved = dir / "c.plyx";
    const fs::path s = script("open " + model.string() + "\nsave-as " + saved.string() +
                              "\nnotifications\nsave\nnotifications\nquit\n");
    const testprog::ProgramRun run = lumetra({"--debug", "0,3,14,16,23,24", "--drive", s.string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lumetratest::lines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_EQ(lines[0], "opened " + model.string());
    EXPECT_EQ(lines[1], "saved " + saved.string());
    EXPECT_EQ(lines[2].rfind("notifications: ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "saved " + saved.string());
    EXPECT_EQ(lines[4].rfind("notifications: ", 0), 0u) << lines[4];
    EXPECT_NE(run.err.find("start module UI"), std::string::npos) << "the traces went elsewhere";
}

TEST_F(LumetraRun, ABadCommandLineEndsWithStatusTwo) {
    const fs::path s = script("quit\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{},
         "lumetra: no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set); give "
         "--drive SCRIPT to run headless"},
        {{"model.stl"}, "give --drive SCRIPT to run headless"},
        {{"--drive"}, "lumetra: --drive needs a script"},
        {{"--drive", s.string(), "--debug", "43"}, "lumetra: --debug needs channel numbers from 0 to 42"},
        {{"--drive", s.string(), "--debug", "1,,2"}, "--debug needs channel numbers"},
        {{"--drive", s.string(), "--debug"}, "--debug needs channel numbers"},
        {{"--drive", s.string(), "--size", "2x2"}, "lumetra: unknown option --size"},
        {{"--drive", s.string(), "a.stl", "b.stl"}, "lumetra: one file only; also got b.stl"},
    };
    // Without --drive a window opens on the display: here there is none.
    const NoDisplay unset;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const testprog::ProgramRun run = lumetra(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: lumetra [--debug N[,N...]] [FILE]"), std::string::npos);
        EXPECT_EQ(run.out, "");
    }
    const testprog::ProgramRun missing = lumetra({"--drive", (dir / "none.txt").string()});
    if (noDisplay(missing)) GTEST_SKIP() << missing.err;
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("lumetra: cannot read the script " + (dir / "none.txt").string() +
                               ": No such file or directory"),
              std::string::npos)
        << missing.err;
}

// The notification bridge's names, as a notifications line reports them:
// what was posted since the previous such line, the new document first.
TEST_F(LumetraRun, TheNotificationsLineNamesWhatTheBridgePostedSinceTheLast) {
    const fs::path model = cube();
    const fs::path s =
        script("notifications\nopen " + model.string() +
               "\nnotifications\nnotifications\nadvance 0.2\nopen " + model.string() + "\nnotifications\n");
    const testprog::ProgramRun run = lumetra({"--drive", s.string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[0], "notifications: none");
    const std::string announced = "notifications: RTBNewDocNotification 1";
    EXPECT_EQ(lines[2].substr(0, announced.size()), announced) << lines[2];
    EXPECT_NE(lines[2].find("RTBUpdateDocNotification"), std::string::npos)
        << "the model's document was updated";
    EXPECT_EQ(lines[3], "notifications: none");
    EXPECT_EQ(lines[5].substr(0, announced.size()), announced) << "once per new document: " << lines[5];
    EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace lumetra_test
