#pragma once

// One open document as the application core sees it: the data-model
// document together with everything that edits, shows and schedules it
// (undo manager, call stack, task queue, event dispatcher and its clients,
// draw system and graphics pipeline, object draws, candidate and selection
// sets, modelling planes, property bar). The set-up creates the members in
// a fixed order and publishes each to the call information as soon as it
// exists; close tears them down in a fixed order, removing each entry. At
// the end of every outermost operation but a query (type 4) the document
// updates inside the operation's transaction; a failed dependency update
// rolls that transaction back and the update goes on. Main thread only.

#include <cstdint>
#include <memory>

#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Geom/vnGeomCamera.h"

namespace akANM {
class Manager;
}
namespace akDMD {
class Document;
}
namespace akGR {
class DrawSystem;
}
namespace akDMG {
class CandidateSet;
class DocumentDraw;
class DocumentHitTester;
class ModelingPlanes;
class ModelingPlanesDraw;
class ModelingPlanesFromView;
class SelectionSet;
}  // namespace akDMG
namespace akEV {
class Dispatcher;
class Tracker;
}  // namespace akEV
namespace akHUD {
class Manager;
}
namespace akMNP {
class Manager;
}
namespace akSupport {
class Broadcaster;
class CallInfo;
class PropertySet;
class SignalTask;
class Task;
}  // namespace akSupport
namespace akTXN {
class Manager;
class State;
}  // namespace akTXN

namespace akUI {

class Application;
class CallStack;
class CameraEventClient;
class Context;
class Elements;
class Factory;
class FeedbackDraw;
class FunctionTable;
class GraphicsPipeline;
class OperationCallbacks;
class PropertyBar;
class SnapManager;
class TaskProcessor;
class Tools;
class ToolSet;
class TxnSelectionSet;
class UndoManager;

// Hears the document's set-up, update and teardown step by step. Tests
// install one to check the order; without one a step costs a pointer test.
class DocumentSteps {
public:
    virtual ~DocumentSteps() = default;
    virtual void step(const char* name) = 0;
    // The dependency update's result as the document acts on it; tests
    // answer a failure here to watch the rollback.
    virtual int historyResult(int result) { return result; }
};

class Document {
public:
    // Called by the application with the call information of the operation
    // that opens the document (the application's services in it); the
    // set-up runs the tasks queued meanwhile on it and then forgets it.
    // document and manager: both null for a new document, else what the
    // reader returned (the document takes them over).
    Document(akSupport::CallInfo& info, int platform, ToolSet* tools, akDMD::Document* document,
             akTXN::Manager* manager, const vnString::IString& filename);
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // At most one observer, for every document; null removes it.
    static void setStepObserver(DocumentSteps* observer);

    // Switches recording on with the limits of the environment; the state
    // now is the one on disk.
    void attachUndoQueue();
    // Later operations build their own call information (the set-up's end;
    // harmless again).
    void forgetCallInfo();
    // Adds the document's services after the application's, its elements'
    // last.
    void fillCallInfo(akSupport::CallInfo& info);
    // Tears the members down, removing each from info as it goes.
    void close(akSupport::CallInfo& info);

    // Queues the task on the document's task processor; with the queue idle
    // it runs before addTask returns. Tasks run first in, first out, each in
    // the transaction mode its operationType() names.
    void addTask(const vn::Reference<akSupport::Task>& task);
    bool hasTasks() const;
    void processTasks();
    TaskProcessor* getTaskProcessor() const { return mTasks.get(); }

    // The update that ends every outermost operation but a query's (type
    // 4), inside its transaction: dependency update (rolled back when it
    // fails), before-callbacks, object draws, modelling plane, manipulators,
    // snapping, feedback, display, animations, clipping planes, camera
    // change, after-callbacks (reset, so each runs once).
    void update();
    int getUpdateCount() const { return mUpdates; }
    // Before an interaction's first move: the draws, the manipulators and
    // the clipping planes, so hit tests see what is drawn.
    void refreshBeforeInteraction(bool silent);

    // One frame of the document's view into the GL surface the host has
    // current and bound: the document camera into the pipeline, then the
    // draw system's frame. Never updates; draws nothing while a dispatched
    // call is in progress. Runs as a query (type 4) unless a call
    // information is already in force, whose services it then uses.
    void drawFrame();
    // --- The view's size and tasks (akUIDocumentView.cpp) ---
    // The view is now width by height: the camera's viewport and the
    // document's take the size, and the camera's frustum is the default
    // perspective's widened or narrowed to the view's shape, so the
    // vertical view is the same at every size; the display lays out again.
    // A side below 1 changes nothing.
    void resize(int width, int height);
    // --- end of the view ---

    // Writes the document to its file with a thumbnail of width by height;
    // without a file name nothing is written. Runs inside an operation (the
    // image service of its call information encodes the thumbnail). A
    // write that fails changes nothing.
    void save(int width, int height);
    // Writes the document under name; only a written file becomes the
    // document's file. False when nothing was written (an empty name too).
    bool saveAs(const vnString::CString& name, int width, int height);
    // The document keeps no file name (raises filenameChanged).
    void clearFilename();

    const vnString::IString& getFilename() const { return mFilename; }
    // The current state differs from the one saved or opened.
    bool isModified() const;
    void setActive(bool active) { mActive = active; }
    bool isActive() const { return mActive; }
    int getPlatform() const { return mPlatform; }
    Application* getApplication() const { return mApplication; }
    akDMD::Document* getDataModel() const { return mDocument; }
    // The data-model document's transaction manager.
    akTXN::Manager* getTxnManager() const;
    UndoManager* getUndoManager() const { return mUndoManager.get(); }
    CallStack* getCallStack() const { return mCallStack.get(); }
    akANM::Manager* getAnimationManager() const { return mAnimation.get(); }
    akDMG::SelectionSet* getSelection() const { return mSelection.get(); }
    akDMG::CandidateSet* getCandidateSet() const { return mCandidates.get(); }
    // Routes the input of touch-event tasks to the event clients; null
    // after close.
    akEV::Dispatcher* getDispatcher() const { return mDispatcher.get(); }
    akEV::Tracker* getTracker() const { return mTracker.get(); }
    akDMG::DocumentHitTester* getHitTester() const { return mHitTester.get(); }
    SnapManager* getSnapManager() const { return mSnapManager.get(); }
    akMNP::Manager* getManipulatorManager() const { return mManipulators; }
    CameraEventClient* getCameraEventClient() const { return mCameraClient.get(); }
    akHUD::Manager* getHUDManager() const { return mHUD; }
    vnGeom::Camera::Viewport* getViewport() const { return mViewport.get(); }
    akDMG::ModelingPlanes* getModelingPlanes() const { return mModelingPlanes.get(); }
    PropertyBar* getPropertyBar() const { return mPropertyBar.get(); }
    akGR::DrawSystem* getDrawSystem() const { return mDrawSystem.get(); }
    GraphicsPipeline* getGraphicsPipeline() const { return mPipeline.get(); }
    FeedbackDraw* getFeedbackDraw() const { return mFeedbackDraw; }
    akDMG::DocumentDraw* getDocumentDraw() const { return mDocumentDraw; }
    OperationCallbacks* getOperationCallbacks() const { return mCallbacks.get(); }
    Elements* getElements() const { return mElements.get(); }

    // The document's tool set with its current tool; null after close.
    Tools* getTools() const { return mTools; }
    // Empty without a current tool.
    vnString::CString getCurrentToolName() const;
    // The current tool's properties; null without a current tool.
    akSupport::PropertySet* getCurrentToolProperties() const;
    // The current tool's functions (made on first request); without a
    // current tool, the table set here, else null.
    FunctionTable* getCurrentToolFunctions() const;
    void setCurrentToolFunctions(FunctionTable* functions) { mToolFunctions = functions; }

    vnRTB::Client client;
    vnRTB::SignalArg<Document*> redraw;
    vnRTB::SignalArg<Document*> offscreenRenderBegin;
    vnRTB::SignalArg<Document*> offscreenRenderEnd;
    vnRTB::SignalArg<Document*> toolChanged;
    vnRTB::SignalArg<Document*> filenameChanged;
    vnRTB::SignalArg<Document*> statusChanged;
    vnRTB::SignalArg<Document*> undoStatusChanged;
    // Sent as close begins, while everything the document owns is still
    // there: holders of its transacted objects let go of them here.
    vnRTB::SignalArg<Document*> closing;

private:
    struct Services;

    // The constructor's phases, in their order.
    void makeDrawing(akSupport::CallInfo& info);
    akTXN::Manager* makeUndo(akSupport::CallInfo& info, akTXN::Manager* manager);
    void makeCallStack(akSupport::CallInfo& info);
    void makeDataModel(akSupport::CallInfo& info, akDMD::Document* document, akTXN::Manager* manager);
    void makeEventClients(akSupport::CallInfo& info, Factory* factory);
    void makeSelection(akSupport::CallInfo& info, akSupport::Broadcaster* bus);
    void makeElementsAndTools(akSupport::CallInfo& info);
    void makePropertyBar(akSupport::CallInfo& info, akSupport::Broadcaster* bus, Factory* factory);

    void onTaskPreExecute(vn::Reference<akSupport::Task> task);
    void onBuiltinTask(akSupport::SignalTask& task);
    // The view's built-in tasks (akUIDocumentView.cpp).
    void onViewportTask(bool flag);
    void onResignActive();
    void onBecomeActive();
    void onStateErased(akTXN::State* state);
    void onCurrentChanged(akTXN::State* state);
    void onUndoStatusChanged();
    void onToolUndone();
    void onToolsChanged(Tools& tools);
    void onCallInfoCreated(akSupport::CallInfo& info);
    void onCallInfoDiscarded(akSupport::CallInfo& info);
    void onLeaving(const Context* context);
    void onLeft(const Context* context);
    void drawNow();
    void fitClippingPlanes();
    void addServicesBeforeCamera(akSupport::CallInfo& info);
    void addServicesAfterCamera(akSupport::CallInfo& info);
    // The state written is the one on disk now.
    void noteSaved();

    Application* mApplication = nullptr;
    int mPlatform;
    vnString::IString mFilename;
    vn::Reference<akTXN::State> mSavedState;
    bool mModified = false;
    bool mActive = true;
    ToolSet* mToolSet;
    std::unique_ptr<CallStack> mCallStack;
    vn::Reference<TaskProcessor> mTasks;
    std::unique_ptr<akANM::Manager> mAnimation;
    std::unique_ptr<akGR::DrawSystem> mDrawSystem;
    std::unique_ptr<GraphicsPipeline> mPipeline;
    std::unique_ptr<vnGeom::Camera::Viewport> mViewport;
    std::unique_ptr<UndoManager> mUndoManager;
    std::unique_ptr<Services> mServices;
    akDMD::Document* mDocument = nullptr;
    std::unique_ptr<akEV::Dispatcher> mDispatcher;
    std::unique_ptr<akEV::Tracker> mTracker;
    std::unique_ptr<akDMG::DocumentHitTester> mHitTester;
    std::unique_ptr<SnapManager> mSnapManager;
    // Owned: destroy deletes them.
    akMNP::Manager* mManipulators = nullptr;
    std::unique_ptr<CameraEventClient> mCameraClient;
    FeedbackDraw* mFeedbackDraw = nullptr;
    akHUD::Manager* mHUD = nullptr;
    akDMG::DocumentDraw* mDocumentDraw = nullptr;
    std::unique_ptr<akDMG::CandidateSet> mCandidates;
    std::unique_ptr<akDMG::SelectionSet> mSelection;
    vn::Reference<TxnSelectionSet> mTxnSelection;
    std::unique_ptr<akDMG::ModelingPlanes> mModelingPlanes;
    std::unique_ptr<akDMG::ModelingPlanesFromView> mModelingPlanesFromView;
    std::unique_ptr<akDMG::ModelingPlanesDraw> mModelingPlanesDraw;
    std::unique_ptr<Elements> mElements;
    // Deleted through its transaction manager.
    Tools* mTools = nullptr;
    std::unique_ptr<PropertyBar> mPropertyBar;
    std::unique_ptr<OperationCallbacks> mCallbacks;
    FunctionTable* mToolFunctions = nullptr;
    int mUpdates = 0;
    // The members are fixed from the end of the constructor to close: the
    // services before and after the camera (looked up at each fill) are
    // listed once and copied into each operation's call information.
    bool mServicesFixed = false;
    std::unique_ptr<akSupport::CallInfo> mServicesBefore;
    std::unique_ptr<akSupport::CallInfo> mServicesAfter;
    // An operation's services up to the elements': the application's and
    // the document's, as last listed, for the application's services
    // version and the camera they were listed with.
    std::unique_ptr<akSupport::CallInfo> mListing;
    std::uint64_t mListingVersion = 0;
    const void* mListingCamera = nullptr;
    // The document's services, without its elements'.
    void listServices(akSupport::CallInfo& info);
};

}  // namespace akUI
