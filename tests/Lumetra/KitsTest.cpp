// The ready-made kits as the build leaves them: the catalogue that ships in
// the build's forms folder, each kit's project with its thumbnail, and a kit
// imported and planned as a user does it in lumetra.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "LumetraSupport.h"
#include "PacketFile/akPFHeader.h"
#include "PacketFile/ioBufferedStream.h"

namespace {

namespace fs = std::filesystem;

const fs::path& kitFolder() {
    static const fs::path folder =
        fs::path(LUMETRA_PROGRAM).parent_path() / "Data/Resources/media/Library/Forms";
    return folder;
}

// The lines of a program's output.
// A JSON text as lumetra prints it (the catalogue's names and paths hold no escapes).
std::string kitUnquoted(const std::string& line) {
    return line.size() >= 2 && line.front() == '"' && line.back() == '"' ? line.substr(1, line.size() - 2)
                                                                         : "<not a text: " + line + ">";
}

// How many pixels of the header's thumbnail differ from its first one; -1 when the header or its picture
// does not read.
long kitThumbnailVariety(const fs::path& project) {
    akPF::Header header;
    ioBufferedStreamInput stream;
    stream.open(vnString::IString(project.c_str()));
    const bool read = stream.status() == ioStreamGood && header.read(stream);
    stream.close();
    if (!read || header.thumbnailData().empty()) return -1;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, header.thumbnailData().data(),
                                          header.thumbnailData().size()))
        return -1;
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
    const bool decoded = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    if (!decoded || rgba.size() < 4) return -1;
    long differing = 0;
    for (std::size_t i = 4; i + 3 < rgba.size(); i += 4)
        if (!std::equal(rgba.begin() + i, rgba.begin() + i + 4, rgba.begin())) ++differing;
    return differing;
}

class Kits : public lumetratest::LumetraFolder {
protected:
    Kits() : LumetraFolder("lumetra-kits") {}

    // The kit files the catalogue names, read through lumetra's own catalogue functions.
    void catalogue(std::vector<std::string>& names, std::vector<fs::path>& files) {
        const testprog::ProgramRun listed =
            lumetra({"--drive", script("call fabGetNumForms\ncall fabGetFormNames\n").string()});
        if (noDisplay(listed)) GTEST_SKIP() << listed.err;
        ASSERT_EQ(listed.status, 0) << listed.err;
        const std::vector<std::string> lines = lumetratest::lines(listed.out);
        ASSERT_EQ(lines.size(), 2u) << listed.out;
        ASSERT_EQ(lines[0], "7") << listed.out;
        // ["A", "B", ...] on one line.
        ASSERT_TRUE(lines[1].size() > 2 && lines[1].front() == '[' && lines[1].back() == ']') << lines[1];
        const std::string list = lines[1].substr(1, lines[1].size() - 2);
        for (std::size_t from = 0; from <= list.size();) {
            const std::size_t comma = std::min(list.find("\", \"", from), list.size());
            names.push_back(kitUnquoted(list.substr(from, comma - from + (comma < list.size()))));
            from = comma + 3;
        }
        ASSERT_EQ(names.size(), 7u) << listed.out;
        std::string asked;
        for (int i = 0; i < 7; ++i) asked += "call fabGetFormFilenameByIndex " + std::to_string(i) + "\n";
        const testprog::ProgramRun located = lumetra({"--drive", script(asked).string()});
        ASSERT_EQ(located.status, 0) << located.err;
        for (const std::string& line : lumetratest::lines(located.out)) files.push_back(kitUnquoted(line));
        ASSERT_EQ(files.size(), 7u) << located.out;
    }
};

TEST_F(Kits, EveryKitOfTheCatalogueIsASlicedProjectWithAPicture) {
    std::vector<std::string> names;
    std::vector<fs::path> files;
    ASSERT_NO_FATAL_FAILURE(catalogue(names, files));
    if (IsSkipped()) return;

    std::string opening;
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(files[i].parent_path(), kitFolder());
        EXPECT_EQ(files[i].extension(), ".plyx");
        ASSERT_TRUE(fs::is_regular_file(files[i]));
        // Read from the header alone, as the kits screen shows it.
        const long variety = kitThumbnailVariety(files[i]);
        ASSERT_GE(variety, 0) << "no thumbnail reads from " << files[i];
        EXPECT_GT(variety, 256 * 256 / 100) << "the thumbnail is nearly one colour";
        opening += "open \"" + files[i].string() + "\"\ninvoke Fab\ncall pipelineHasErrors\nset stage 8\n" +
                   "call getAssemblyInfo\n";
    }
    const testprog::ProgramRun opened = lumetra({"--drive", script(opening).string()});
    ASSERT_EQ(opened.status, 0) << opened.err;
    // Per kit: its open line, no errors, and parts to assemble.
    const std::vector<std::string> lines = lumetratest::lines(opened.out);
    std::size_t kit = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("opened ", 0) == 0) {
            ASSERT_LT(kit, files.size());
            EXPECT_EQ(lines[i], "opened " + files[kit].string());
            ASSERT_LT(i + 1, lines.size());
            EXPECT_EQ(lines[i + 1], "false") << names[kit] << " has pipeline errors";
            ++kit;
        } else if (const std::size_t at = lines[i].find("\"numSteps\": "); at != std::string::npos) {
            EXPECT_GT(std::atoi(lines[i].c_str() + at + 12), 0) << names[kit - 1] << " has no parts";
        }
    }
    EXPECT_EQ(kit, files.size()) << opened.out;
}

TEST_F(Kits, TheFirstKitImportsAsAUserDoesAndItsPlansCheckOut) {
    std::vector<std::string> names;
    std::vector<fs::path> files;
    ASSERT_NO_FATAL_FAILURE(catalogue(names, files));
    if (IsSkipped()) return;

    const fs::path pdf = dir / "k.pdf";
    const testprog::ProgramRun run =
        lumetra({"--drive", script("call fabGetNumForms\ncall fabGetFormFilename \"" + names[0] +
                                   "\"\ncall fabImportFormByName \"" + files[0].string() +
                                   "\" true\ncall writeOutputFile \"" + pdf.string() + "\"\n")
                                .string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = lumetratest::lines(run.out);
    ASSERT_EQ(lines.size(), 4u) << run.out;
    EXPECT_EQ(lines[0], "7");
    EXPECT_EQ(kitUnquoted(lines[1]), files[0].string());
    EXPECT_EQ(lines[2], "true");
    const int sheets = std::atoi(lines[3].c_str());
    ASSERT_GT(sheets, 0) << run.out;

    const testprog::ProgramRun info = testprog::run_program("/usr/bin/pdfinfo", {pdf.string()}, dir);
    ASSERT_EQ(info.status, 0) << info.err;
    const std::size_t pages = info.out.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info.out;
    EXPECT_EQ(std::atoi(info.out.c_str() + pages + 6), sheets) << info.out;
    const testprog::ProgramRun check = testprog::run_program("/usr/bin/qpdf", {"--check", pdf.string()}, dir);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// Every kit opened from the kits screen and through the form import, changed,
// saved and left as a user does it: each save goes to a project of the
// user's own, a plain save asks for a file, and the shipped kits keep every
// byte.
TEST_F(Kits, KitsStayAsShippedWhateverTheUserDoes) {
    std::vector<std::string> names;
    std::vector<fs::path> files;
    ASSERT_NO_FATAL_FAILURE(catalogue(names, files));
    if (IsSkipped()) return;
    const auto contents = [] {
        std::map<std::string, std::string> bytes;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kitFolder())) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream read;
            read << in.rdbuf();
            bytes[entry.path().string()] = read.str();
        }
        return bytes;
    };
    const std::map<std::string, std::string> shipped = contents();
    ASSERT_GE(shipped.size(), files.size() + 1);
    const fs::path data = dir / "data";
    const testenv::ScopedEnv dataHome("XDG_DATA_HOME", data.c_str());

    std::string steps;
    for (std::size_t i = 0; i < files.size(); ++i)
        steps += "tap btn_kits\ntap item:" + std::to_string(i) +
                 "\ncall getCurrentDocumentFilename\nset stockUnits 2\ntap Lumetra\ntap Done\n"
                 "sheet press Save\nexpect depth 1\n";
    steps += "call fabImportFormByName \"" + files[0].string() +
             "\" true\ncall getCurrentDocumentFilename\nset stockUnits 2\n";
    // A run that stops early goes on to the checks below all the same: what
    // it wrote before it stopped counts.
    const testprog::ProgramRun run = lumetra({"--drive", script(steps).string()});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> unnamed = lumetratest::lines(run.out);
    unnamed.erase(
        std::remove_if(unnamed.begin(), unnamed.end(), [](const std::string& l) { return l != "\"\""; }),
        unnamed.end());
    EXPECT_EQ(unnamed.size(), files.size() + 1) << "each kit opens with no file of its own:\n" << run.out;
    std::size_t saved = 0;
    std::error_code missing;
    for (const fs::directory_entry& entry : fs::directory_iterator(data / "lumetra", missing))
        saved += entry.path().extension() == ".plyx";
    EXPECT_EQ(saved, files.size()) << "one project of the user's per Save";

    // A plain save has no file to write: the kit is never one.
    for (const std::string& open : {std::string("tap btn_kits\ntap item:0\n"),
                                    "call fabImportFormByName \"" + files[0].string() + "\" true\n"}) {
        const testprog::ProgramRun saving = lumetra({"--drive", script(open + "save\n").string()});
        EXPECT_EQ(saving.status, 1) << saving.out;
        EXPECT_NE(saving.err.find("the document has no file yet"), std::string::npos) << saving.err;
    }
    std::ifstream settings(dir / "config/lumetra/defaults.json");
    std::ostringstream recorded;
    recorded << settings.rdbuf();
    EXPECT_EQ(recorded.str().find(kitFolder().string()), std::string::npos)
        << "a kit is recorded as the current file:\n"
        << recorded.str();
    EXPECT_TRUE(contents() == shipped) << "the shipped kits changed";
}

}  // namespace
