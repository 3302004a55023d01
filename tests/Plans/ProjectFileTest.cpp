// A project saved by plans as a user meets it again: reopened to the plans
// a run from the model makes, and shown in a list by the thumbnail in its
// header, a picture of the model that pngcheck and libpng read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/damaged_projects.h"
#include "support/png_picture.h"
#include "support/run_program.h"
#include "support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

int pdfPages(const fs::path& pdf, const fs::path& dir) {
    const testprog::ProgramRun info = testprog::run_program("/usr/bin/pdfinfo", {pdf.string()}, dir);
    std::smatch m;
    return std::regex_search(info.out, m, std::regex("Pages: +([0-9]+)\n")) ? std::stoi(m[1]) : -1;
}

// The header's thumbnail bytes: after the 16-byte signature and the 8-byte
// save time, a big-endian count, then the encoded picture.
std::string headerThumbnail(const fs::path& project) {
    const std::string bytes = testprog::slurp(project);
    if (bytes.size() < 28) return std::string();
    std::uint32_t count = 0;
    for (int i = 24; i < 28; ++i) count = count << 8 | static_cast<unsigned char>(bytes[i]);
    if (count > bytes.size() - 28) return std::string();
    return bytes.substr(28, count);
}

TEST(PlansProject, ASavedProjectReopensToTheSamePagesWithAPictureOfItsModel) {
    testprog::ScratchFolder scratch{"plans-project"};
    const fs::path& dir = scratch.path;
    const fs::path project = dir / "P.plyx";
    const testprog::ProgramRun saved =
        testprog::run_program(PLANS_PROGRAM, {"--save", project.string()}, dir);
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_NE(saved.out.find("project saved to " + project.string() + "\n"), std::string::npos) << saved.out;

    const testprog::ProgramRun opened = testprog::run_program(
        PLANS_PROGRAM, {"--open", project.string(), "--out", (dir / "x.pdf").string()}, dir);
    ASSERT_EQ(opened.status, 0) << opened.err;
    const testprog::ProgramRun fresh =
        testprog::run_program(PLANS_PROGRAM, {"--out", (dir / "y.pdf").string()}, dir);
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    const int pages = pdfPages(dir / "y.pdf", dir);
    ASSERT_GE(pages, 1);
    EXPECT_EQ(pdfPages(dir / "x.pdf", dir), pages);

    const fs::path thumbnail = dir / "thumbnail.png";
    std::ofstream(thumbnail, std::ios::binary) << headerThumbnail(project);
    const std::string check = "pngcheck -q " + thumbnail.string() + " >/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0);
    testpng::Picture picture;
    ASSERT_TRUE(testpng::readPicture(thumbnail, picture));
    EXPECT_EQ(picture.width, 256);
    EXPECT_EQ(picture.height, 256);
    bool flat = true;
    for (int y = 0; y < picture.height && flat; ++y)
        for (int x = 0; x < picture.width && flat; ++x)
            flat = std::equal(picture.at(x, y), picture.at(x, y) + 4, picture.at(0, 0));
    EXPECT_FALSE(flat) << "the thumbnail shows the model";
}

// The parts' display meshes, which the project's picture draws, are made
// after the sheets are written, from the model and from a project alike, so
// that the writing holds none of them: for the largest runs they took
// hundreds of MB beside the sheets'. Every report shows here, in order; a
// run that saves no project draws no part.
TEST(PlansProject, ASavingRunDrawsThePartsForItsPictureOnlyOnceTheSheetsAreWritten) {
    testprog::ScratchFolder scratch{"plans-picture-after-sheets"};
    const fs::path& dir = scratch.path;
    const testenv::ScopedEnv every("PLANS_PROGRESS_SECONDS", "0");
    const fs::path first = dir / "P.plyx", second = dir / "Q.plyx";
    const std::vector<std::vector<std::string>> doors = {
        {"--out", (dir / "p.pdf").string(), "--save", first.string()},
        {"--open", first.string(), "--out", (dir / "q.pdf").string(), "--save", second.string()}};
    for (const std::vector<std::string>& args : doors) {
        SCOPED_TRACE(args[1]);
        const testprog::ProgramRun r = testprog::run_program(PLANS_PROGRAM, args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        std::smatch m;
        ASSERT_TRUE(
            std::regex_search(r.out, m, std::regex("; ([0-9]+) slices, [0-9]+ parts?, ([0-9]+) sheets?\n")))
            << r.out;
        const std::string slices = m[1], sheets = m[2];
        const std::size_t written = r.err.find("plans: writing: sheet " + sheets + " of " + sheets + "\n"),
                          drawn = r.err.find("plans: drawing the parts: slice 1 of " + slices + "\n");
        ASSERT_NE(written, std::string::npos) << r.err;
        ASSERT_NE(drawn, std::string::npos) << r.err;
        EXPECT_LT(written, drawn) << r.err;
        EXPECT_EQ(r.err.find("plans: drawing the parts: ", written + 1), drawn) << r.err;
        EXPECT_NE(r.err.find("plans: drawing the parts: slice " + slices + " of " + slices + "\n"),
                  std::string::npos)
            << r.err;
    }
    EXPECT_TRUE(fs::exists(second));
    const testprog::ProgramRun unsaved =
        testprog::run_program(PLANS_PROGRAM, {"--out", (dir / "r.pdf").string()}, dir);
    ASSERT_EQ(unsaved.status, 0) << unsaved.err;
    EXPECT_NE(unsaved.err.find("plans: writing: sheet 1 of "), std::string::npos) << unsaved.err;
    EXPECT_EQ(unsaved.err.find("plans: drawing the parts: "), std::string::npos) << unsaved.err;
}

// A project that reads but lacks a part, each type of a plain project's type
// table unknown in turn: plans refuses what it cannot use with status 1 and
// the reason, and cuts the others, never ending by a signal. The project
// without its camera, its objects or its slice parameters ended by SIGSEGV.
TEST(PlansProject, AProjectLackingAPartIsRefusedWithItsReasonOrCut) {
    const char* root = std::getenv("VN_TEST_SOURCE_DIR");
    if (!root) GTEST_SKIP() << "VN_TEST_SOURCE_DIR is not set";
    const std::vector<damaged::Case> cases = damaged::cases(root);
    ASSERT_EQ(cases.size(), damaged::table().size());
    testprog::ScratchFolder scratch{"plans-damaged"};
    const fs::path& dir = scratch.path;
    for (const damaged::Case& c : cases) {
        const damaged::Expected& expected = c.expected;
        SCOPED_TRACE(expected.type);
        const fs::path project = dir / (std::string(expected.type) + ".plyx"), pdf = dir / "p.pdf";
        std::ofstream(project, std::ios::binary) << c.project;
        const testprog::ProgramRun r =
            testprog::run_program(PLANS_PROGRAM, {"--open", project.string(), "--out", pdf.string()}, dir);
        if (!expected.plans) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(fs::exists(pdf));
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find("plans: " + project.string() + ": " + expected.plans + "\n"),
                      std::string::npos)
                << r.err;
            EXPECT_FALSE(fs::exists(pdf));
        }
        fs::remove(pdf);
    }
}

}  // namespace
