/*
 * Packs host requests into tasks that can wait in a queue until the open document acts on them.
 * Each create function fixes a kind together with its mode and stores a new task in the caller's
 * reference. The arguments travel in the name, the copied event or the two integers, depending on
 * the kind; nothing is carried out here.
 */
#include "Application/UI/akUIBuiltinTask.h"

#include "Application/EV/akEVEvent.h"

namespace akUI {

BuiltinTask::BuiltinTask(int mode, int kind) : akSupport::SignalTask(mode), mKind(kind) {}

BuiltinTask::BuiltinTask(int mode, int kind, int first, int second)
    : akSupport::SignalTask(mode), mKind(kind), mFirst(first), mSecond(second) {}

// A null event stays null, so even a touch task can answer null from getEvent.
BuiltinTask::BuiltinTask(int mode, int kind, akEV::Event* event)
    : akSupport::SignalTask(mode), mKind(kind), mEvent(event ? event->clone() : nullptr) {}

BuiltinTask::BuiltinTask(int mode, int kind, const vnString::CString& name)
    : akSupport::SignalTask(mode), mKind(kind), mName(name) {}

BuiltinTask::BuiltinTask(int mode, int kind, const vnString::CString& name, int first, int second)
    : akSupport::SignalTask(mode), mKind(kind), mName(name), mFirst(first), mSecond(second) {}

BuiltinTask::~BuiltinTask() = default;

// The second number of each pair is the mode: 3 for no-op, touch, resize and the active-state
// notices, 2 for undo, redo and both saves, 0 for invoking a tool.
void BuiltinTask::createNoOpTask(vn::Reference<akSupport::Task>& task) { task = new BuiltinTask(3, NoOp); }

void BuiltinTask::createTouchEventTask(vn::Reference<akSupport::Task>& task, akEV::Event* event) {
    task = new BuiltinTask(3, TouchEvent, event);
}

void BuiltinTask::createResizeTask(vn::Reference<akSupport::Task>& task, int width, int height) {
    task = new BuiltinTask(3, Resize, width, height);
}

void BuiltinTask::createInvokeToolTask(vn::Reference<akSupport::Task>& task, const vnString::CString& tool) {
    task = new BuiltinTask(0, InvokeTool, tool);
}

void BuiltinTask::createUndoTask(vn::Reference<akSupport::Task>& task) { task = new BuiltinTask(2, Undo); }

void BuiltinTask::createRedoTask(vn::Reference<akSupport::Task>& task) { task = new BuiltinTask(2, Redo); }

void BuiltinTask::createSaveTask(vn::Reference<akSupport::Task>& task, int width, int height) {
    task = new BuiltinTask(2, Save, width, height);
}

// An empty file name is stored as given, and saveDocumentAs queues just that. Width and height
// come back through getFirst and getSecond.
void BuiltinTask::createSaveAsTask(vn::Reference<akSupport::Task>& task, const vnString::CString& file,
                                   int width, int height) {
    task = new BuiltinTask(2, SaveAs, file, width, height);
}

void BuiltinTask::createResignActiveTask(vn::Reference<akSupport::Task>& task) {
    task = new BuiltinTask(3, ResignActive);
}

void BuiltinTask::createBecomeActiveTask(vn::Reference<akSupport::Task>& task) {
    task = new BuiltinTask(3, BecomeActive);
}

}  // namespace akUI
