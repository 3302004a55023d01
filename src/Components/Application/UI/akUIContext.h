#pragma once

// The frame of one call from the host: a scoped object opened around the
// call. Its operation type says what kind of call it is and gives the
// transaction mode; an application-level call runs in a call information
// of the application's services, any other call in the current document's
// operation. Main thread only.

#include <cstdint>

namespace akUI {

class Application;
class Document;

class Context {
public:
    // What a call is: 0, 1 and 2 begin, continue and end an interactive
    // change; 3 an editing call inside an undo transaction; 4 a query or
    // view call with no transaction, no animation step and no update after
    // it; 5 as 4 but the document updates after it; 6 a call on the
    // application itself, which may replace the document.
    enum OperationType : std::int32_t {
        InteractionBegin = 0,
        InteractionContinue = 1,
        InteractionEnd = 2,
        Transacted = 3,
        Untransacted = 4,
        UntransactedUpdating = 5,
        ApplicationLevel = 6,
    };
    // What the outermost level does with transactions; carried by contexts
    // and by every task (akSupport::Task::operationType()).
    enum TransactionMode : std::int32_t {
        OpenUndoable = 0,   // open an undo transaction unless one is open
        OpenSilent = 1,     // commit what runs without an undo step
        CommitPending = 2,  // commit the open undo transaction first
        Keep = 3,           // leave transactions as they are
    };

    // Opens the operation; closes it when destroyed. When an exception
    // leaves the operation, the outermost level rolls back what it opened
    // and the exception passes on. Closing runs the document's update,
    // which may throw.
    Context(Application* application, OperationType type);
    ~Context() noexcept(false);
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    static TransactionMode modeFor(OperationType type);

    OperationType getOperationType() const { return mType; }
    int getMode() const { return mMode; }
    bool isInteraction() const { return mType <= InteractionEnd; }
    bool isUntransacted() const { return mType == Untransacted || mType == UntransactedUpdating; }
    // The current document at construction; null at application level.
    Document* getDocument() const { return mDocument; }

private:
    OperationType mType;
    TransactionMode mMode;
    Application* mApplication;
    Document* mDocument = nullptr;
    int mExceptions;  // in flight at construction
};

}  // namespace akUI
