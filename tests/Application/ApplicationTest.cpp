/*
 * Exercises an Application over its whole life: the order of its start-up, the services it puts in
 * a call information, dispatch of named functions, and the opening and replacing of documents. The
 * fixture owns the image service and the factory that an Application only points to, while the
 * Timers object passed with them is deleted by the application. Listeners are plain functions
 * without captures, so they write to statics and namespace variables, which outlive a single test
 * and must be reset before they are read. Work on a document goes through inDocument, which keeps
 * a Context open while the body runs.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIMessages.h"
#include "Application/UI/akUITemporaryKeys.h"
#include "ApplicationSupport.h"
#include "Base/vnThreadedAlg.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Model/akDMDClass.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Graphics/Scene/akGRScene.h"
#include "PacketFile/akPFHeader.h"
#include "Resources/akRESLoader.h"
#include "Support/TraceCapture.h"
#include "Support/akBroadcaster.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"
#include "Support/akFunction.h"
#include "Support/akProperty.h"
#include "Support/akTxnManager.h"
#include "Support/vnKRCache.h"

namespace application_test {
namespace {

using akUI::Application;
using app_test::entryTypes;

// What the start-up listeners saw: each message with the call information's
// entry types at that moment.
struct Seen {
    // Holds what typeid gives, whose text depends on the implementation, so it may be compared
    // only with another typeid name and not with a literal.
    std::string message;
    std::vector<std::string> types;
};
// A function-local static exists from its first use and outlives each Application, so the entries
// can still be read after the application that caused them is gone.
std::vector<Seen>& seen() {
    static std::vector<Seen> list;
    return list;
}

template <class M>
void record(M&) {
    // The entry types are taken during delivery, because the call information grows between the
    // steps of start-up and is no longer in force afterwards.
    seen().push_back(Seen{typeid(M).name(), entryTypes()});
}

// Each signal has its own argument type, so each connection needs its own instantiation of record.
// A message is recorded once per broadcast, so the four connections account for the four entries
// that the start-up test expects.
void connectRecorders(akSupport::Broadcaster& bus) {
    vnRTB::connectGlobal(bus.getSignal<akDMD::RegisterClassesMsg>(0),
                         new vnRTB::FunctionArgGlobal<akDMD::RegisterClassesMsg&>(&record));
    vnRTB::connectGlobal(bus.getSignal<akRES::ReadResourceFilesMsg>(0),
                         new vnRTB::FunctionArgGlobal<akRES::ReadResourceFilesMsg&>(&record));
    vnRTB::connectGlobal(bus.getSignal<akUI::InitializeToolsMsg>(0),
                         new vnRTB::FunctionArgGlobal<akUI::InitializeToolsMsg&>(&record));
    vnRTB::connectGlobal(bus.getSignal<akUI::InitializeFunctionsMsg>(0),
                         new vnRTB::FunctionArgGlobal<akUI::InitializeFunctionsMsg&>(&record));
}

// Call this before building an Application, otherwise the recorders miss the broadcasts sent by
// its constructor. The unit is static because it is registered by address and serves one
// application after another.
akUI::RegistrationUnit& recorders() {
    static akUI::RegistrationUnit unit(&connectRecorders);
    // The comma expression turns the registration into an initializer, so the unit is added on the
    // first call only, however many tests call recorders().
    static const bool listed = (akUI::addRegistrationUnit(&unit), true);
    (void)listed;
    return unit;
}

// The pack expands in the order of the template arguments, so the result can be compared element
// by element with the entries of a call information.
template <class... T>
std::vector<std::string> types() {
    return {typeid(T).name()...};
}

// The members live until after the test body, and so outlast an Application declared in it that
// points to them. Each test gets a new fixture, so the factory's dialog records start afresh.
class ApplicationTest : public ::testing::Test {
protected:
    // The list is shared by the process, so entries from an earlier test's application have to go
    // before this test builds its own.
    ApplicationTest() { seen().clear(); }

    document_test::FakeImageIO images;
    app_test::Factory factory;
};

struct Folder {
    std::string path;
    Folder() {
        // mkdtemp replaces the six trailing X characters in place, so it needs the string's own
        // writable buffer and path then holds the real folder name.
        path = (std::filesystem::temp_directory_path() / "appXXXXXX").string();
        if (!mkdtemp(path.data())) ADD_FAILURE() << "no folder";
    }
    ~Folder() {
        // The overload with an error code reports a failed removal without throwing a filesystem
        // error, which must not leave a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // Only builds the path; whether the file exists is up to the test.
    vnString::IString file(const char* name) const { return vnString::IString((path + "/" + name).c_str()); }
};

// Runs body inside an operation of the current document.
template <class F>
void inDocument(Application& app, F body, akUI::Context::OperationType type = akUI::Context::Untransacted) {
    // The context must be alive while the body runs and ends the operation when it is destroyed on
    // return. There must be a current document, since the next line dereferences it.
    akUI::Context context(&app, type);
    body(*app.getCurrentDocument());
}

// One undo step on the current document: more materials.
void modify(Application& app) {
    // Transacted is what makes the change an undo step, after which the document counts as
    // modified; the default operation type would not do here.
    inDocument(
        app, [](akUI::Document&) { akDMA::createDefaultMaterials(); }, akUI::Context::Transacted);
}

// Returns false without writing a file when the header cannot be initialized, because the && then
// skips writeDocument.
bool save(Application& app, const vnString::IString& path) {
    bool written = false;
    inDocument(app, [&](akUI::Document& d) {
        akPF::Header header;
        written =
            header.init(document_test::image(64, 64)) && akDMD::writeDocument(d.getDataModel(), header, path);
    });
    return written;
}

// Start-up is checked from two sides: the trace text shows the order of the steps, and the
// recorders show which services the call information held at each broadcast.
TEST_F(ApplicationTest, StartsItsServicesInOrderWithTheCallInformationOfEachStep) {
    recorders();
    // Both channels have to be on before the constructor runs, since the steps looked for below
    // are traced while it runs.
    akSupport::debugChannels().channel(14)->enable(true);
    vnKRCache::debugChannel().enable(true);
    TraceCapture capture;
    {
        Application app(&images, &factory, new app_test::Timers, 1);
        EXPECT_EQ(Application::getCurrentCallInfo(), nullptr)
            << "no call information in force after start-up";
        EXPECT_THROW(akSupport::CallInfo::current(), std::logic_error);
        ASSERT_NE(app.getCacheManager(), nullptr);
        // 24 × 1024 × 1024 = 25165824 bytes, the limit that the trace prints as 24.00MB.
        EXPECT_EQ(app.getCacheManager()->getMemoryLimit(), 25165824u);
        EXPECT_EQ(app.getCurrentDocument(), nullptr);
        for (const char* library : {"UI", "DMG", "MNP", "Tools", "HUD", "DMD"})
            EXPECT_NE(app.getLoader()->findLibrary(library), nullptr) << library;
        EXPECT_NE(app.getPropertySet()->find("ak.tools.Fab.kerf").get(), nullptr);
    }
    akSupport::debugChannels().channel(14)->enable(false);
    vnKRCache::debugChannel().enable(false);
    const std::string text = capture.text();

    const char* const steps[] = {"start module DMD",
                                 "start module DMA",
                                 "start module DMG",
                                 "start module UI",
                                 "broadcast RegisterClassesMsg",
                                 "read UIResources.lua",
                                 "read DMG.lua",
                                 "read Manipulators.lua",
                                 "read Tools.lua",
                                 "read HUD.lua",
                                 "broadcast ReadResourceFilesMsg",
                                 "Memory limit set to 24.00MB",
                                 "read Properties.lua",
                                 "broadcast InitializeToolsMsg",
                                 "broadcast InitializeFunctionsMsg"};
    // Each search begins where the previous step was found, so a step that occurs only earlier in
    // the text counts as missing. Starting at the match itself, not after it, is enough because
    // two neighbouring steps are never the same text.
    std::size_t at = 0;
    for (const char* step : steps) {
        const std::size_t found = text.find(step, at);
        ASSERT_NE(found, std::string::npos) << step << " missing or out of order in:\n" << text;
        at = found;
    }

    using akSupport::Broadcaster;
    // The expected lists grow with start-up: 3 types when the classes are registered, 4 more for
    // the resource files, making 7, and 2 more for the tools and functions, making 9.
    const std::vector<std::string> classes = types<Application, Broadcaster, akDMD::ClassRegistry>();
    std::vector<std::string> resources = classes;
    for (const std::string& t : types<akEV::Timers, akRES::ImageIO, akRES::Loader, akGR::StringRenderer>())
        resources.push_back(t);
    std::vector<std::string> late = resources;
    for (const std::string& t : types<vnKRCache::Manager, akSupport::PropertySet>()) late.push_back(t);
    // Fatal on purpose, as the lines below index the first four entries.
    ASSERT_EQ(seen().size(), 4u);
    EXPECT_EQ(seen()[0].message, typeid(akDMD::RegisterClassesMsg).name());
    EXPECT_EQ(seen()[0].types, classes);
    EXPECT_EQ(seen()[1].message, typeid(akRES::ReadResourceFilesMsg).name());
    EXPECT_EQ(seen()[1].types, resources);
    EXPECT_EQ(seen()[2].message, typeid(akUI::InitializeToolsMsg).name());
    EXPECT_EQ(seen()[2].types, late) << "never the factory, the tools or the temporary keys";
    EXPECT_EQ(seen()[3].message, typeid(akUI::InitializeFunctionsMsg).name());
    EXPECT_EQ(seen()[3].types, late);
}

// The name must match exactly: "Cocoa" gives 2 but "cocoa" gives -1, the result for an unknown
// name. An unset variable is not an error and gives the same platform as "iPhone".
TEST_F(ApplicationTest, PlatformFromTheEnvironment) {
    const struct {
        const char* value;
        int platform;
    } cases[] = {{nullptr, 1}, {"Qt", 0}, {"iPhone", 1}, {"Cocoa", 2}, {"cocoa", -1}, {"Mac", -1}, {"", -1}};
    for (const auto& c : cases) {
        // The unset case carries a null pointer, so the trace needs a printable label in its
        // place.
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // Declared before the application, so the variable is in place when the constructor runs
        // and is put back only after the application is destroyed.
        app_test::ScopedEnv env("AK_PLATFORM", c.value);
        Application app(&images, &factory, new app_test::Timers, 1);
        EXPECT_EQ(app.getPlatform(), c.platform);
    }
}

TEST_F(ApplicationTest, ShutdownDeletesTheTimersAndLeavesTheHostsObjects) {
    recorders();
    // The live count is static, so the test compares with the value found here and does not assume
    // zero.
    const int before = app_test::Timers::live;
    {
        Application app(&images, &factory, new app_test::Timers, 1);
        ASSERT_TRUE(app.newDocument());
        EXPECT_EQ(app_test::Timers::live, before + 1);
        EXPECT_FALSE(recorders().isPending());
    }
    EXPECT_EQ(app_test::Timers::live, before) << "the application deletes the timers";
    EXPECT_TRUE(recorders().isPending()) << "the bus went, so the unit connects to the next one";
    EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);
    EXPECT_EQ(vnUtil::getThreadPool(), vnUtil::getSimpleThreadPool()) << "the pool is uninstalled";
    // This is the exception an empty std::function throws when called: with the application gone,
    // instance() has nothing left to call.
    EXPECT_THROW(vnKRCache::Manager::instance(), std::bad_function_call);
    // The image service and the factory are the host's: still usable.
    EXPECT_EQ(images.encodes, 0);
    EXPECT_NE(factory.createConfirmDialog().get(), nullptr);
}

// A filled call information has one entry more than the 9 seen late in start-up, the factory, and
// the property set now stands third. The two host objects must come back as the very same
// pointers, not as copies.
TEST_F(ApplicationTest, FillsTheCallInformationWithItsServicesInOrder) {
    Application app(&images, &factory, new app_test::Timers, 1);
    akSupport::CallInfo info;
    app.fillCallInfo(info);
    EXPECT_EQ(info.size(), 10);
    const std::vector<std::string> expected =
        types<Application, akSupport::Broadcaster, akSupport::PropertySet, akDMD::ClassRegistry, akEV::Timers,
              akRES::ImageIO, akRES::Loader, vnKRCache::Manager, akUI::Factory, akGR::StringRenderer>();
    for (int i = 0; i < info.size(); ++i) EXPECT_EQ(info.entry(i).type->name(), expected[i]) << i;
    EXPECT_EQ(info.get<akUI::Factory>(), &factory);
    EXPECT_EQ(info.get<akRES::ImageIO>(), &images);
}

TEST_F(ApplicationTest, PushAndPopSignalTwiceWithTrueAndRestore) {
    Application app(&images, &factory, new app_test::Timers, 1);
    std::vector<bool> sent;
    // A lambda must capture nothing to serve as a plain function, so it reaches the local vector
    // through this static pointer.
    static std::vector<bool>* sink = nullptr;
    sink = &sent;
    vnRTB::connectGlobal(app.callInfoStackSignal,
                         new vnRTB::FunctionArgGlobal<bool>([](bool value) { sink->push_back(value); }));
    akSupport::CallInfo outer;
    // Two different objects are put in force before the two pushes, so the pops can be told apart:
    // they must give back inner first and then outer.
    Application::setCurrentCallInfo(&outer);
    app.pushCallInfo();
    EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);
    akSupport::CallInfo inner;
    Application::setCurrentCallInfo(&inner);
    app.pushCallInfo();
    EXPECT_EQ(app.callInfoDepth(), 2);
    app.popCallInfo();
    EXPECT_EQ(Application::getCurrentCallInfo(), &inner);
    app.popCallInfo();
    EXPECT_EQ(Application::getCurrentCallInfo(), &outer);
    // Four calls send two values in total, both true. Only the total is checked, not which of the
    // calls sent them.
    EXPECT_EQ(sent, (std::vector<bool>{true, true}));
    // The current call information is a static pointer and would otherwise still point to the
    // local outer after the test returns.
    Application::setCurrentCallInfo(nullptr);
}

TEST_F(ApplicationTest, ClearCachesEmptiesTheCache) {
    Application app(&images, &factory, new app_test::Timers, 1);
    // Enabled after the application is built, so the captured text comes from clearCaches alone.
    // The text matters because a cache that held nothing would also report zero bytes used.
    vnKRCache::debugChannel().enable(true);
    TraceCapture capture;
    app.clearCaches();
    vnKRCache::debugChannel().enable(false);
    EXPECT_NE(capture.text().find("Resources cleared."), std::string::npos);
    EXPECT_EQ(app.getCacheManager()->getMemoryUsed(), 0u);
}

// noteCall stores these while a dispatched function runs. The pointer is only compared with null
// afterwards, because the operation it belonged to is over by then.
int runs = 0;
const akSupport::CallInfo* seenInfo = nullptr;
void noteCall() {
    ++runs;
    seenInfo = Application::getCurrentCallInfo();
}
int redraws = 0;
void noteRedraw(akUI::Document*) { ++redraws; }

// Lookup goes through the application's table first and then its fallback, which is the table of
// the current document's tool. Each stage below changes one of the two and watches the counters.
TEST_F(ApplicationTest, DispatchFindsTheApplicationsThenTheCurrentToolsFunctions) {
    Application app(&images, &factory, new app_test::Timers, 1);
    akUI::FunctionTable* table = app.getFunctionRegistry();
    EXPECT_EQ(table->getFallback(), nullptr) << "no document, no tool";
    table->add(akUI::Function(akDYD::makeFunction("appCall", &noteCall), akUI::Context::ApplicationLevel));
    ASSERT_TRUE(app.newDocument());
    akUI::Document* document = app.getCurrentDocument();
    vnRTB::connectGlobal(document->redraw, new vnRTB::FunctionArgGlobal<akUI::Document*>(&noteRedraw));

    // Reset only now, so that nothing sent while the document was made is counted.
    runs = redraws = 0;
    EXPECT_EQ(app.dispatch("nowhere", {}).get(), nullptr);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(redraws, 0) << "an unknown name opens no operation";
    EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);

    app.dispatch("appCall", {});
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(redraws, 1) << "an application-level operation ends with a redraw";
    // A call information was in force while the function ran, although there is none before or
    // after the dispatch.
    ASSERT_NE(seenInfo, nullptr);
    EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);

    // The fallback follows the current tool.
    akUI::FunctionTable toolA, toolB;
    // Only toolA knows this name, so a successful dispatch can have reached it only through the
    // fallback; the run count then goes from 1 to 2.
    toolA.add(akUI::Function(akDYD::makeFunction("toolCall", &noteCall), akUI::Context::Transacted));
    document->setCurrentToolFunctions(&toolA);
    EXPECT_EQ(app.getFunctionRegistry()->getFallback(), &toolA);
    app.dispatch("toolCall", {});
    EXPECT_EQ(runs, 2);
    // toolB is empty, so the name must vanish at once: a function found through the old tool may
    // not be remembered.
    document->setCurrentToolFunctions(&toolB);
    EXPECT_FALSE(app.getFunctionRegistry()->find("toolCall").isValid());
    // The tables are locals declared after the application and are destroyed before it, so the
    // document must let go of them first.
    document->setCurrentToolFunctions(nullptr);
    EXPECT_EQ(app.getFunctionRegistry()->getFallback(), nullptr);
}

// Shared by the tests that connect noteNewDocument, so each sets it to 0 just before the call it
// measures.
int announced = 0;
void noteNewDocument(akUI::Document*) { ++announced; }

// A valid file is saved first and the damaged ones are derived from its bytes, so each case
// differs from a readable file in one known way. After each attempt the old document must be
// untouched.
TEST_F(ApplicationTest, AFailedReadKeepsTheCurrentDocument) {
    Folder folder;
    Application app(&images, &factory, new app_test::Timers, 1);
    ASSERT_TRUE(app.newDocument());
    ASSERT_TRUE(save(app, folder.file("good.plyx")));
    std::ifstream in(folder.path + "/good.plyx", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Guarantees that the index 64 bytes before the end, used below, lies inside the file.
    ASSERT_GT(bytes.size(), 200u);
    // A byte of the packets, past the header and its thumbnail: the
    // checksum catches it.
    std::string flipped = bytes;
    // Inverting all eight bits changes the byte whatever its value was: 0x00 becomes 0xFF.
    flipped[bytes.size() - 64] = char(~flipped[bytes.size() - 64]);
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"truncated.plyx", bytes.substr(0, bytes.size() / 2)},
        {"flipped.plyx", flipped},
        {"empty.plyx", std::string()},
        {"missing.plyx", std::string()},
    };
    vnRTB::connectGlobal(app.newDocumentSignal,
                         new vnRTB::FunctionArgGlobal<akUI::Document*>(&noteNewDocument));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before openDocument reads it. The missing file is deliberately never created.
        if (std::string(c.name) != "missing.plyx")
            std::ofstream(folder.path + "/" + c.name, std::ios::binary) << c.content;
        akUI::Document* before = app.getCurrentDocument();
        akDMD::Document* model = before->getDataModel();
        // The count catches what the pointers cannot: a read that fails halfway after adding
        // objects to the model already in use.
        const std::size_t objects = model->getObjects().size();
        announced = 0;
        EXPECT_FALSE(app.openDocument(folder.file(c.name)));
        EXPECT_EQ(app.getCurrentDocument(), before);
        EXPECT_EQ(before->getDataModel(), model);
        EXPECT_EQ(model->getObjects().size(), objects);
        EXPECT_FALSE(before->isModified());
        EXPECT_EQ(announced, 0);
        EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);
    }
    // No name and a file dialog that gives none: false, nothing replaced.
    akUI::Document* before = app.getCurrentDocument();
    EXPECT_FALSE(app.openDocumentWithDialog());
    EXPECT_EQ(factory.fileDialogs, 1);
    EXPECT_EQ(app.getCurrentDocument(), before);
}

TEST_F(ApplicationTest, AGoodFileReplacesTheDocumentAndIsAnnouncedOnce) {
    Folder folder;
    Application app(&images, &factory, new app_test::Timers, 1);
    ASSERT_TRUE(app.newDocument());
    // Adds materials beyond those of a new document, so that a matching object count later shows
    // that the content came from the file.
    modify(app);
    ASSERT_TRUE(save(app, folder.file("p.plyx")));
    const std::size_t objects = app.getCurrentDocument()->getDataModel()->getObjects().size();
    vnRTB::connectGlobal(app.newDocumentSignal,
                         new vnRTB::FunctionArgGlobal<akUI::Document*>(&noteNewDocument));

    // The same file is opened in both ways. Only the file name may differ: the untitled document
    // has none, so it is not tied to the file it was read from.
    for (bool untitled : {false, true}) {
        SCOPED_TRACE(untitled);
        announced = 0;
        ASSERT_TRUE(untitled ? app.openUntitledDocument(folder.file("p.plyx"))
                             : app.openDocument(folder.file("p.plyx")));
        EXPECT_EQ(announced, 1) << "announced before the call returns";
        akUI::Document* now = app.getCurrentDocument();
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->getDataModel()->getObjects().size(), objects);
        EXPECT_EQ(now->getFilename(), untitled ? vnString::IString() : folder.file("p.plyx"));
        EXPECT_FALSE(now->isModified());
        EXPECT_TRUE(now->getTxnManager()->isEnabled());
        EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);
    }
}

// The question is put only when changes would be lost: with no document, or an unmodified one,
// checkDocument returns true without making a dialog.
TEST_F(ApplicationTest, CheckDocumentAsksOnlyForAModifiedDocument) {
    Application app(&images, &factory, new app_test::Timers, 1);
    EXPECT_TRUE(app.checkDocument()) << "no document";
    ASSERT_TRUE(app.newDocument());
    EXPECT_TRUE(app.checkDocument());
    EXPECT_TRUE(factory.dialogs.empty()) << "an unmodified document asks nothing";
    modify(app);
    ASSERT_TRUE(app.getCurrentDocument()->isModified());
    const struct {
        int answer;
        bool result;
    } cases[] = {{-1, false}, {0, true}, {1, false}, {7, false}};
    // Only answer 0, the type of the first button, lets the caller go on. Answers such as -1 and
    // 7, which belong to neither button, count as a refusal. The document stays modified
    // throughout, so each round asks again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        factory.answer = c.answer;
        EXPECT_EQ(app.checkDocument(), c.result);
        // The factory keeps the dialogs it made, so the last one is the one this round caused.
        const akUI::ConfirmDialog& d = *factory.dialogs.back();
        EXPECT_EQ(d.message, vnString::IString(
                                 "The project is not saved.  If you continue you will lose your changes."));
        ASSERT_EQ(d.buttons.size(), 2u);
        EXPECT_EQ(d.buttons[0].type, 0);
        EXPECT_EQ(d.buttons[1].type, 1);
    }
    EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);
}

TEST_F(ApplicationTest, ANewDocumentHasItsServicesAndAPropertyBarFromTheFactory) {
    Application app(&images, &factory, new app_test::Timers, 1);
    ASSERT_TRUE(app.newDocument());
    akUI::Document* document = app.getCurrentDocument();
    ASSERT_NE(document->getPropertyBar(), nullptr);
    EXPECT_FALSE(document->isModified());
    EXPECT_NE(document->getDataModel()->getCurrentMaterial(), nullptr) << "the default materials";
    // The current state has no predecessor, so there is nothing to undo even though the default
    // materials were just created.
    EXPECT_EQ(document->getTxnManager()->previousState(document->getTxnManager()->currentState()).get(),
              nullptr)
        << "making it is no undo step";
    // The document's services can be checked only in here, since the call information that lists
    // them is in force just while the context is open.
    inDocument(app, [&](akUI::Document&) {
        const akSupport::CallInfo& info = akSupport::CallInfo::current();
        EXPECT_EQ(info.get<Application>(), &app);
        EXPECT_EQ(info.get<akDMD::Document>(), document->getDataModel());
        EXPECT_EQ(info.get<akUI::PropertyBar>(), document->getPropertyBar());
    });
}

}  // namespace
}  // namespace application_test
