/*
 * Spreads progress over nested ranges: a root that holds the signals and the message, and
 * sub-ranges that turn their own changes into shares of the enclosing range. A sub-range's change
 * climbs the parent links and reaches listeners through the root's setValue. Finishing an open
 * sub-range, directly, by destroying its handle or by reusing that handle, adds what was left of
 * its share.
 */
#include "Base/vnProgress.h"

#include <algorithm>

#include "Base/vnString.h"

namespace vnUtil {

namespace {

class RootProgress final : public Progress::Impl {
public:
    explicit RootProgress(Progress* handle) : mOwner(handle) {}

    void setValue(double v) override {
        fraction = std::min(v, 1.0);
        mProgress.send(mOwner);
    }
    double value() const override { return fraction; }
    Progress::Signal& progressSignal() override { return mProgress; }
    Progress::Signal& finishedSignal() override { return mFinished; }
    Progress::Signal& messageSignal() override { return mMessageSignal; }
    Progress::Signal& cancelQuerySignal() override { return mCancelQuery; }
    void cancel() override { mCancelled = true; }
    bool isCancelled() override {
        // The listener runs inside send and may call cancel, so the flag is read again afterwards.
        if (!mCancelled && mCancelQuery.head) mCancelQuery.send(mOwner);
        return mCancelled;
    }
    void setMessage(const char* text) override {
        mMessage = text;
        mMessageSignal.send(mOwner);
    }
    const char* message() const override { return mMessage.c_str(); }
    void finish() override {
        mFinished.send(mOwner);
        finished = true;
    }

private:
    Progress* mOwner;
    bool mCancelled = false;
    vnString::CString mMessage;
    Progress::Signal mProgress;
    Progress::Signal mFinished;
    Progress::Signal mMessageSignal;
    Progress::Signal mCancelQuery;
};

class SubProgress final : public Progress::Impl {
public:
    SubProgress(Progress::Impl* enclosing, double share) {
        parent = enclosing;
        root = enclosing->root;
        weight = share;
    }

    // The change climbs the enclosing ranges, scaled by each one's weight.
    void setValue(double v) override {
        // Only the difference travels up. Going from 0.4 to 0.6 in a range of weight 0.5 adds 0.1
        // to its parent; if that parent also has weight 0.5, the root gains 0.05. The root is set
        // once, so listeners get one signal per change.
        double d = v - fraction;
        for (Impl* range = this; range != root; range = range->parent.get()) {
            range->fraction = std::min(range->fraction + d, 1.0);
            d *= range->weight;
        }
        root->setValue(root->fraction + d);
    }

    void finish() override {
        // If this range or an enclosing one is already finished, its share has been counted, and
        // adding the rest again would push the root too far.
        for (const Impl* range = this; range; range = range->parent.get())
            if (range->finished) {
                finished = true;
                return;
            }
        setValue(1.0);
        finished = true;
    }
};

}  // namespace

Progress::Progress() : mImpl(new RootProgress(this)) {}

Progress::~Progress() { mImpl->finish(); }

void Progress::subProgress(double weight, Progress& sub) {
    // Finishing first lets one handle serve consecutive steps: after two calls with weight 0.5 on
    // a fresh root, the root stands at 0.5, and finishing sub brings it to 1.0.
    sub.mImpl->finish();
    sub.mImpl = new SubProgress(mImpl.get(), weight);
}

}  // namespace vnUtil
