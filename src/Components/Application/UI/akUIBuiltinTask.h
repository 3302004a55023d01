#pragma once

// The requests that run as tasks of the document's queue rather than as
// plain calls: touch events, resize, tool invocation, undo, redo, save,
// and the host's life-cycle notices. A built-in task only sends its run
// signal; the open document carries out its kind's action.

#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Support/akTask.h"

namespace akEV {
class Event;
}

namespace akUI {

class BuiltinTask : public akSupport::SignalTask {
public:
    enum Kind {
        NoOp = 0,
        TouchEvent = 1,
        Resize = 2,
        Viewport = 3,
        InvokeTool = 4,
        Undo = 5,
        Redo = 6,
        Save = 7,
        SaveAs = 8,
        InsertFile = 9,
        ResignActive = 10,
        BecomeActive = 11,
    };

    BuiltinTask(int mode, int kind);
    BuiltinTask(int mode, int kind, int first, int second);
    // Keeps a copy of the event: the host may change its own afterwards.
    BuiltinTask(int mode, int kind, akEV::Event* event);
    BuiltinTask(int mode, int kind, const vnString::CString& name);
    BuiltinTask(int mode, int kind, const vnString::CString& name, int first, int second);
    ~BuiltinTask() override;

    int getKind() const { return mKind; }
    const vnString::CString& getName() const { return mName; }
    // -1 when not given.
    int getFirst() const { return mFirst; }
    int getSecond() const { return mSecond; }
    bool getFlag() const { return mFlag; }
    akEV::Event* getEvent() const { return mEvent.get(); }

    // Each stores a new task in task; the mode is the kind's.
    static void createNoOpTask(vn::Reference<akSupport::Task>& task);
    static void createTouchEventTask(vn::Reference<akSupport::Task>& task, akEV::Event* event);
    // Width and height in points.
    static void createResizeTask(vn::Reference<akSupport::Task>& task, int width, int height);
    static void createInvokeToolTask(vn::Reference<akSupport::Task>& task, const vnString::CString& tool);
    static void createUndoTask(vn::Reference<akSupport::Task>& task);
    static void createRedoTask(vn::Reference<akSupport::Task>& task);
    // The size of the thumbnail stored in the file's header.
    static void createSaveTask(vn::Reference<akSupport::Task>& task, int width, int height);
    static void createSaveAsTask(vn::Reference<akSupport::Task>& task, const vnString::CString& file,
                                 int width, int height);
    static void createResignActiveTask(vn::Reference<akSupport::Task>& task);
    static void createBecomeActiveTask(vn::Reference<akSupport::Task>& task);

private:
    int mKind;
    vnString::CString mName;
    vn::Reference<akEV::Event> mEvent;
    int mFirst = -1;
    int mSecond = -1;
    bool mFlag = false;
};

}  // namespace akUI
