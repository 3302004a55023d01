#include "Render/vnImagePNG.h"

#include <png.h>

#include <cstdint>

#include "Base/vnOSMessageLog.h"

namespace vnImage {

namespace {

// libpng's simplified interface catches its own errors (its error callback
// jumps back inside libpng) and reports them in the control block, so no
// jump ever crosses these frames.
struct PNGControl {
    png_image image{};
    PNGControl() { image.version = PNG_IMAGE_VERSION; }
    ~PNGControl() { png_image_free(&image); }
    PNGControl(const PNGControl&) = delete;
    PNGControl& operator=(const PNGControl&) = delete;
};

vn::Reference<Image> refuse(const char* why) {
    vnOS::MessageLog::print(0, "vnImage: cannot read PNG: %s\n", why);
    return vn::Reference<Image>();
}

std::uint32_t bigEndian(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Deflate expands at most about 1032 times, so a file too small to hold its
// image's rows is damaged: refuse it before allocating what it claims.
bool holdsItsRows(const unsigned char* bytes, std::size_t size) {
    if (size < 26) return false;
    const std::uint64_t width = bigEndian(bytes + 16), height = bigEndian(bytes + 20);
    const unsigned depth = bytes[24];
    static const unsigned channels[] = {1, 0, 3, 1, 2, 0, 4};
    const unsigned colourType = bytes[25];
    const std::uint64_t perPixel = colourType < 7 ? channels[colourType] : 4;
    const std::uint64_t rowBytes = (width * perPixel * depth + 7) / 8;
    return rowBytes * height <= std::uint64_t(size) * 1100;
}

// Rounded c × a / 255, exact for every pair of bytes.
inline unsigned char premultiply(unsigned c, unsigned a) {
    const unsigned t = c * a + 128;
    return static_cast<unsigned char>((t + (t >> 8)) >> 8);
}

inline unsigned char unpremultiply(unsigned c, unsigned a) {
    const unsigned v = (c * 255 + a / 2) / a;
    return static_cast<unsigned char>(v > 255 ? 255 : v);
}

}  // namespace

vn::Reference<Image> readPNG(const unsigned char* bytes, std::size_t size) {
    if (!bytes || size == 0) return refuse("no data");
    PNGControl control;
    png_image& image = control.image;
    if (!png_image_begin_read_from_memory(&image, bytes, size)) return refuse(image.message);
    if (!holdsItsRows(bytes, size)) return refuse("the file is too short for its image");
    const int width = int(image.width), height = int(image.height);
    const std::int64_t count = std::int64_t(width) * height;
    if (width < 1 || height < 1 || count * 4 > INT32_MAX) return refuse("unsupported size");

    image.format = PNG_FORMAT_RGBA;
    // libpng takes 16-bit samples without a gamma chunk for linear light and
    // brightens them on the way to bytes; other programs (and the 8-bit twin
    // of the same picture) read them as sRGB, so scale them without a change
    // of colour space.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    vn::Reference<TypedImage<Byte4>> result(new TypedImage<Byte4>);
    result->resize(width, height);
    Byte4* pixels = result->pixels();
    // A negative stride writes the first (top) file row last: bottom row first.
    const png_int_32 stride = -png_int_32(PNG_IMAGE_ROW_STRIDE(image));
    if (!png_image_finish_read(&image, nullptr, pixels, stride, nullptr)) return refuse(image.message);
    for (std::int64_t i = 0; i < count; ++i) {
        Byte4& p = pixels[i];
        if (p.a == 255) continue;
        p.r = premultiply(p.r, p.a);
        p.g = premultiply(p.g, p.a);
        p.b = premultiply(p.b, p.a);
    }
    return vn::Reference<Image>(result.get());
}

std::vector<unsigned char> writePNG(const Image& picture) {
    const Byte4* pixels = static_cast<const Byte4*>(picture.rawData());
    if (picture.getTypeCode() != kPixelByte4 || !pixels || picture.getWidth() < 1 ||
        picture.getHeight() < 1) {
        vnOS::MessageLog::print(0, "vnImage: cannot write PNG: not a four-byte image with pixels\n");
        return {};
    }
    const int width = picture.getWidth(), height = picture.getHeight();
    // The copy is flipped as it is made: file row r is image row height - 1 - r.
    std::vector<Byte4> straight(std::size_t(width) * std::size_t(height));
    for (int r = 0; r < height; ++r) {
        const Byte4* from = pixels + std::size_t(height - 1 - r) * std::size_t(width);
        Byte4* to = straight.data() + std::size_t(r) * std::size_t(width);
        for (int c = 0; c < width; ++c) {
            const Byte4 p = from[c];
            if (p.a == 255) {
                to[c] = p;
            } else if (p.a == 0) {
                to[c] = Byte4{};
            } else {
                to[c] = Byte4{unpremultiply(p.r, p.a), unpremultiply(p.g, p.a), unpremultiply(p.b, p.a), p.a};
            }
        }
    }

    PNGControl control;
    png_image& image = control.image;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    std::vector<unsigned char> encoded;
    if (png_image_write_get_memory_size(image, size, 0, straight.data(), 0, nullptr)) {
        encoded.resize(size);
        if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, straight.data(), 0, nullptr))
            encoded.clear();
        else
            encoded.resize(size);
    }
    if (encoded.empty()) vnOS::MessageLog::print(0, "vnImage: cannot write PNG: %s\n", image.message);
    return encoded;
}

}  // namespace vnImage
