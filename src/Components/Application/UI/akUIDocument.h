#pragma once

// One open document as the application core sees it: the data-model
// document with its transaction manager, its task queue and its property
// bar. This is the document's first form: it publishes its services, runs
// its tasks one by one, each inside the document's call information, and
// tells whether it changed since it was opened or saved. The call stack,
// the undo manager, the tools, the draws and the event clients join it
// with their own parts.

#include <memory>

#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"

namespace akDMD {
class Document;
}
namespace akSupport {
class CallInfo;
class Task;
}  // namespace akSupport
namespace akTXN {
class Manager;
class State;
}  // namespace akTXN

namespace akUI {

class Application;
class FunctionTable;
class PropertyBar;
class ToolSet;

class Document {
public:
    // Called by the application with the call information of the operation
    // that opens the document (the application's services in it). document
    // and manager: both null for a new document, else what the reader
    // returned (the document takes them over).
    Document(akSupport::CallInfo& info, int platform, ToolSet* tools, akDMD::Document* document,
             akTXN::Manager* manager, const vnString::IString& filename);
    virtual ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Switches recording on; the state now is the one on disk.
    void attachUndoQueue();
    // Adds the document's services after the application's.
    void fillCallInfo(akSupport::CallInfo& info);
    // Tears the members down, removing each from info as it goes.
    void close(akSupport::CallInfo& info);

    // Queues the task; with the queue idle it runs before addTask returns.
    // Tasks run first in, first out, each inside the document's call
    // information.
    void addTask(const vn::Reference<akSupport::Task>& task);
    bool hasTasks() const;

    // Puts the application's and the document's services in force for one
    // operation; nested calls share the outermost one's.
    void beginOperation();
    void endOperation();

    const vnString::IString& getFilename() const { return mFilename; }
    // The current state differs from the one saved or opened.
    bool isModified() const;
    void setActive(bool active) { mActive = active; }
    bool isActive() const { return mActive; }
    int getPlatform() const { return mPlatform; }
    Application* getApplication() const { return mApplication; }
    akDMD::Document* getDataModel() const { return mDocument; }
    akTXN::Manager* getTxnManager() const { return mManager.get(); }
    PropertyBar* getPropertyBar() const { return mPropertyBar.get(); }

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
    struct Tasks;

    void runTasks();

    Application* mApplication = nullptr;
    int mPlatform;
    vnString::IString mFilename;
    vn::Reference<akTXN::State> mSavedState;
    bool mActive = true;
    ToolSet* mToolSet;
    vn::Reference<Tasks> mTasks;
    std::unique_ptr<akTXN::Manager> mManager;
    std::unique_ptr<Services> mServices;
    akDMD::Document* mDocument = nullptr;
    std::unique_ptr<PropertyBar> mPropertyBar;
    FunctionTable* mToolFunctions = nullptr;
    akSupport::CallInfo* mOperationInfo = nullptr;
    int mOperationDepth = 0;
};

}  // namespace akUI
