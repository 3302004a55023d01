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
