/*
 * Image keys and the resources holding the pixels made for them. Comparison and hash let equal
 * keys share one cache entry; when the image is needed, create builds an ImageResource, and
 * onResourceCreated notes the image's size in the key data, where it outlasts the pixels. The
 * loader and the cache are looked up through service at the moment of use, so create and
 * ExternalResource depend on the call context they run in. Keys that compareSameType finds equal
 * must also hash equal, so the two functions have to change together.
 */
#include "Resources/akRESImageKeys.h"

#include <cstdio>
#include <cstring>
#include <typeindex>

#include "Base/vnHash.h"
#include "Resources/PropertyList/akPLST.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"
#include "Support/akService.h"

namespace akRES {

namespace {

using akSupport::service;

int sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

template <class T>
int compareAddresses(const T* a, const T* b) {
    // std::less gives a total order even for pointers into unrelated objects, which the built-in <
    // does not promise.
    const std::less<const T*> less;
    return less(a, b) ? -1 : less(b, a) ? 1 : 0;
}

// Folds the upper half of the address into the lower. The value is widened to 64 bits first
// because shifting a 32-bit one by 32 would be undefined.
std::uint32_t addressHash(const void* p) {
    const std::uintptr_t v = reinterpret_cast<std::uintptr_t>(p);
    return std::uint32_t(v) ^ std::uint32_t(std::uint64_t(v) >> 32);
}

// An image of no pixels: what stands for a refused one.
vn::Reference<vnImage::Image> noPixels() {
    return vn::Reference<vnImage::Image>(new vnImage::TypedImage<vnImage::Byte4>);
}

// Paged images are bounded so a damaged page record cannot ask for more.
constexpr std::int32_t kMostPagedSide = 1 << 15;

}  // namespace

// Resources ------------------------------------------------------------------------

ImageResource::ImageResource(const vn::Reference<vnImage::Image>& image, bool uncounted)
    : vnKRCache::Resource(uncounted), mImage(image) {}

ImageResource::~ImageResource() = default;

// Multiplies in 64 bits and narrows only the sum: a 100 x 50 image of four-byte pixels counts 100
// * 50 * 4 + 32 = 20032.
std::uint32_t ImageResource::getSize() const {
    if (!mImage) return 0;
    return std::uint32_t(std::int64_t(mImage->getWidth()) * mImage->getHeight() * mImage->sizeofPixel() + 32);
}

// Writes two 32-bit numbers and then the pixels, the order pageIn reads back: a 2 x 3 image gives
// 8 + 24 = 32 bytes. Each failure returns before the resize, so the image keeps its pixels until
// they are all written.
bool ImageResource::pageOut(vnOS::IOStream& stream) {
    auto* image = dynamic_cast<vnImage::TypedImage<vnImage::Byte4>*>(mImage.get());
    if (!image) return false;
    const std::int32_t size[2] = {image->getWidth(), image->getHeight()};
    const std::uint32_t bytes = std::uint32_t(size[0]) * std::uint32_t(size[1]) * 4;
    if (stream.write(size, sizeof size, nullptr).code != 0) return false;
    if (bytes && stream.write(image->rawData(), bytes, nullptr).code != 0) return false;
    image->resize(0, 0);
    return true;
}

// Fills the existing image object again, so mImage must still hold the emptied Byte4 image that
// pageOut left. The image is untouched unless the whole record could be read.
bool ImageResource::pageIn(vnOS::IOStream& stream) {
    auto* image = dynamic_cast<vnImage::TypedImage<vnImage::Byte4>*>(mImage.get());
    std::int32_t size[2] = {0, 0};
    if (!image || stream.read(size, sizeof size, nullptr).code != 0) return false;
    // Signs are tested before the casts below, where a negative side would turn into a huge
    // unsigned count.
    if (size[0] < 0 || size[1] < 0 || size[0] > kMostPagedSide || size[1] > kMostPagedSide) return false;
    const std::size_t count = std::size_t(size[0]) * std::size_t(size[1]);
    vnImage::Byte4* pixels = count ? new vnImage::Byte4[count] : nullptr;
    if (count && stream.read(pixels, std::uint32_t(count * 4), nullptr).code != 0) {
        // The array belongs to this function until adoptPixels takes it, so a failed read has to
        // free it here.
        delete[] pixels;
        return false;
    }
    image->adoptPixels(pixels, size[0], size[1]);
    return true;
}

// Keys -------------------------------------------------------------------------------

void ImageKeyData::onResourceCreated(vnKRCache::Resource* resource) {
    const auto* made = dynamic_cast<ImageResource*>(resource);
    const vn::Reference<vnImage::Image> image = made ? made->getImage() : vn::Reference<vnImage::Image>();
    // An empty image or one without pixels must not overwrite a size already known: a refused file
    // keeps the real width and height that create stored.
    if (!image || image->getWidth() <= 0) return;
    width = image->getWidth();
    height = image->getHeight();
}

// File images -----------------------------------------------------------------------

FilenameImageKeyData::FilenameImageKeyData(const vnString::IString& path, unsigned long expectedSize)
    : mPath(path), mExpectedSize(std::uint32_t(expectedSize)) {}

FilenameImageKeyData::~FilenameImageKeyData() = default;

int FilenameImageKeyData::compareSameType(const vnKRCache::KeyData& other) const {
    return sign(mPath.compare(static_cast<const FilenameImageKeyData&>(other).mPath));
}

// Leaves out mExpectedSize, as the comparison does; otherwise two keys for one path could hash
// differently and miss each other.
std::uint32_t FilenameImageKeyData::computeHash() const {
    vn::HashBuilder builder;
    builder.add(typeHash());
    const char* narrow = mPath.asCStringWith(0);
    builder.add(vn::hashBytes(narrow, std::int32_t(std::strlen(narrow))));
    return builder.value();
}

// Without a loader or a readable file the image stays empty, counts 0 bytes and is wrapped as it
// is. A limit of 0, or no cache, means no refusal. With a limit of 128 MB, an 8000 x 8000 image of
// four-byte pixels takes 256,000,000 bytes, about 244 MB, and is refused; one of exactly the limit
// passes.
vn::Reference<vnKRCache::Resource> FilenameImageKeyData::create() {
    vn::Reference<vnImage::Image> image;
    if (mRefused) return vn::Reference<vnKRCache::Resource>(new ImageResource(noPixels()));
    if (Loader* loader = service<Loader>()) image = loader->loadImage(mPath);
    const vnKRCache::Manager* cache = service<vnKRCache::Manager>();
    const std::uint32_t limit = cache ? cache->getMemoryLimitSet() : 0;
    // Computed as double so that a very large image cannot overflow the product and slip under the
    // limit.
    const double bytes = image ? double(image->getWidth()) * image->getHeight() * image->sizeofPixel() : 0;
    if (limit == 0 || bytes <= limit) return vn::Reference<vnKRCache::Resource>(new ImageResource(image));
    mRefused = true;
    width = image->getWidth();
    height = image->getHeight();
    std::fprintf(
        stderr,
        "The image %s is not drawn: its %d x %d pixels take %.1f MB, more than the %.0f MB the image "
        "cache holds\n",
        mPath.asCString(), image->getWidth(), image->getHeight(), bytes / (1 << 20),
        double(limit) / (1 << 20));
    return vn::Reference<vnKRCache::Resource>(new ImageResource(noPixels()));
}

// Generated images ------------------------------------------------------------------

bool ImageGenerator::hasExpectedSize(const vn::vector<ImageKey>&) const { return false; }

std::uint32_t ImageGenerator::expectedSize(const vn::vector<ImageKey>&) const { return 0; }

// The type test comes first because compareSameType may cast its argument to its own class. The
// order of type_index holds within one run of the program, so it must not be saved.
int ImageGenerator::compare(const ImageGenerator& a, const ImageGenerator& b) {
    const std::type_index ta(typeid(a)), tb(typeid(b));
    if (ta != tb) return ta < tb ? -1 : 1;
    return sign(a.compareSameType(b));
}

int ImageGenerator0::compareSameType(const ImageGenerator&) const { return 0; }

// Hashes the dynamic type's name alone, matching compareSameType, which calls all generators of
// one type equal.
std::uint32_t ImageGenerator0::hash() const {
    vn::HashBuilder builder;
    builder.add(vn::hashString(typeid(*this).name()));
    return builder.value();
}

ProceduralImageKeyData::ProceduralImageKeyData(const vn::Reference<ImageGenerator>& generator)
    : mGenerator(generator) {}

ProceduralImageKeyData::ProceduralImageKeyData(const vn::Reference<ImageGenerator>& generator,
                                               const vn::vector<ImageKey>& inputs)
    : mGenerator(generator), mInputs(inputs) {}

ProceduralImageKeyData::~ProceduralImageKeyData() = default;

bool ProceduralImageKeyData::hasSizeEstimate() const { return mGenerator->hasExpectedSize(mInputs); }

std::uint32_t ProceduralImageKeyData::getSizeEstimate() const { return mGenerator->expectedSize(mInputs); }

void ProceduralImageKeyData::visitKeys(vnKRCache::KeyVisitor& visitor) {
    ImageKeyData::visitKeys(visitor);
    for (const ImageKey& input : mInputs) visitor.visit(input);
}

// Comparing the counts first also makes each index valid in both lists in the loop.
int ProceduralImageKeyData::compareSameType(const vnKRCache::KeyData& other) const {
    const auto& that = static_cast<const ProceduralImageKeyData&>(other);
    if (mInputs.size() != that.mInputs.size()) return mInputs.size() < that.mInputs.size() ? -1 : 1;
    for (int i = 0; i < mInputs.size(); ++i)
        if (int c = compareImageKeys(mInputs[i], that.mInputs[i])) return c;
    return ImageGenerator::compare(*mGenerator, *that.mGenerator);
}

// Mixes in the parts that compareSameType looks at, the inputs in their order and then the
// generator. mGenerator is used without a test, so a key needs a generator.
std::uint32_t ProceduralImageKeyData::computeHash() const {
    vn::HashBuilder builder;
    builder.add(typeHash());
    for (const ImageKey& input : mInputs) builder.add(imageKeyHash(input));
    builder.add(mGenerator->hash());
    return builder.value();
}

// The generator receives keys, not images, and has to access the inputs itself. An empty result
// still becomes a resource, one without image.
vn::Reference<vnKRCache::Resource> ProceduralImageKeyData::create() {
    return vn::Reference<vnKRCache::Resource>(new ImageResource(mGenerator->generate(mInputs)));
}

// Unique images ---------------------------------------------------------------------

UniqueImageKeyData::UniqueImageKeyData(const vn::Reference<vnImage::Image>& image) : mImage(image) {}

UniqueImageKeyData::~UniqueImageKeyData() = default;

int UniqueImageKeyData::compareSameType(const vnKRCache::KeyData& other) const {
    return compareAddresses<vnKRCache::KeyData>(this, &other);
}

std::uint32_t UniqueImageKeyData::computeHash() const { return addressHash(this); }

vn::Reference<vnKRCache::Resource> UniqueImageKeyData::create() {
    vn::Reference<vnKRCache::Resource> resource(new ImageResource(mImage));
    // With the key's reference gone, dropping the resource can really free the pixels. A second
    // create would wrap an empty image.
    mImage = nullptr;
    return resource;
}

// External memory -------------------------------------------------------------------

ExternalResource::ExternalResource(unsigned int bytes)
    : mBytes(bytes), mManager(service<vnKRCache::Manager>()) {
    if (mManager) mManager->reserveExternal(mBytes);
}

ExternalResource::~ExternalResource() {
    // Uses the manager remembered at construction, since the call context may name another cache
    // by now. The pointer does not keep the manager alive, so the cache must outlive this object.
    if (mManager) mManager->releaseExternal(mBytes);
}

// Key helpers -----------------------------------------------------------------------

int compareImageKeys(const ImageKey& a, const ImageKey& b) {
    // Two empty keys compare equal; if only the first has data the result is 1, if only the second
    // has, -1.
    vn::Reference<ImageKeyData> da = a.data(), db = b.data();
    if (!da || !db) return da ? 1 : db ? -1 : 0;
    return da->compare(db.get());
}

std::uint32_t imageKeyHash(const ImageKey& key) {
    vn::Reference<ImageKeyData> data = key.data();
    return data ? data->hash() : 0;
}

void ensureImageSize(const ImageKey& key) {
    vn::Reference<ImageKeyData> data = key.data();
    if (!data || data->width != 0) return;
    // Making the image fills the size in (onResourceCreated), also when the
    // cache lets the image go at once.
    vn::Reference<ImageResource> resource = key.access();
    vn::Reference<vnImage::Image> image = resource ? resource->getImage() : vn::Reference<vnImage::Image>();
    // The width is tested again because access may have filled it in. For a refused file the image
    // has no pixels while the key data holds the real size, which copying would wipe out.
    if (!image || data->width != 0) return;
    data->width = image->getWidth();
    data->height = image->getHeight();
}

int imageWidth(const ImageKey& key) {
    // Must come before the width is read, which is 0 until the image has been made once.
    ensureImageSize(key);
    vn::Reference<ImageKeyData> data = key.data();
    return data ? akPLST::saturatingInt(data->width) : 0;
}

int imageHeight(const ImageKey& key) {
    ensureImageSize(key);
    vn::Reference<ImageKeyData> data = key.data();
    return data ? akPLST::saturatingInt(data->height) : 0;
}

}  // namespace akRES
