/*
 * Drives the Fab commands of an application by name, through its dispatcher, and reads the outcome
 * back through the query commands and the pipeline in the document. Small model files are written
 * to a temporary folder, imported, and the resulting mesh, tool, parent identifier and stages are
 * compared with known numbers. The fixture owns the application together with a factory that
 * records the dialogs asked for, so no user is needed. A derived fixture calls the form catalogue
 * functions directly and therefore installs the call info they run under. Checks of the current
 * tool come after the document's pending tasks were processed, and direct work on the document
 * happens while a context object is alive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Application/Fab/akUIFabCommands.h"
#include "Application/Fab/akUIFabForms.h"
#include "Application/Fab/akUIFabImport.h"
#include "Application/Fab/akUIFabImportAsync.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIFunctionTable.h"
#include "Application/UI/akUITemporaryKeys.h"
#include "Application/UI/akUIToolSet.h"
#include "Application/UI/akUIUndoManager.h"
#include "ApplicationSupport.h"
#include "Base/vnOSSystem.h"
#include "Base/vnRTB.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAMaterialPresets.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDModification.h"
#include "Geom/vnGeomCamera.h"
#include "PacketFile/akPFHeader.h"
#include "Resources/akRESLoader.h"
#include "Resources/akRESUniqueKeys.h"
#include "Support/akCallInfo.h"
#include "Support/akFunction.h"
#include "Support/akPropertyAccess.h"

// A named namespace: in a batch of test files, helpers of an anonymous one
// would clash.
namespace fab_commands_test {

namespace fs = std::filesystem;
using akUI::Application;
using akUI::Context;

// Takes a std::string on purpose: a bare literal would convert to bool before it converted to
// std::string, and the command would receive a flag. Callers therefore wrap literals, as in
// fabArg(std::string("kept")).
vn::Reference<akDYD::Arg> fabArg(const std::string& text) {
    return new akDYD::Arg(vnString::CString(text.c_str()));
}
// Needs a real double such as 20.0. An int would convert equally well to double and to bool, and
// the call would be ambiguous.
vn::Reference<akDYD::Arg> fabArg(double number) { return new akDYD::Arg(number); }
vn::Reference<akDYD::Arg> fabArg(bool flag) { return new akDYD::Arg(flag); }

// mkdtemp replaces the six X characters inside the string's own buffer, so the name becomes the
// path only after the call. A failure is reported with ADD_FAILURE, because a fatal assertion
// cannot return from a constructor.
struct FabFolder {
    fs::path path;
    FabFolder() {
        std::string name = (fs::temp_directory_path() / "fabcmdXXXXXX").string();
        if (!mkdtemp(name.data())) ADD_FAILURE() << "no folder";
        path = name;
    }
    // The overload with an error code does not report a failed removal by throwing, which a
    // destructor could not let out.
    ~FabFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
};

// A closed, outward-facing box from corner with sides size.
struct Box {
    float corner[3];
    float size[3];

    // The corner number is i + 2j + 4k, with x changing fastest. Corner 5 is i = 1, j = 0, k = 1,
    // which for the box at (10, 20, 30) with sides (2, 4, 1) is (12, 20, 31). The table in
    // triangles() depends on this order, so the loops cannot be swapped on their own.
    std::vector<float> vertices() const {
        std::vector<float> v;
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    v.push_back(corner[0] + i * size[0]);
                    v.push_back(corner[1] + j * size[1]);
                    v.push_back(corner[2] + k * size[2]);
                }
        return v;
    }
    // Two triangles for each of the six sides, counter-clockwise seen from outside. The first, 0 2
    // 3, runs along +y and then +x on the bottom, which gives a normal of -z, away from the box.
    // Changing the order of one triple would turn that facet inwards.
    static const std::vector<int>& triangles() {
        static const std::vector<int> t{0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4,
                                        2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5};
        return t;
    }
    // Binary STL: 80 bytes of header, a 4-byte count, then 50 bytes a facet, so the box takes 84 +
    // 12 * 50 = 684 bytes. The numbers go out in the machine's byte order, which matches the
    // format on little-endian machines.
    void writeSTL(const std::string& path) const {
        std::ofstream out(path, std::ios::binary);
        const char header[80] = "box";
        out.write(header, sizeof header);
        const std::uint32_t count = triangles().size() / 3;
        out.write(reinterpret_cast<const char*>(&count), 4);
        const std::vector<float> v = vertices();
        for (std::uint32_t t = 0; t < count; ++t) {
            // The first three floats are the facet's normal and stay zero, so the file tells the
            // orientation through the order of the corners alone. The corners start at index 3.
            float facet[12] = {};
            for (int c = 0; c < 3; ++c)
                for (int a = 0; a < 3; ++a) facet[3 + 3 * c + a] = v[3 * triangles()[3 * t + c] + a];
            out.write(reinterpret_cast<const char*>(facet), sizeof facet);
            // Written apart from the floats: a struct holding both would be padded to 52 bytes and
            // shift the facets that follow.
            const std::uint16_t attributes = 0;
            out.write(reinterpret_cast<const char*>(&attributes), 2);
        }
    }
    // OBJ counts vertices from 1, hence the + 1: the first triangle 0 2 3 becomes "f 1 3 4".
    void writeOBJ(const std::string& path) const {
        std::ofstream out(path);
        const std::vector<float> v = vertices();
        for (std::size_t i = 0; i < v.size(); i += 3)
            out << "v " << v[i] << ' ' << v[i + 1] << ' ' << v[i + 2] << '\n';
        for (std::size_t t = 0; t < triangles().size(); t += 3)
            out << "f " << triangles()[t] + 1 << ' ' << triangles()[t + 1] + 1 << ' '
                << triangles()[t + 2] + 1 << '\n';
    }
};

// Away from the origin and with three different sides, so that a missing shift, a swapped axis or
// an uneven scale shows. Its longest side is 4 along y; brought to 8 that is a factor of 2, and
// the sides become 4, 8 and 2.
const Box kTallBox{{10, 20, 30}, {2, 4, 1}};

// The file dialog the user answers: records its filters, gives a path when
// one is set.
class ChoosingDialog : public akUI::FileDialog {
public:
    // The answer is copied, so a later change of the factory's choice reaches only dialogs made
    // after it. The filter list is a reference into the factory, which must outlive the dialog.
    ChoosingDialog(std::string answer, std::vector<Filter>& seen) : mAnswer(std::move(answer)), mSeen(seen) {}
    // Filters are noted before the answer is looked at, so they are recorded for a cancelled
    // dialog too. An empty answer stands for cancelling: it returns false and leaves the output
    // name untouched.
    bool run(vnOS::Filename& chosen) override {
        mSeen = filters;
        if (mAnswer.empty()) return false;
        chosen = vnString::IString(mAnswer.c_str());
        return true;
    }

private:
    std::string mAnswer;
    std::vector<Filter>& mSeen;
};

// Tests set chosen before the command runs and read filters afterwards. The list holds the filters
// of the dialog that ran last, since a run overwrites it.
class ChoosingFactory : public app_test::Factory {
public:
    vn::Reference<akUI::FileDialog> createFileDialog() override {
        ++fileDialogs;
        return new ChoosingDialog(chosen, filters);
    }
    std::string chosen;
    std::vector<akUI::FileDialog::Filter> filters;
};

class FabCommandsTest : public ::testing::Test {
protected:
    // Opens a document at once, so tests can use document() without a null check. The check does
    // not stop the test, as a fatal one is not possible in a constructor.
    FabCommandsTest() : app(&images, &factory, new app_test::Timers, 1) { EXPECT_TRUE(app.newDocument()); }

    vn::Reference<akDYD::Arg> call(const char* name, const akDYD::ArgList& arguments = {}) {
        return app.dispatch(vnString::CString(name), arguments);
    }
    // A command that returns nothing counts as false, so a missing result fails an expectation
    // instead of dereferencing null.
    bool answer(const char* name, const akDYD::ArgList& arguments = {}) {
        const vn::Reference<akDYD::Arg> result = call(name, arguments);
        return result && result->as<bool>();
    }
    bool import(const std::string& path, bool newDocument) {
        return answer("fabImportFormByName", {fabArg(path), fabArg(newDocument)});
    }
    akUI::Document* document() const { return app.getCurrentDocument(); }

    // Runs work inside an editing operation on the current document.
    template <class F>
    void inDocument(F work) {
        // The context has to live until work has returned, since its scope is the operation.
        // Assertions inside work leave only the lambda, and the test goes on after this call.
        Context context(&app, Context::Transacted);
        work();
    }
    // Null when the document has no pipeline. The pointer is used after the operation has ended
    // and belongs to the document current at the time, so tests fetch it again after an import
    // that opens another.
    akDMA::FabPipeline* pipeline() {
        akDMA::FabPipeline* found = nullptr;
        inDocument([&] { found = akDMA::findPipeline(); });
        return found;
    }
    std::string toolName() const { return document() ? document()->getCurrentToolName().c_str() : ""; }
    // Writes the current document as a project file at path.
    void saveProject(const std::string& path) {
        // The fatal assertions below return from this helper only. Callers wrap it in
        // ASSERT_NO_FATAL_FAILURE so that a test does not go on to import a file that was never
        // written.
        Context context(&app, Context::Untransacted);
        akPF::Header header;
        ASSERT_TRUE(header.init(document_test::image(64, 64)));
        ASSERT_TRUE(
            akDMD::writeDocument(document()->getDataModel(), header, vnString::IString(path.c_str())));
    }

    // The order matters: the application is given the addresses of images and factory, so both are
    // declared before it, which makes them exist first and be destroyed last.
    document_test::FakeImageIO images;
    ChoosingFactory factory;
    Application app;
    FabFolder folder;
};

TEST_F(FabCommandsTest, TheFifteenFunctionsAndTheFramingActionAreRegisteredWithTheirOperationTypes) {
    const int txn = Context::Transacted, query = Context::Untransacted,
              application = Context::ApplicationLevel;
    const std::pair<const char*, int> rows[] = {
        {"fabGetFormNames", query},
        {"fabGetNumForms", query},
        {"fabGetFormNameByIndex", query},
        {"fabGetFormFilename", query},
        {"fabGetFormFilenameByIndex", query},
        {"fabGetFormOpenFilename", application},
        {"fabReportImportError", application},
        {"fabImportFormByName", application},
        {"fabImportFormByNameAsync", query},
        {"fabPipelineExists", query},
        {"fabPipelineSlicingEnabled", query},
        {"fabGetMaterialNames", txn},
        {"fabSetMaterialByIndex", txn},
        {"fabSetParentAssetID", txn},
        {"fabGetParentAssetID", query},
    };
    // The check for validity is fatal because the operation type of an entry that was not found
    // would mean nothing. The name in the message tells which row stopped the loop.
    for (const auto& [name, type] : rows) {
        const akUI::Function entry = app.getFunctionRegistry()->find(vnString::CString(name));
        ASSERT_TRUE(entry.isValid()) << name;
        EXPECT_EQ(entry.getOperationType(), type) << name;
    }
    EXPECT_TRUE(app.getToolSet()->hasAction(vnString::CString("FrameScene")));
}

// Covers the queries without a pipeline first, where they must answer false or an empty
// identifier, and then again after an import has made one.
TEST_F(FabCommandsTest, ThePipelineQueriesFollowThePipelineAndItsSlicingStage) {
    EXPECT_FALSE(answer("fabPipelineExists")) << "a new document has no pipeline";
    EXPECT_FALSE(answer("fabPipelineSlicingEnabled"));
    EXPECT_TRUE(call("fabGetParentAssetID")->as<vnString::CString>().empty());

    const std::string stl = folder.file("box.stl");
    kTallBox.writeSTL(stl);
    ASSERT_TRUE(import(stl, false));
    EXPECT_TRUE(answer("fabPipelineExists"));

    // The answer must follow the bit of value 2 alone: 13 has the other three and gives false,
    // while 2, 10 and 15 contain it and give true.
    const std::pair<int, bool> masks[] = {
        {1 | 4 | 8, false}, {0, false}, {2, true}, {1 | 2 | 4 | 8, true}, {2 | 8, true}};
    for (const auto& [mask, enabled] : masks) {
        inDocument([&] {
            akDMA::FabPipeline* p = akDMA::findPipeline();
            // Auto-run goes off first, so that the stage changes below do not start a run.
            p->setAutoRun(false);
            // Clears the stages outside the mask: for 10 that is 15 & ~10 = 5, after which 10 is
            // enabled. For 0 all four bits are cleared and enabling is skipped.
            p->disableStages(15 & ~mask);
            // Enabling without auto-run changes the mask alone.
            if (mask) p->enableStages(mask);
            ASSERT_EQ(p->getEnabledStages(), mask);
        });
        EXPECT_EQ(answer("fabPipelineSlicingEnabled"), enabled) << "mask " << mask;
    }

    call("fabSetParentAssetID", {fabArg(std::string("asset-4711"))});
    EXPECT_EQ(std::string(call("fabGetParentAssetID")->as<vnString::CString>().c_str()), "asset-4711");
    EXPECT_EQ(std::string(pipeline()->getPipelineAttribute()->getParentAssetId().c_str()), "asset-4711");
    // Between setting the identifier and this call, pipeline() opened a transacted operation that
    // changed nothing. One undo must still reach the identifier, so such an empty operation may
    // not use up an undo step.
    call("undoCurrentDocument");
    EXPECT_TRUE(call("fabGetParentAssetID")->as<vnString::CString>().empty())
        << "the identifier follows undo";

    const vn::vector<vnString::CString> names =
        call("fabGetMaterialNames")->as<vn::vector<vnString::CString>>();
    vn::vector<vnString::CString> presets;
    inDocument([&] { presets = akDMA::getMaterialNames(); });
    ASSERT_GT(presets.size(), 0);
    ASSERT_EQ(names.size(), presets.size());
    for (int i = 0; i < names.size(); ++i) EXPECT_TRUE(names[i] == presets[i]) << i;
}

// The catalogue of a loader whose application folder the test makes.
class FabFormsTest : public FabCommandsTest {
protected:
    // The base fixture is complete by now, so the temporary folder exists and can serve as the
    // loader's application folder. The catalogue has to lie at this fixed path below it.
    FabFormsTest() : loader(&images, vnString::IString(folder.path.string().c_str())) {
        forms = folder.path / "Data/Resources/media/Library/Forms";
        fs::create_directories(forms);
        // These tests call the akUI functions directly and not through dispatch, so the objects
        // they work with are supplied here. The cast passes the factory as its base type instead
        // of as ChoosingFactory.
        info.add(&app);
        info.add(&loader);
        info.add(static_cast<akUI::Factory*>(&factory));
        // The previous call info is read before it is replaced. The destructor puts it back while
        // info still exists, since members are destroyed only after the destructor's body.
        saved = Application::getCurrentCallInfo();
        Application::setCurrentCallInfo(&info);
    }
    ~FabFormsTest() override { Application::setCurrentCallInfo(saved); }

    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the next query. Opening it also empties the file, so a second catalogue replaces the
    // first.
    void writeCatalogue(const std::string& text) { std::ofstream(forms / "Forms.lua") << text; }
    static std::string str(const vnString::CString& s) { return s.c_str(); }

    akRES::Loader loader;
    fs::path forms;
    akSupport::CallInfo info;
    const akSupport::CallInfo* saved = nullptr;
};

TEST_F(FabFormsTest, TheCatalogueAnswersByNameAndIndexAndIsReadAgainEveryTime) {
    writeCatalogue(
        "plist(array(dict(\"name\", \"A\", \"file\", \"a.obj\"), dict(\"name\", \"B\", \"file\", "
        "\"Kits/b.stl\"), dict(\"name\", \"C\", \"file\", \"c.plyx\"), dict(\"name\", \"A\", \"file\", "
        "\"second.obj\")))\n");
    const std::string folderText = forms.string();
    EXPECT_EQ(akUI::fabGetNumForms(), 4);
    const vn::vector<vnString::CString> names = akUI::fabGetFormNames();
    ASSERT_EQ(names.size(), 4);
    EXPECT_EQ(str(names[0]) + str(names[1]) + str(names[2]) + str(names[3]), "ABCA");
    const struct {
        int index;
        const char* name;
        std::string file;
    } rows[] = {
        {0, "A", folderText + "/a.obj"},
        {1, "B", folderText + "/Kits/b.stl"},
        {2, "C", folderText + "/c.plyx"},
        {3, "A", folderText + "/a.obj"},  // the first entry of a name wins
        {4, "", ""},
        {-1, "", ""},
    };
    // Indexes 4 and -1 lie just outside the four entries and must give empty strings. Index 3 has
    // its own name but resolves its file by that name, which leads to entry 0.
    for (const auto& row : rows) {
        EXPECT_EQ(str(akUI::fabGetFormNameByIndex(row.index)), row.name) << row.index;
        EXPECT_EQ(str(akUI::fabGetFormFilenameByIndex(row.index)), row.file) << row.index;
    }
    EXPECT_EQ(str(akUI::fabGetFormFilename(vnString::CString("B"))), folderText + "/Kits/b.stl");
    EXPECT_EQ(str(akUI::fabGetFormFilename(vnString::CString("b"))), "") << "names match exactly";
    EXPECT_EQ(str(akUI::fabGetFormFilename(vnString::CString("D"))), "");

    writeCatalogue("plist(array(dict(\"name\", \"Z\", \"file\", \"z.stl\")))\n");
    EXPECT_EQ(akUI::fabGetNumForms(), 1) << "no cache";
    EXPECT_EQ(str(akUI::fabGetFormNameByIndex(0)), "Z");

    const std::pair<const char*, const char*> broken[] = {
        {"not a catalogue", "plist(array(dict(\"name\" ...\n"},
        {"a root that is no array", "plist(dict(\"name\", \"A\", \"file\", \"a.obj\"))\n"},
    };
    // A catalogue that cannot be used must look like an empty one: a count of 0, no names and an
    // empty filename, with no error for the caller to handle.
    for (const auto& [what, text] : broken) {
        writeCatalogue(text);
        EXPECT_EQ(akUI::fabGetNumForms(), 0) << what;
        EXPECT_EQ(akUI::fabGetFormNames().size(), 0) << what;
        EXPECT_EQ(str(akUI::fabGetFormFilenameByIndex(0)), "") << what;
    }
    fs::remove(forms / "Forms.lua");
    EXPECT_EQ(akUI::fabGetNumForms(), 0) << "no catalogue";
}

TEST_F(FabCommandsTest, TheOpenDialogOffersModelFilesAndAnswersThePickedPathOrEmpty) {
    // The file need not exist: the command hands back the picked path without opening it.
    factory.chosen = "/models/vase.stl";
    EXPECT_EQ(std::string(call("fabGetFormOpenFilename")->as<vnString::CString>().c_str()),
              "/models/vase.stl");
    ASSERT_EQ(factory.filters.size(), 1u);
    EXPECT_EQ(std::string(factory.filters[0].description.asCString()), "Model Files");
    ASSERT_EQ(factory.filters[0].extensions.size(), 2u);
    EXPECT_EQ(std::string(factory.filters[0].extensions[0].asCString()), "stl");
    EXPECT_EQ(std::string(factory.filters[0].extensions[1].asCString()), "obj");

    // With no answer set the dialog is cancelled. The count of 2 below shows that the user was
    // asked again and the empty result was not a shortcut.
    factory.chosen.clear();
    EXPECT_EQ(std::string(call("fabGetFormOpenFilename")->as<vnString::CString>().c_str()), "");
    EXPECT_EQ(factory.fileDialogs, 2);
}

// The box of the first mesh of the pipeline's input.
struct Extent {
    // Starts inside out, so the first vertex sets both ends on each axis. A mesh without vertices
    // stays that way and its largest side comes out negative, which fails a comparison with 8.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    explicit Extent(const vnGeom::CompactMesh& mesh) {
        for (int i = 0; i < mesh.getNumVertices(); ++i)
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], mesh.getVertices()[3 * i + a]);
                hi[a] = std::max(hi[a], mesh.getVertices()[3 * i + a]);
            }
    }
    float largest() const { return std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]}); }
};

TEST_F(FabCommandsTest, AnSTLOrOBJModelArrivesScaledCentredWithTheToolCurrentAndSlicingWaiting) {
    // The mixed case in "box.Obj" is deliberate: the ending of a mesh file is accepted in any such
    // spelling, unlike that of a project file.
    const std::string stl = folder.file("box.stl"), obj = folder.file("box.Obj");
    kTallBox.writeSTL(stl);
    kTallBox.writeOBJ(obj);
    for (const std::string& path : {stl, obj}) {
        ASSERT_TRUE(import(path, true)) << path;
        document()->processTasks();
        EXPECT_TRUE(call("fabGetParentAssetID")->as<vnString::CString>().empty()) << "a new document";
        // Set in both passes: the second pass must find it empty again because its import opened
        // another document. The last one keeps "earlier" for the import into the same pipeline
        // after the loop.
        call("fabSetParentAssetID", {fabArg(std::string("earlier"))});
        EXPECT_EQ(toolName(), "Fab") << path;
        akDMA::FabPipeline* p = pipeline();
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(answer("fabPipelineSlicingEnabled")) << "no slicing until a mode is chosen";
        EXPECT_EQ(p->getSliceParams()->getMode(), akDMD::FabSliceParams::None);
        EXPECT_TRUE(p->getAutoRun());
        const Extent box(*p->getInputMesh()->getMesh(0));
        // The sides 2, 4 and 1 times 8 / 4 = 2 give 4, 8 and 2. Being centred means that low and
        // high cancel on each axis, for y -4 and 4.
        EXPECT_NEAR(box.largest(), 8.0f, 1e-4) << path;
        EXPECT_NEAR(box.hi[1] - box.lo[1], 8.0f, 1e-4) << "the tall side";
        EXPECT_NEAR(box.hi[0] - box.lo[0], 4.0f, 1e-4) << "one scale on every axis";
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(box.lo[a] + box.hi[a], 0.0f, 1e-4) << "centred, axis " << a;
        // The application's settings reached the slice parameters.
        const akSupport::PropertySet* settings = app.getPropertySet();
        const akSupport::PropertyRef width = settings->find(vnString::CString("ak.tools.Fab.stockWidth"));
        ASSERT_TRUE(width);
        EXPECT_EQ(p->getSliceParams()->stockWidth.get(), akSupport::get<double>(width));
    }

    // Into the current pipeline: the model is replaced, the stages stay.
    akDMA::FabPipeline* p = pipeline();
    // Slicing was off after the import into a new document. Switching it on here makes the next
    // check meaningful: importing into an existing pipeline must not reset it.
    inDocument([&] { p->enableStages(akDMA::FabPipeline::Slice); });
    ASSERT_TRUE(import(stl, false));
    EXPECT_EQ(pipeline(), p);
    EXPECT_EQ(std::string(call("fabGetParentAssetID")->as<vnString::CString>().c_str()), "earlier");
    EXPECT_TRUE(answer("fabPipelineSlicingEnabled")) << "the enabled stages stay";
}

TEST_F(FabCommandsTest, AFailedImportKeepsTheCurrentDocumentAsItWas) {
    const std::string good = folder.file("box.stl");
    kTallBox.writeSTL(good);
    ASSERT_TRUE(import(good, true));
    akUI::Document* kept = document();
    call("fabSetParentAssetID", {fabArg(std::string("kept"))});

    const std::string noise = folder.file("noise.stl"), empty = folder.file("empty.obj");
    {
        // The seed is fixed and the standard defines this generator's output, so the 3000 bytes
        // are the same on each run. The inner scope closes the file before it is imported.
        std::mt19937 random(7);
        std::ofstream out(noise, std::ios::binary);
        for (int i = 0; i < 3000; ++i) out.put(char(random() & 0xff));
    }
    // Readable as OBJ, but one vertex and no face make no mesh, so this covers a different failure
    // from the random bytes.
    std::ofstream(empty) << "# nothing\nv 0 0 0\n";
    const std::pair<std::string, bool> failing[] = {{noise, true},
                                                    {noise, false},
                                                    {empty, true},
                                                    {folder.file("missing.stl"), true},
                                                    {folder.file("missing.plyx"), true}};
    for (const auto& [path, newDocument] : failing) {
        {
            EXPECT_FALSE(import(path, newDocument)) << path;
            EXPECT_EQ(document(), kept) << path;
            EXPECT_EQ(std::string(call("fabGetParentAssetID")->as<vnString::CString>().c_str()), "kept")
                << path;
            EXPECT_TRUE(answer("fabPipelineExists"));
        }
    }
    // An empty key means that no operation was created, so the host learns of the bad file at
    // once. The std::string on the other side makes this compare the text and not two pointers.
    EXPECT_EQ(
        call("fabImportFormByNameAsync", {fabArg(noise), fabArg(true)})->as<vnString::CString>().c_str(),
        std::string());

    call("fabReportImportError");
    // Exactly one dialog after this call also shows that the failed imports above raised none
    // themselves: reporting is left to the host.
    ASSERT_EQ(factory.dialogs.size(), 1u);
    EXPECT_EQ(std::string(factory.dialogs[0]->title.asCString()), "Import Failed");
    EXPECT_EQ(std::string(factory.dialogs[0]->message.asCString()), "Mesh could not be imported.");
    EXPECT_TRUE(factory.dialogs[0]->buttons.empty());
    EXPECT_EQ(document(), kept);
}

TEST_F(FabCommandsTest, AProjectFileOpensAsAnUntitledDocumentOrLeavesTheCurrentOne) {
    const std::string stl = folder.file("box.stl"), project = folder.file("box.plyx");
    kTallBox.writeSTL(stl);
    ASSERT_TRUE(import(stl, true));
    call("fabSetParentAssetID", {fabArg(std::string("from-project"))});
    ASSERT_NO_FATAL_FAILURE(saveProject(project));
    // The new document has no pipeline, which is what lets the next import open the project
    // although it passes false for a new document.
    ASSERT_TRUE(app.newDocument());

    ASSERT_TRUE(import(project, false)) << "no pipeline here: a new document";
    document()->processTasks();
    EXPECT_EQ(std::string(call("fabGetParentAssetID")->as<vnString::CString>().c_str()), "from-project");
    EXPECT_EQ(toolName(), "Fab");

    const akUI::Document* current = document();
    call("fabSetParentAssetID", {fabArg(std::string("changed"))});
    // Returns true even though nothing was opened, so a caller cannot tell from the result alone.
    // The unchanged document and the identifier "changed" show what happened.
    ASSERT_TRUE(import(project, false)) << "a pipeline here: nothing opens";
    EXPECT_EQ(document(), current);
    EXPECT_EQ(std::string(call("fabGetParentAssetID")->as<vnString::CString>().c_str()), "changed");

    // In capitals it is no project: the mesh reader refuses it.
    const std::string capitals = folder.file("box.PLYX");
    // The same bytes under another ending, so the refusal can only come from the spelling of the
    // name.
    fs::copy_file(project, capitals);
    EXPECT_FALSE(import(capitals, true));
    EXPECT_EQ(document(), current);
}

TEST_F(FabCommandsTest, TheAsynchronousImportRepairsOnItsThreadAndPlacesOnFinishing) {
    const std::string stl = folder.file("box.stl"), project = folder.file("box.plyx");
    kTallBox.writeSTL(stl);
    using OperationKey = vnKRCache::Key<akRES::UniqueKeyData<akUI::AsyncOperation>>;
    // Plays the host's part in an asynchronous import: fetch the operation by its key, start it,
    // finish it, and return the flag in its result. A result that is no boolean counts as failure.
    const auto run = [&](const std::string& path) {
        vn::Reference<akUI::AsyncOperation> operation;
        {
            // Inside one operation of the host's: the key lives as long as it does.
            Context outer(&app, Context::Untransacted);
            const std::string key = call("fabImportFormByNameAsync", {fabArg(path), fabArg(true)})
                                        ->as<vnString::CString>()
                                        .c_str();
            EXPECT_FALSE(key.empty()) << path;
            const OperationKey stored =
                app.getTemporaryKeys()->get(vnString::CString(key.c_str())).dynamicCast<OperationKey>();
            EXPECT_TRUE(stored) << path;
            if (!stored) return false;
            // Holding a reference keeps the operation alive past the end of the context, when the
            // key is gone. Starting and finishing happen after that.
            operation = stored->getObject();
        }
        auto* import = dynamic_cast<akUI::ImportFormAsync*>(operation.get());
        EXPECT_TRUE(import && import->isNewDocument());
        if (!import) return false;
        operation->start();
        const vn::Reference<akPLST::Item> result = operation->finalize();
        // Two checks are needed: a work thread equal to this one would mean the work ran here, and
        // a default id would mean that it ran on no thread.
        EXPECT_NE(import->getWorkThread(), std::this_thread::get_id()) << "the work has a thread of its own";
        EXPECT_NE(import->getWorkThread(), std::thread::id());
        const vn::Reference<akPLST::Bool> flag = akPLST::asBool(result);
        return flag && flag->value();
    };
    ASSERT_TRUE(run(stl));
    document()->processTasks();
    EXPECT_TRUE(answer("fabPipelineExists"));
    EXPECT_EQ(toolName(), "Fab");
    EXPECT_NEAR(Extent(*pipeline()->getInputMesh()->getMesh(0)).largest(), 8.0f, 1e-4);

    call("fabSetParentAssetID", {fabArg(std::string("async"))});
    ASSERT_NO_FATAL_FAILURE(saveProject(project));
    ASSERT_TRUE(app.newDocument());
    ASSERT_TRUE(run(project)) << "a project imports as a project";
    EXPECT_EQ(std::string(call("fabGetParentAssetID")->as<vnString::CString>().c_str()), "async");
}

TEST_F(FabCommandsTest, ARevolvedProfileArrivesThroughTheImportSliced) {
    const vn::Reference<akDYD::Arg> profile = [] {
        vn::vector<double> points;
        for (double x : {0.0, 0.0, 1.0, 0.0, 0.0, 1.0}) points.push_back(x);
        return vn::Reference<akDYD::Arg>(new akDYD::Arg(points));
    }();
    // The host names the temporary folder at launch; here the test is the host.
    vnOS::setTemporaryDirectory(vnString::IString(folder.path.string().c_str()));
    const bool revolved = answer("newMeshFromRevolvedPolyline", {profile, fabArg(20.0)});
    // Put back before the assertion, which may leave the test early: the setting is global, and
    // the folder is deleted with the fixture.
    vnOS::setTemporaryDirectory(vnString::IString());
    ASSERT_TRUE(revolved);
    document()->processTasks();
    EXPECT_TRUE(answer("fabPipelineExists"));
    EXPECT_EQ(toolName(), "Fab");
    EXPECT_NEAR(Extent(*pipeline()->getInputMesh()->getMesh(0)).largest(), 8.0f, 1e-4);
}

TEST_F(FabCommandsTest, FramingBringsTheModelIntoView) {
    const akUI::ToolSet::Action frame = app.getToolSet()->findAction(vnString::CString("FrameScene"));
    ASSERT_NE(frame, nullptr);
    // Returns the matrix by value, so the copy kept as far does not change when the camera moves.
    const auto view = [&] { return document()->getDataModel()->getCamera()->camera().getViewMatrix(); };
    const auto lookFromFarAway = [&] {
        Context context(&app, Context::Transacted);
        ASSERT_TRUE(document()->getDataModel()->getCamera()->camera().lookAt(
            vnLinear::Point(0, 0, 0), vnLinear::Point(300, -400, 200), vnLinear::UnitVector(0, 0, 1)));
    };
    const std::string stl = folder.file("box.stl");
    kTallBox.writeSTL(stl);
    ASSERT_TRUE(import(stl, false));
    document()->processTasks();
    // Done after the import and its tasks, so that the difference found at the end can come only
    // from the framing action.
    lookFromFarAway();
    const vnLinear::AffineMatrix far = view();
    {
        Context context(&app, Context::Transacted);
        // Called directly and not through dispatch, so the test supplies the transacted operation
        // around it.
        frame(vnString::CString("FrameScene"));
    }
    EXPECT_FALSE(view() == far) << "the camera moved in to the model";
}

// The scene's box holds the ground rectangle under the model, centred on
// the origin, even when nothing else is in it: framing an empty document
// brings the ground into view, along the line the camera looked.
TEST_F(FabCommandsTest, FramingAnEmptySceneFramesItsGround) {
    const akUI::ToolSet::Action frame = app.getToolSet()->findAction(vnString::CString("FrameScene"));
    ASSERT_NE(frame, nullptr);
    const vnLinear::Point far(300, -400, 200);
    // About 538.5, so the camera must end less than about 269 from the origin to count as moved
    // in.
    const double farDistance = std::sqrt(300.0 * 300 + 400 * 400 + 200 * 200);
    {
        Context context(&app, Context::Transacted);
        ASSERT_TRUE(document()->getDataModel()->getCamera()->camera().lookAt(vnLinear::Point(0, 0, 0), far,
                                                                             vnLinear::UnitVector(0, 0, 1)));
    }
    {
        Context context(&app, Context::Transacted);
        frame(vnString::CString("FrameScene"));
    }
    const vnGeom::Camera& camera = document()->getDataModel()->getCamera()->camera();
    const vnLinear::Point eye = camera.getEye();
    const vnLinear::UnitVector looking = camera.getViewDirection();
    const double distance = std::sqrt(eye.x * eye.x + eye.y * eye.y + eye.z * eye.z);
    EXPECT_LT(distance, farDistance / 2) << "the camera moved in";
    // The ground is at least 2 by 2 about the origin: all of it in view.
    EXPECT_GT(distance, std::sqrt(2.0));
    // The cosine of the angle between the old and the new eye position, seen from the origin.
    // Within 1e-6 of 1 allows roughly 0.08 degrees. The next check does the same for the view
    // direction, negated because the camera looks from the eye back to the origin.
    EXPECT_NEAR((eye.x * far.x + eye.y * far.y + eye.z * far.z) / (distance * farDistance), 1, 1e-6)
        << "along the line it looked";
    EXPECT_NEAR(-(eye.x * looking.x + eye.y * looking.y + eye.z * looking.z) / distance, 1, 1e-6)
        << "at the ground's centre";
}

// Only a setting that differs from the slice parameters' value is applied:
// an equal one records no change of that value, a different one records one.
TEST_F(FabCommandsTest, AnImportSettingEqualToTheModelsValueIsNotApplied) {
    const std::string stl = folder.file("box.stl");
    kTallBox.writeSTL(stl);
    ASSERT_TRUE(import(stl, false));
    akDMA::FabPipeline* p = pipeline();
    ASSERT_NE(p, nullptr);
    akDMD::FabSliceParams* params = p->getSliceParams();
    const akSupport::PropertyRef kerf = app.getPropertySet()->find(vnString::CString("ak.tools.Fab.kerf"));
    ASSERT_TRUE(kerf);
    // The starting point of the first case: setting and model agree, so applying again must record
    // nothing.
    ASSERT_EQ(params->kerf.get(), akSupport::get<double>(kerf)) << "the import applied it";

    struct Watch {
        const akDMD::ValueBase* kerf;
        int changes = 0;
        vnRTB::Client client;
        // Counts only modifications that touched kerf; changes to other values pass without
        // effect.
        void on(const akDMD::Modification& m) { changes += m.hasChanged(kerf) ? 1 : 0; }
    } watch{&params->kerf, 0, {}};
    // Connected after the import, so the changes the import made itself are not counted.
    vnRTB::connectMember(document()->getDataModel()->modified,
                         new vnRTB::FunctionArgMember<const akDMD::Modification&, Watch>(&watch, &Watch::on),
                         watch.client);
    const struct {
        double setting;
        int changes;
    } cases[] = {{params->kerf.get(), 0}, {0.125, 1}, {0.125, 0}};
    // The first setting equals the model's value and gives 0 changes, 0.125 differs and gives 1,
    // and 0.125 again gives 0 because the model now holds it. This needs a starting kerf other
    // than 0.125.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_TRUE(akSupport::set(kerf, c.setting));
        // Reset after the setting was written, so the count covers applyFabSettings alone.
        watch.changes = 0;
        inDocument([&] { akUI::applyFabSettings(p); });
        EXPECT_EQ(watch.changes, c.changes);
        EXPECT_EQ(params->kerf.get(), c.setting);
    }
}

}  // namespace fab_commands_test
