#pragma once

// One open document as the application core sees it: the data-model
// document with its transaction manager, its task queue and its property
// bar. This is the document's first form: it publishes its services, runs
// its tasks one by one, each inside the document's call information, and
// tells whether it changed since it was opened or saved. It owns the draw
// system of its view with the graphics pipeline on it, the feedback draw
// and the one-shot callbacks around its update, and draws a frame into the
// GL surface the host has current. The tools, the object draws and the
// event clients join it with their own parts.

#include <memory>

#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"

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
class DocumentDraw;
class ModelingPlanes;
class ModelingPlanesDraw;
class ModelingPlanesFromView;
class SelectionSet;
}  // namespace akDMG
namespace akEV {
class Dispatcher;
}
namespace akSupport {
class CallInfo;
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
class Context;
class FeedbackDraw;
class FunctionTable;
class GraphicsPipeline;
class OperationCallbacks;
class PropertyBar;
class TaskProcessor;
class ToolSet;
class TxnSelectionSet;
class UndoManager;

class Document {
public:
    // Called by the application with the call information of the operation
    // that opens the document (the application's services in it); task
    // batches run on it until forgetCallInfo. document and manager: both
    // null for a new document, else what the reader returned (the document
    // takes them over).
    Document(akSupport::CallInfo& info, int platform, ToolSet* tools, akDMD::Document* document,
             akTXN::Manager* manager, const vnString::IString& filename);
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Switches recording on; the state now is the one on disk.
    void attachUndoQueue();
    // The end of the set-up: later operations build their own call
    // information.
    void forgetCallInfo();
    // Adds the document's services after the application's.
    void fillCallInfo(akSupport::CallInfo& info);
    // Tears the members down, removing each from info as it goes.
    void close(akSupport::CallInfo& info);

    // Queues the task on the document's task processor; with the queue idle
    // it runs before addTask returns. Tasks run first in, first out, each in
    // the transaction mode its operationType() names. Until processTasks
    // ends the set-up, tasks only queue.
    void addTask(const vn::Reference<akSupport::Task>& task);
    bool hasTasks() const;
    void processTasks();
    TaskProcessor* getTaskProcessor() const { return mTasks.get(); }

    // The update that ends every outermost operation but a query's (type
    // 4), inside its transaction: the one-shot before-callbacks, the
    // feedback draw, the camera's clipping planes fitted to the scene and
    // its change announced, then the one-shot after-callbacks, which are
    // reset so each runs once. The document's other parts that update join
    // it with their own issues.
    void update();
    int getUpdateCount() const { return mUpdates; }

    // One frame of the document's view into the GL surface the host has
    // current and bound: the document camera into the pipeline, then the
    // draw system's frame. Never updates; draws nothing while a dispatched
    // call is in progress. Runs as a query (type 4) unless a call
    // information is already in force, whose services it then uses.
    void drawFrame();
    // --- The view's size and tasks (akUIDocumentView.cpp) ---
    // The view is now width by height: the camera's viewport takes the
    // size, and its frustum is the default perspective's widened or
    // narrowed to the view's shape, so the vertical view is the same at
    // every size. A side below 1 changes nothing.
    void resize(int width, int height);
    // --- end of the view ---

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
    // Routes the input of touch-event tasks to the event clients; null
    // after close.
    akEV::Dispatcher* getDispatcher() const { return mDispatcher.get(); }
    akDMG::ModelingPlanes* getModelingPlanes() const { return mModelingPlanes.get(); }
    PropertyBar* getPropertyBar() const { return mPropertyBar.get(); }
    akGR::DrawSystem* getDrawSystem() const { return mDrawSystem.get(); }
    GraphicsPipeline* getGraphicsPipeline() const { return mPipeline.get(); }
    FeedbackDraw* getFeedbackDraw() const { return mFeedbackDraw; }
    akDMG::DocumentDraw* getDocumentDraw() const { return mDocumentDraw; }
    OperationCallbacks* getOperationCallbacks() const { return mCallbacks.get(); }

    // The current tool's functions, null without a current tool. Until the
    // tools join the document, the table is the one set here.
    FunctionTable* getCurrentToolFunctions() const { return mToolFunctions; }
    void setCurrentToolFunctions(FunctionTable* functions) { mToolFunctions = functions; }

    vnRTB::Client client;
    vnRTB::SignalArg<Document*> redraw;
    vnRTB::SignalArg<Document*> offscreenRenderBegin;
    vnRTB::SignalArg<Document*> offscreenRenderEnd;
    vnRTB::SignalArg<Document*> toolChanged;
    vnRTB::SignalArg<Document*> filenameChanged;
    vnRTB::SignalArg<Document*> statusChanged;
    vnRTB::SignalArg<Document*> undoStatusChanged;

private:
    struct Services;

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
    // The selection and its recorded form go before the managers do.
    void dropSelection();
    // The planes, their follower, then their draw.
    void dropModelingPlanes();
    void onCallInfoCreated(akSupport::CallInfo& info);
    void onCallInfoDiscarded(akSupport::CallInfo& info);
    void onLeaving(const Context* context);
    void onLeft(const Context* context);
    void drawNow();
    // The feedback draw goes through its manager; the pipeline and the
    // draw system after it.
    void dropGraphics();
    // Destroys the registry of draws while the draw system still exists.
    void dropDocumentDraw();

    Application* mApplication = nullptr;
    int mPlatform;
    vnString::IString mFilename;
    vn::Reference<akTXN::State> mSavedState;
    bool mActive = true;
    bool mModified = false;
    ToolSet* mToolSet;
    vn::Reference<TaskProcessor> mTasks;
    std::unique_ptr<UndoManager> mUndoManager;
    std::unique_ptr<Services> mServices;
    std::unique_ptr<akANM::Manager> mAnimation;
    std::unique_ptr<akGR::DrawSystem> mDrawSystem;
    std::unique_ptr<GraphicsPipeline> mPipeline;
    std::unique_ptr<akEV::Dispatcher> mDispatcher;
    std::unique_ptr<CallStack> mCallStack;
    std::unique_ptr<akDMG::SelectionSet> mSelection;
    vn::Reference<TxnSelectionSet> mTxnSelection;
    std::unique_ptr<akDMG::ModelingPlanes> mModelingPlanes;
    std::unique_ptr<akDMG::ModelingPlanesFromView> mModelingPlanesFromView;
    std::unique_ptr<akDMG::ModelingPlanesDraw> mModelingPlanesDraw;
    akDMD::Document* mDocument = nullptr;
    std::unique_ptr<PropertyBar> mPropertyBar;
    FeedbackDraw* mFeedbackDraw = nullptr;
    // Owned: its destroy deletes it.
    akDMG::DocumentDraw* mDocumentDraw = nullptr;
    std::unique_ptr<OperationCallbacks> mCallbacks;
    FunctionTable* mToolFunctions = nullptr;
    int mUpdates = 0;
};

}  // namespace akUI
