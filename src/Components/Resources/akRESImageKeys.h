#pragma once

// Images as keys of the resource cache. A key names an image by value (a
// file path, a generator with its input images, or one particular image);
// the cache creates the image on first access, shares it between equal
// keys, drops it when memory runs short and creates it again when asked.

#include "Base/vnImage.h"
#include "Base/vnString.h"
#include "Support/vnKRCache.h"

namespace akRES {

// A cached image; the image may be empty (a file that could not be read).
class ImageResource : public vnKRCache::Resource {
public:
    explicit ImageResource(const vn::Reference<vnImage::Image>& image, bool uncounted = false);
    ~ImageResource() override;

    vn::Reference<vnImage::Image> getImage() const { return mImage; }
    // width × height × bytes per pixel + 32; 0 without image.
    std::uint32_t getSize() const override;
    // Four-byte images only: width, height and pixels, then the pixels are
    // freed. Other images refuse (and stay in memory).
    bool pageOut(vnOS::IOStream& stream) override;
    bool pageIn(vnOS::IOStream& stream) override;

private:
    vn::Reference<vnImage::Image> mImage;
};

// What identifies an image. The width and height are filled in when the
// image is made, whatever the cache then keeps of it, and outlive its
// eviction.
class ImageKeyData : public vnKRCache::KeyData {
public:
    using ResourceType = ImageResource;

    void onResourceCreated(vnKRCache::Resource* resource) override;

    double width = 0;
    double height = 0;
};

using ImageKey = vnKRCache::Key<ImageKeyData>;

// An image file, read through the loader of the current call context. An
// image larger than the memory limit of the call context's cache, which could
// never keep it and would read it again for every use, is refused after its
// one read: the reason goes to standard error, the size is kept in the key
// and the resource holds an image of no pixels, not read again.
class FilenameImageKeyData : public ImageKeyData {
public:
    // expectedSize takes no part in the comparison.
    FilenameImageKeyData(const vnString::IString& path, unsigned long expectedSize);
    ~FilenameImageKeyData() override;

    const vnString::IString& getPath() const { return mPath; }

    bool hasSizeEstimate() const override { return true; }
    std::uint32_t getSizeEstimate() const override { return mExpectedSize; }
    int compareSameType(const vnKRCache::KeyData& other) const override;
    std::uint32_t computeHash() const override;
    vn::Reference<vnKRCache::Resource> create() override;

private:
    vnString::IString mPath;
    std::uint32_t mExpectedSize;
    bool mRefused = false;
};

// Computes an image from input images.
class ImageGenerator : public vn::ReferenceCount {
public:
    virtual bool hasExpectedSize(const vn::vector<ImageKey>& inputs) const;
    virtual std::uint32_t expectedSize(const vn::vector<ImageKey>& inputs) const;
    // Against a generator of the same dynamic type: -1, 0 or 1.
    virtual int compareSameType(const ImageGenerator& other) const = 0;
    virtual std::uint32_t hash() const = 0;
    // Empty when it cannot.
    virtual vn::Reference<vnImage::Image> generate(const vn::vector<ImageKey>& inputs) = 0;

    // By dynamic type, then compareSameType.
    static int compare(const ImageGenerator& a, const ImageGenerator& b);
};

// A generator without parameters: all of one type are equal.
class ImageGenerator0 : public ImageGenerator {
public:
    int compareSameType(const ImageGenerator& other) const override;
    std::uint32_t hash() const override;
};

// A generated image.
class ProceduralImageKeyData : public ImageKeyData {
public:
    explicit ProceduralImageKeyData(const vn::Reference<ImageGenerator>& generator);
    ProceduralImageKeyData(const vn::Reference<ImageGenerator>& generator,
                           const vn::vector<ImageKey>& inputs);
    ~ProceduralImageKeyData() override;

    bool hasSizeEstimate() const override;
    std::uint32_t getSizeEstimate() const override;
    // The inputs, so the cache knows what the image is made from.
    void visitKeys(vnKRCache::KeyVisitor& visitor) override;
    // Fewer inputs first, then input by input, then the generator.
    int compareSameType(const vnKRCache::KeyData& other) const override;
    std::uint32_t computeHash() const override;
    vn::Reference<vnKRCache::Resource> create() override;

private:
    vn::Reference<ImageGenerator> mGenerator;
    vn::vector<ImageKey> mInputs;
};

// One particular image, equal only to itself. Its entry must stay locked:
// once evicted, the image cannot be made again and comes back empty.
class UniqueImageKeyData : public ImageKeyData {
public:
    static constexpr bool unique = true;

    explicit UniqueImageKeyData(const vn::Reference<vnImage::Image>& image);
    ~UniqueImageKeyData() override;

    int compareSameType(const vnKRCache::KeyData& other) const override;
    std::uint32_t computeHash() const override;
    // Hands the image to the resource and lets go of it.
    vn::Reference<vnKRCache::Resource> create() override;

private:
    vn::Reference<vnImage::Image> mImage;
};

// Image memory held outside the cache: while it lives, the memory limit of
// the cache of the current call context is lowered by its byte count. Without
// a cache in the call context it does nothing.
class ExternalResource : public vn::ReferenceCount {
public:
    explicit ExternalResource(unsigned int bytes);
    ~ExternalResource() override;
    ExternalResource(const ExternalResource&) = delete;
    ExternalResource& operator=(const ExternalResource&) = delete;

private:
    unsigned int mBytes;
    vnKRCache::Manager* mManager;  // the cache the limit was lowered on
};

// The image-key order: an empty key before any other, then by key data.
int compareImageKeys(const ImageKey& a, const ImageKey& b);
// The key data's hash; 0 for an empty key.
std::uint32_t imageKeyHash(const ImageKey& key);

// Loads the image once to learn its size, kept in the key data whether or
// not the cache keeps the image; an empty image leaves the size 0 and is
// asked for again next time.
void ensureImageSize(const ImageKey& key);
int imageWidth(const ImageKey& key);
int imageHeight(const ImageKey& key);

}  // namespace akRES

namespace vn {
// A key is one pointer to its entry: it moves by bytes.
template <class T>
struct is_trivially_relocatable<vnKRCache::Key<T>> : std::true_type {};
}  // namespace vn
