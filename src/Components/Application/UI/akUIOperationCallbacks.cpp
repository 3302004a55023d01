#include "Application/UI/akUIOperationCallbacks.h"

namespace akUI {

OperationCallbacks::OperationCallbacks() { reset(); }

OperationCallbacks::~OperationCallbacks() = default;

void OperationCallbacks::reset() {
    mBefore = new OpCallback;
    mAfter = new OpCallback;
}

void OperationCallbacks::runBefore() {
    const vn::Reference<OpCallback> held = mBefore;
    held->signal.send();
}

void OperationCallbacks::runAfter() {
    const vn::Reference<OpCallback> held = mAfter;
    held->signal.send();
}

}  // namespace akUI
