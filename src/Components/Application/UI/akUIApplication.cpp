/*
 * Starts up the application's services, keeps the open documents and controls which call
 * information is in force. The constructor builds the services in dependency order and lets the
 * modules add to them by broadcast; shutdown closes the current document and takes them down. Work
 * runs between setting sCurrentCallInfo and clearing it, since code elsewhere reaches the services
 * through that one static pointer, which owns nothing. Replacing a document goes through three
 * such spans: reading the file, closing the old document and setting up the new one. Scripted
 * calls enter through dispatch, which looks a name up and runs it inside a Context.
 */
#include "Application/UI/akUIApplication.h"

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "Application/DMG/akDMGFabDraws.h"
#include "Application/EV/akEVTimers.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIDocumentFile.h"
#include "Application/UI/akUIFactory.h"
#include "Application/UI/akUIMessages.h"
#include "Application/UI/akUIPropertyScript.h"
#include "Application/UI/akUITemporaryKeys.h"
#include "Application/UI/akUIToolSet.h"
#include "Application/UI/akUIViewport.h"
#include "Base/vnInitializer.h"
#include "Base/vnOSSystem.h"
#include "Base/vnTaskQueue.h"
#include "Base/vnThreadPool.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Model/akDMDClass.h"
#include "Document/Model/akDMDDocument.h"
#include "Graphics/Scene/akGRScene.h"
#include "Kernel/nk_class.h"
#include "Render/Engine/vnRenDebug.h"
#include "Resources/akRESLoader.h"
#include "Support/akBroadcaster.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"
#include "Support/akFunction.h"
#include "Support/akProperty.h"
#include "Support/akRESImageIO.h"
#include "Support/akTask.h"
#include "Support/vnKRCache.h"

namespace akUI {

namespace {

using akSupport::CallInfo;

// A service the application owns leaves the call information as it is freed.
template <class T>
void dropService(CallInfo& info, T*& service) {
    // The service stays listed while its destructor runs and is removed, by type, only afterwards.
    // A service that was never made is null, and deleting null does nothing.
    delete service;
    info.remove<T>();
    service = nullptr;
}

// The call information in force; null between operations.
const CallInfo* sCurrentCallInfo = nullptr;

// Start-up and shutdown steps are traced here.
enum { kApplicationChannel = 14, kCacheChannel = 16 };

void trace(const char* format, const char* what) {
    // The format must take exactly one string, because what is the only argument passed on.
    akSupport::DebugChannels& channels = akSupport::debugChannels();
    if (channels.isEnabled(kApplicationChannel)) channels.print(kApplicationChannel, format, what);
}

// A call information of the application's services, in force while it lives.
class ScopedCallInfo {
public:
    // The pointer is set before the services are filled in, and the destructor sets it to null,
    // not back to what was in force before. These scopes therefore must not nest: after an inner
    // one ends, the rest of the outer one would run with no call information.
    explicit ScopedCallInfo(Application& application) : mApplication(application) {
        Application::setCurrentCallInfo(&mInfo);
        application.fillCallInfo(mInfo);
    }
    ~ScopedCallInfo() { mApplication.clearOperationCallInfo(); }
    ScopedCallInfo(const ScopedCallInfo&) = delete;
    ScopedCallInfo& operator=(const ScopedCallInfo&) = delete;
    CallInfo& info() { return mInfo; }

private:
    Application& mApplication;
    CallInfo mInfo;
};

// Takes the image IO's temporary folder if it names one, else the system's. The error_code
// overload reports failure through ec instead of throwing, and /tmp is the last resort.
vnString::IString cacheFolder(akRES::ImageIO* imageIO) {
    vnString::IString folder = imageIO ? imageIO->getTemporaryFolder() : vnString::IString();
    if (folder.empty()) {
        std::error_code ec;
        const std::filesystem::path temporary = std::filesystem::temp_directory_path(ec);
        folder = vnString::IString(ec ? "/tmp" : temporary.c_str());
    }
    return folder;
}

}  // namespace

// Each step may rely on the ones above it: the broadcaster exists before the modules start, and
// each message goes out once the object it carries has been made. Every service joins the local
// call information as it appears, so later steps can find it there.
Application::Application(akRES::ImageIO* imageIO, Factory* factory, akEV::Timers* timers, int platform)
    : mFunctionRegistry(new FunctionTable), mTimers(timers), mImageIO(imageIO), mFactory(factory) {
    // The render engine's channels answer for their numbers in the table:
    // frame buffers and draw chunks print on its cache channel.
    akSupport::DebugChannels& channels = akSupport::debugChannels();
    channels.setChannel(42, &vnRen::cacheDebugChannel());
    channels.setChannel(38, &vnRen::cacheDebugChannel());
    channels.setChannel(39, &vnRen::renderDebugChannel());
    channels.setChannel(40, &vnRen::vboDebugChannel());
    nk_init();
    vnUtil::Error ignored;
    vnUtil::Initializer::initializeAll(ignored);
    // From here a lookup through CallInfo ends in provideCallInfo, which throws when nothing is in
    // force.
    CallInfo::setProvider(&Application::provideCallInfo);

    // The environment setting takes precedence over the platform argument, which is then ignored
    // even if no name matches. A match stores its index, so "iPhone" gives 1 and "Cocoa" gives 2.
    if (const char* name = akSupport::getEnvironmentSetting(akSupport::kSettingPlatform)) {
        const char* const names[] = {"Qt", "iPhone", "Cocoa"};
        for (int i = 0; i < 3 && mPlatform == kPlatformNone; ++i)
            if (std::strcmp(name, names[i]) == 0) mPlatform = i;
    } else {
        mPlatform = platform;
    }

    // This lives on the constructor's stack, so the static pointer to it has to be cleared on both
    // ways out, the normal end and the catch block.
    CallInfo info;
    setCurrentCallInfo(&info);
    info.add(this);
    try {
        const int processors = vnOS::ProcessorInfo::instance().getNumCPUs();
        // With a single processor neither the pool nor the task queue is made, and nothing is
        // registered with vnUtil.
        if (processors >= 2) {
            mThreadPool = new vnThread::Pool(processors);
            vnUtil::setThreadPool(mThreadPool);
            mTaskQueue = new vnThread::TaskQueue;
            vnUtil::setThreadedTaskQueue(mTaskQueue);
        }
        mBroadcaster = new akSupport::Broadcaster;
        info.add(mBroadcaster);

        trace("%s\n", "start module DMD");
        akDMD::initModule();
        trace("%s\n", "start module DMA");
        akDMA::initModule();
        trace("%s\n", "start module DMG");
        akDMG::initModule();
        trace("%s\n", "start module UI");
        initModule();

        mClassRegistry = new akDMD::ClassRegistry;
        info.add(mClassRegistry);
        akDMD::RegisterClassesMsg classes(mClassRegistry);
        trace("broadcast %s\n", "RegisterClassesMsg");
        mBroadcaster->broadcast(classes);

        info.add(mTimers);
        info.add(mImageIO);
        mLoader = new akRES::Loader(mImageIO);
        info.add(mLoader);
        // Borrowed from the factory: shutdown forgets the renderer without deleting it.
        mStringRenderer = mFactory ? mFactory->getStringRenderer() : nullptr;
        info.add(mStringRenderer);

        // Pairs each script with the loader method that gives its folder. The scripts load in
        // table order, UIResources.lua first and HUD.lua last, and only then does the broadcast
        // let others load theirs.
        const struct {
            vnString::IString (akRES::Loader::*folder)() const;
            const char* name;
        } scripts[] = {{&akRES::Loader::getUIFolder, "UIResources.lua"},
                       {&akRES::Loader::getDMGFolder, "DMG.lua"},
                       {&akRES::Loader::getMNPFolder, "Manipulators.lua"},
                       {&akRES::Loader::getToolsFolder, "Tools.lua"},
                       {&akRES::Loader::getHUDFolder, "HUD.lua"}};
        for (const auto& script : scripts) {
            trace("read %s\n", script.name);
            mLoader->loadResourceFile(akRES::makeFilename((mLoader->*script.folder)(), script.name));
        }
        akRES::ReadResourceFilesMsg resources(mLoader);
        trace("broadcast %s\n", "ReadResourceFilesMsg");
        mBroadcaster->broadcast(resources);

        // Installed before the cache manager is made. The function looks the cache up afresh at
        // each call and keeps no pointer, so asking for the instance between operations throws
        // instead of returning a stale cache.
        vnKRCache::Manager::setInstanceFunction([]() -> vnKRCache::Manager& {
            vnKRCache::Manager* cache = provideCacheManager();
            if (!cache) throw std::logic_error("no resource cache in the call information in force");
            return *cache;
        });
        mCacheManager = new vnKRCache::Manager(cacheFolder(mImageIO));
        mCacheManager->setMemoryLimit(kCacheBytes);
        info.add(mCacheManager);

        mTemporaryKeys = new TemporaryKeys;

        trace("read %s\n", "Properties.lua");
        vn::Reference<akSupport::PropertySet> properties =
            readPropertySet(vnString::IString("Properties.lua"));
        // Consumers always find a set, if an empty one.
        if (!properties) properties = new akSupport::PropertySet;
        // The local reference lets go of the set at the end of this block, so the member takes a
        // count of its own, which shutdown releases.
        mPropertySet = properties.get();
        mPropertySet->retain();
        info.add(mPropertySet);

        mTools = new ToolSet;
        InitializeToolsMsg tools(mTools);
        trace("broadcast %s\n", "InitializeToolsMsg");
        mBroadcaster->broadcast(tools);
        InitializeFunctionsMsg functions(mFunctionRegistry);
        trace("broadcast %s\n", "InitializeFunctionsMsg");
        mBroadcaster->broadcast(functions);
    } catch (...) {
        // A constructor that throws never gets its destructor run, so the services made so far
        // must be freed here. For that reason shutdown has to cope with members that are still
        // null.
        setCurrentCallInfo(nullptr);
        shutdown();
        throw;
    }
    mTemporaryKeys->clear();
    setCurrentCallInfo(nullptr);
    // Counted up again at the start and the end of shutdown, so a holder of service pointers can
    // compare versions to see that they may have changed.
    ++mServicesVersion;
}

Application::~Application() { shutdown(); }

void Application::shutdown() {
    // The services go one by one from here.
    ++mServicesVersion;
    CallInfo info;
    setCurrentCallInfo(&info);
    fillCallInfo(info);
    // The document closes first, while all the services it may need are still listed in info.
    closeCurrentDocument(info);

    // The image IO and the string renderer are only forgotten, as the application does not own
    // them. The timers, though also passed in by the caller, are deleted below, so the caller
    // gives them up.
    info.remove<akRES::ImageIO>();
    mImageIO = nullptr;
    info.remove<akGR::StringRenderer>();
    mStringRenderer = nullptr;
    dropService(info, mLoader);
    delete mTemporaryKeys;
    mTemporaryKeys = nullptr;
    dropService(info, mCacheManager);
    dropService(info, mClassRegistry);
    dropService(info, mTimers);
    delete mTools;
    mTools = nullptr;
    if (mPropertySet) mPropertySet->release();
    info.remove<akSupport::PropertySet>();
    mPropertySet = nullptr;
    // Sets the module start-ups' flags again, for the next bus.
    dropService(info, mBroadcaster);
    // The queue goes before the pool, the reverse of the order they were made in.
    delete mTaskQueue;
    mTaskQueue = nullptr;
    vnUtil::setThreadedTaskQueue(nullptr);
    delete mThreadPool;
    mThreadPool = nullptr;
    vnUtil::setThreadPool(nullptr);
    info.remove<Application>();
    delete mFunctionRegistry;
    mFunctionRegistry = nullptr;

    setCurrentCallInfo(nullptr);
    vnKRCache::Manager::setInstanceFunction(nullptr);
    vnUtil::Initializer::finalizeAll();
    // Saved pointers must not come back into force after this; with the stack empty, popCallInfo
    // does nothing.
    mCallInfoStack.clear();
    ++mServicesVersion;
}

// Documents -------------------------------------------------------------------

Document* Application::getCurrentDocument() const {
    return mDocuments.empty() ? nullptr : mDocuments.front();
}

bool Application::newDocument() { return replaceDocument(false, vnString::IString(), false); }

bool Application::openDocument(const vnString::IString& path) { return replaceDocument(true, path, false); }

bool Application::openUntitledDocument(const vnString::IString& path) {
    return replaceDocument(true, path, true);
}

bool Application::openDocumentWithDialog() { return replaceDocument(true, vnString::IString(), false); }

void Application::closeCurrentDocument(CallInfo& info) {
    if (mDocuments.empty()) return;
    Document* document = mDocuments.front();
    // Taken off the list before it closes, so code run by close no longer gets this document from
    // getCurrentDocument. The caller must already have put info in force.
    mDocuments.pop_front();
    if (!document) return;
    document->close(info);
    delete document;
}

// With read false, the model and manager stay null and the document starts new. An empty path with
// read true is the dialog case. With forgetName the path serves for reading only:
// openUntitledDocument reads the file, then the document is set up without its name. False means
// the read failed and the current document is still open; later failures throw.
bool Application::replaceDocument(bool read, const vnString::IString& path, bool forgetName) {
    vnString::IString name = path;
    akDMD::Document* model = nullptr;
    akTXN::Manager* manager = nullptr;
    if (read) {
        // Read before the current document goes, so a file that fails to
        // read costs the user nothing.
        ScopedCallInfo reading(*this);
        if (!readDocumentFile(manager, model, name, name.empty())) return false;
    }
    {
        // The block ends this scope before the next call information is set; a later end would
        // clear the new one.
        ScopedCallInfo closing(*this);
        closeCurrentDocument(closing.info());
    }
    if (forgetName) name = vnString::IString();

    // clearOperationCallInfo only takes this out of force, so it is deleted separately, once after
    // success and once in the catch block.
    CallInfo* info = new CallInfo;
    setCurrentCallInfo(info);
    fillCallInfo(*info);
    Document* document = nullptr;
    try {
        document = new Document(*info, mPlatform, mTools, model, manager, name);
        mDocuments.push_front(document);
        if (read) {
            akDMD::DocumentRestoredMsg restored(model);
            mBroadcaster->broadcast(restored);
        }
        clearOperationCallInfo();
        // The set-up ran its queue, so the announcement runs at once, on
        // the document's own call information.
        vn::Reference<akSupport::SignalTask> task(new akSupport::SignalTask(3));
        vnRTB::connectMember(task->signal,
                             new vnRTB::FunctionArgMember<akSupport::SignalTask&, Application>(
                                 this, &Application::onNewDocumentTask),
                             client);
        document->addTask(vn::Reference<akSupport::Task>(task));
        document->attachUndoQueue();
    } catch (...) {
        // The document must let go of the call information before it is deleted below.
        if (document) document->forgetCallInfo();
        clearOperationCallInfo();
        delete info;
        throw;
    }
    delete info;
    return true;
}

// Answers whether the current document may be discarded. Having no document, or an unmodified one,
// gives true at once. If no dialog can be made the answer is false, so changes are not lost
// unasked. Otherwise only button 0 continues; button 1 or cancelling keeps the document.
bool Application::checkDocument() {
    ScopedCallInfo scope(*this);
    Document* document = getCurrentDocument();
    if (!document || !document->isModified()) return true;
    vn::Reference<ConfirmDialog> dialog = mFactory ? mFactory->createConfirmDialog() : nullptr;
    if (!dialog) return false;
    dialog->setMessage(
        vnString::IString("The project is not saved.  If you continue you will lose your changes."));
    dialog->addButton(0);
    dialog->addButton(1);
    dialog->run();
    return !dialog->isCancelled() && dialog->getResultButton() != 1;
}

void Application::onNewDocumentTask(akSupport::SignalTask&) {
    // The model is null when no call information is in force or it lists no document. The
    // broadcast reaches the modules before the signal goes out.
    akDMD::Document* model = sCurrentCallInfo ? sCurrentCallInfo->get<akDMD::Document>() : nullptr;
    akDMD::NewDocumentMsg message(model);
    mBroadcaster->broadcast(message);
    newDocumentSignal.send(getCurrentDocument());
}

// Services and operations -------------------------------------------------------

FunctionTable* Application::getFunctionRegistry() {
    // With no document the fallback names nothing: the tools of a closed
    // document are gone.
    Document* document = getCurrentDocument();
    // Refreshed at every request, so callers should fetch the table anew and not keep it across a
    // change of tool or document.
    mFunctionRegistry->setFallback(document ? document->getCurrentToolFunctions() : nullptr);
    return mFunctionRegistry;
}

void Application::addTask(const vn::Reference<akSupport::Task>& task) {
    // With no document open the task is dropped.
    if (Document* document = getCurrentDocument()) document->addTask(task);
}

void Application::clearCaches() {
    if (!mCacheManager) return;
    akSupport::DebugScope scope("clearCaches", kCacheChannel);
    scope.print("Clearing %d bytes of cached resources.", int(mCacheManager->getMemoryUsed()));
    mCacheManager->clearCaches();
}

vn::Reference<akDYD::Arg> Application::dispatch(const vnString::CString& name,
                                                const vn::vector<vn::Reference<akDYD::Arg>>& arguments) {
    // Going through getFunctionRegistry makes the current tool's functions visible to the lookup.
    const Function entry = getFunctionRegistry()->find(name);
    // A call that will not run opens no operation: no transaction, no
    // interaction, no update.
    if (!entry.isValid() || !entry.getFunction()->accepts(arguments)) return vn::Reference<akDYD::Arg>();
    // The context spans the call: the result is built first, then the context's destructor runs as
    // the function returns.
    Context context(this, entry.getOperationType());
    return entry.getFunction()->call(arguments);
}

// Call information ----------------------------------------------------------------

void Application::fillCallInfo(CallInfo& info) {
    // Adds the application's own services but no document; replaceDocument hands the filled
    // information to the Document it creates.
    info.add(this);
    info.add(mBroadcaster);
    info.add(mPropertySet);
    info.add(mClassRegistry);
    info.add(mTimers);
    info.add(mImageIO);
    info.add(mLoader);
    info.add(mCacheManager);
    info.add(mFactory);
    info.add(mStringRenderer);
    if (mViewport) info.add(mViewport);
}

void Application::setCurrentCallInfo(const CallInfo* info) { sCurrentCallInfo = info; }

const CallInfo* Application::getCurrentCallInfo() { return sCurrentCallInfo; }

void Application::pushCallInfo() {
    // Sets the current call information aside, even a null one, so that a nested operation can
    // start from none. Only the outermost push signals, and it does so while the old information
    // is still in force.
    mCallInfoStack.push_back(sCurrentCallInfo);
    if (mCallInfoStack.size() == 1) callInfoStackSignal.send(true);
    sCurrentCallInfo = nullptr;
}

void Application::popCallInfo() {
    if (mCallInfoStack.empty()) return;
    // An unmatched pop returns above and leaves the current information alone. The signal for the
    // outermost pop comes after the restore, so its receivers see the restored information.
    sCurrentCallInfo = mCallInfoStack.back();
    mCallInfoStack.pop_back();
    // True again, as the push sends it.
    if (mCallInfoStack.empty()) callInfoStackSignal.send(true);
}

// Only sCurrentCallInfo holds the new object, so each begin needs its endApplicationOperation to
// free it. To nest, push first: with A in force, push saves A, begin sets B, end deletes B, and
// pop brings A back.
void Application::beginApplicationOperation() {
    CallInfo* info = new CallInfo;
    sCurrentCallInfo = info;
    fillCallInfo(*info);
}

void Application::endApplicationOperation(bool completed) {
    // Kept in a local because the clearing below resets the static pointer. The redraw signal goes
    // out only for a completed operation, with no call information in force any more.
    const CallInfo* info = sCurrentCallInfo;
    clearOperationCallInfo();
    delete info;
    if (!completed) return;
    if (Document* document = getCurrentDocument()) document->redraw.send(document);
}

void Application::clearOperationCallInfo() {
    // Temporary keys last for one operation. They are null until start-up makes them and again
    // after shutdown, hence the test. The call information itself is left for its owner to free.
    if (mTemporaryKeys) mTemporaryKeys->clear();
    sCurrentCallInfo = nullptr;
}

const CallInfo& Application::provideCallInfo() {
    // It returns a reference and so cannot answer with null; asking outside an operation is an
    // error of the caller.
    if (!sCurrentCallInfo) throw std::logic_error("no call information in force");
    return *sCurrentCallInfo;
}

vnKRCache::Manager* Application::provideCacheManager() {
    // Gives null where provideCallInfo would throw, and leaves it to the instance function to turn
    // that into an exception.
    return sCurrentCallInfo ? sCurrentCallInfo->get<vnKRCache::Manager>() : nullptr;
}

}  // namespace akUI
