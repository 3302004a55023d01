// The PNG reader on any bytes: an empty reference or a whole four-byte image
// whose colours never exceed their alpha (premultiplied). What decodes is
// written and read again to the same pixels: straight and premultiplied
// forms convert back exactly while colour ≤ alpha.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/vnOSMessageLog.h"
#include "FuzzSupport.h"
#include "Render/vnImagePNG.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        vnOS::MessageLog::instance()[0].setLevel(-1);  // one line per refused input is noise here
        return true;
    }();
    (void)quiet;
    vn::Reference<vnImage::Image> image = vnImage::readPNG(data, size);
    if (!image) return 0;
    VN_FUZZ_CHECK(image->getTypeCode() == vnImage::kPixelByte4);
    VN_FUZZ_CHECK(image->getWidth() >= 1 && image->getHeight() >= 1 && image->rawData());
    const std::size_t count = std::size_t(image->getWidth()) * std::size_t(image->getHeight());
    const auto* pixels = static_cast<const vnImage::Byte4*>(image->rawData());
    for (std::size_t i = 0; i < count; ++i)
        VN_FUZZ_CHECK(pixels[i].r <= pixels[i].a && pixels[i].g <= pixels[i].a && pixels[i].b <= pixels[i].a);

    const std::vector<unsigned char> encoded = vnImage::writePNG(*image);
    VN_FUZZ_CHECK(!encoded.empty());
    vn::Reference<vnImage::Image> again = vnImage::readPNG(encoded.data(), encoded.size());
    VN_FUZZ_CHECK(again && again->getWidth() == image->getWidth() &&
                  again->getHeight() == image->getHeight());
    VN_FUZZ_CHECK(std::memcmp(again->rawData(), pixels, count * 4) == 0);
    return 0;
}
