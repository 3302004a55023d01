/*
 * Calls the application's host-facing functions by name through Application::dispatch and compares
 * each answer, turned into JSON text, with the expected one. A fixture without graphics holds an
 * application with test doubles for images, dialogs and timers; a second one builds the same under
 * a GL context for rendering and saving. Functions act on the current document, so the order of
 * calls inside a test matters: a file must be opened before its name can be read, and a change
 * made before it can be undone. Operations that bypass dispatch open their own akUI::Context.
 * Files live in a temporary folder removed at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIApplicationFunctions.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUITemporaryKeys.h"
#include "ApplicationSupport.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Document/Model/akDMDModification.h"
#include "PacketFile/akPFHeader.h"
#include "PacketFile/ioBufferedStream.h"
#include "Resources/PropertyList/akPLSTJSON.h"
#include "Resources/akRESImageKeys.h"
#include "Support/akFunction.h"
#include "Support/vnKRCache.h"
#include "support/GLContext.h"

namespace application_functions_test {
namespace {

namespace fs = std::filesystem;
using akUI::Application;
using Bytes = std::vector<unsigned char>;

// Owns a fresh directory for one test and deletes it with everything in it on destruction, so
// tests running side by side do not meet in the same file names.
struct Folder {
    fs::path path;
    Folder() {
        // mkdtemp overwrites the six X characters in place, so it needs a mutable buffer; the path
        // is taken from the string only after the call, when it holds the real name.
        std::string name = (fs::temp_directory_path() / "appfnXXXXXX").string();
        if (!mkdtemp(name.data())) ADD_FAILURE() << "no folder";
        path = name;
    }
    ~Folder() {
        // With the error_code overload a failed removal is dropped instead of thrown, since an
        // exception leaving a destructor would end the whole test program.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    std::string file(const char* name) const { return (path / name).string(); }
};

// A file that cannot be opened reads as an empty vector, the same as an empty file, so callers
// that care check for existence separately.
Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary: it truncates an old file and is flushed and closed at the end of the
// statement, so the path can be read back as soon as this returns.
void writeBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

vnString::IString wide(const std::string& text) { return vnString::IString(text.c_str()); }

vn::Reference<akDYD::Arg> arg(const std::string& text) {
    return new akDYD::Arg(vnString::CString(text.c_str()));
}
// Numbers go to the functions as doubles, which is why callers write sizes as 256.0.
vn::Reference<akDYD::Arg> arg(double number) { return new akDYD::Arg(number); }

// The answer as JSON text on one line; "null" for none.
std::string answer(const vn::Reference<akDYD::Arg>& result) {
    // A function without a result gives null, while one that answers with an empty string gives
    // two quote characters; the expectations rely on telling these apart.
    if (!result) return "null";
    std::string text = akPLST::toJSON(vn::Reference<const akPLST::Item>(result->item())).c_str();
    // Strips one closing newline of the JSON writer so that expected values can be written as
    // plain one-line literals.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Host functions that count their calls, registered as the host does.
class HostHooks {
public:
    void add(Application& app, const char* name) { addTo(*app.getFunctionRegistry(), name); }
    void addTo(akUI::FunctionTable& table, const char* name) {
        // The registered function keeps the address of this counter. A std::map never moves its
        // nodes, so the address stays good while further names are added, but the HostHooks object
        // has to outlive every firing of its hooks.
        Counter& counter = mCounters[name];
        counter.name = name;
        table.add(akUI::Function(akDYD::makeFunction(vnString::CString(name), &counter, &Counter::hit),
                                 akUI::Context::Untransacted));
    }
    // Looking up a name that was never added creates a counter at zero, so asking about an
    // unregistered hook gives 0 rather than an error.
    int count(const char* name) { return mCounters[name].calls; }

private:
    struct Counter {
        std::string name;
        int calls = 0;
        void hit() { ++calls; }
    };
    std::map<std::string, Counter> mCounters;
};

class ApplicationFunctionsTest : public ::testing::Test {
protected:
    // A constructor cannot use the ASSERT macros, because they return from the function; a failure
    // to create the first document is therefore recorded and the test body still runs.
    ApplicationFunctionsTest() : app(&images, &factory, new app_test::Timers, 1) {
        EXPECT_TRUE(app.newDocument());
    }

    // Takes the same route as the host: the name is looked up and run by dispatch, which also
    // closes the operation it opened before returning.
    vn::Reference<akDYD::Arg> call(const char* name, const akDYD::ArgList& arguments = {}) {
        return app.dispatch(vnString::CString(name), arguments);
    }
    // One undo step on the current document: more materials.
    void modify() {
        // The change becomes an undo step when this transacted context is destroyed at the end of
        // the method, so callers see the new state as soon as modify returns.
        akUI::Context context(&app, akUI::Context::Transacted);
        akDMA::createDefaultMaterials();
    }
    // The current document written straight through the document model.
    void write(const std::string& path) {
        akUI::Context context(&app, akUI::Context::Untransacted);
        akPF::Header header;
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on
        // without the file.
        ASSERT_TRUE(header.init(document_test::image(64, 64)));
        ASSERT_TRUE(akDMD::writeDocument(app.getCurrentDocument()->getDataModel(), header, wide(path)));
    }
    bool valid(const std::string& path) { return answer(call("isValidPacketFile", {arg(path)})) == "true"; }

    // Members are built in this order and destroyed in reverse. The application holds pointers to
    // the image service and the factory, so both must stay declared above it.
    document_test::FakeImageIO images;
    app_test::Factory factory;
    Application app;
    Folder folder;
};

// The bytes of a document file's header, as the header itself says.
std::size_t headerSize(const akPF::Header& header) {
    // Sums the fixed fields and the two of variable length, the thumbnail and the project name.
    // The last two bytes are the flags that the packet file test switches off at start - 2 and
    // start - 1, so the result is also the offset of the first byte after the header.
    return 16 + 8 + 4 + header.thumbnailData().size() + 4 + header.projectName().length() + 12 + 2;
}

TEST_F(ApplicationFunctionsTest, EveryFunctionIsFoundUnderItsNameAndTypeAndAnswersAsTheHostCallsIt) {
    const std::string saved = folder.file("a.plyx"), copy = folder.file("b.plyx");
    write(saved);
    const int app6 = akUI::Context::ApplicationLevel, query = akUI::Context::Untransacted;
    // Rows run from top to bottom on one application and depend on each other: the file name row
    // needs the open above it and must precede the row that clears the name, and isValidPacketFile
    // checks the copy that compressFile has just made.
    const struct {
        const char* name;
        int type;
        akDYD::ArgList arguments;
        std::string answer;  // "*" any text
    } rows[] = {
        {"newDocument", app6, {}, "true"},
        {"newDocumentSkipConfirm", app6, {}, "true"},
        {"openDocument", app6, {}, "false"},  // the dialog gives no file
        {"openDocumentWithFilename", app6, {arg(saved)}, "true"},
        {"checkDocument", app6, {}, "true"},
        {"saveDocument", app6, {}, "true"},
        {"saveDocumentAs", app6, {}, "true"},
        {"haveCurrentDocument", query, {}, "true"},
        {"getCurrentTool", query, {}, "\"\""},
        {"getCurrentDocumentFilename", query, {}, "\"" + saved + "\""},
        {"clearCurrentDocumentFilename", query, {}, "null"},
        {"canCurrentDocumentUndo", query, {}, "false"},
        {"canCurrentDocumentRedo", query, {}, "false"},
        {"undoCurrentDocument", app6, {}, "null"},
        {"redoCurrentDocument", app6, {}, "null"},
        {"eraseCurrentDocumentUndo", query, {}, "null"},
        {"getCurrentCameraAsJSON", query, {}, "*"},
        {"getDocumentFileThumbnail", query, {arg(saved)}, "*"},
        {"renderThumbnail", query, {arg(16.0), arg(16.0)}, "*"},
        {"compressFile", query, {arg(saved), arg(copy)}, "null"},
        {"isValidPacketFile", query, {arg(copy)}, "true"},
        {"declareMemoryUsageToCache", query, {arg(1000.0)}, "null"},
        {"hasCurrentDocumentBeenModified", query, {}, "false"},
    };
    // Guards against a row being dropped or added unnoticed; a new function needs both a row and a
    // new count here.
    EXPECT_EQ(std::size(rows), 23u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const akUI::Function entry = app.getFunctionRegistry()->find(vnString::CString(row.name));
        // Stops the test on an unknown name, since neither the type nor the answer of an invalid
        // entry would mean anything.
        ASSERT_TRUE(entry.isValid());
        EXPECT_EQ(int(entry.getOperationType()), row.type);
        const std::string got = answer(call(row.name, row.arguments));
        if (row.answer == "*")
            EXPECT_EQ(got.front(), '"') << got;
        else
            EXPECT_EQ(got, row.answer);
        EXPECT_EQ(Application::getCurrentCallInfo(), nullptr) << "the call's operation is closed";
    }
    EXPECT_NE(app.getCurrentDocument(), nullptr);
}

TEST_F(ApplicationFunctionsTest, TheCameraAsJSONIsTheDocumentsCamera) {
    {
        akUI::Context context(&app, akUI::Context::Transacted);
        akDMD::Camera* camera = app.getCurrentDocument()->getDataModel()->getCamera();
        // The modification is opened on the camera before the camera changes and committed
        // afterwards, all inside the transacted context, so that the change is recorded as part of
        // that operation.
        akDMD::TypedMod<akDMD::Camera> m(camera);
        camera->camera().lookAt(vnLinear::Point(0, 0, 0), vnLinear::Point(3, 4, 5),
                                vnLinear::UnitVector(0, 0, 1));
        m.commit();
    }
    vn::Reference<akPLST::Item> state;
    std::string problem;
    const std::string text = call("getCurrentCameraAsJSON")->as<vnString::CString>().c_str();
    ASSERT_TRUE(akPLST::fromJSON(text, state, problem)) << problem << "\n" << text;
    const vn::Reference<const akPLST::Dictionary> camera =
        akPLST::asConstDictionary(akPLST::asConstDictionary(state)->get("camera"));
    ASSERT_TRUE(camera);
    // Gives an empty vector when the key is missing or is not an array, so the size checks below
    // fail cleanly before an element is read.
    const auto vector3 = [&](const char* key) {
        std::vector<double> v;
        const vn::Reference<const akPLST::Array> a = akPLST::asConstArray(camera->get(key));
        for (int i = 0; a && i < a->size(); ++i) v.push_back(akPLST::asConstDouble(a->get(i))->value());
        return v;
    };
    const std::vector<double> eye = vector3("eye"), view = vector3("view"), up = vector3("up");
    ASSERT_EQ(eye.size(), 3u);
    EXPECT_NEAR(eye[0], 3, 1e-9);
    EXPECT_NEAR(eye[1], 4, 1e-9);
    EXPECT_NEAR(eye[2], 5, 1e-9);
    ASSERT_EQ(view.size(), 3u);
    // The eye at (3, 4, 5) looks at the origin, a distance of sqrt(9 + 16 + 25) = sqrt(50), about
    // 7.07. The unit view vector is then about (-0.424, -0.566, -0.707), and the negative signs
    // show that it points from the eye to the target.
    const double length = std::sqrt(50.0);
    EXPECT_NEAR(view[0], -3 / length, 1e-6) << "towards the target";
    EXPECT_NEAR(view[2], -5 / length, 1e-6);
    ASSERT_EQ(up.size(), 3u);
    // Only the sign is tested. It holds for the (0, 0, 1) that was passed in and equally for an up
    // vector made perpendicular to the view, whose z would be about 0.707.
    EXPECT_GT(up[2], 0);
    ASSERT_TRUE(akPLST::asConstDouble(camera->get("fov")));
    EXPECT_GT(akPLST::asConstDouble(camera->get("fov"))->value(), 0);
}

TEST_F(ApplicationFunctionsTest, ModifiedAndUndoAvailabilityFollowTheDocument) {
    // Joins three answers in the order modified, can undo, can redo, so that one comparison
    // catches a flag that changes when it should not.
    const auto state = [&] {
        return answer(call("hasCurrentDocumentBeenModified")) + " " + answer(call("canCurrentDocumentUndo")) +
               " " + answer(call("canCurrentDocumentRedo"));
    };
    EXPECT_EQ(state(), "false false false") << "a new document";
    modify();
    EXPECT_EQ(state(), "true true false");
    call("undoCurrentDocument");
    EXPECT_EQ(state(), "false false true") << "undone back to the state it was opened in";
    call("redoCurrentDocument");
    EXPECT_EQ(state(), "true true false");
    // Of two changes one is then undone, so the first still stands: the document is modified, and
    // there is a step to take in either direction. Erasing the history removes both steps but not
    // the change, which keeps the modified flag on.
    modify();
    call("undoCurrentDocument");
    EXPECT_EQ(state(), "true true true");
    call("eraseCurrentDocumentUndo");
    EXPECT_EQ(state(), "true false false") << "only the current state is left";
}

TEST_F(ApplicationFunctionsTest, APacketFileIsValidOnlyWhenItReadsToItsRegularEnd) {
    const std::string good = folder.file("good.plyx");
    write(good);
    const Bytes bytes = readBytes(good);
    akPF::Header header;
    ASSERT_TRUE(akDMD::readDocumentHeader(header, wide(good)));
    ASSERT_TRUE(header.isCompressed() && header.isChecksummed());
    const std::size_t start = headerSize(header);
    // The bytes at start + 3 and start + 8 are altered below, so the file has to reach beyond
    // them.
    ASSERT_LT(start + 10, bytes.size());

    // The same document with no layers: header flags off, the plain packets after it.
    Bytes plain(bytes.begin(), bytes.begin() + start);
    plain[start - 2] = plain[start - 1] = 0;
    {
        // Decodes the body through the stream itself. The header must be read first to bring the
        // stream to the first frame, and checksum and compression are switched on only then,
        // because the header is stored without them.
        ioBufferedStreamInput in;
        in.open(wide(good));
        akPF::Header again;
        ASSERT_TRUE(again.read(in));
        in.enableChecksum(true);
        in.enableCompression(true);
        unsigned char block[4096];
        for (std::int32_t n; (n = in.read(block, sizeof block)) > 0;)
            plain.insert(plain.end(), block, block + n);
    }
    // Shows that the decoding produced packets; otherwise plain would be the bare header, which is
    // the invalid case further down.
    ASSERT_GT(plain.size(), start);

    Bytes framing = bytes;
    // Flipping a single bit keeps the file length unchanged, so the file can be rejected only by
    // checking its contents.
    framing[start + 8] ^= 0x01;  // the first frame's running sum
    Bytes length = bytes;
    length[start + 3] ^= 0x40;  // the first frame's length
    const struct {
        const char* name;
        Bytes bytes;
        bool valid;
    } cases[] = {
        {"good", bytes, true},
        {"checksum sum flipped", framing, false},
        {"frame length flipped", length, false},
        {"uncompressed", plain, true},
        {"truncated", Bytes(bytes.begin(), bytes.end() - 7), false},
        {"header only", Bytes(bytes.begin(), bytes.begin() + start), false},
        {"half a header", Bytes(bytes.begin(), bytes.begin() + start / 2), false},
        {"not a document", Bytes(300, 'x'), false},
    };
    for (const auto& c : cases) {
        // Every case reuses one path; writeBytes truncates it, so nothing of a longer earlier case
        // remains behind a shorter one.
        const std::string path = folder.file("case.plyx");
        writeBytes(path, c.bytes);
        EXPECT_EQ(valid(path), c.valid) << c.name;
    }
    EXPECT_FALSE(valid(folder.file("missing.plyx")));
    EXPECT_FALSE(valid(folder.path.string())) << "a folder";
}

TEST_F(ApplicationFunctionsTest, ACompressedCopyIsValidAndOpensAndAFailureLeavesTheTargetAlone) {
    const std::string good = folder.file("good.plyx"), out = folder.file("out.plyx");
    modify();
    write(good);
    call("compressFile", {arg(good), arg(out)});
    ASSERT_TRUE(fs::exists(out));
    EXPECT_TRUE(valid(out));
    akPF::Header header;
    ASSERT_TRUE(akDMD::readDocumentHeader(header, wide(out)));
    EXPECT_TRUE(header.isCompressed() && header.isChecksummed());
    const Bytes thumbnail(header.thumbnailData().begin(), header.thumbnailData().end());
    EXPECT_EQ(thumbnail, document_test::FakeImageIO::encoding()) << "the old thumbnail";
    EXPECT_EQ(answer(call("openDocumentWithFilename", {arg(out)})), "true");
    EXPECT_EQ(answer(call("getCurrentDocumentFilename")), "\"" + out + "\"");

    // Into a place no file can be made: nothing appears.
    const std::string nowhere = good + "/inside.plyx";
    call("compressFile", {arg(good), arg(nowhere)});
    EXPECT_FALSE(fs::exists(nowhere));

    // A damaged input leaves an existing target as it was and no stray file beside it.
    Bytes damaged = readBytes(good);
    damaged.erase(damaged.end() - 5, damaged.end());
    const std::string broken = folder.file("broken.plyx");
    writeBytes(broken, damaged);
    const Bytes before = readBytes(out);
    std::string problem;
    // The direct calls below do not pass through dispatch, so the test supplies the operation they
    // run in. They return a bool and fill in the problem text, whereas the registered function
    // answers null either way.
    akUI::Context context(&app, akUI::Context::Untransacted);
    EXPECT_FALSE(akUI::compressFile(wide(broken), wide(out), &problem));
    EXPECT_NE(problem.find("damaged"), std::string::npos) << problem;
    EXPECT_EQ(readBytes(out), before);
    int files = 0;
    for (const auto& entry : fs::directory_iterator(folder.path)) files += entry.is_regular_file();
    EXPECT_EQ(files, 3) << "good, out and broken only";

    // Its own target: read whole before the file is replaced.
    EXPECT_TRUE(akUI::compressFile(wide(out), wide(out)));
    EXPECT_TRUE(valid(out));
}

TEST_F(ApplicationFunctionsTest, TheHostHearsOfDocumentsOnlyThroughTheNamesItRegistered) {
    const std::string named = folder.file("named.plyx");
    write(named);
    // A tool's table is no place for hooks: it may be mid-change when they fire.
    akUI::FunctionTable toolTable;
    HostHooks toolHooks;
    toolHooks.addTo(toolTable, "onDocumentUndoStatusChanged");
    app.getCurrentDocument()->setCurrentToolFunctions(&toolTable);
    modify();
    EXPECT_EQ(toolHooks.count("onDocumentUndoStatusChanged"), 0);
    // Detaches the table, which is a local of this test, before it goes out of scope while the
    // document lives on.
    app.getCurrentDocument()->setCurrentToolFunctions(nullptr);
    call("undoCurrentDocument");
    HostHooks hooks;
    hooks.add(app, "onNewDocument");
    EXPECT_EQ(hooks.count("onNewDocument"), 0) << "registered after the first document";
    hooks.add(app, "onDocumentStatusChanged");
    hooks.add(app, "onDocumentUndoStatusChanged");
    modify();
    EXPECT_GE(hooks.count("onDocumentStatusChanged"), 1) << "found by name when the signal comes";

    factory.answer = 0;  // discard the modified document
    EXPECT_EQ(answer(call("newDocument")), "true");
    // Back to no choice, so a confirm dialog that appears unexpectedly later counts as a refusal
    // instead of silently discarding the document.
    factory.answer = -1;
    EXPECT_EQ(hooks.count("onNewDocument"), 1) << "once per document installed";
    // Counts are compared with a starting value, because one change may send the status signal
    // more than once.
    const int status = hooks.count("onDocumentStatusChanged");
    const int undo = hooks.count("onDocumentUndoStatusChanged");
    modify();
    EXPECT_GT(hooks.count("onDocumentStatusChanged"), status) << "the new document is hooked too";
    EXPECT_GT(hooks.count("onDocumentUndoStatusChanged"), undo);
    const int undone = hooks.count("onDocumentUndoStatusChanged");
    call("undoCurrentDocument");
    EXPECT_GT(hooks.count("onDocumentUndoStatusChanged"), undone);
    EXPECT_EQ(hooks.count("onToolChanged"), 0) << "never registered, never called";
    // Renamed: once when the host listens, not at all when it does not.
    EXPECT_EQ(answer(call("openDocumentWithFilename", {arg(named)})), "true");
    call("clearCurrentDocumentFilename");
    EXPECT_EQ(hooks.count("onDocumentRenamed"), 0);
    EXPECT_EQ(answer(call("getCurrentDocumentFilename")), "\"\"");
    hooks.add(app, "onDocumentRenamed");
    EXPECT_EQ(answer(call("openDocumentWithFilename", {arg(named)})), "true");
    call("clearCurrentDocumentFilename");
    EXPECT_EQ(hooks.count("onDocumentRenamed"), 1);
    EXPECT_EQ(answer(call("getCurrentDocumentFilename")), "\"\"");
    modify();
    EXPECT_EQ(hooks.count("onNewDocument"), 3) << "each open installs a document too";
    const std::size_t asked = factory.dialogs.size();
    EXPECT_EQ(answer(call("newDocumentSkipConfirm")), "true") << "a modified document is replaced unasked";
    EXPECT_EQ(hooks.count("onNewDocument"), 4);
    EXPECT_EQ(factory.dialogs.size(), asked);
}

// A new document in place of a modified one only when the user lets it go.
TEST_F(ApplicationFunctionsTest, NewDocumentAsksBeforeDiscardingAModifiedDocument) {
    // The two refusals come first and keep the same document, which gathers a further change each
    // round. The accepting answer is last, so the loop ends on a fresh, unmodified document for
    // the check that no dialog appears then.
    const struct {
        int answer;  // the button chosen; -1 none
        const char* result;
    } cases[] = {{-1, "false"}, {1, "false"}, {0, "true"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        modify();
        // The factory stores each confirm dialog it creates, so the growth of this list tells how
        // often the user was asked.
        const std::size_t asked = factory.dialogs.size();
        factory.answer = c.answer;
        EXPECT_EQ(answer(call("newDocument")), c.result);
        ASSERT_EQ(factory.dialogs.size(), asked + 1);
        EXPECT_EQ(factory.dialogs.back()->message,
                  wide("The project is not saved.  If you continue you will lose your changes."));
        ASSERT_NE(app.getCurrentDocument(), nullptr);
        // Kept, the document still holds its change; replaced, the new one has none.
        EXPECT_EQ(app.getCurrentDocument()->isModified(), std::string(c.result) == "false");
        EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);
    }
    EXPECT_FALSE(app.getCurrentDocument()->isModified());
    const std::size_t asked = factory.dialogs.size();
    EXPECT_EQ(answer(call("newDocument")), "true") << "an unmodified document goes unasked";
    EXPECT_EQ(factory.dialogs.size(), asked);
}

// The image the host fetches under an identifier; null when none is there.
vn::Reference<vnImage::Image> fetched(Application& app, const vn::Reference<akDYD::Arg>& identifier) {
    if (!identifier) return nullptr;
    // Each step can come up empty: no answer, an identifier without an entry, or a resource that
    // is not an image. All of them end in null, so a caller needs a single check.
    const akUI::TemporaryKeys::Key key = app.getTemporaryKeys()->get(identifier->as<vnString::CString>());
    if (!key.data()) return nullptr;
    const vn::Reference<vnKRCache::Resource> resource = key.access();
    const akRES::ImageResource* image = dynamic_cast<const akRES::ImageResource*>(resource.get());
    return image ? image->getImage() : nullptr;
}

// Accepts four groups of eight hex digits joined by dashes: 4 * 8 + 3 = 35 characters, with dashes
// at positions 8, 17 and 26, the ones where i % 9 is 8.
bool isIdentifier(const std::string& text) {
    if (text.size() != 35) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((i % 9 == 8) != (text[i] == '-') || (text[i] != '-' && !std::isxdigit(text[i]))) return false;
    return true;
}

TEST_F(ApplicationFunctionsTest, AFilesThumbnailIsHandedOverUnderANewIdentifierEachTime) {
    const std::string saved = folder.file("a.plyx"), other = folder.file("other.plyx");
    write(saved);
    writeBytes(other, Bytes(100, 'x'));
    // Inside one operation of the host's: identifiers live as long as it does.
    akUI::Context outer(&app, akUI::Context::Untransacted);
    const vn::Reference<akDYD::Arg> first = call("getDocumentFileThumbnail", {arg(saved)});
    const vn::Reference<akDYD::Arg> second = call("getDocumentFileThumbnail", {arg(saved)});
    const std::string a = first->as<vnString::CString>().c_str(), b = second->as<vnString::CString>().c_str();
    EXPECT_TRUE(isIdentifier(a)) << a;
    EXPECT_TRUE(isIdentifier(b)) << b;
    EXPECT_NE(a, b);
    const vn::Reference<vnImage::Image> image = fetched(app, first);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 64) << "as the image service decodes it";
    // A file that is no document and a file that does not exist both give an empty string, not
    // null, so the host always gets text back.
    EXPECT_EQ(answer(call("getDocumentFileThumbnail", {arg(other)})), "\"\"");
    EXPECT_EQ(answer(call("getDocumentFileThumbnail", {arg(folder.file("missing.plyx"))})), "\"\"");
}

class ApplicationFunctionsGLTest : public gltest::GLTest {
protected:
    void SetUp() override {
        gltest::GLTest::SetUp();
        // The base class may skip the test. The application is then never built, and TearDown,
        // which still runs, resets an empty pointer without effect.
        if (IsSkipped()) return;
        // Built here and not in the constructor, because the application needs the GL context that
        // the base SetUp prepares.
        app = std::make_unique<Application>(&images, &factory, new app_test::Timers, 1);
        ASSERT_TRUE(app->newDocument());
    }
    // The application goes while the context is current.
    void TearDown() override { app.reset(); }

    vn::Reference<akDYD::Arg> call(const char* name, const akDYD::ArgList& arguments = {}) {
        return app->dispatch(vnString::CString(name), arguments);
    }

    document_test::FakeImageIO images;
    app_test::Factory factory;
    std::unique_ptr<Application> app;
};

TEST_F(ApplicationFunctionsGLTest, RenderedThumbnailsAreHandedOverUnderTwoIdentifiers) {
    // Keeps one operation open around both renderings, so the first identifier can still be
    // resolved after the second call has finished.
    akUI::Context outer(app.get(), akUI::Context::Untransacted);
    const vn::Reference<akDYD::Arg> first = call("renderThumbnail", {arg(256.0), arg(256.0)});
    const vn::Reference<akDYD::Arg> second = call("renderThumbnail", {arg(256.0), arg(128.0)});
    ASSERT_TRUE(first && second);
    const std::string a = first->as<vnString::CString>().c_str(), b = second->as<vnString::CString>().c_str();
    EXPECT_TRUE(isIdentifier(a)) << a;
    EXPECT_NE(a, b);
    const vn::Reference<vnImage::Image> one = fetched(*app, first), two = fetched(*app, second);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->getWidth(), 256);
    EXPECT_EQ(one->getHeight(), 256);
    EXPECT_EQ(two->getHeight(), 128);
    // A zero width, a negative height and an oversized width are each refused with an empty string
    // rather than an identifier.
    for (const auto& size : {std::pair(0.0, 10.0), std::pair(10.0, -1.0), std::pair(100000.0, 10.0)})
        EXPECT_EQ(answer(call("renderThumbnail", {arg(size.first), arg(size.second)})), "\"\"")
            << size.first << " x " << size.second;
}

int objectCount(Application& app) {
    // Reading the model needs an open operation but must leave no undo step, hence the
    // untransacted kind.
    akUI::Context query(&app, akUI::Context::Untransacted);
    return int(app.getCurrentDocument()->getDataModel()->getObjects().size());
}

TEST_F(ApplicationFunctionsGLTest, SavingWritesOnlyANamedDocumentAndReopensToTheSame) {
    Folder folder;
    const std::string path = folder.file("d.plyx");
    const auto state = [&] {
        return answer(call("hasCurrentDocumentBeenModified")) + " " + answer(call("canCurrentDocumentUndo"));
    };
    // Directory order is unspecified; the list is compared only when it should hold no entry or
    // one, so it needs no sorting.
    const auto files = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path))
            names.push_back(entry.path().filename());
        return names;
    };
    {
        akUI::Context edit(app.get(), akUI::Context::Transacted);
        akDMA::createDefaultMaterials();
    }
    ASSERT_EQ(state(), "true true");
    // No name yet: neither save writes, and the document stays as it was.
    EXPECT_EQ(answer(call("saveDocument")), "true");
    EXPECT_EQ(answer(call("saveDocumentAs")), "true");
    EXPECT_TRUE(files().empty());
    EXPECT_EQ(state(), "true true");
    EXPECT_EQ(answer(call("getCurrentDocumentFilename")), "\"\"");

    // Named by a save-as the host queues itself, then saved by the function.
    vn::Reference<akSupport::Task> task;
    akUI::BuiltinTask::createSaveAsTask(task, vnString::CString(path.c_str()), 256, 256);
    {
        // The task is queued inside an entered guard, and the file is looked for only after this
        // block has closed, by which time the save must have run.
        akUI::CallInfoGuard guard(app.get());
        guard.enter();
        app->addTask(task);
    }
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(state(), "false true") << "saved: not modified, undo still there";
    // Taken after the first save, so the later comparison shows that the second change reached the
    // model; the count after reopening is then held against the larger number.
    const int objects = objectCount(*app);
    {
        akUI::Context edit(app.get(), akUI::Context::Transacted);
        akDMA::createDefaultMaterials();
    }
    EXPECT_EQ(state(), "true true");
    // The old contents prove that the next save rewrites the file, since its mere existence would
    // say nothing.
    const Bytes before = readBytes(path);
    EXPECT_EQ(answer(call("saveDocument")), "true");
    EXPECT_EQ(state(), "false true") << "the idle queue ran the save before the call returned";
    EXPECT_NE(readBytes(path), before);
    // The document has a name now, yet the file dialog double still gives none, so save-as answers
    // true and adds no second file.
    EXPECT_EQ(answer(call("saveDocumentAs")), "true");
    EXPECT_EQ(files(), std::vector<std::string>{"d.plyx"});
    const int saved = objectCount(*app);
    EXPECT_GT(saved, objects);

    EXPECT_EQ(answer(call("openDocumentWithFilename", {arg(path)})), "true");
    EXPECT_EQ(objectCount(*app), saved);
    // Reopening brings back the objects but not the undo history, which is why the second flag
    // turns false here while it stayed true after saving.
    EXPECT_EQ(state(), "false false");
}

}  // namespace
}  // namespace application_functions_test
