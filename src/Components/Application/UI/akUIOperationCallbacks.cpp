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

// Most operations connect nothing: those send nothing and hold nothing.
void OperationCallbacks::runBefore() {
    if (!mBefore->signal.head) return;
    const vn::Reference<OpCallback> held = mBefore;
    held->signal.send();
}

void OperationCallbacks::runAfter() {
    if (!mAfter->signal.head) return;
    const vn::Reference<OpCallback> held = mAfter;
    held->signal.send();
}

}  // namespace akUI
