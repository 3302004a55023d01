#pragma once

// One-shot callbacks around the document's next update: functions connected
// to the before-callback run right after the dependency update, those
// connected to the after-callback at its very end; then both are replaced
// by fresh ones, so each function runs once. Code that wants something done
// after the next update (a camera move after a large change) connects to
// the after-callback of the instance in the call information.

#include "Base/vnRTB.h"
#include "Base/vnReference.h"

namespace akUI {

// One callback: listeners connect to its signal.
class OpCallback : public vn::ReferenceCount {
public:
    vnRTB::SignalVoid signal;
};

class OperationCallbacks {
public:
    OperationCallbacks();
    virtual ~OperationCallbacks();
    OperationCallbacks(const OperationCallbacks&) = delete;
    OperationCallbacks& operator=(const OperationCallbacks&) = delete;

    OpCallback* getBefore() const { return mBefore.get(); }
    OpCallback* getAfter() const { return mAfter.get(); }
    // Fresh empty callbacks in place of both; the old ones go with their
    // connections when their last reference does.
    void reset();

    // Send the signals; a listener may connect, reset or run more updates
    // meanwhile without ending the callback that is sending.
    void runBefore();
    void runAfter();

private:
    vn::Reference<OpCallback> mBefore;
    vn::Reference<OpCallback> mAfter;
};

}  // namespace akUI
