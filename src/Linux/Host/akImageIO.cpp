#include "Host/akImageIO.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <vector>

#include "Platform/vnPlatformPaths.h"
#include "Render/vnImageEXR.h"
#include "Render/vnImagePNG.h"

namespace akHost {

namespace {

namespace fs = std::filesystem;

vnString::IString text(const std::string& path) { return vnString::IString(path.c_str()); }

bool endsWith(const std::string& s, const char* suffix) {
    const std::string end(suffix);
    if (s.size() < end.size()) return false;
    for (std::size_t i = 0; i < end.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - end.size() + i])) != end[i]) return false;
    return true;
}

}  // namespace

akImageIO::akImageIO(std::string applicationName) : mApplicationName(std::move(applicationName)) {}

vn::Reference<vnImage::Image> akImageIO::readImage(const vnString::IString& path) {
    const std::string file = path.asCString();
    vn::Reference<vnImage::Image> image;
    if (endsWith(file, ".exr")) {
        vnImage::readExrImage(image, file);
        return image;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return image;
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    return vnImage::readPNG(bytes.data(), bytes.size());
}

vnString::IString akImageIO::getDocumentsFolder() { return text(vnPlatform::Paths::documents()); }

vnString::IString akImageIO::getLibraryFolder() {
    const std::string support = getApplicationSupportFolder().asCString();
    return support.empty() ? vnString::IString() : text((fs::path(support) / "Libraries").string());
}

vnString::IString akImageIO::getTemporaryFolder() { return text(vnPlatform::Paths::temporary()); }

vnString::IString akImageIO::getApplicationSupportFolder() {
    return text(vnPlatform::Paths::applicationSupport(mApplicationName));
}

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
    if (!bytes || size <= 0) return vn::Reference<vnImage::Image>();
    return vnImage::readPNG(bytes, std::size_t(size));
}

}  // namespace akHost
