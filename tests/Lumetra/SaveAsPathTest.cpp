// A user's path through save-as: a sliced project opened, the fabrication
// tool changed, the project saved under a name with letters outside ASCII;
// the name, the settings and the thumbnail as another program finds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "LumetraSupport.h"
#include "support/png_picture.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;

class LumetraSaveAs : public lumetratest::LumetraFolder {
protected:
    LumetraSaveAs() : LumetraFolder("lumetra-save-as") {}
};

// The thumbnail's PNG as stored in the project's header, cut out of the
// file's bytes: from the PNG signature through the end chunk and its CRC.
std::string headerPNG(const fs::path& project) {
    const std::string bytes = testprog::slurp(project);
    const std::size_t start = bytes.find("\x89PNG\r\n\x1a\n");
    if (start == std::string::npos) return {};
    const std::size_t end = bytes.find("IEND", start);
    return end == std::string::npos ? std::string() : bytes.substr(start, end + 8 - start);
}

TEST_F(LumetraSaveAs, AFabProjectSavedUnderAUnicodeNameKeepsItsNameThumbnailAndPlans) {
    const fs::path project = dir / "p.plyx";
    // The plans in the test's folder too: without --out they went to the
    // program's own folder (out/plans.pdf), run after run.
    const testprog::ProgramRun planned = testprog::run_program(
        PLANS_PROGRAM, {"--mode", "radial", "--out", (dir / "p.pdf").string(), "--save", project.string()},
        dir);
    ASSERT_TRUE(planned.status == 0 || planned.status == 2) << planned.err;
    ASSERT_TRUE(fs::exists(project)) << planned.out;

    const std::string saved = (dir / "\xC3\x98rsted \xE2\x98\x83.plyx").string();  // "Ørsted ☃.plyx"
    const testprog::ProgramRun run =
        lumetra({"--drive", script("open \"" + project.string() +
                                   "\"\ninvoke Fab\nset sliceMode 2\nget sliceMode\nsave-as \"" + saved +
                                   "\"\ncall getCurrentDocumentFilename\n")
                                .string()});
    if (noDisplay(run)) GTEST_SKIP() << run.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "opened " + project.string() + "\n2\nsaved " + saved + "\n\"" + saved + "\"\n");
    EXPECT_EQ(run.err, "");

    // The settings remember the file, in UTF-8.
    const std::string settings = testprog::slurp(dir / "config" / "lumetra" / "defaults.json");
    EXPECT_NE(settings.find("\"akCurrentDocument\""), std::string::npos) << settings;
    EXPECT_NE(settings.find(saved), std::string::npos) << settings;

    // The thumbnail, read by libpng and pngcheck, shows the model.
    const std::string png = headerPNG(saved);
    ASSERT_FALSE(png.empty());
    const fs::path thumbnail = dir / "thumbnail.png";
    write(thumbnail, png);
    EXPECT_EQ(testprog::run_program("/usr/bin/pngcheck", {thumbnail.string()}, dir).status, 0);
    testpng::Picture picture;
    ASSERT_TRUE(testpng::readPicture(thumbnail, picture));
    EXPECT_EQ(picture.width, 238);
    EXPECT_EQ(picture.height, 238);
    std::set<unsigned> colours;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* p = picture.at(x, y);
            colours.insert(unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | p[3]);
        }
    EXPECT_GT(colours.size(), 1u) << "not one flat colour";

    // The project plans again, as saved.
    const fs::path pdf = dir / "again.pdf";
    const testprog::ProgramRun again =
        testprog::run_program(PLANS_PROGRAM, {"--open", saved, "--out", pdf.string()}, dir);
    ASSERT_TRUE(again.status == 0 || again.status == 2) << again.err;
    EXPECT_EQ(testprog::run_program("/usr/bin/qpdf", {"--check", pdf.string()}, dir).status, 0);
}

}  // namespace
