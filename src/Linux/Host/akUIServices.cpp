/*
 * Answers the screen model's requests for text sizes, text bitmaps and named images by converting
 * between its types and those of the host's services. Text passes through styleOf to the
 * rasteriser, and an image name through imagePath to a file for the image service; the pixels of
 * both come back through bitmapOf. Empty text, a name without a file and an image of another pixel
 * type give an empty result.
 */
#include "Host/akUIServices.h"

#include <sys/stat.h>

#include <cstring>
#include <utility>

#include "Base/vnImage.h"
#include "Host/akStringRenderer.h"
#include "Support/akRESImageIO.h"

namespace akHost {

namespace {

akGR::StringRenderer::TextStyle styleOf(const vnPlatform::Font& font) {
    akGR::StringRenderer::TextStyle style;
    style.fontName = vnString::IString(font.face.c_str());
    style.fontSize = font.size;
    return style;
}

bool isFile(const std::string& path) {
    struct stat s;
    // stat follows symbolic links, so a link to a regular file counts, while a folder does not.
    return ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

// Byte4 rows bottom-up -> RGBA rows top-down; empty for another pixel type.
vnPlatform::Bitmap bitmapOf(const vn::Reference<vnImage::Image>& image) {
    vnPlatform::Bitmap b;
    if (!image || image->getTypeCode() != vnImage::kPixelByte4 || !image->rawData() ||
        image->getWidth() <= 0 || image->getHeight() <= 0)
        return b;
    b.width = image->getWidth();
    b.height = image->getHeight();
    const std::size_t row = std::size_t(b.width) * 4;
    b.rgba.resize(row * std::size_t(b.height));
    const auto* pixels = static_cast<const unsigned char*>(image->rawData());
    // With a height of 3, rows 0, 1 and 2 are copied from rows 2, 1 and 0. The source rows must be
    // packed, width * 4 bytes each.
    for (int y = 0; y < b.height; ++y)
        std::memcpy(b.rgba.data() + std::size_t(y) * row, pixels + std::size_t(b.height - 1 - y) * row, row);
    return b;
}

}  // namespace

akUIServices::akUIServices(akStringRenderer& text, akRES::ImageIO& images,
                           std::vector<std::string> imageFolders)
    : mText(text), mImages(images), mFolders(std::move(imageFolders)) {}

vnPlatform::Size akUIServices::measure(const std::string& text, const vnPlatform::Font& font) {
    if (text.empty()) return {};
    const akStringRenderer::Extent e = mText.measure(vnString::IString(text.c_str()), styleOf(font));
    return {e.width, e.height};
}

vnPlatform::Bitmap akUIServices::render(const std::string& text, const vnPlatform::Font& font) {
    if (text.empty()) return {};
    return bitmapOf(mText.render(vnString::IString(text.c_str()), styleOf(font)));
}

std::string akUIServices::imagePath(const std::string& name) const {
    if (name.empty()) return {};
    std::vector<std::string> tried{name};
    // The dot is looked for from the last slash on, so one in a folder's name is no extension:
    // "v1.2/icon" is also tried as "v1.2/icon.png", "icon.jpg" only as it stands.
    const std::size_t slash = name.rfind('/');
    if (name.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
        tried.push_back(name + ".png");
    if (name.front() == '/') {
        for (const std::string& t : tried)
            if (isFile(t)) return t;
        return {};
    }
    // Both spellings are tried in one folder before the next folder, so an earlier folder wins
    // whatever the spelling.
    for (const std::string& folder : mFolders)
        for (const std::string& t : tried) {
            const std::string path = folder + "/" + t;
            if (isFile(path)) return path;
        }
    return {};
}

vnPlatform::Bitmap akUIServices::load(const std::string& name) {
    const std::string path = imagePath(name);
    if (path.empty()) return {};
    return bitmapOf(mImages.readImage(vnString::IString(path.c_str())));
}

}  // namespace akHost
