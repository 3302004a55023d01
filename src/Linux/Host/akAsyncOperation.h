#pragma once

// The host's side of the core's asynchronous operations and of the
// registry of temporary objects.
//
// akAsyncOperation wraps one core operation: it starts it, hears its
// completion on the worker thread, where it only hands over to the main
// run loop, and there calls the host's completion with itself; the host
// then fetches the result with finalizeOp. A started wrapper keeps itself
// alive until its completion has reached the main thread. Wrappers are
// made and dropped on the main thread, before their operation starts or
// after it completed (the completion signal is sent on the worker).
//
// akTemporaryObjects turns the registry's keys into images and operations
// and back. Keys live until released or until the application empties the
// registry (at the end of each application-level operation).

#include <functional>
#include <memory>
#include <string>

#include "Base/vnRTB.h"
#include "Base/vnReference.h"

namespace akPLST {
class Item;
}
namespace akUI {
class Application;
class AsyncOperation;
class TemporaryKeys;
}  // namespace akUI
namespace vnImage {
class Image;
}
namespace vnPlatform {
class RunLoop;
}

namespace akHost {

class akAsyncOperation : public std::enable_shared_from_this<akAsyncOperation> {
public:
    using Finalizer = std::function<void(akAsyncOperation&)>;

    // Wraps and holds operation and subscribes to its completion; the
    // completion is handed to loop (the main run loop).
    static std::shared_ptr<akAsyncOperation> create(akUI::AsyncOperation* operation,
                                                    vnPlatform::RunLoop& loop);
    ~akAsyncOperation();
    akAsyncOperation(const akAsyncOperation&) = delete;
    akAsyncOperation& operator=(const akAsyncOperation&) = delete;

    // Keeps finalizer and starts the operation; finalizer is called once,
    // on the main thread, after the pass in which the work ended.
    void startWithFinalizer(Finalizer finalizer);
    // The operation's result, once: waits for its thread and runs its
    // finishing step; empty on a second call.
    vn::Reference<akPLST::Item> finalizeOp();

    akUI::AsyncOperation* getOperation() const;

private:
    class Impl;
    akAsyncOperation(akUI::AsyncOperation* operation, vnPlatform::RunLoop& loop);
    // Worker thread: hands over to the main loop.
    void onAsyncCompletion();
    void onAsyncCompletionMainThread();

    Finalizer mFinalizer;
    std::unique_ptr<Impl> mImpl;
    vnPlatform::RunLoop& mLoop;
    // Set from start to the main thread's completion.
    std::shared_ptr<akAsyncOperation> mSelf;
};

class akTemporaryObjects {
public:
    // The registry of application, whose operations' completions go to loop.
    akTemporaryObjects(akUI::Application& application, vnPlatform::RunLoop& loop)
        : mApplication(application), mLoop(loop) {}

    akUI::TemporaryKeys* getKeys() const;
    // Stores image (locked in the cache) under a new key and answers it.
    std::string createImage(const vn::Reference<vnImage::Image>& image);
    // Null for a key the registry does not hold or one of another kind.
    vn::Reference<vnImage::Image> getImage(const std::string& key) const;
    // A new wrapper at each call; null as getImage.
    std::shared_ptr<akAsyncOperation> getAsyncOperation(const std::string& key) const;
    // An unknown key changes nothing.
    void releaseObject(const std::string& key);

private:
    akUI::Application& mApplication;
    vnPlatform::RunLoop& mLoop;
};

}  // namespace akHost
