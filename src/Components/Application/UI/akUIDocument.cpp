#include "Application/UI/akUIDocument.h"

#include <cstdint>
#include <cstring>

#include "Application/ANM/akANMManager.h"
#include "Application/DMG/akDMGCandidateSet.h"
#include "Application/DMG/akDMGDocumentDraw.h"
#include "Application/DMG/akDMGDocumentHitTester.h"
#include "Application/DMG/akDMGModelingPlanes.h"
#include "Application/DMG/akDMGSelectionSet.h"
#include "Application/DMG/akDMGSnapManager.h"
#include "Application/EV/akEVDispatcher.h"
#include "Application/EV/akEVEvent.h"
#include "Application/EV/akEVTracker.h"
#include "Application/HUD/akHUDManager.h"
#include "Application/MNP/akMNPManager.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUICameraEventClient.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUICursorManager.h"
#include "Application/UI/akUIDocumentFile.h"
#include "Application/UI/akUIElements.h"
#include "Application/UI/akUIFactory.h"
#include "Application/UI/akUIFeedbackDraw.h"
#include "Application/UI/akUIGraphicsPipeline.h"
#include "Application/UI/akUIMessages.h"
#include "Application/UI/akUIOperationCallbacks.h"
#include "Application/UI/akUIPropertyBar.h"
#include "Application/UI/akUISnapManager.h"
#include "Application/UI/akUITaskProcessor.h"
#include "Application/UI/akUITools.h"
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

// The phase timers the update and drawing are charged to.
constexpr int kHistoryPhase = 4;
constexpr int kDrawsPhase = 5;
constexpr int kInteractionPhase = 6;
constexpr int kDrawPhase = 15;
// Where a failed dependency update is reported.
constexpr int kUpdateChannel = 14;
// The view's size until the host's first resize.
constexpr double kFirstViewSide = 1000.0;

DocumentSteps* sSteps = nullptr;

// Only tests observe the steps: the recording stays out of the update's
// code, which an operation runs through once and should keep compact.
[[gnu::cold, gnu::noinline]] void recordStep(const char* name) { sSteps->step(name); }

inline void step(const char* name) {
    if (sSteps) [[unlikely]]
        recordStep(name);
}

[[gnu::cold, gnu::noinline]] void rollBackFailedUpdate(UndoManager& undo) {
    akSupport::DebugScope scope("update", kUpdateChannel);
    scope.print("UPDATE ERROR - ROLLING BACK");
    undo.rollbackTransaction();
    step("rollback");
}

// The clipping fit is a function of the scene's box, the camera's placement
// and its near and far planes, and changes the planes only when its result
// differs from them: with all of them as the last fit left them, fitting
// again changes nothing, whichever camera it is. Each operation asks twice;
// while the scene's bounds keep the stamp they had, the box is not gathered.
struct ClippingFit {
    bool valid = false;
    std::uint64_t stamp = 0;
    vnGeom::BoundingBox bounds;
    vnLinear::AffineMatrix cameraToWorld;
    double nearPlane = 0;
    double farPlane = 0;

    bool holds(const vnGeom::Camera& camera, const vnGeom::BoundingBox& box) const {
        if (!valid) return false;
        for (int i = 0; i < 3; ++i)
            if (box.min[i] != bounds.min[i] || box.max[i] != bounds.max[i]) return false;
        return holdsCamera(camera);
    }
    // With the box known to be the one noted. The placement compares bit for
    // bit: the same bits fit the same (a zero of the other sign only fits
    // once more).
    bool holdsCamera(const vnGeom::Camera& camera) const {
        const vnGeom::Camera::Frustum frustum = camera.getFrustum();
        if (frustum.nearDistance != nearPlane || frustum.farDistance != farPlane) return false;
        const vnLinear::AffineMatrix placement = camera.getCameraToWorldMatrix();
        return std::memcmp(placement.m, cameraToWorld.m, sizeof placement.m) == 0;
    }
    void note(const vnGeom::Camera& camera, const vnGeom::BoundingBox& box, std::uint64_t boxStamp) {
        valid = true;
        stamp = boxStamp;
        bounds = box;
        cameraToWorld = camera.getCameraToWorldMatrix();
        const vnGeom::Camera::Frustum frustum = camera.getFrustum();
        nearPlane = frustum.nearDistance;
        farPlane = frustum.farDistance;
    }
};

thread_local ClippingFit tLastFit;

}  // namespace

// The carriers through which transacted members find the document's
// transaction managers.
struct Document::Services {
    Services(akTXN::Manager* manager, akTXN::Manager* ui)
        : document{manager}, history(manager), manipulators(ui), pipeline{ui} {}
    akDMD::TxnManager document;
    akHST::TxnManager history;
    akMNP::TxnManager manipulators;
    akDMA::TxnManager pipeline;
};

void Document::setStepObserver(DocumentSteps* observer) { sSteps = observer; }

// The set-up runs in a fixed order: each member is published to the call
// information as it comes, so the members made after it find it there.
Document::Document(akSupport::CallInfo& info, int platform, ToolSet* tools, akDMD::Document* document,
                   akTXN::Manager* manager, const vnString::IString& filename)
    : mPlatform(platform), mFilename(filename), mToolSet(tools) {
    step("signals");
    mApplication = info.get<Application>();
    step("members");
    makeDrawing(info);
    manager = makeUndo(info, document ? manager : nullptr);
    makeCallStack(info);
    makeDataModel(info, document, manager);
    Factory* factory = info.get<Factory>();
    makeEventClients(info, factory);
    akSupport::Broadcaster* bus = info.get<akSupport::Broadcaster>();
    makeSelection(info, bus);
    makeElementsAndTools(info);
    makePropertyBar(info, bus, factory);

    // Tasks queued during the set-up run now, on its call information.
    mTasks->processTasks();
    step("first tasks");
    mCallStack->forgetCallInfo();
    mServicesFixed = true;
    step("call information forgotten");
}

// The task processor, the animation clock and the view's drawing.
void Document::makeDrawing(akSupport::CallInfo& info) {
    mTasks = new TaskProcessor;
    info.add<akSupport::TaskProcessor>(mTasks.get());
    step("task processor");
    mAnimation = std::make_unique<akANM::Manager>();
    info.add(mAnimation.get());
    step("animation manager");
    // No GL call until the first frame, which the host draws with its
    // context current.
    mDrawSystem = std::make_unique<akGR::DrawSystem>();
    info.add(mDrawSystem.get());
    step("draw system");
    mViewport = std::make_unique<vnGeom::Camera::Viewport>();
    mViewport->setSize(kFirstViewSide, kFirstViewSide);
    step("viewport");
    mPipeline = std::make_unique<GraphicsPipeline>(mDrawSystem.get());
    info.add(mPipeline.get());
    step("graphics pipeline");
}

// The undo manager over the given transaction manager, or over a new one
// for a new document; answers the manager in use.
akTXN::Manager* Document::makeUndo(akSupport::CallInfo& info, akTXN::Manager* manager) {
    // Recording stays off until attachUndoQueue, so making the document is
    // no undo step.
    if (!manager) {
        manager = new akTXN::Manager;
        manager->setEnabled(false);
    }
    step("transaction manager");
    mUndoManager = std::make_unique<UndoManager>(manager);
    vnRTB::connectMember(mUndoManager->toolUndoneSignal,
                         new vnRTB::FunctionVoidMember<Document>(this, &Document::onToolUndone), client);
    mServices = std::make_unique<Services>(manager, mUndoManager->getUIManager());
    info.add(&mServices->history);
    info.add(&mServices->document);
    info.add(&mServices->manipulators);
    info.add(&mServices->pipeline);
    info.add(mUndoManager.get());
    step("undo manager");
    return manager;
}

// The event dispatcher and the call stack, with the document's handlers of
// both and of the task processor.
void Document::makeCallStack(akSupport::CallInfo& info) {
    mDispatcher = std::make_unique<akEV::Dispatcher>();
    step("dispatcher");
    mCallStack = std::make_unique<CallStack>(&info, mUndoManager.get(), mTasks.get(), mDispatcher.get());
    step("call stack");
    vnRTB::connectMember(
        mCallStack->callInfoCreatedSignal,
        new vnRTB::FunctionArgMember<akSupport::CallInfo&, Document>(this, &Document::onCallInfoCreated),
        client);
    vnRTB::connectMember(
        mCallStack->callInfoDiscardedSignal,
        new vnRTB::FunctionArgMember<akSupport::CallInfo&, Document>(this, &Document::onCallInfoDiscarded),
        client);
    vnRTB::connectMember(
        mCallStack->transactionStartedSignal,
        new vnRTB::FunctionArgMember<bool, Document>(this, &Document::refreshBeforeInteraction), client);
    vnRTB::connectMember(mCallStack->leavingSignal,
                         new vnRTB::FunctionArgMember<const Context*, Document>(this, &Document::onLeaving),
                         client);
    vnRTB::connectMember(mCallStack->leftSignal,
                         new vnRTB::FunctionArgMember<const Context*, Document>(this, &Document::onLeft),
                         client);
    step("call stack handlers");
    vnRTB::connectMember(mTasks->preExecuteSignal,
                         new vnRTB::FunctionArgMember<vn::Reference<akSupport::Task>, Document>(
                             this, &Document::onTaskPreExecute),
                         client);
    step("task handler");
}

// The data-model document given, or a new one with the default materials.
void Document::makeDataModel(akSupport::CallInfo& info, akDMD::Document* document, akTXN::Manager* manager) {
    mDocument = document ? document : akDMD::Document::create(manager);
    info.add(mDocument);
    info.add(mDocument->getCamera());
    if (!document) akDMA::createDefaultMaterials();
    step("data model");
}

// The tracker, the hit tester and the event clients with their cursor slots.
void Document::makeEventClients(akSupport::CallInfo& info, Factory* factory) {
    mTracker = std::make_unique<akEV::Tracker>(*mDispatcher);
    info.add(mDispatcher.get());
    step("tracker");
    mHitTester = std::make_unique<akDMG::DocumentHitTester>();
    info.add(mHitTester.get());
    step("hit tester");
    // Each event client puts itself at the front of the dispatcher's list,
    // so it is asked newest first: display, camera, manipulators, snapping.
    mSnapManager = std::make_unique<SnapManager>(mDispatcher.get());
    info.add(mSnapManager->getSnapManager());
    step("snap manager");
    mManipulators = new akMNP::Manager(&mServices->manipulators, mDispatcher.get());
    info.add(mManipulators);
    step("manipulator manager");
    mCameraClient = std::make_unique<CameraEventClient>(mDispatcher.get());
    info.add(mCameraClient.get());
    step("camera client");
    mFeedbackDraw = new FeedbackDraw;
    info.add(mFeedbackDraw);
    step("feedback draw");
    mHUD = new akHUD::Manager(mDispatcher.get(), mViewport.get());
    info.add(mHUD);
    step("display manager");
    // The host of this system has no cursor manager, so no client gets a
    // cursor slot there.
    if (CursorManager* cursors = factory ? factory->getCursorManager() : nullptr) {
        mManipulators->setCursorSlot(cursors->addSlot(mManipulators, mTracker.get()).get());
        mHUD->setCursorSlot(cursors->addSlot(mHUD, mTracker.get()).get());
    }
    step("cursor slots");
}

// The registry of object draws, the candidate and selection sets, and the
// draws' following of both.
void Document::makeSelection(akSupport::CallInfo& info, akSupport::Broadcaster* bus) {
    // Modules add their kinds of object draw.
    mDocumentDraw = new akDMG::DocumentDraw(mDocument);
    info.add(mDocumentDraw);
    akDMG::RegisterObjectDrawMsg drawMessage(mDocumentDraw);
    if (bus) bus->broadcast(drawMessage);
    step("document draw");
    mCandidates = std::make_unique<akDMG::CandidateSet>();
    info.add(mCandidates.get());
    akDMG::InitializeCandidateSetMsg candidateMessage(mCandidates.get());
    if (bus) bus->broadcast(candidateMessage);
    step("candidate set");
    mSelection = std::make_unique<akDMG::SelectionSet>();
    info.add(mSelection.get());
    step("selection set");
    // The draws of items whose candidacy or selection changes emit again.
    for (akDMG::SelectionSet* set : {static_cast<akDMG::SelectionSet*>(mCandidates.get()), mSelection.get()})
        mDocumentDraw->followSelectionSet(*set, client);
    step("selection draws");
    mTxnSelection = TxnSelectionSet::create(*mSelection);
    step("transacted selection");
}

// The modelling planes, the document elements and the document's tools.
void Document::makeElementsAndTools(akSupport::CallInfo& info) {
    // The follower sets the plane from the camera at once.
    mModelingPlanes = std::make_unique<akDMG::ModelingPlanes>();
    info.add(mModelingPlanes.get());
    mModelingPlanesFromView =
        std::make_unique<akDMG::ModelingPlanesFromView>(mModelingPlanes.get(), mDocument->getCamera());
    info.add(mModelingPlanesFromView.get());
    mModelingPlanesDraw = std::make_unique<akDMG::ModelingPlanesDraw>(mModelingPlanes.get());
    step("modelling planes");
    mElements.reset(Elements::create(mModelingPlanes.get()));
    mElements->fillCallInfo(info);
    step("elements");
    if (mToolSet) {
        mTools = new Tools(*mToolSet);
        vnRTB::connectMember(mTools->toolChangedSignal,
                             new vnRTB::FunctionArgMember<Tools&, Document>(this, &Document::onToolsChanged),
                             client);
        vnRTB::connectMember(mTools->updateRequestSignal,
                             new vnRTB::FunctionVoidMember<Document>(this, &Document::update), client);
    }
    step("tools");
}

// The property bar a module offers, else the factory's, and the operation
// callbacks.
void Document::makePropertyBar(akSupport::CallInfo& info, akSupport::Broadcaster* bus, Factory* factory) {
    InitializePropertyBarMsg message(mApplication);
    if (bus) bus->broadcast(message);
    if (message.propertyBar)
        mPropertyBar.reset(message.propertyBar);
    else if (factory)
        mPropertyBar.reset(factory->createPropertyBar());
    info.add(mPropertyBar.get());
    step("property bar");
    mCallbacks = std::make_unique<OperationCallbacks>();
    info.add(mCallbacks.get());
    step("operation callbacks");
}

Document::~Document() {
    // A document deleted without close still frees what it owns.
    if (mUndoManager) {
        // Members that leave find the call information in force.
        akSupport::CallInfo scratch;
        const akSupport::CallInfo* before = Application::getCurrentCallInfo();
        Application::setCurrentCallInfo(&scratch);
        close(scratch);
        Application::setCurrentCallInfo(before);
    }
    mTxnSelection = nullptr;
    mTasks = nullptr;
}

akTXN::Manager* Document::getTxnManager() const {
    return mUndoManager ? mUndoManager->getDocumentManager() : nullptr;
}

void Document::attachUndoQueue() {
    mUndoManager->enable(true);
    mUndoManager->setMemoryLimit(static_cast<unsigned>(akSupport::undoMemoryLimit()));
    mUndoManager->setUndoLimit(akSupport::undoStepLimit());
    mSavedState = mUndoManager->currentEntry()->documentState;
    mModified = false;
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

void Document::onToolsChanged(Tools&) { toolChanged.send(this); }

vnString::CString Document::getCurrentToolName() const {
    return mTools ? mTools->getCurrentToolName() : vnString::CString();
}

akSupport::PropertySet* Document::getCurrentToolProperties() const {
    return mTools ? mTools->getCurrentToolProperties() : nullptr;
}

FunctionTable* Document::getCurrentToolFunctions() const {
    FunctionTable* functions = mTools ? mTools->getCurrentToolFunctions() : nullptr;
    return functions ? functions : mToolFunctions;
}

void Document::onToolUndone() {
    if (mTxnSelection) mTxnSelection->clearWithoutRecording();
}

void Document::forgetCallInfo() {
    if (mCallStack) mCallStack->forgetCallInfo();
}

void Document::fillCallInfo(akSupport::CallInfo& info) {
    listServices(info);
    if (mElements) mElements->fillCallInfo(info);
}

void Document::listServices(akSupport::CallInfo& info) {
    if (mServicesFixed && !mServicesBefore) {
        mServicesBefore = std::make_unique<akSupport::CallInfo>();
        mServicesAfter = std::make_unique<akSupport::CallInfo>();
        addServicesBeforeCamera(*mServicesBefore);
        addServicesAfterCamera(*mServicesAfter);
    }
    if (mServicesFixed)
        info.addAll(*mServicesBefore);
    else
        addServicesBeforeCamera(info);
    if (mDocument) info.add(mDocument->getCamera());
    if (mServicesFixed)
        info.addAll(*mServicesAfter);
    else
        addServicesAfterCamera(info);
}

void Document::addServicesBeforeCamera(akSupport::CallInfo& info) {
    if (mTasks) info.add<akSupport::TaskProcessor>(mTasks.get());
    if (mAnimation) info.add(mAnimation.get());
    if (mDrawSystem) info.add(mDrawSystem.get());
    if (mPipeline) info.add(mPipeline.get());
    if (mServices) {
        info.add(&mServices->history);
        info.add(&mServices->document);
        info.add(&mServices->manipulators);
        info.add(&mServices->pipeline);
    }
    if (mUndoManager) info.add(mUndoManager.get());
    if (mDocument) info.add(mDocument);
}

void Document::addServicesAfterCamera(akSupport::CallInfo& info) {
    if (mDispatcher) info.add(mDispatcher.get());
    if (mManipulators) info.add(mManipulators);
    if (mCameraClient) info.add(mCameraClient.get());
    if (mFeedbackDraw) info.add(mFeedbackDraw);
    if (mHUD) info.add(mHUD);
    if (mDocumentDraw) info.add(mDocumentDraw);
    if (mCandidates) info.add(mCandidates.get());
    if (mSelection) info.add(mSelection.get());
    if (mHitTester) info.add(mHitTester.get());
    if (mSnapManager) info.add(mSnapManager->getSnapManager());
    if (mModelingPlanesFromView) info.add(mModelingPlanesFromView.get());
    if (mModelingPlanes) info.add(mModelingPlanes.get());
    if (mPropertyBar) info.add(mPropertyBar.get());
    if (mCallbacks) info.add(mCallbacks.get());
}

void Document::close(akSupport::CallInfo& info) {
    fillCallInfo(info);
    closing.send(this);
    // The members go from here on: each fill lists them again.
    mServicesFixed = false;
    mServicesBefore.reset();
    mServicesAfter.reset();
    mListing.reset();
    step("call information filled");
    mSavedState = nullptr;
    mUndoManager->disable();
    step("undo manager closed");
    if (mTools) {
        mTools->clearCurrentTool();
        mTools->txnDelete();
        mTools = nullptr;
    }
    step("tools");
    if (mElements) {
        mElements->clearCallInfo(info);
        mElements.reset();
    }
    step("elements");
    // The clients about to go must not pick a cursor on their way out.
    Factory* factory = info.get<Factory>();
    CursorManager* cursors = factory ? factory->getCursorManager() : nullptr;
    if (cursors) cursors->setDisabled(true);
    step("cursor changes held");
    mModelingPlanes.reset();
    info.remove<akDMG::ModelingPlanes>();
    mModelingPlanesFromView.reset();
    info.remove<akDMG::ModelingPlanesFromView>();
    mModelingPlanesDraw.reset();
    step("modelling planes");
    mTxnSelection = nullptr;
    mSelection.reset();
    info.remove<akDMG::SelectionSet>();
    mCandidates.reset();
    info.remove<akDMG::CandidateSet>();
    step("selection");
    if (mDocumentDraw) {
        mDocumentDraw->destroy();
        mDocumentDraw = nullptr;
    }
    info.remove<akDMG::DocumentDraw>();
    mCameraClient.reset();
    info.remove<CameraEventClient>();
    if (mFeedbackDraw) {
        mFeedbackDraw->destroyDraw();
        mFeedbackDraw = nullptr;
    }
    info.remove<FeedbackDraw>();
    mPropertyBar.reset();
    info.remove<PropertyBar>();
    if (mHUD) {
        mHUD->destroy();
        mHUD = nullptr;
    }
    info.remove<akHUD::Manager>();
    if (mManipulators) {
        mManipulators->destroyManager();
        mManipulators = nullptr;
    }
    info.remove<akMNP::Manager>();
    step("draws and clients");
    info.remove<akDMG::SnapManager>();
    mSnapManager.reset();
    mHitTester.reset();
    info.remove<akDMG::DocumentHitTester>();
    // Its gesture timer goes while the timers that made it are still there.
    mDispatcher.reset();
    info.remove<akEV::Dispatcher>();
    mTracker.reset();
    step("dispatcher");
    if (mDocument) {
        mDocument->destroyDocument();
        mDocument = nullptr;
    }
    info.remove<akDMD::Camera>();
    info.remove<akDMD::Document>();
    step("data model");
    mCallStack.reset();
    step("call stack");
    info.remove<UndoManager>();
    info.remove<akDMA::TxnManager>();
    info.remove<akMNP::TxnManager>();
    info.remove<akDMD::TxnManager>();
    info.remove<akHST::TxnManager>();
    mServices.reset();
    // What the managers still hold goes with them.
    mUndoManager->getDocumentManager()->clear();
    mUndoManager->getUIManager()->clear();
    mUndoManager.reset();
    step("undo manager");
    mViewport.reset();
    mPipeline.reset();
    info.remove<GraphicsPipeline>();
    mDrawSystem.reset();
    info.remove<akGR::DrawSystem>();
    mAnimation.reset();
    info.remove<akANM::Manager>();
    step("view");
    info.remove<akSupport::TaskProcessor>();
    mTasks = nullptr;
    step("task processor");
    mCallbacks.reset();
    info.remove<OperationCallbacks>();
    step("operation callbacks");
    if (cursors) cursors->setDisabled(false);
}

bool Document::hasTasks() const { return mTasks && mTasks->hasTasks(); }

void Document::addTask(const vn::Reference<akSupport::Task>& task) {
    if (mTasks) mTasks->addTask(task);
}

void Document::processTasks() {
    if (mTasks) mTasks->processTasks();
}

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
        case BuiltinTask::InvokeTool:
            if (mTools) mTools->invoke(task.getName());
            break;
        case BuiltinTask::Undo:
            mUndoManager->undo();
            break;
        case BuiltinTask::Redo:
            mUndoManager->redo();
            break;
        case BuiltinTask::Save:
            save(task.getFirst(), task.getSecond());
            break;
        case BuiltinTask::SaveAs:
            saveAs(task.getName(), task.getFirst(), task.getSecond());
            break;
        case BuiltinTask::InsertFile:
            if (mDocument) insertDocumentFile(mUndoManager->getDocumentManager(), *this, mDocument);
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
    akSupport::PerfScope perf;
    perf.switchTo(kHistoryPhase);
    akHST::Manager* history = mDocument ? mDocument->getHistoryManager() : nullptr;
    int result = history ? history->update() : 0;
    if (sSteps) [[unlikely]]
        result = sSteps->historyResult(result);
    step("history update");
    const bool failed = result != 0;
    if (mElements) mElements->update(failed);
    step("elements");
    // The operation's changes go; the rest of the update runs on what is
    // left, inside the same undo step.
    if (failed) [[unlikely]]
        rollBackFailedUpdate(*mUndoManager);
    mCallbacks->runBefore();
    step("before callbacks");
    perf.switchTo(kDrawsPhase);
    if (mDocumentDraw) mDocumentDraw->update();
    step("document draw");
    perf.switchTo(kInteractionPhase);
    if (mModelingPlanesDraw) mModelingPlanesDraw->update();
    step("modelling plane draw");
    if (mManipulators) mManipulators->update();
    step("manipulators");
    if (mSnapManager) mSnapManager->getSnapManager()->update();
    step("snapping");
    if (mFeedbackDraw) mFeedbackDraw->update();
    step("feedback draw");
    if (mHUD) mHUD->update();
    step("display");
    mAnimation->postUpdate();
    step("animations");
    fitClippingPlanes();
    step("clipping planes");
    if (akDMD::Camera* attribute = mDocument ? mDocument->getCamera() : nullptr)
        attribute->camera().notifyIfChanged();
    step("camera change");
    mCallbacks->runAfter();
    mCallbacks->reset();
    step("after callbacks");
}

void Document::refreshBeforeInteraction(bool) {
    if (mDocumentDraw) mDocumentDraw->update();
    if (mManipulators) mManipulators->update();
    fitClippingPlanes();
}

void Document::fitClippingPlanes() {
    akDMD::Camera* attribute = mDocument ? mDocument->getCamera() : nullptr;
    if (!attribute) return;
    const std::uint64_t known = mPipeline->sceneBoundsStamp();
    if (known != 0 && tLastFit.valid && tLastFit.stamp == known && tLastFit.holdsCamera(attribute->camera()))
        return;
    vnGeom::BoundingBox bounds;
    mPipeline->getSceneBounds(bounds);
    if (!bounds.isValid()) return;
    vnGeom::Camera& camera = attribute->camera();
    if (!tLastFit.holds(camera, bounds)) camera.fitClippingPlanes(bounds);
    // The stamp as the gathering left it: it may have built the box anew.
    tLastFit.note(camera, bounds, mPipeline->sceneBoundsStamp());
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
    if (const akDMD::Camera* attribute = mDocument ? mDocument->getCamera() : nullptr)
        mPipeline->setCamera(attribute->camera());
    mDrawSystem->draw();
}

void Document::onCallInfoCreated(akSupport::CallInfo& info) {
    Application::setCurrentCallInfo(&info);
    // With the members fixed, what the application and the document list
    // changes only with the application's services and the camera: the
    // listing of an earlier operation is copied whole while they stay.
    if (mServicesFixed && info.size() == 0) {
        const std::uint64_t version = mApplication ? mApplication->servicesVersion() : 0;
        const void* camera = mDocument ? mDocument->getCamera() : nullptr;
        if (!mListing || mListingVersion != version || mListingCamera != camera) [[unlikely]] {
            // Out of line: an operation runs through the rest once.
            auto relist = [ this, version, camera ]() __attribute__((noinline)) {
                if (!mListing) mListing = std::make_unique<akSupport::CallInfo>();
                mListing->clear();
                if (mApplication) mApplication->fillCallInfo(*mListing);
                listServices(*mListing);
                mListingVersion = version;
                mListingCamera = camera;
            };
            relist();
        }
        info.addAll(*mListing);
        if (mElements) mElements->fillCallInfo(info);
        return;
    }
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

bool Document::isModified() const { return mModified; }

// Saving -----------------------------------------------------------------------

void Document::save(int width, int height) {
    if (mFilename.empty()) {
        saveAs(vnString::CString(), width, height);
        return;
    }
    if (writeDocumentFile(mFilename, width, height)) noteSaved();
}

bool Document::saveAs(const vnString::CString& name, int width, int height) {
    const vnString::IString path(name.c_str());
    if (!writeDocumentFileIfNamed(path, width, height)) return false;
    mFilename = path;
    filenameChanged.send(this);
    noteSaved();
    return true;
}

void Document::clearFilename() {
    mFilename = vnString::IString();
    filenameChanged.send(this);
}

void Document::noteSaved() {
    const UndoManager::UndoState* entry = mUndoManager->currentEntry();
    mSavedState = entry ? entry->documentState : nullptr;
    mModified = false;
    statusChanged.send(this);
}

}  // namespace akUI
