/*
 * Ties a core operation's completion signal to a callback on the run loop, and looks up images and
 * operations by string key. Impl holds the operation and the signal connection. Ownership drives
 * the rest: starting stores a self-reference in mSelf, the signal handler moves it into the posted
 * task, and the wrapper can go once that task and the host's own references are gone.
 */
#include "Host/akAsyncOperation.h"

#include <cstdio>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIAsyncOperation.h"
#include "Application/UI/akUITemporaryKeys.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformRunLoop.h"
#include "Resources/akRESImageKeys.h"
#include "Resources/akRESUniqueKeys.h"

namespace akHost {

namespace {

std::string described(const char* what, const void* object) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %p", what, object);
    return text;
}

using OperationKey = vnKRCache::Key<akRES::UniqueKeyData<akUI::AsyncOperation>>;

}  // namespace

// The core-side companion: connected to the operation's completion.
class akAsyncOperation::Impl {
public:
    Impl(akAsyncOperation* owner, akUI::AsyncOperation* operation) : mOwner(owner), mObject(operation) {
        vnRTB::connectMember(
            operation->completedSignal,
            new vnRTB::FunctionArgMember<akUI::AsyncOperation*, Impl>(this, &Impl::onCompletion), mClient);
    }

    // Worker thread. The connection goes here, on the thread that sends:
    // the main thread never touches the signal's records while it sends.
    void onCompletion(akUI::AsyncOperation*) {
        // Disconnecting comes first because the next call may let the main thread destroy the
        // wrapper, and this Impl with it, before it returns; no member may be touched after it.
        mClient.disconnectAll();
        mOwner->onAsyncCompletion();
    }

    vnRTB::Client mClient;
    akAsyncOperation* mOwner;
    vn::Reference<akUI::AsyncOperation> mObject;
};

akAsyncOperation::akAsyncOperation(akUI::AsyncOperation* operation, vnPlatform::RunLoop& loop)
    : mImpl(new Impl(this, operation)), mLoop(loop) {
    vnPlatform::Log::trace(described("init", this));
}

std::shared_ptr<akAsyncOperation> akAsyncOperation::create(akUI::AsyncOperation* operation,
                                                           vnPlatform::RunLoop& loop) {
    if (!operation) return nullptr;
    // The constructor is private, so make_shared cannot reach it. Ownership by a shared_ptr is
    // what shared_from_this later requires.
    return std::shared_ptr<akAsyncOperation>(new akAsyncOperation(operation, loop));
}

akAsyncOperation::~akAsyncOperation() {
    vnPlatform::Log::trace(described("AsyncOperation dealloc", this));
    // The operation first: when this was its last holder it waits for its
    // thread before its signal goes.
    mImpl->mObject = nullptr;
    // Others may still hold the operation, so its signal can outlive this Impl and must not keep
    // pointing at it.
    mImpl->mClient.disconnectAll();
}

akUI::AsyncOperation* akAsyncOperation::getOperation() const { return mImpl->mObject.get(); }

void akAsyncOperation::startWithFinalizer(Finalizer finalizer) {
    mFinalizer = std::move(finalizer);
    // Set before start, since the worker may complete at once and onAsyncCompletion ignores a
    // completion that finds mSelf empty.
    mSelf = shared_from_this();
    mImpl->mObject->start();
}

void akAsyncOperation::onAsyncCompletion() {
    // Only the hand-over happens on the worker thread. A wrapper that was
    // never started has no completion to call.
    if (!mSelf) return;
    // The move empties mSelf, so the task becomes the holder and a second completion would return
    // at the test above.
    mLoop.post([self = std::move(mSelf)] { self->onAsyncCompletionMainThread(); });
}

void akAsyncOperation::onAsyncCompletionMainThread() {
    vnPlatform::Log::trace(described("onAsyncCompletionMainThread", this));
    // Taken out of the member first, so whatever the finalizer captured, even this wrapper, is
    // released when this function returns.
    Finalizer finalizer = std::move(mFinalizer);
    mFinalizer = nullptr;
    if (finalizer) finalizer(*this);
}

vn::Reference<akPLST::Item> akAsyncOperation::finalizeOp() { return mImpl->mObject->finalize(); }

akUI::TemporaryKeys* akTemporaryObjects::getKeys() const { return mApplication.getTemporaryKeys(); }

std::string akTemporaryObjects::createImage(const vn::Reference<vnImage::Image>& image) {
    const vnKRCache::Key<akRES::UniqueImageKeyData> key =
        vnKRCache::Key<akRES::UniqueImageKeyData>::create(image);
    key.lockResource();
    return getKeys()->create(akUI::TemporaryKeys::Key(key)).c_str();
}

vn::Reference<vnImage::Image> akTemporaryObjects::getImage(const std::string& key) const {
    // The cast gives an empty key for another kind of object, and a valid key may still access no
    // resource; both end in a null image.
    const akRES::ImageKey image =
        getKeys()->get(vnString::CString(key.c_str())).dynamicCast<akRES::ImageKey>();
    if (!image) return vn::Reference<vnImage::Image>();
    const vn::Reference<akRES::ImageResource> resource = image.access();
    return resource ? resource->getImage() : vn::Reference<vnImage::Image>();
}

std::shared_ptr<akAsyncOperation> akTemporaryObjects::getAsyncOperation(const std::string& key) const {
    const OperationKey operation = getKeys()->get(vnString::CString(key.c_str())).dynamicCast<OperationKey>();
    if (!operation) return nullptr;
    // The temporary from getObject holds the operation until create has taken its own reference; a
    // null object gives a null wrapper.
    return akAsyncOperation::create(operation->getObject().get(), mLoop);
}

void akTemporaryObjects::releaseObject(const std::string& key) {
    getKeys()->release(vnString::CString(key.c_str()));
}

}  // namespace akHost
