#include "Application/UI/akUIOperationCallbacks.h"

namespace akUI {

namespace {

// A callback that nothing listens to and nobody else holds is as good as a
// fresh one: every operation resets both, and most connect nothing.
bool unclaimed(const vn::Reference<OpCallback>& callback) {
    return callback && callback->referenceCount() == 1 && !callback->signal.head;
}

}  // namespace

OperationCallbacks::OperationCallbacks() { reset(); }

OperationCallbacks::~OperationCallbacks() = default;

void OperationCallbacks::reset() {
    if (!unclaimed(mBefore)) mBefore = new OpCallback;
    if (!unclaimed(mAfter)) mAfter = new OpCallback;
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
