/*
 * Checks how work run on another thread reports its end on the main loop's thread, and how
 * temporary keys lead back to stored images and operations. The work spins at a gate until the
 * test opens it, so finalizers can be attached before it can end. Its completion then waits for a
 * pass of the session's run loop, where the finalizer fetches the result through finalizeOp. Keys
 * are strings made by the application's temporary keys and looked up through the session's
 * temporary objects; they stop resolving when the application operation ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIAsyncOperation.h"
#include "Application/UI/akUITemporaryKeys.h"
#include "Base/vnImage.h"
#include "Host/akAsyncOperation.h"
#include "Host/akHostSession.h"
#include "Resources/PropertyList/akPLST.h"
#include "Resources/akRESUniqueKeys.h"
#include "Support/vnKRCache.h"

namespace {

using OperationKey = vnKRCache::Key<akRES::UniqueKeyData<akUI::AsyncOperation>>;

// Work held at its start until the test lets it go; records where its
// finishing step ran.
class Gated : public akUI::AsyncOperation {
public:
    // Set by the test's thread while run() polls it on the work's thread, so it has to be atomic;
    // ended is read across threads in the same way.
    std::atomic<bool> open{false};
    std::atomic<bool> ended{false};
    std::thread::id workThread;
    std::thread::id finishThread;
    int finishes = 0;

protected:
    void run() override {
        while (!open) std::this_thread::yield();
        // Written before ended: a thread that has seen ended set can then read workThread without
        // a race.
        workThread = std::this_thread::get_id();
        ended = true;
    }
    vn::Reference<akPLST::Item> finish() override {
        ++finishes;
        finishThread = std::this_thread::get_id();
        return vn::Reference<akPLST::Item>(new akPLST::Double(42.0));
    }
};

// Runs passes of loop until done, at most a few seconds' worth.
template <class Done>
void runUntil(vnPlatform::RunLoop& loop, Done done) {
    // done is asked before each pass, so a condition already met runs none. The cap of 100 passes
    // lets a completion that never comes fail the caller's expectations instead of hanging the
    // test.
    for (int pass = 0; pass < 100 && !done(); ++pass) loop.runOnce(0.1);
}

std::string stored(akHost::Session& session, akUI::AsyncOperation* operation) {
    const OperationKey key = OperationKey::create(vn::Reference<akUI::AsyncOperation>(operation));
    // The characters are copied into the returned std::string, so the key does not depend on the
    // object create() returned.
    return session.application().getTemporaryKeys()->create(akUI::TemporaryKeys::Key(key)).c_str();
}

}  // namespace

TEST(HostAsyncOperation, TheCompletionReachesTheMainLoopAndFinalizeRunsThere) {
    akHost::Session session;
    akHost::akTemporaryObjects& objects = session.temporaryObjects();
    vn::Reference<Gated> work(new Gated);
    const std::string key = stored(session, work.get());
    std::shared_ptr<akHost::akAsyncOperation> first = objects.getAsyncOperation(key);
    std::shared_ptr<akHost::akAsyncOperation> second = objects.getAsyncOperation(key);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second) << "a wrapper per call";
    EXPECT_EQ(first->getOperation(), work.get());
    EXPECT_EQ(second->getOperation(), work.get());

    const std::thread::id main = std::this_thread::get_id();
    // A default id equals that of no running thread, so it doubles as "not called yet" in the wait
    // below.
    std::thread::id firstThread, secondThread;
    // What each block's finalizeOp gave: -1 for nothing, else the number.
    double firstResult = 0.0, secondResult = 0.0;
    const auto number = [](akHost::akAsyncOperation& op) {
        vn::Reference<akPLST::Item> item = op.finalizeOp();
        auto* value = dynamic_cast<akPLST::Double*>(item.get());
        // No item, or one that is not a Double, gives -1, which cannot be mistaken for the 42 of
        // finish().
        return value ? value->value() : -1.0;
    };
    first->startWithFinalizer([&](akHost::akAsyncOperation& op) {
        firstThread = std::this_thread::get_id();
        firstResult = number(op);
    });
    second->startWithFinalizer([&](akHost::akAsyncOperation& op) {
        secondThread = std::this_thread::get_id();
        secondResult = number(op);
    });
    // Both wrappers let go: each keeps itself until its completion ran.
    first.reset();
    second.reset();
    // Opened last, so the work cannot end before both finalizers are attached and both handles are
    // dropped.
    work->open = true;
    runUntil(session.runLoop(),
             [&] { return firstThread != std::thread::id() && secondThread != std::thread::id(); });
    EXPECT_EQ(firstThread, main);
    EXPECT_EQ(secondThread, main);
    EXPECT_NE(work->workThread, main);
    EXPECT_EQ(work->finishThread, main);
    EXPECT_EQ(work->finishes, 1);
    // Either wrapper may be first to fetch: 42 + -1 and -1 + 42 both give 41, while a result
    // handed out twice would give 84.
    EXPECT_EQ(firstResult + secondResult, 41.0) << "the result is fetched once: 42 and nothing";
}

TEST(HostAsyncOperation, TheFinalizerWaitsForAPassOfTheMainLoop) {
    akHost::Session session;
    vn::Reference<Gated> work(new Gated);
    std::shared_ptr<akHost::akAsyncOperation> op =
        akHost::akAsyncOperation::create(work.get(), session.runLoop());
    bool called = false;
    op->startWithFinalizer([&](akHost::akAsyncOperation& self) {
        called = true;
        self.finalizeOp();
    });
    work->open = true;
    // Once the work ended the completion is queued, not run, until a pass.
    while (!work->ended) std::this_thread::yield();
    EXPECT_FALSE(called);
    runUntil(session.runLoop(), [&] { return called; });
    EXPECT_TRUE(called);
}

TEST(HostAsyncOperation, TemporaryKeysResolveDuringTheOperationAndNotAfter) {
    akHost::Session session;
    akUI::Application& application = session.application();
    akHost::akTemporaryObjects& objects = session.temporaryObjects();
    vn::Reference<vnImage::Image> image(new vnImage::TypedImage<vnImage::Byte4>);
    image->resize(4, 2);
    vn::Reference<Gated> work(new Gated);
    // Opens the operation whose end, further down, makes the keys stop resolving.
    application.beginApplicationOperation();
    const std::string a = objects.createImage(image);
    const std::string b = objects.createImage(image);
    const std::string op = stored(session, work.get());
    EXPECT_NE(a, b) << "a key per image stored";
    EXPECT_EQ(a.size(), 35u) << a;
    EXPECT_EQ(objects.getImage(a).get(), image.get());
    EXPECT_EQ(objects.getImage(op), nullptr) << "an operation is no image";
    EXPECT_EQ(objects.getAsyncOperation(a), nullptr) << "an image is no operation";
    EXPECT_NE(objects.getAsyncOperation(op), nullptr);
    objects.releaseObject(b);
    // An unknown key has to be accepted quietly, with nothing to release.
    objects.releaseObject("no such key");
    EXPECT_EQ(objects.getImage(b), nullptr);
    application.endApplicationOperation();
    // Both keys resolved before the end and were not released by hand, so it is the end of the
    // operation that dropped them.
    EXPECT_EQ(objects.getImage(a), nullptr);
    EXPECT_EQ(objects.getAsyncOperation(op), nullptr);
    EXPECT_EQ(objects.getKeys(), application.getTemporaryKeys());
}
