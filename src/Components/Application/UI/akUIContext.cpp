/*
 * Brackets a host call: the constructor enters the document's call stack or begins an application
 * operation, and the destructor closes that same one as a success or a failure.
 */
#include "Application/UI/akUIContext.h"

#include <exception>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIDocument.h"

namespace akUI {

Context::TransactionMode Context::modeFor(OperationType type) {
    switch (type) {
        case Transacted:
            return OpenUndoable;
        case ApplicationLevel:
            return CommitPending;
        default:
            return Keep;
    }
}

Context::Context(Application* application, OperationType type)
    : mType(type), mMode(modeFor(type)), mApplication(application), mExceptions(std::uncaught_exceptions()) {
    // Without a document a call has only the application's services.
    if (type != ApplicationLevel) mDocument = application->getCurrentDocument();
    // Null also when the application has no current document, so even a Transacted call then runs
    // as an application operation.
    if (mDocument)
        mDocument->getCallStack()->enter(this);
    else
        mApplication->beginApplicationOperation();
}

Context::~Context() noexcept(false) {
    // Compared with the count at construction: a Context opened while another exception unwinds (1
    // then, 1 now) still closes as a success.
    const bool failed = std::uncaught_exceptions() > mExceptions;
    if (!mDocument)
        mApplication->endApplicationOperation(!failed);
    else if (failed)
        mDocument->getCallStack()->abandon(this);
    else
        mDocument->getCallStack()->leave(this);
}

}  // namespace akUI
