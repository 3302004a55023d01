#include "Application/UI/akUIDocument.h"

#include "Application/ANM/akANMManager.h"
#include "Application/DMG/akDMGDocumentDraw.h"
#include "Application/DMG/akDMGModelingPlanes.h"
#include "Application/DMG/akDMGSelectionSet.h"
#include "Application/EV/akEVDispatcher.h"
#include "Application/EV/akEVEvent.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIFactory.h"
#include "Application/UI/akUIFeedbackDraw.h"
#include "Application/UI/akUIGraphicsPipeline.h"
#include "Application/UI/akUIMessages.h"
#include "Application/UI/akUIOperationCallbacks.h"
#include "Application/UI/akUIPropertyBar.h"
#include "Application/UI/akUITaskProcessor.h"
#include "Application/UI/akUITxnSelectionSet.h"
#include "Application/UI/akUIUndoManager.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMATxnManager.h"
#include "Document/History/akHSTManager.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDTxnManager.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"
#include "Support/akMNPTxnManager.h"
#include "Support/akPerfScope.h"
#include "Support/akTask.h"
#include "Support/akTxnManager.h"

namespace akUI {

namespace {
// The phase timer that drawing is charged to.
constexpr int kDrawPhase = 15;
}  // namespace

// The carriers through which transacted document members find the
// document's transaction manager.
struct Document::Services {
    Services(akTXN::Manager* manager, akTXN::Manager* ui)
        : document{manager}, history(manager), manipulators(ui), pipeline{ui} {}
    akDMD::TxnManager document;
    akHST::TxnManager history;
    akMNP::TxnManager manipulators;
    akDMA::TxnManager pipeline;
};

Document::Document(akSupport::CallInfo& info, int platform, ToolSet* tools, akDMD::Document* document,
                   akTXN::Manager* manager, const vnString::IString& filename)
    : mApplication(info.get<Application>()), mPlatform(platform), mFilename(filename), mToolSet(tools) {
    mTasks = new TaskProcessor;
    info.add<akSupport::TaskProcessor>(mTasks.get());
    // No GL call until the first frame, which the host draws with its
    // context current.
    mDrawSystem = std::make_unique<akGR::DrawSystem>();
    info.add(mDrawSystem.get());
    mPipeline = std::make_unique<GraphicsPipeline>(mDrawSystem.get());
    info.add(mPipeline.get());
    // The undo manager keeps recording off until attachUndoQueue, so the
    // document's making is no undo step.
    if (!(document && manager)) manager = new akTXN::Manager;
    mUndoManager = std::make_unique<UndoManager>(manager);
    mServices = std::make_unique<Services>(manager, mUndoManager->getUIManager());
    UndoQueue& queue = mUndoManager->getUndoQueue();
    vnRTB::connectMember(
        queue.stateErasedSignal,
        new vnRTB::FunctionArgMember<akTXN::State*, Document>(this, &Document::onStateErased), client);
    vnRTB::connectMember(
        queue.currentChangedSignal,
        new vnRTB::FunctionArgMember<akTXN::State*, Document>(this, &Document::onCurrentChanged), client);
    vnRTB::connectMember(queue.statusChangedSignal,
                         new vnRTB::FunctionVoidMember<Document>(this, &Document::onUndoStatusChanged),
                         client);
    info.add(&mServices->history);
    info.add(&mServices->document);
    info.add(&mServices->manipulators);
    info.add(&mServices->pipeline);
    info.add(mUndoManager.get());
    mAnimation = std::make_unique<akANM::Manager>();
    info.add(mAnimation.get());
    mSelection = std::make_unique<akDMG::SelectionSet>();
    info.add(mSelection.get());
    mTxnSelection = TxnSelectionSet::create(*mSelection);
    vnRTB::connectMember(mUndoManager->toolUndoneSignal,
                         new vnRTB::FunctionVoidMember<Document>(this, &Document::onToolUndone), client);
    mDispatcher = std::make_unique<akEV::Dispatcher>();
    mCallStack = std::make_unique<CallStack>(&info, mUndoManager.get(), mTasks.get(), mDispatcher.get());
    vnRTB::connectMember(mTasks->preExecuteSignal,
                         new vnRTB::FunctionArgMember<vn::Reference<akSupport::Task>, Document>(
                             this, &Document::onTaskPreExecute),
                         client);
    vnRTB::connectMember(
        mCallStack->callInfoCreatedSignal,
        new vnRTB::FunctionArgMember<akSupport::CallInfo&, Document>(this, &Document::onCallInfoCreated),
        client);
    vnRTB::connectMember(
        mCallStack->callInfoDiscardedSignal,
        new vnRTB::FunctionArgMember<akSupport::CallInfo&, Document>(this, &Document::onCallInfoDiscarded),
        client);
    vnRTB::connectMember(mCallStack->leavingSignal,
                         new vnRTB::FunctionArgMember<const Context*, Document>(this, &Document::onLeaving),
                         client);
    vnRTB::connectMember(mCallStack->leftSignal,
                         new vnRTB::FunctionArgMember<const Context*, Document>(this, &Document::onLeft),
                         client);

    const bool created = !document;
    mDocument = created ? akDMD::Document::create(manager) : document;
    info.add(mDocument);
    info.add(mDocument->getCamera());
    if (created) akDMA::createDefaultMaterials();
    info.add(mDispatcher.get());

    akSupport::Broadcaster* bus = info.get<akSupport::Broadcaster>();
    // The object draws: modules add their kinds of draw, and the draws of
    // objects whose selection changes emit again.
    mDocumentDraw = new akDMG::DocumentDraw(mDocument);
    info.add(mDocumentDraw);
    akDMG::RegisterObjectDrawMsg drawMessage(mDocumentDraw);
    if (bus) bus->broadcast(drawMessage);
    vnRTB::connectMember(mSelection->modifiedSignal,
                         new vnRTB::FunctionArgMember<const akDMG::SelectionItems&, akDMG::DocumentDraw>(
                             mDocumentDraw, &akDMG::DocumentDraw::onSelectionModified),
                         client);

    mFeedbackDraw = new FeedbackDraw;
    info.add(mFeedbackDraw);

    // The follower sets the plane from the camera at once.
    mModelingPlanes = std::make_unique<akDMG::ModelingPlanes>();
    info.add(mModelingPlanes.get());
    mModelingPlanesFromView =
        std::make_unique<akDMG::ModelingPlanesFromView>(mModelingPlanes.get(), mDocument->getCamera());
    info.add(mModelingPlanesFromView.get());
    mModelingPlanesDraw = std::make_unique<akDMG::ModelingPlanesDraw>(mModelingPlanes.get());

    InitializePropertyBarMsg message(mApplication);
    if (bus) bus->broadcast(message);
    if (message.propertyBar) {
        mPropertyBar.reset(message.propertyBar);
    } else if (Factory* factory = info.get<Factory>()) {
        mPropertyBar.reset(factory->createPropertyBar());
    }
    info.add(mPropertyBar.get());
    mCallbacks = std::make_unique<OperationCallbacks>();
    info.add(mCallbacks.get());
}

Document::~Document() {
    // A document deleted without close still frees what it owns.
    akTXN::Manager* manager = getTxnManager();
    mUndoManager->disable();
    dropModelingPlanes();
    dropSelection();
    dropGraphics();
    if (mDocument) {
        mDocument->destroyDocument();
        mDocument = nullptr;
    }
    mSavedState = nullptr;
    mUndoManager->disable();
    manager->clear();
    mUndoManager->getUIManager()->clear();
}

void Document::dropGraphics() {
    dropDocumentDraw();
    if (mFeedbackDraw) {
        mFeedbackDraw->destroyDraw();
        mFeedbackDraw = nullptr;
    }
    mPipeline.reset();
    mDrawSystem.reset();
}

void Document::dropDocumentDraw() {
    if (!mDocumentDraw) return;
    mDocumentDraw->destroy();
    mDocumentDraw = nullptr;
}

akTXN::Manager* Document::getTxnManager() const { return mUndoManager->getDocumentManager(); }

void Document::attachUndoQueue() {
    mUndoManager->enable(true);
    mUndoManager->setMemoryLimit(static_cast<unsigned>(akSupport::undoMemoryLimit()));
    mUndoManager->setUndoLimit(akSupport::undoStepLimit());
    mSavedState = mUndoManager->currentEntry()->documentState;
    mModified = false;
}

void Document::onStateErased(akTXN::State* state) {
    // The state on disk can no longer be reached: every state now differs.
    if (state == mSavedState.get()) mSavedState = nullptr;
}

void Document::onCurrentChanged(akTXN::State* state) {
    const bool modified = state != mSavedState.get();
    if (modified == mModified) return;
    mModified = modified;
    statusChanged.send(this);
}

void Document::onUndoStatusChanged() { undoStatusChanged.send(this); }

void Document::onToolUndone() {
    if (mTxnSelection) mTxnSelection->clearWithoutRecording();
}

void Document::dropModelingPlanes() {
    mModelingPlanes.reset();
    mModelingPlanesFromView.reset();
    mModelingPlanesDraw.reset();
}

void Document::dropSelection() {
    mSelection.reset();
    mTxnSelection = nullptr;
}

void Document::forgetCallInfo() { mCallStack->forgetCallInfo(); }

void Document::fillCallInfo(akSupport::CallInfo& info) {
    info.add<akSupport::TaskProcessor>(mTasks.get());
    info.add(mAnimation.get());
    if (mDrawSystem) info.add(mDrawSystem.get());
    if (mPipeline) info.add(mPipeline.get());
    if (mServices) {
        info.add(&mServices->history);
        info.add(&mServices->document);
        info.add(&mServices->manipulators);
        info.add(&mServices->pipeline);
    }
    info.add(mUndoManager.get());
    if (mDocument) {
        info.add(mDocument);
        info.add(mDocument->getCamera());
    }
    if (mFeedbackDraw) info.add(mFeedbackDraw);
    if (mDocumentDraw) info.add(mDocumentDraw);
    if (mSelection) info.add(mSelection.get());
    if (mModelingPlanesFromView) info.add(mModelingPlanesFromView.get());
    if (mModelingPlanes) info.add(mModelingPlanes.get());
    if (mPropertyBar) info.add(mPropertyBar.get());
    if (mCallbacks) info.add(mCallbacks.get());
    if (mDispatcher) info.add(mDispatcher.get());
}

void Document::close(akSupport::CallInfo& info) {
    fillCallInfo(info);
    mUndoManager->disable();
    dropModelingPlanes();
    info.remove<akDMG::ModelingPlanes>();
    info.remove<akDMG::ModelingPlanesFromView>();
    dropSelection();
    info.remove<akDMG::SelectionSet>();
    mSavedState = nullptr;
    dropDocumentDraw();
    info.remove<akDMG::DocumentDraw>();
    if (mFeedbackDraw) {
        mFeedbackDraw->destroyDraw();
        mFeedbackDraw = nullptr;
    }
    info.remove<FeedbackDraw>();
    mPropertyBar.reset();
    info.remove<PropertyBar>();
    if (mDocument) {
        mDocument->destroyDocument();
        mDocument = nullptr;
    }
    info.remove<akDMD::Camera>();
    info.remove<akDMD::Document>();
    info.remove<akANM::Manager>();
    info.remove<UndoManager>();
    info.remove<akDMA::TxnManager>();
    info.remove<akMNP::TxnManager>();
    info.remove<akDMD::TxnManager>();
    info.remove<akHST::TxnManager>();
    getTxnManager()->clear();
    mUndoManager->getUIManager()->clear();
    mServices.reset();
    dropGraphics();
    info.remove<GraphicsPipeline>();
    info.remove<akGR::DrawSystem>();
    info.remove<akSupport::TaskProcessor>();
    mCallbacks.reset();
    info.remove<OperationCallbacks>();
    // Its gesture timer goes while the timers that made it are still there.
    info.remove<akEV::Dispatcher>();
    mDispatcher.reset();
}

bool Document::hasTasks() const { return mTasks->hasTasks(); }

void Document::addTask(const vn::Reference<akSupport::Task>& task) { mTasks->addTask(task); }

void Document::processTasks() { mTasks->processTasks(); }

// Built-in tasks are carried out here as they run.
void Document::onTaskPreExecute(vn::Reference<akSupport::Task> task) {
    if (BuiltinTask* builtin = dynamic_cast<BuiltinTask*>(task.get()))
        vnRTB::connectMember(
            builtin->signal,
            new vnRTB::FunctionArgMember<akSupport::SignalTask&, Document>(this, &Document::onBuiltinTask),
            client);
}

void Document::onBuiltinTask(akSupport::SignalTask& signalled) {
    const BuiltinTask& task = static_cast<const BuiltinTask&>(signalled);
    switch (task.getKind()) {
        case BuiltinTask::TouchEvent:
            if (mDispatcher && task.getEvent()) mDispatcher->dispatch(*task.getEvent());
            break;
        case BuiltinTask::Resize:
            resize(task.getFirst(), task.getSecond());
            break;
        case BuiltinTask::Viewport:
            onViewportTask(task.getFlag());
            break;
        case BuiltinTask::Undo:
            mUndoManager->undo();
            break;
        case BuiltinTask::Redo:
            mUndoManager->redo();
            break;
        case BuiltinTask::ResignActive:
            onResignActive();
            break;
        case BuiltinTask::BecomeActive:
            onBecomeActive();
            break;
        default:
            // The other kinds' actions join with the parts they drive.
            break;
    }
}

void Document::update() {
    ++mUpdates;
    mCallbacks->runBefore();
    if (mDocumentDraw) mDocumentDraw->update();
    if (mModelingPlanesDraw) mModelingPlanesDraw->update();
    if (mFeedbackDraw) mFeedbackDraw->update();
    if (mDocument) {
        vnGeom::Camera& camera = mDocument->getCamera()->camera();
        vnGeom::BoundingBox bounds;
        mPipeline->getSceneBounds(bounds);
        if (bounds.isValid()) camera.fitClippingPlanes(bounds);
        camera.notifyIfChanged();
    }
    mCallbacks->runAfter();
    mCallbacks->reset();
}

void Document::drawFrame() {
    if (mApplication && mApplication->callInfoDepth() != 0) return;
    if (!mApplication || Application::getCurrentCallInfo()) {
        drawNow();
        return;
    }
    Context query(mApplication, Context::Untransacted);
    drawNow();
}

void Document::drawNow() {
    akSupport::PerfScope perf;
    perf.switchTo(kDrawPhase);
    if (mDocument) mPipeline->setCamera(mDocument->getCamera()->camera());
    mDrawSystem->draw();
}

void Document::onCallInfoCreated(akSupport::CallInfo& info) {
    Application::setCurrentCallInfo(&info);
    if (mApplication) mApplication->fillCallInfo(info);
    fillCallInfo(info);
}

void Document::onCallInfoDiscarded(akSupport::CallInfo&) {
    if (mApplication)
        mApplication->clearOperationCallInfo();
    else
        Application::setCurrentCallInfo(nullptr);
}

// A query (type 4) neither updates nor redraws; tasks (null) do both.
void Document::onLeaving(const Context* context) {
    if (!context || context->getOperationType() != Context::Untransacted) update();
}

void Document::onLeft(const Context* context) {
    if (mActive && (!context || context->getOperationType() != Context::Untransacted)) redraw.send(this);
}

bool Document::isModified() const {
    const UndoManager::UndoState* entry = mUndoManager->currentEntry();
    return mUndoManager->isEnabled() && entry && entry->documentState.get() != mSavedState.get();
}

}  // namespace akUI
