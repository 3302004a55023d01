#include "Application/UI/akUIDocument.h"

#include <deque>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIFactory.h"
#include "Application/UI/akUIMessages.h"
#include "Application/UI/akUIPropertyBar.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/History/akHSTManager.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDTxnManager.h"
#include "Support/akCallInfo.h"
#include "Support/akTask.h"
#include "Support/akTxnManager.h"

namespace akUI {

// The carriers through which transacted document members find the
// document's transaction manager.
struct Document::Services {
    explicit Services(akTXN::Manager* manager) : document{manager}, history(manager) {}
    akDMD::TxnManager document;
    akHST::TxnManager history;
};

// The document's task queue: first in, first out, one task at a time.
struct Document::Tasks : akSupport::TaskProcessor {
    explicit Tasks(Document* document) : owner(document) {}

    void addTask(vn::Reference<akSupport::Task> task) override {
        if (!task) return;
        queue.push_back(task);
        if (!running) owner->runTasks();
    }
    // Right after the running task, behind the ones it inserted before.
    void insertTask(vn::Reference<akSupport::Task> task) override {
        if (!task) return;
        queue.insert(queue.begin() + std::min<std::size_t>(inserted++, queue.size()), task);
        if (!running) owner->runTasks();
    }
    bool hasTasks() const override { return !queue.empty(); }

    Document* owner;
    std::deque<vn::Reference<akSupport::Task>> queue;
    std::size_t inserted = 0;
    bool running = false;
};

Document::Document(akSupport::CallInfo& info, int platform, ToolSet* tools, akDMD::Document* document,
                   akTXN::Manager* manager, const vnString::IString& filename)
    : mApplication(info.get<Application>()), mPlatform(platform), mFilename(filename), mToolSet(tools) {
    mTasks = new Tasks(this);
    info.add<akSupport::TaskProcessor>(mTasks.get());
    // A new document starts on a manager of its own with recording off, so
    // its making is no undo step.
    if (document && manager) {
        mManager.reset(manager);
    } else {
        mManager = std::make_unique<akTXN::Manager>();
        mManager->setEnabled(false);
    }
    mServices = std::make_unique<Services>(mManager.get());
    info.add(&mServices->history);
    info.add(&mServices->document);
    const bool created = !document;
    mDocument = created ? akDMD::Document::create(mManager.get()) : document;
    info.add(mDocument);
    info.add(mDocument->getCamera());
    if (created) akDMA::createDefaultMaterials();

    akSupport::Broadcaster* bus = info.get<akSupport::Broadcaster>();
    InitializePropertyBarMsg message(mApplication);
    if (bus) bus->broadcast(message);
    if (message.propertyBar) {
        mPropertyBar.reset(message.propertyBar);
    } else if (Factory* factory = info.get<Factory>()) {
        mPropertyBar.reset(factory->createPropertyBar());
    }
    info.add(mPropertyBar.get());
}

Document::~Document() {
    // A document deleted without close still frees what it owns.
    if (mDocument) {
        mManager->setEnabled(false);
        mDocument->destroyDocument();
        mDocument = nullptr;
    }
    mSavedState = nullptr;
    if (mManager) mManager->clear();
}

void Document::attachUndoQueue() {
    mManager->setEnabled(true);
    mSavedState = mManager->currentState();
}

void Document::fillCallInfo(akSupport::CallInfo& info) {
    info.add<akSupport::TaskProcessor>(mTasks.get());
    if (mServices) {
        info.add(&mServices->history);
        info.add(&mServices->document);
    }
    if (mDocument) {
        info.add(mDocument);
        info.add(mDocument->getCamera());
    }
    if (mPropertyBar) info.add(mPropertyBar.get());
}

void Document::close(akSupport::CallInfo& info) {
    fillCallInfo(info);
    mManager->setEnabled(false);
    mSavedState = nullptr;
    mPropertyBar.reset();
    info.remove<PropertyBar>();
    if (mDocument) {
        mDocument->destroyDocument();
        mDocument = nullptr;
    }
    info.remove<akDMD::Camera>();
    info.remove<akDMD::Document>();
    info.remove<akDMD::TxnManager>();
    info.remove<akHST::TxnManager>();
    mManager->clear();
    mServices.reset();
    info.remove<akSupport::TaskProcessor>();
}

bool Document::hasTasks() const { return mTasks->hasTasks(); }

void Document::addTask(const vn::Reference<akSupport::Task>& task) { mTasks->addTask(task); }

void Document::runTasks() {
    Tasks& tasks = *mTasks;
    // The queue lives while it runs, even if a task drops the document's hold.
    const vn::Reference<Tasks> keep(mTasks);
    tasks.running = true;
    while (!tasks.queue.empty()) {
        const vn::Reference<akSupport::Task> task = tasks.queue.front();
        tasks.queue.pop_front();
        tasks.inserted = 0;
        beginOperation();
        try {
            task->execute();
        } catch (...) {
            endOperation();
            tasks.running = false;
            throw;
        }
        endOperation();
    }
    tasks.running = false;
}

void Document::beginOperation() {
    if (mOperationDepth++ > 0) return;
    mOperationInfo = new akSupport::CallInfo;
    Application::setCurrentCallInfo(mOperationInfo);
    if (mApplication) mApplication->fillCallInfo(*mOperationInfo);
    fillCallInfo(*mOperationInfo);
}

void Document::endOperation() {
    if (--mOperationDepth > 0) return;
    if (mApplication)
        mApplication->clearOperationCallInfo();
    else
        Application::setCurrentCallInfo(nullptr);
    delete mOperationInfo;
    mOperationInfo = nullptr;
}

bool Document::isModified() const {
    return mManager && mManager->isEnabled() && mManager->currentState().get() != mSavedState.get();
}

}  // namespace akUI
