#include "Application/UI/akUIContext.h"

#include "Application/UI/akUIApplication.h"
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
    : mType(type), mMode(modeFor(type)), mApplication(application) {
    // Without a document a call has only the application's services.
    if (type != ApplicationLevel) mDocument = application->getCurrentDocument();
    if (mDocument)
        mDocument->beginOperation();
    else
        mApplication->beginApplicationOperation();
}

Context::~Context() {
    if (mDocument)
        mDocument->endOperation();
    else
        mApplication->endApplicationOperation();
}

}  // namespace akUI
