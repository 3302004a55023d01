/*
 * Checks how image keys behave in the resource cache: which keys share an entry, when an image is
 * read or generated, and what is left when there is none. A key leads to a cache entry, access()
 * makes or finds the ImageResource there, and imageWidth() and imageHeight() answer from sizes
 * kept in the key data after the first load. Loader and cache are found through the call context,
 * so they must be published before keys are created. CountingImageService counts the reads, which
 * shows whether the cache did its work.
 */
#include <gtest/gtest.h>

#include "Resources/akRESImageKeys.h"
#include "Resources/akRESLoader.h"
#include "ResourcesTestSupport.h"

namespace image_key_test {
namespace {

using namespace akRES;
using restest::CountingImageService;
using restest::TempFolder;
using vnString::IString;

// A cache in a temporary folder, a counting image service, and a loader with
// both published in the call context.
class ImageKeys : public testing::Test {
protected:
    ImageKeys()
        : cache(IString(folder.path().c_str())),
          loader(&images, IString(folder.path().c_str())),
          context(&loader, &cache) {}

    // No cache is passed to create(), so this works only while the fixture's context is published.
    ImageKey fileKey(const std::string& name, unsigned long expected = 0) {
        return vnKRCache::Key<FilenameImageKeyData>::create(IString(folder.file(name).c_str()), expected);
    }

    // The order of these members matters. The folder comes first because the cache and the loader
    // are built from its path, and the context comes last, so that it is withdrawn before the
    // objects it points to are destroyed.
    TempFolder folder;
    CountingImageService images;
    vnKRCache::Manager cache;
    Loader loader;
    restest::LoaderContext context;
};

class Checker : public ImageGenerator0 {
public:
    vn::Reference<vnImage::Image> generate(const vn::vector<ImageKey>&) override {
        ++generated;
        vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
        image->resize(2, 2);
        return image;
    }
    // Static, so the count covers all instances, whichever of two equal generators the cache ends
    // up using.
    static inline int generated = 0;
};

// A second generator type, to be told apart from Checker, and one that yields no image.
class Stripes : public ImageGenerator0 {
public:
    vn::Reference<vnImage::Image> generate(const vn::vector<ImageKey>&) override { return nullptr; }
};

vn::Reference<vnImage::Image> byte4Image(int width, int height) {
    vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
    image->resize(width, height);
    return image;
}

TEST_F(ImageKeys, OneFileIsOneEntryReadOnce) {
    restest::writePngHeader(folder.file("a.png"), 8, 4);
    ImageKey first = fileKey("a.png"), second = fileKey("a.png", 4096);
    EXPECT_EQ(first.shim(), second.shim()) << "expected sizes take no part";
    EXPECT_EQ(compareImageKeys(first, second), 0);
    first.access();
    second.access();
    EXPECT_EQ(images.reads, 1);
    // No file of this name is written. Creating and comparing keys works on the path alone.
    ImageKey upper = fileKey("A.png");
    EXPECT_NE(upper.shim(), first.shim()) << "paths differing in case are two entries";
    EXPECT_NE(compareImageKeys(first, upper), 0);
}

TEST_F(ImageKeys, WidthIsLoadedOnceAndKeptInTheKey) {
    restest::writePngHeader(folder.file("big.png"), 640, 480);
    ImageKey key = fileKey("big.png");
    EXPECT_EQ(imageWidth(key), 640);
    EXPECT_EQ(imageHeight(key), 480);
    // The size sits in the key data, apart from the resource, so it is still known after
    // clearResource() below.
    EXPECT_EQ(key.data()->width, 640);
    key.clearResource();
    EXPECT_EQ(imageWidth(key), 640);
    EXPECT_EQ(images.reads, 1) << "the second call does not touch the cache";
}

// Issue 185: an image larger than the cache was let go as soon as it was
// made, before its size was kept, so every ask of its size read it again
// (257 reads of a side texture for one assembly). Its size is kept after the
// one read, and the image, which the cache could never keep, is refused with
// the reason and not read again.
TEST_F(ImageKeys, AnImageLargerThanTheCacheIsReadOnceAndRefused) {
    // The limit is 1048576 bytes, while 640 * 480 pixels of 4 bytes take 1228800, the 1.2 MB in
    // the message.
    cache.setMemoryLimit(1u << 20);
    restest::writePngHeader(folder.file("big.png"), 640, 480);
    ImageKey key = fileKey("big.png");
    // Capturing starts before the first question about the size and ends after the last access.
    // The exact comparison below therefore also proves that the message is printed once and not
    // for each of the five calls.
    testing::internal::CaptureStderr();
    EXPECT_EQ(imageWidth(key), 640);
    EXPECT_EQ(imageHeight(key), 480);
    for (int i = 0; i < 3; ++i) {
        const vn::Reference<ImageResource> resource = key.access();
        // Unlike a missing file, which leaves the resource without an image, a refused one gives
        // an image of width 0. Callers have to cope with both.
        ASSERT_TRUE(resource && resource->getImage());
        EXPECT_EQ(resource->getImage()->getWidth(), 0) << "no pixels stand for the refused image";
    }
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(images.reads, 1);
    EXPECT_EQ(told, "The image " + folder.file("big.png") +
                        " is not drawn: its 640 x 480 pixels take 1.2 MB, more than the 1 MB the image cache "
                        "holds\n");
    // One the cache can keep is kept as before.
    restest::writePngHeader(folder.file("small.png"), 64, 64);
    ImageKey small = fileKey("small.png");
    EXPECT_EQ(imageWidth(small), 64);
    EXPECT_EQ(small.access()->getImage()->getWidth(), 64);
    EXPECT_EQ(images.reads, 2);
}

TEST_F(ImageKeys, MissingFileGivesAnEmptyImage) {
    ImageKey key = fileKey("missing.png");
    EXPECT_EQ(imageWidth(key), 0);
    EXPECT_EQ(imageHeight(key), 0);
    // The image service is not even asked when the file does not exist.
    EXPECT_EQ(images.reads, 0);
    vn::Reference<ImageResource> resource = key.access();
    // access() still returns a resource, so callers must test getImage() as well.
    ASSERT_TRUE(resource);
    EXPECT_FALSE(resource->getImage());
    EXPECT_EQ(resource->getSize(), 0u);
    EXPECT_EQ(imageWidth(ImageKey()), 0);
}

TEST_F(ImageKeys, ResourceSizeCountsPixelsAndOverhead) {
    ImageResource resource(byte4Image(10, 10));
    // 10 * 10 pixels of 4 bytes are 400, and the remaining 32 are the fixed overhead.
    EXPECT_EQ(resource.getSize(), 432u);
}

TEST_F(ImageKeys, ProceduralKeysCompareByInputsThenGenerator) {
    restest::writePngHeader(folder.file("in.png"), 2, 2);
    vn::vector<ImageKey> inputs;
    inputs.push_back(fileKey("in.png"));
    // Builds a key on the fixture's cache from ready-made key data. Equal data must lead to the
    // same entry, even though each call makes a new generator.
    auto procedural = [&](ImageGenerator* generator, const vn::vector<ImageKey>& in) {
        return ImageKey(vnKRCache::Key<ProceduralImageKeyData>(
            cache, vn::Reference<ProceduralImageKeyData>(new ProceduralImageKeyData(generator, in))));
    };
    ImageKey a = procedural(new Checker, inputs), b = procedural(new Checker, inputs);
    EXPECT_EQ(a.shim(), b.shim()) << "generators of one parameterless type are equal";
    ImageKey none = procedural(new Checker, vn::vector<ImageKey>());
    EXPECT_EQ(compareImageKeys(none, a), -1) << "fewer inputs first";
    EXPECT_EQ(compareImageKeys(a, none), 1);
    ImageKey other = procedural(new Stripes, inputs);
    // The inputs are the same, so the generator type decides. Which type comes first is left open;
    // the next check asks only that swapping the arguments flips the sign.
    EXPECT_NE(compareImageKeys(a, other), 0);
    EXPECT_EQ(compareImageKeys(a, other), -compareImageKeys(other, a));
    EXPECT_EQ(compareImageKeys(ImageKey(), a), -1) << "an empty key first";
    EXPECT_EQ(compareImageKeys(ImageKey(), ImageKey()), 0);

    // Nothing has been generated by the comparisons; the first request for the width does that.
    // The counter is shared by all Checkers, so it starts from zero here.
    Checker::generated = 0;
    EXPECT_EQ(imageWidth(a), 2);
    EXPECT_EQ(Checker::generated, 1);
    EXPECT_EQ(a.shim()->dependencies.size(), 1u) << "the cache knows the input";
    EXPECT_EQ(imageWidth(other), 0) << "a generator without image";
}

TEST_F(ImageKeys, UniqueKeyIsEqualOnlyToItself) {
    vn::Reference<vnImage::Image> image = byte4Image(3, 3);
    auto a = vnKRCache::Key<UniqueImageKeyData>::create(image);
    {
        // Lives in its own scope so that its hold on the image is gone before the references are
        // counted below.
        auto b = vnKRCache::Key<UniqueImageKeyData>::create(image);
        EXPECT_NE(a.shim(), b.shim());
        EXPECT_NE(compareImageKeys(a, b), 0);
    }
    EXPECT_EQ(compareImageKeys(a, a), 0);
    // The key data gives up its image on the first access, after which the resource is what holds
    // it. The lock is kept until the checks are done and then released by the matching call.
    a.lockResource();
    vn::Reference<ImageResource> resource = ImageKey(a).access();
    EXPECT_EQ(resource->getImage().get(), image.get());
    // One reference is the local variable and the other the resource; a third would mean the key
    // data still held the image.
    EXPECT_EQ(image->referenceCount(), 2) << "the key data let go of it once the resource held it";
    a.unlockResource();
}

TEST_F(ImageKeys, ExternalResourceLowersTheLimitForItsLifetime) {
    cache.setMemoryLimit(8u << 20);
    {
        vn::Reference<ExternalResource> external(new ExternalResource(1u << 20));
        // 8 MB less the 1 MB held outside the cache leaves 7 MB. The destructor has to give back
        // the same amount.
        EXPECT_EQ(cache.getMemoryLimit(), 7u << 20);
    }
    EXPECT_EQ(cache.getMemoryLimit(), 8u << 20);
}

// Does not use the fixture, which would publish both a loader and a cache.
TEST(ImageKeysWithoutServices, NoLoaderOrNoCacheChangesNothing) {
    TempFolder folder;
    vnKRCache::Manager cache{IString(folder.path().c_str())};
    cache.setMemoryLimit(8u << 20);
    restest::writePngHeader(folder.file("a.png"), 4, 4);
    {
        restest::LoaderContext context(nullptr, &cache);  // a cache, no loader
        ImageKey key =
            vnKRCache::Key<FilenameImageKeyData>::create(IString(folder.file("a.png").c_str()), 0ul);
        vn::Reference<ImageResource> resource = key.access();
        ASSERT_TRUE(resource);
        // The file exists, but without a loader nothing can read it, so the resource comes back
        // without an image.
        EXPECT_FALSE(resource->getImage());
    }
    {
        vn::Reference<ExternalResource> external(new ExternalResource(1u << 20));  // no cache in the context
        EXPECT_EQ(cache.getMemoryLimit(), 8u << 20);
    }
    // Since nothing was taken from the limit, nothing may be returned: adding the 1 MB back
    // regardless would leave 9 MB.
    EXPECT_EQ(cache.getMemoryLimit(), 8u << 20);
}

TEST(ImageResourcePaging, FourByteImagesPageOutAndBack) {
    vn::Reference<vnImage::TypedImage<vnImage::Byte4>> image(new vnImage::TypedImage<vnImage::Byte4>);
    image->resize(3, 2);
    // Red carries the pixel's index, so the check of pixel 5, the last of the 3 x 2, shows that
    // the data came back complete and in order.
    for (int i = 0; i < 6; ++i) image->pixels()[i] = vnImage::Byte4{static_cast<unsigned char>(i), 1, 2, 3};
    ImageResource resource(image);
    vnOS::MemoryIOStream stream;
    stream.openForWrite();
    ASSERT_TRUE(resource.pageOut(stream));
    stream.close();
    // Paging out frees the pixels but keeps the image object, which pageIn() then fills again.
    EXPECT_EQ(image->rawData(), nullptr);
    stream.openForRead();
    ASSERT_TRUE(resource.pageIn(stream));
    ASSERT_EQ(image->getWidth(), 3);
    EXPECT_EQ(image->pixels()[5].r, 5);
    // 1 / 2 for a height of 2: the derived values have to be restored along with the pixels.
    EXPECT_FLOAT_EQ(image->getInverseHeight(), 0.5f);

    vn::Reference<vnImage::TypedImage<unsigned char>> grey(new vnImage::TypedImage<unsigned char>);
    grey->resize(2, 2);
    ImageResource other(grey);
    vnOS::MemoryIOStream refused;
    refused.openForWrite();
    EXPECT_FALSE(other.pageOut(refused)) << "other pixel types stay in memory";
    // A refused pageOut() must leave the pixels alone, because no copy of them was written.
    EXPECT_NE(grey->rawData(), nullptr);
}

}  // namespace
}  // namespace image_key_test
