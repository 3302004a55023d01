/*
 * Drives a pool that lends out frame buffers through public keys, each leading to a private key
 * that holds the GL objects. When a public key is dropped, its private entry goes back to the
 * pool, and a later request of the same size and format can take it without making new GL objects.
 * The tests follow private ids, the pool's free and in-use counts and the fixture's cache to tell
 * reuse from creation.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Graphics/Scene/akGRFBOPool.h"
#include "GraphicsScene/SceneTestSupport.h"
#include "Render/Engine/vnRenFBOTexture.h"
#include "support/GLRecorder.h"

namespace {

using akGR::FBOKey;

using FBOPoolTest = scenetest::SceneTest;

// Reaches the pool entry behind a public key; its id tells entries apart even when the public keys
// differ. A key without data gives a null reference, so read an id before the key is reset.
vn::Reference<akGR::FBOPrivateKeyData> privateData(const FBOKey& key) {
    auto* data = static_cast<akGR::FBOPublicKeyData*>(key.data().get());
    return data ? data->privateKey.data() : vn::Reference<akGR::FBOPrivateKeyData>();
}

// The local reference ends with the call, so the returned pointer relies on another owner keeping
// the resource alive.
vnRen::FBOTexture2D* fboTexture(const FBOKey& key) {
    vn::Reference<akGR::FBOResource> resource = key.access();
    return resource ? resource->getFBOTexture() : nullptr;
}

// Draws a clear colour into the key's frame buffer, making its GL objects.
void render(const FBOKey& key) {
    akGR::beginRenderToFBO(akGR::Sampler2DKey(key));
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    akGR::endRenderToFBO(akGR::Sampler2DKey(key));
}

TEST_F(FBOPoolTest, AReturnedFrameBufferIsReusedUnderANewPublicKey) {
    akGR::FBOPool pool;
    FBOKey first = pool.acquire(512, 512, true, false, false);
    render(first);
    vnRen::FBOTexture2D* texture = fboTexture(first);
    ASSERT_TRUE(texture);
    // Counted once, through the private entry.
    EXPECT_EQ(cache->getMemoryUsed(), akGR::fboSize(512, 512, true, false, false));
    first = FBOKey();
    EXPECT_EQ(cache->entryCount(), 1u);  // the public entry went with its key
    EXPECT_EQ(pool.freeCount(), 1);
    EXPECT_EQ(pool.inUseCount(), 0);

    // Recording starts after the first render, so a glGen call seen here could only come from the
    // second key.
    gltest::GLRecorder recorder;
    FBOKey second = pool.acquire(512, 512, true, false, false);
    render(second);
    EXPECT_EQ(cache->entryCount(), 2u);
    EXPECT_EQ(fboTexture(second), texture);
    EXPECT_TRUE(recorder.matching("glGen").empty());
    EXPECT_EQ(pool.freeCount(), 0);
    EXPECT_EQ(pool.inUseCount(), 1);
    unsigned char pixel[4] = {};
    texture->readPixels(0, 0, 1, 1, pixel);
    EXPECT_EQ(pixel[1], 255);
}

TEST_F(FBOPoolTest, KeysHeldTogetherGetEntriesOfTheirOwn) {
    akGR::FBOPool pool;
    FBOKey a = pool.acquire(16, 16, true, false, false);
    FBOKey b = pool.acquire(16, 16, true, false, false);
    ASSERT_TRUE(privateData(a) && privateData(b));
    EXPECT_NE(privateData(a)->id, privateData(b)->id);
    EXPECT_NE(fboTexture(a), fboTexture(b));
    // A different kind never takes a free entry of another.
    a = FBOKey();
    FBOKey mipmapped = pool.acquire(16, 16, true, true, false);
    EXPECT_EQ(privateData(mipmapped)->id, 2);
    EXPECT_EQ(pool.freeCount(), 1);
}

TEST_F(FBOPoolTest, TheEntryReturnedLastIsTakenFirst) {
    akGR::FBOPool pool;
    FBOKey a = pool.acquire(16, 16, true, false, false);
    FBOKey b = pool.acquire(16, 16, true, false, false);
    const int idA = privateData(a)->id, idB = privateData(b)->id;
    a = FBOKey();
    b = FBOKey();
    // b went back last, so c takes its entry and d is left with a's.
    FBOKey c = pool.acquire(16, 16, true, false, false);
    FBOKey d = pool.acquire(16, 16, true, false, false);
    EXPECT_EQ(privateData(c)->id, idB);
    EXPECT_EQ(privateData(d)->id, idA);
}

TEST_F(FBOPoolTest, AnEvictedEntryGivesItsIdToTheNextNewEntry) {
    akGR::FBOPool pool;
    FBOKey a = pool.acquire(16, 16, true, false, false);
    FBOKey held = pool.acquire(16, 16, true, false, false);
    fboTexture(a);
    const int idA = privateData(a)->id;
    {
        // The private key is copied while a still leads to it, and the block drops the copy before
        // the next request.
        auto privateKey = static_cast<akGR::FBOPublicKeyData*>(a.data().get())->privateKey;
        a = FBOKey();
        privateKey.clearResource();  // what memory pressure does to a free entry
    }
    EXPECT_EQ(pool.freeCount(), 0);
    FBOKey next = pool.acquire(16, 16, true, false, false);
    EXPECT_EQ(privateData(next)->id, idA);
    EXPECT_NE(fboTexture(next), fboTexture(held));
}

TEST_F(FBOPoolTest, KeysOutliveTheirPool) {
    auto pool = std::make_unique<akGR::FBOPool>();
    FBOKey kept = pool->acquire(32, 32, true, false, false);
    FBOKey returned = pool->acquire(32, 32, true, false, false);
    render(kept);
    // One entry is free and one in use when the pool goes; the final count shows that neither
    // stays behind in the cache.
    returned = FBOKey();
    pool.reset();
    ASSERT_TRUE(fboTexture(kept));
    render(kept);
    unsigned char pixel[4] = {};
    fboTexture(kept)->readPixels(0, 0, 1, 1, pixel);
    EXPECT_EQ(pixel[1], 255);
    kept = FBOKey();
    EXPECT_EQ(cache->entryCount(), 0u);
}

}  // namespace
