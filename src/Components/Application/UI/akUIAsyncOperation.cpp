#include "Application/UI/akUIAsyncOperation.h"

#include "Base/vnImplBase.h"
#include "Base/vnThread.h"

namespace akUI {

class AsyncOperation::OperationImpl : public vn::ImplBase {
public:
    ~OperationImpl() override { delete thread; }

    vnThread::Thread* thread = nullptr;
};

namespace {

// Joins and deletes thread; a failed join is not reported, the thread
// goes all the same.
void joinAndDelete(vnThread::Thread*& thread) {
    vnUtil::Error ignored;
    thread->join(ignored);
    delete thread;
    thread = nullptr;
}

}  // namespace

AsyncOperation::AsyncOperation() : mImpl(new OperationImpl) {}

AsyncOperation::~AsyncOperation() {
    // Dropped after its completion without finalize: the worker may still
    // be unwinding its run signal, which is connected through this object.
    if (mImpl->thread) joinAndDelete(mImpl->thread);
    if (mOwnsImpl) delete mImpl;
}

void AsyncOperation::start() {
    if (mImpl->thread) return;
    mImpl->thread = new vnThread::Thread;
    vnRTB::connectMember(*mImpl->thread->signal(),
                         new vnRTB::FunctionVoidMember<AsyncOperation>(this, &AsyncOperation::threadMain),
                         mSubscriber);
    // The host has nothing to show for a thread that cannot start: the
    // operation simply never completes.
    vnUtil::Error ignored;
    mImpl->thread->start(ignored);
}

void AsyncOperation::threadMain() {
    run();
    completedSignal.send(this);
}

vn::Reference<akPLST::Item> AsyncOperation::finalize() {
    if (!mImpl->thread) return vn::Reference<akPLST::Item>();
    joinAndDelete(mImpl->thread);
    return finish();
}

}  // namespace akUI
