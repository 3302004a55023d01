// The host's document files on a real document drawn in the GL view: the
// settings that remember the current and the temporary document before and
// after each step, saves that fail recording nothing, opens that fail
// keeping the document, and the header's thumbnail read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIDocument.h"
#include "Base/vnImage.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Host/akDocumentFiles.h"
#include "Host/akHostDriver.h"
#include "Host/akHostSession.h"
#include "Host/akImageIO.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "support/GLContext.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/shapes.h"

namespace {

namespace fs = std::filesystem;
using akHost::akDocumentFiles;

// Gives each test a started driver with the cube open and document files working on settings in a
// scratch folder. Members are built in the order declared and several rely on it: the environment,
// the settings path and the image folders all derive from folder, and the environment must be set
// before the library folder is looked up.
class HostDocumentFiles : public gltest::GLTest {
protected:
    testprog::ScratchFolder folder{"document-files"};
    // The library folder, where the temporary document goes, under the
    // scratch folder.
    testenv::ScopedEnv data{"XDG_DATA_HOME", (folder.path / "data").c_str()};
    // Nameless temporary files that the C library removes once they are closed.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const std::string settings = (folder.path / "defaults.json").string();
    akHost::Driver driver{"lumetra", gltest::view(), out, err};
    akHost::akImageIO images{"docfiles"};
    // Left null until SetUp, because akDocumentFiles needs the session of a driver that has
    // started.
    std::unique_ptr<vnPlatform::UserDefaults> defaults;
    std::unique_ptr<akDocumentFiles> files;

    void SetUp() override {
        GLTest::SetUp();
        // A skip in the base's SetUp only returns from that function, so it has to be tested here
        // too; defaults and files then stay null, which the destructor copes with.
        if (IsSkipped()) return;
        ASSERT_TRUE(driver.start());
        shapes::write_stl((folder.path / "cube.stl").string(), shapes::cube(), true);
        openModel();
        defaults = std::make_unique<vnPlatform::UserDefaults>(settings);
        files = std::make_unique<akDocumentFiles>(driver.session(), *defaults, images);
    }
    ~HostDocumentFiles() override {
        // files was given *defaults, so it goes first and never outlives the settings it works on.
        files.reset();
        defaults.reset();
        std::fclose(out);
        std::fclose(err);
    }

    // The cube as a new document with no file name.
    void openModel() { ASSERT_TRUE(driver.open((folder.path / "cube.stl").string())); }
    // Asked for afresh at each use, since opening a file or restoring can replace the document.
    akUI::Document* current() { return driver.session().application().getCurrentDocument(); }
    std::string currentName() { return current() ? current()->getFilename().asCString() : "(none)"; }
    int meshes() {
        int found = 0;
        // Needs a current document, as current() is used unchecked; the step loop asserts it
        // before calling. An object counts once however its mesh is made up.
        for (akDMD::Object* object : current()->getDataModel()->getObjects())
            if (object->findAttribute<akDMD::Mesh>()) ++found;
        return found;
    }
    std::string path(const char* name) const { return (folder.path / name).string(); }
};

// Runs one long chain of steps on a single fixture and compares the answer, the two settings and
// the document's name after each. The order of the table is part of the test: moving or removing a
// step changes what the later ones start from.
TEST_F(HostDocumentFiles, SettingsBeforeAndAfterOpenSaveAsTemporaryAndTransientDocuments) {
    // The name holds a two-byte and a three-byte UTF-8 character, so such a path has to come back
    // unchanged from the settings on disk.
    const std::string named = path("\xC3\x98rsted \xE2\x98\x83.plyx");  // "Ørsted ☃.plyx"
    const std::string copy = path("copy.plyx");
    // Used in two ways: as a file that is no document, and as a parent under which no file can be
    // created.
    std::ofstream(path("file.txt")) << "a file, not a folder\n";
    // The path is made of XDG_DATA_HOME, the name given to images and a fixed file name.
    const std::string temporary = files->getTemporaryDocumentFilename();
    EXPECT_EQ(temporary, (folder.path / "data" / "docfiles" / "temporarySerialiation.dpf").string());

    const std::string none;  // the setting is missing
    // Each step's answer, then the settings and the document's file name
    // after it; each step starts from the state the one before left.
    const struct Step {
        // More than a label: a name starting with "open" also turns on the same-document check in
        // the loop.
        const char* what;
        // Calls whose own result is not of interest are followed by ", true", so that they fit the
        // same signature.
        std::function<bool()> run;
        bool answer;
        // The path held by the current-document setting; empty means that the setting must be
        // absent.
        std::string current;
        // True while a document is set aside. A failed visit leaves it true, because the document
        // was already set aside when the open failed; closeTransientDocument then brings it back
        // and clears the flag.
        bool haveTemporary;
        // Can differ from current: after the unrecorded save the document is named copy.plyx,
        // while the setting still holds the name recorded in the first step.
        std::string documentName;
    } steps[] = {
        {"save as, recorded", [&] { return files->saveDocumentAs(named, true); }, true, named, false, named},
        {"save as into a path under a file",
         [&] { return files->saveDocumentAs(path("file.txt/x.plyx"), true); }, false, named, false, named},
        {"save as into a missing folder",
         [&] { return files->saveDocumentAs(path("no-folder/x.plyx"), true); }, false, named, false, named},
        {"save as, not recorded", [&] { return files->saveDocumentAs(copy, false); }, true, named, false,
         copy},
        {"open a missing file", [&] { return files->openDocument(path("missing.plyx")); }, false, named,
         false, copy},
        {"open a file that is no document", [&] { return files->openDocument(path("file.txt")); }, false,
         named, false, copy},
        {"open, not recorded", [&] { return files->openDocument(named, false); }, true, named, false, named},
        {"open, recorded", [&] { return files->openDocument(copy); }, true, copy, false, copy},
        {"set aside", [&] { return files->saveTemporaryFile(); }, true, copy, true, temporary},
        {"clear the flag", [&] { return files->clearTemporaryFile(), true; }, true, copy, false, temporary},
        {"restore with no flag", [&] { return files->restoreDocumentOnStartup(); }, false, copy, false,
         temporary},
        {"set aside again", [&] { return files->saveTemporaryFile(); }, true, copy, true, temporary},
        {"restore", [&] { return files->restoreDocumentOnStartup(); }, true, copy, false, temporary},
        {"visit a named document", [&] { return files->openTransientDocument(named); }, true, copy, true,
         named},
        {"back from it: the name it was saved with", [&] { return files->closeTransientDocument(), true; },
         true, copy, false, temporary},
        {"an unnamed document", [&] { return openModel(), true; }, true, copy, false, ""},
        {"visit from it", [&] { return files->openTransientDocument(copy); }, true, copy, true, copy},
        {"back to an unnamed document", [&] { return files->closeTransientDocument(), true; }, true, copy,
         false, ""},
        {"visit a missing file: the document stays",
         [&] { return files->openTransientDocument(path("missing.plyx")); }, false, copy, true, temporary},
        {"back from the failed visit", [&] { return files->closeTransientDocument(), true; }, true, copy,
         false, ""},
        {"restore an unreadable temporary document",
         [&] {
             // Set by hand so that the restore gets past the flag and fails on the file itself.
             // Both settings are expected to be cleared afterwards, with the open document left in
             // place.
             files->setHaveTemporaryFile(true);
             // The unnamed stream closes at the end of this statement, so the damaged bytes are in
             // the file before the restore reads it.
             std::ofstream(temporary, std::ios::trunc) << "damaged";
             return files->restoreDocumentOnStartup();
         },
         false, none, false, ""},
    };
    // The imported cube: its mesh objects, as the fabrication model keeps them.
    const int cubeMeshes = meshes();
    // With a count of zero the comparison after each step would prove nothing.
    ASSERT_GT(cubeMeshes, 0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Taken before the step runs, so that a document replaced by an equal one is still
        // noticed.
        akUI::Document* before = current();
        const bool answer = step.run();
        EXPECT_EQ(answer, step.answer);
        // rfind with position 0 can match only at the start: "open a missing file" matches, "visit
        // a missing file" does not. A failed visit is therefore judged by its settings and name
        // alone.
        if (!step.answer && std::string(step.what).rfind("open", 0) == 0) {
            EXPECT_EQ(current(), before) << "a failed open keeps the document";
        }
        EXPECT_EQ(files->getCurrentDocumentFilename(), step.current);
        EXPECT_EQ(files->haveTemporaryFile(), step.haveTemporary);
        EXPECT_EQ(currentName(), step.documentName);
        // Fatal, because meshes() on the next line needs a document.
        ASSERT_NE(current(), nullptr);
        EXPECT_EQ(meshes(), cubeMeshes) << "the cube survives every step";
        // Every change is on disk at once.
        vnPlatform::UserDefaults onDisk(settings);
        // Tells an absent key from one stored as an empty string, which getString alone would not
        // show. The last step is the one that expects it to be absent.
        EXPECT_EQ(onDisk.contains(akDocumentFiles::kCurrentDocumentKey), !step.current.empty());
        EXPECT_EQ(onDisk.getString(akDocumentFiles::kCurrentDocumentKey), step.current);
        EXPECT_EQ(onDisk.getBool(akDocumentFiles::kHaveTemporaryFileKey), step.haveTemporary);
    }
    // The failed saves must leave nothing behind, not even the missing folder.
    EXPECT_FALSE(fs::exists(path("file.txt/x.plyx")));
    EXPECT_FALSE(fs::exists(path("no-folder")));
}

TEST_F(HostDocumentFiles, TheHeaderThumbnailReadsBackWithoutOpeningTheDocument) {
    const std::string saved = path("\xC3\x98rsted \xE2\x98\x83.plyx");
    ASSERT_TRUE(files->saveDocumentAs(saved, true));
    // Replaces the saved document with an unnamed one, so a reader that opened the file would show
    // up as another document or a name.
    openModel();
    akUI::Document* document = current();

    const std::vector<unsigned char> png = files->readPNGDataFromFile(saved);
    // Fatal, since the next line reads the first eight bytes.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::string(png.begin(), png.begin() + 8), "\x89PNG\r\n\x1a\n");
    const vn::Reference<vnImage::Image> image = files->getHeaderImageFromFile(saved);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), akDocumentFiles::kThumbnailSide);
    EXPECT_EQ(image->getHeight(), 238);
    auto* pixels = dynamic_cast<vnImage::TypedImage<vnImage::Byte4>*>(image.get());
    ASSERT_NE(pixels, nullptr);
    std::set<unsigned> colours;
    for (int i = 0; i < 238 * 238; ++i) {
        const auto& p = pixels->pixels()[i];
        // Packs the four channels into one number, so that the set compares whole colours: 1, 2,
        // 3, 4 becomes 0x01020304. The casts to unsigned keep a red of 128 or more from being
        // shifted into a sign bit.
        colours.insert(unsigned(p.r) << 24 | unsigned(p.g) << 16 | unsigned(p.b) << 8 | p.a);
    }
    EXPECT_GT(colours.size(), 1u) << "the cube is drawn, not one flat colour";
    EXPECT_EQ(current(), document) << "reading a thumbnail opens nothing";
    EXPECT_EQ(currentName(), "");

    // A file with no header, and a missing one: no bytes, no image.
    std::ofstream(path("plain.txt")) << "no header here\n";
    for (const std::string& file : {path("plain.txt"), path("missing.plyx")}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(files->readPNGDataFromFile(file).empty());
        EXPECT_FALSE(files->getHeaderImageFromFile(file));
    }
}

}  // namespace
