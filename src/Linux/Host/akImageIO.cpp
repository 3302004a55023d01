/*
 * Decodes images from files and memory, encodes images as PNG, and asks the platform layer for the
 * user's folders. Both PNG paths decode through readPNG and fall back on noPixels, so their
 * callers get an image object even when nothing was decoded. Besides the application name, the
 * only state is the support folder's path, which two of the folder getters share.
 */
#include "Host/akImageIO.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "Base/vnFilename.h"
#include "Platform/vnPlatformPaths.h"
#include "Render/vnImageEXR.h"
#include "Render/vnImagePNG.h"

namespace akHost {

namespace {

vnString::IString text(const std::string& path) { return vnString::IString(path.c_str()); }

vn::Reference<vnImage::Image> noPixels() {
    return vn::Reference<vnImage::Image>(new vnImage::TypedImage<vnImage::Byte4>);
}

}  // namespace

akImageIO::akImageIO(std::string applicationName) : mApplicationName(std::move(applicationName)) {}

vn::Reference<vnImage::Image> akImageIO::readImage(const vnString::IString& path) {
    const std::string file = path.asCString();
    vn::Reference<vnImage::Image> image;
    // Exactly "exr": a file named *.EXR goes the PNG way.
    if (vnOS::Filename(path).getExtension() == vnString::IString("exr")) {
        vnImage::readExrImage(image, file);
        return image;
    }
    std::ifstream in(file, std::ios::binary);
    if (in) {
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                               std::istreambuf_iterator<char>());
        image = vnImage::readPNG(bytes.data(), bytes.size());
    }
    return image ? image : noPixels();
}

vnString::IString akImageIO::getDocumentsFolder() { return text(vnPlatform::Paths::documents()); }

vnString::IString akImageIO::getLibraryFolder() { return getApplicationSupportFolder(); }

vnString::IString akImageIO::getTemporaryFolder() { return text(vnPlatform::Paths::temporary()); }

vnString::IString akImageIO::getApplicationSupportFolder() {
    // An empty string means not found yet: a call that gets no folder leaves the next one to try
    // again, while a found path is kept.
    if (mSupportFolder.empty()) mSupportFolder = vnPlatform::Paths::applicationSupport(mApplicationName);
    return text(mSupportFolder);
}

// The block comes from new[] and passes to the caller, who must release it with delete[]. Null and
// 0 are set first, so each early return reports no data.
void akImageIO::writeImageToMemory(const vn::Reference<vnImage::Image>& image, unsigned char*& bytes,
                                   int& size) {
    bytes = nullptr;
    size = 0;
    if (!image) return;
    const std::vector<unsigned char> png = vnImage::writePNG(*image);
    if (png.empty() || png.size() > std::size_t(std::numeric_limits<int>::max())) return;
    bytes = new unsigned char[png.size()];
    std::copy(png.begin(), png.end(), bytes);
    size = int(png.size());
}

vn::Reference<vnImage::Image> akImageIO::readImageFromMemory(const unsigned char* bytes, int size) {
    vn::Reference<vnImage::Image> image;
    // Tested while still signed: a size of -1 would turn into an enormous length in the cast.
    if (bytes && size > 0) image = vnImage::readPNG(bytes, std::size_t(size));
    return image ? image : noPixels();
}

}  // namespace akHost
