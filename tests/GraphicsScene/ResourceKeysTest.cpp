/*
 * Checks that texture keys share, load, measure and release their GL textures through the resource
 * cache. A key built from an image and a mipmap flag names a cache entry, and access() makes the
 * texture when it is needed. The tests watch this through entry addresses, recorded GL calls,
 * reported sizes and pixels read back. The last one brings in a resource of chosen size to see
 * that binding a sampler locks a texture against eviction and unbinding lets it go.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GraphicsScene/SceneTestSupport.h"
#include "Render/Engine/vnRenFBOTexture.h"
#include "Render/Engine/vnRenTexture.h"
#include "RenderEngine/EngineTestSupport.h"
#include "support/GLRecorder.h"
#include "support/LogCapture.h"

namespace {

using akGR::Sampler2DKey;
using akGR::TextureKey;
using scenetest::solidImage;
using vnImage::Byte4;

using TextureKeyTest = scenetest::SceneTest;

// Loads the texture if need be and returns its GL name, or 0, which GL never generates for a
// texture. The result is a bare number and does not keep the texture alive.
GLuint textureName(const TextureKey& key) {
    vn::Reference<akGR::TextureResource> resource = key.access();
    return resource && resource->texture ? resource->texture->name : 0;
}

TEST_F(TextureKeyTest, SameImageAndFlagShareOneEntryAndOneTexture) {
    akRES::ImageKey image = solidImage(4, 4, Byte4{10, 20, 30, 255});
    TextureKey a = TextureKey::create(image, false);
    TextureKey b = TextureKey::create(image, false);
    TextureKey mipmapped = TextureKey::create(image, true);
    EXPECT_EQ(a.shim(), b.shim());
    EXPECT_NE(a.shim(), mipmapped.shim());
    ASSERT_NE(textureName(a), 0u);
    EXPECT_EQ(textureName(a), textureName(b));
    EXPECT_NE(textureName(a), textureName(mipmapped));
    EXPECT_EQ(a->width, 4);
    EXPECT_EQ(a->height, 4);
}

TEST_F(TextureKeyTest, SizesFollowPixelsAndMipmaps) {
    akRES::ImageKey image = solidImage(10, 10, Byte4{});
    EXPECT_EQ(TextureKey::create(image, true).access()->getSize(), 533u);  // 400 × 1.333
    EXPECT_EQ(TextureKey::create(image, false).access()->getSize(), 400u);

    struct Case {
        bool depth, mipmaps, multisample;
        std::uint32_t size;
    };
    // An 8 × 8 buffer takes 64 × 4 = 256 for colour and 128 more with depth. Mipmaps scale that
    // sum by 1.333 and drop the fraction: 256 gives 341 and 384 gives 511. Multisampling adds an
    // unscaled copy, hence 384 + 384 = 768 in the last row.
    const Case cases[] = {
        {true, true, true, 895},  // 384, colour 511, plus 384
        {true, false, false, 384}, {false, false, false, 256},
        {false, true, false, 341}, {true, false, true, 768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << c.mipmaps << c.multisample);
        EXPECT_EQ(akGR::fboSize(8, 8, c.depth, c.mipmaps, c.multisample), c.size);
        akGR::FBOResource owning(8, 8, c.depth, c.mipmaps, c.multisample);
        EXPECT_EQ(owning.getSize(), c.size);
        akGR::FBOResource sharing(8, 8, c.depth, c.mipmaps, c.multisample, owning.getFBOTexture());
        // A resource built on another's texture reports nothing, so the shared memory is counted
        // once.
        EXPECT_EQ(sharing.getSize(), 0u);
    }
}

// Each pixel type is uploaded in its own format, so the texture shows the
// image's values: drawn onto the screen, one pixel reads them back.
TEST_F(TextureKeyTest, EachPixelTypeUploadsInItsOwnFormat) {
    using vnImage::FloatPixel2;
    using vnImage::FloatPixel3;
    using vnImage::FloatPixel4;
    struct Case {
        const char* name;
        akRES::ImageKey image;
        unsigned int format, type;
        Byte4 drawn;
    };
    // Luminance spreads to red, green and blue with alpha 1, or with the second value as alpha:
    // {0.25, 0.5} reads back as 0.25 × 255 ≈ 64 three times and 0.5 × 255 ≈ 128.
    const Case cases[] = {
        {"grey", solidImage<unsigned char>(2, 2, 128), GL_LUMINANCE, GL_UNSIGNED_BYTE, {128, 128, 128, 255}},
        {"byte4", solidImage(2, 2, Byte4{255, 0, 64, 255}), GL_RGBA, GL_UNSIGNED_BYTE, {255, 0, 64, 255}},
        {"float", solidImage(2, 2, 0.5f), GL_LUMINANCE, GL_FLOAT, {128, 128, 128, 255}},
        {"float2",
         solidImage(2, 2, FloatPixel2<float>{0.25f, 0.5f}),
         GL_LUMINANCE_ALPHA,
         GL_FLOAT,
         {64, 64, 64, 128}},
        {"float3",
         solidImage(2, 2, FloatPixel3<float>{1.0f, 0.5f, 0.0f}),
         GL_RGB,
         GL_FLOAT,
         {255, 128, 0, 255}},
        {"float4",
         solidImage(2, 2, FloatPixel4<float>{0.0f, 1.0f, 0.25f, 1.0f}),
         GL_RGBA,
         GL_FLOAT,
         {0, 255, 64, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureKey key = TextureKey::create(c.image, false);
        // The upload happens in access(), not in create(), so the recorder has to be running
        // before that call.
        gltest::GLRecorder recorder;
        vn::Reference<akGR::TextureResource> resource = key.access();
        const std::vector<std::string> uploads = recorder.matching("glTexImage2D");
        ASSERT_EQ(uploads.size(), 1u);
        // 3553 is GL_TEXTURE_2D. The internal format, third in the call, is expected to equal the
        // pixel format.
        std::string expected = "glTexImage2D(3553, 0, ";
        expected += std::to_string(c.format);
        expected += ", 2, 2, 0, ";
        expected += std::to_string(c.format);
        expected += ", ";
        expected += std::to_string(c.type);
        expected += ", ptr)";
        EXPECT_EQ(uploads[0], expected);
        // Nearest filtering: the float formats need no filtering extension.
        resource->texture->minFilter = 1;
        resource->texture->magFilter = 1;
        akGR::bindSampler(Sampler2DKey(key));
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        enginetest::drawTexture();
        akGR::unbindSampler(Sampler2DKey(key));
        unsigned char pixel[4] = {};
        glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_NEAR(pixel[0], c.drawn.r, 1);
        EXPECT_NEAR(pixel[1], c.drawn.g, 1);
        EXPECT_NEAR(pixel[2], c.drawn.b, 1);
        EXPECT_NEAR(pixel[3], c.drawn.a, 1);
    }
}

TEST_F(TextureKeyTest, OtherPixelTypesGiveNoTextureAndOneLogLine) {
    akRES::ImageKey image = solidImage<unsigned int>(2, 2, 7u);
    TextureKey key = TextureKey::create(image, false);
    // Both captures begin before access(), where the type is turned down: no GL name is generated,
    // yet a resource of size 0 with a texture object lacking pixels still comes back.
    LogCapture log;
    gltest::GLRecorder recorder;
    vn::Reference<akGR::TextureResource> resource = key.access();
    EXPECT_TRUE(recorder.matching("glTexImage2D").empty());
    EXPECT_TRUE(recorder.matching("glGenTextures").empty());
    EXPECT_EQ(resource->getSize(), 0u);
    EXPECT_FALSE(resource->texture->hasPixels);
    const std::string text = log.text();
    EXPECT_NE(text.find("pixel type 2"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

// A blob of bytes in the cache that evicts others when it comes in.
class BlobResource : public vnKRCache::Resource {
public:
    explicit BlobResource(std::uint32_t bytes) : mBytes(bytes) {}
    std::uint32_t getSize() const override { return mBytes; }

private:
    std::uint32_t mBytes;
};

class BlobKeyData : public vnKRCache::KeyData {
public:
    explicit BlobKeyData(std::uint32_t bytes) : mBytes(bytes) {}
    // Orders by size without subtracting, as an unsigned difference would wrap and lose its sign.
    // The cast relies on other being a key of this same type.
    int compareSameType(const vnKRCache::KeyData& other) const override {
        const std::uint32_t o = static_cast<const BlobKeyData&>(other).mBytes;
        return mBytes < o ? -1 : (mBytes > o ? 1 : 0);
    }
    std::uint32_t computeHash() const override { return typeHash() ^ mBytes; }
    vn::Reference<vnKRCache::Resource> create() override {
        return vn::Reference<vnKRCache::Resource>(new BlobResource(mBytes));
    }

private:
    std::uint32_t mBytes;
};

TEST_F(TextureKeyTest, ABoundTextureSurvivesAnEvictingInsertUntilUnbound) {
    akRES::ImageKey image = solidImage(10, 10, Byte4{1, 2, 3, 4});
    image.access();
    image.lockResource();  // the image itself cannot be made again
    TextureKey key = TextureKey::create(image, false);
    const Sampler2DKey sampler(key);
    // The texture's 400 bytes and the blob's 1500 make 1900, under the limit by themselves; the
    // locked image has to count too for the insert to force something out.
    cache->setMemoryLimit(2000);

    akGR::bindSampler(sampler);
    const GLuint name = textureName(key);
    ASSERT_NE(name, 0u);
    auto blob = vnKRCache::Key<BlobKeyData>::create(1500u);
    blob.access();
    // Looks at the entry directly, since access() would make an evicted texture again and hide the
    // loss.
    EXPECT_TRUE(key.shim()->resource) << "a bound texture was evicted";
    EXPECT_TRUE(glIsTexture(name));

    akGR::unbindSampler(sampler);
    EXPECT_EQ(key.shim()->lockCount, 0);
    // With its lock gone the texture can give way at this access, and its GL name must be deleted
    // with it.
    blob.access();
    EXPECT_FALSE(key.shim()->resource);
    EXPECT_FALSE(glIsTexture(name));
    image.unlockResource();
}

}  // namespace
