#pragma once

// Progress of a long operation: a root handle reports a fraction from 0 to 1,
// a message and cancellation through its signals; sub-handles cover weighted
// shares of their parent's range and each count from 0 to 1. Not thread-safe:
// parallel algorithms touch it from their calling thread only.

#include "Base/vnRTB.h"
#include "Base/vnReference.h"

namespace vnUtil {

class Progress {
public:
    using Signal = vnRTB::SignalArg<Progress*>;

    // The shared state of one range.
    class Impl : public vn::ReferenceCount {
    public:
        ~Impl() override = default;

        virtual void setValue(double v) = 0;
        // The operations below act on the root of the hierarchy.
        virtual double value() const { return root->value(); }
        virtual Signal& progressSignal() { return root->progressSignal(); }
        virtual Signal& finishedSignal() { return root->finishedSignal(); }
        virtual Signal& messageSignal() { return root->messageSignal(); }
        virtual Signal& cancelQuerySignal() { return root->cancelQuerySignal(); }
        virtual void cancel() { root->cancel(); }
        virtual bool isCancelled() { return root->isCancelled(); }
        virtual void setMessage(const char* text) { root->setMessage(text); }
        virtual const char* message() const { return root->message(); }
        // Completes this range.
        virtual void finish() = 0;

        vn::Reference<Impl> parent;  // empty for a root
        Impl* root = this;
        double fraction = 0.0;  // done of this range
        double weight = 1.0;    // share of the parent's range
        bool finished = false;
    };

    Progress();
    // Finishes the range it holds.
    virtual ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void setValue(double v) { mImpl->setValue(v); }
    // The root's fraction done.
    double value() const { return mImpl->value(); }
    bool isCancelled() { return mImpl->isCancelled(); }
    void cancel() { mImpl->cancel(); }
    void setMessage(const char* text) { mImpl->setMessage(text); }
    const char* message() const { return mImpl->message(); }
    void finish() { mImpl->finish(); }

    // The root's signals; each sends the root's handle.
    Signal& progressSignal() { return mImpl->progressSignal(); }
    Signal& finishedSignal() { return mImpl->finishedSignal(); }
    Signal& messageSignal() { return mImpl->messageSignal(); }
    // Sent by isCancelled until cancelled; a listener may call cancel().
    Signal& cancelQuerySignal() { return mImpl->cancelQuerySignal(); }

    // Finishes sub's current range, then points sub at a new range covering
    // weight of this handle's range.
    void subProgress(double weight, Progress& sub);

private:
    vn::Reference<Impl> mImpl;
};

}  // namespace vnUtil
