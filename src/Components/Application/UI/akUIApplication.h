#pragma once

// The running application: created by the host when the program starts and
// destroyed when it ends. It creates, owns and publishes the services the
// core finds through the call information in force (message bus, property
// set, class registry, resource loader and cache, function table, tool set,
// worker pool), takes over the host's image service, factory and timers,
// runs the module start-ups and broadcasts the start-up messages. It holds
// the one open document and replaces it on request. Main thread only.

#include <cstdint>

#include "Application/UI/akUIFunctionTable.h"
#include "Base/vnList.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"

namespace akDMD {
class ClassRegistry;
}
namespace akDYD {
class Arg;
}
namespace akEV {
class Timers;
}
namespace akGR {
class StringRenderer;
}
namespace akRES {
class ImageIO;
class Loader;
}  // namespace akRES
namespace akSupport {
class Broadcaster;
class CallInfo;
class PropertySet;
class SignalTask;
class Task;
}  // namespace akSupport
namespace vnKRCache {
class Manager;
}
namespace vnThread {
class Pool;
class TaskQueue;
}  // namespace vnThread

namespace akUI {

class Document;
class Factory;
class TemporaryKeys;
class ToolSet;
class Viewport;

class Application {
public:
    // Platform indexes by name, as "AK_PLATFORM" gives them.
    enum Platform { kPlatformNone = -1, kPlatformQt = 0, kPlatformIPhone = 1, kPlatformCocoa = 2 };
    // The resource cache's limit at start-up: 24 MB.
    static constexpr unsigned kCacheBytes = 25165824u;

    // The host keeps imageIO and factory alive until the application is
    // gone and gives up timers, which the application deletes.
    Application(akRES::ImageIO* imageIO, Factory* factory, akEV::Timers* timers, int platform);
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Documents --------------------------------------------------------------

    // Null when none is open.
    Document* getCurrentDocument() const;
    bool newDocument();
    bool openDocument(const vnString::IString& path);
    // Read from the file but with no file name: saving asks for one.
    bool openUntitledDocument(const vnString::IString& path);
    // Asks the user for the file through the factory's file dialog.
    bool openDocumentWithDialog();
    // A new document, or one read from path (asked for when empty). The file
    // is read before the current document closes: a read that fails returns
    // false and leaves the current document open and unchanged.
    bool replaceDocument(bool read, const vnString::IString& path, bool forgetName);
    // True when the current document may be discarded: it is unmodified, or
    // the user confirmed.
    bool checkDocument();
    // Announces the new document: NewDocumentMsg, then newDocumentSignal.
    void onNewDocumentTask(akSupport::SignalTask& task);

    // Services and operations ----------------------------------------------

    // The function table, its fallback pointed at the current tool's.
    FunctionTable* getFunctionRegistry();
    TemporaryKeys* getTemporaryKeys() const { return mTemporaryKeys; }
    // Queued on the current document; dropped without one.
    void addTask(const vn::Reference<akSupport::Task>& task);
    // Releases every cached resource.
    void clearCaches();
    // Calls the function of that name inside the operation its entry names.
    // A name found nowhere opens no operation and answers an empty result.
    vn::Reference<akDYD::Arg> dispatch(const vnString::CString& name,
                                       const vn::vector<vn::Reference<akDYD::Arg>>& arguments);

    int getPlatform() const { return mPlatform; }
    akSupport::Broadcaster* getBroadcaster() const { return mBroadcaster; }
    akSupport::PropertySet* getPropertySet() const { return mPropertySet; }
    akDMD::ClassRegistry* getClassRegistry() const { return mClassRegistry; }
    akRES::Loader* getLoader() const { return mLoader; }
    vnKRCache::Manager* getCacheManager() const { return mCacheManager; }
    ToolSet* getToolSet() const { return mTools; }
    Factory* getFactory() const { return mFactory; }
    // The host's view, listed in call information only when set; the host
    // keeps it alive while it is set.
    void setViewport(Viewport* viewport) {
        mViewport = viewport;
        ++mServicesVersion;
    }
    Viewport* getViewport() const { return mViewport; }
    // Null with fewer than two processors.
    vnThread::Pool* getThreadPool() const { return mThreadPool; }

    // Call information -------------------------------------------------------

    // The application's services, in publishing order.
    void fillCallInfo(akSupport::CallInfo& info);
    // Changes with every change of the services fillCallInfo lists: a
    // listing taken at one value holds while it stays.
    std::uint64_t servicesVersion() const { return mServicesVersion; }
    static void setCurrentCallInfo(const akSupport::CallInfo* info);
    static const akSupport::CallInfo* getCurrentCallInfo();
    // Sets the call information in force aside, and brings it back.
    void pushCallInfo();
    void popCallInfo();
    int callInfoDepth() const { return mCallInfoStack.size(); }
    // An operation at application level: a call information of the
    // application's services in force from begin to end.
    void beginApplicationOperation();
    // completed false: the operation failed, and the document is not asked
    // to update.
    void endApplicationOperation(bool completed = true);
    // Empties the temporary keys and leaves no call information in force.
    void clearOperationCallInfo();

    // The provider of akSupport::CallInfo::current: throws std::logic_error
    // when no call information is in force.
    static const akSupport::CallInfo& provideCallInfo();
    // The cache of the call information in force, or null.
    static vnKRCache::Manager* provideCacheManager();

    vnRTB::Client client;
    vnRTB::SignalArg<Document*> newDocumentSignal;
    vnRTB::SignalArg<bool> callInfoStackSignal;

private:
    // Releases every service in the reverse order of start-up; what was
    // never made is skipped.
    void shutdown();
    // Closes and deletes the current document, inside info.
    void closeCurrentDocument(akSupport::CallInfo& info);

    int mPlatform = kPlatformNone;
    FunctionTable* mFunctionRegistry;
    vnThread::Pool* mThreadPool = nullptr;
    vnThread::TaskQueue* mTaskQueue = nullptr;
    akSupport::Broadcaster* mBroadcaster = nullptr;
    akSupport::PropertySet* mPropertySet = nullptr;  // counted
    akDMD::ClassRegistry* mClassRegistry = nullptr;
    akEV::Timers* mTimers;
    akRES::Loader* mLoader = nullptr;
    vnKRCache::Manager* mCacheManager = nullptr;
    akRES::ImageIO* mImageIO;
    Factory* mFactory;
    ToolSet* mTools = nullptr;
    TemporaryKeys* mTemporaryKeys = nullptr;
    akGR::StringRenderer* mStringRenderer = nullptr;
    Viewport* mViewport = nullptr;
    std::uint64_t mServicesVersion = 0;
    vn::list<Document*> mDocuments;
    vn::vector<const akSupport::CallInfo*> mCallInfoStack;
};

}  // namespace akUI
