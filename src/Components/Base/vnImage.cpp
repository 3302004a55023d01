/*
 * Converts between 32-bit floats and half floats on their bit patterns, and fills, copies, flips
 * and recolours pixel blocks. The pixel functions take an untyped pointer from the image and let
 * its type code or pixel size say how to step through it, with rows packed back to back without
 * padding. An image without storage is left untouched. Sizes and offsets are widened before they
 * are multiplied, so large images do not overflow int.
 */
#include "Base/vnImage.h"

#include <algorithm>
#include <vector>

#include "Base/vnSMPSort.h"

namespace vnImage {

unsigned short half::convert(float value) {
    std::uint32_t f;
    std::memcpy(&f, &value, sizeof f);
    const unsigned short sign = static_cast<unsigned short>((f >> 16) & 0x8000u);
    const int exponent = int((f >> 23) & 0xFFu);
    std::uint32_t mantissa = f & 0x7FFFFFu;

    if (exponent == 0xFF) {
        if (mantissa == 0) return sign | 0x7C00u;
        // Keep at least one mantissa bit so the NaN stays a NaN.
        const unsigned short m = static_cast<unsigned short>(mantissa >> 13);
        return sign | 0x7C00u | (m ? m : 1u);
    }
    // Rebiases the exponent from 127 to 15: 1.0f has exponent 127 and gets e = 15, which gives the
    // bits 0x3C00.
    int e = exponent - 112;
    // At e = -10 the value is at least 2^-25, half the smallest denormal, and still rounds up to
    // 1; anything lower becomes a signed zero.
    if (e <= -11) return sign;
    if (e <= 0) {
        // The hidden bit has to be explicit in a denormal. If rounding carries out of the ten
        // mantissa bits, the result is 0x400, which is the smallest normal half.
        std::uint32_t m = (mantissa | 0x800000u) >> (1 - e);
        if (m & 0x1000u) m += 0x2000u;
        return sign | static_cast<unsigned short>(m >> 13);
    }
    // Bit 12 is the first dropped bit, and adding 0x2000 raises the kept mantissa by one. A carry
    // into bit 23 means the value reached the next power of two.
    if (mantissa & 0x1000u) {
        mantissa += 0x2000u;
        if (mantissa & 0x800000u) {
            mantissa = 0;
            ++e;
        }
    }
    // Tested after rounding, since that can raise e: 65520.0f starts with e = 30, carries to 31
    // and becomes infinity.
    if (e > 30) return sign | 0x7C00u;
    return sign | static_cast<unsigned short>(e << 10) | static_cast<unsigned short>(mantissa >> 13);
}

float half::toFloat(unsigned short bits) {
    const std::uint32_t sign = std::uint32_t(bits & 0x8000u) << 16;
    std::uint32_t exponent = (bits >> 10) & 0x1Fu;
    std::uint32_t mantissa = bits & 0x3FFu;
    std::uint32_t f;
    if (exponent == 0x1F) {
        f = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        f = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        f = sign;
    } else {
        // A denormal half is a normal float: shift the leading one up to the hidden bit.
        exponent = 113;
        // Ends because the mantissa is not zero here. Bits 0x0001 take ten shifts, leaving
        // exponent 103, which is 2^-24.
        while (!(mantissa & 0x400u)) {
            mantissa <<= 1;
            --exponent;
        }
        f = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
    }
    float value;
    std::memcpy(&value, &f, sizeof value);
    return value;
}

vnUtil::IntRange2d Image::getBounds() const {
    vnUtil::IntRange2d bounds;
    bounds.width = mWidth;
    bounds.height = mHeight;
    return bounds;
}

namespace {

// Testing both sides first keeps two negative sizes from multiplying to a positive count.
std::int64_t pixelCountOf(const Image& image) {
    if (image.getWidth() < 1 || image.getHeight() < 1) return 0;
    return std::int64_t(image.getWidth()) * image.getHeight();
}

// T must be the pixel type of the image's type code, as the cast is unchecked.
template <class T>
void fillWith(Image& image, const T& value) {
    T* pixels = static_cast<T*>(image.rawData());
    if (pixels) std::fill(pixels, pixels + pixelCountOf(image), value);
}

}  // namespace

void Image::fillOnes() {
    const half one = half::fromFloat(1.0f);
    switch (mTypeCode) {
        case kPixelByte:
            fillWith<unsigned char>(*this, 255);
            break;
        case kPixelByte4:
            fillWith(*this, Byte4{255, 255, 255, 255});
            break;
        case kPixelUInt:
            fillWith<unsigned int>(*this, 255);
            break;
        case kPixelInt4:
            fillWith(*this, Int4{{255, 255, 255, 255}});
            break;
        case kPixelHalf4:
            fillWith(*this, FloatPixel4<half>{one, one, one, one});
            break;
        case kPixelFloat:
            fillWith(*this, 1.0f);
            break;
        case kPixelFloat3:
            fillWith(*this, FloatPixel3<float>{1, 1, 1});
            break;
        case kPixelFloat4:
            fillWith(*this, FloatPixel4<float>{1, 1, 1, 1});
            break;
        case kPixelFloat2:
            fillWith(*this, FloatPixel2<float>{1, 1});
            break;
        default:
            break;
    }
}

void copySubImage(const Image& source, Image& destination, int x, int y) {
    const unsigned char* from = static_cast<const unsigned char*>(source.rawData());
    unsigned char* to = static_cast<unsigned char*>(destination.rawData());
    if (!from || !to || source.getTypeCode() != destination.getTypeCode() || x < 0 || y < 0) return;
    const std::int64_t sw = source.getWidth(), sh = source.getHeight();
    const std::int64_t dw = destination.getWidth(), dh = destination.getHeight();
    // The sums are 64-bit, so a large x or y cannot wrap around and pass.
    if (x + sw > dw || y + sh > dh) return;
    const std::size_t pixel = std::size_t(source.sizeofPixel());
    const std::size_t row = std::size_t(sw) * pixel;
    // A 2-pixel-wide source placed at (1, 1) in a destination 4 wide starts its rows at pixels 5
    // and 9.
    for (std::int64_t r = 0; r < sh; ++r)
        std::memcpy(to + std::size_t(x + (y + r) * dw) * pixel, from + std::size_t(r) * row, row);
}

void flipVertically(Image& image) {
    unsigned char* pixels = static_cast<unsigned char*>(image.rawData());
    const int height = image.getHeight();
    if (height < 2 || image.getWidth() < 1 || !pixels) return;
    const std::size_t row = std::size_t(image.getWidth()) * std::size_t(image.sizeofPixel());
    std::vector<unsigned char> scratch(row);
    // With an odd height the middle row stays: for 5 rows, 0 swaps with 4 and 1 with 3.
    for (int i = 0; i < height / 2; ++i) {
        unsigned char* low = pixels + std::size_t(i) * row;
        unsigned char* high = pixels + std::size_t(height - 1 - i) * row;
        std::memcpy(scratch.data(), low, row);
        std::memcpy(low, high, row);
        std::memcpy(high, scratch.data(), row);
    }
}

void swapRedBlue(unsigned char* bytes, std::int64_t count) {
    std::int64_t i = 0;
    // Four pixels per pass; the loop below takes the remainder, so a count of 6 leaves pixels 4
    // and 5 to it.
    for (; i + 4 <= count; i += 4) {
        unsigned char* p = bytes + i * 4;
        std::swap(p[0], p[2]);
        std::swap(p[4], p[6]);
        std::swap(p[8], p[10]);
        std::swap(p[12], p[14]);
    }
    for (; i < count; ++i) std::swap(bytes[i * 4], bytes[i * 4 + 2]);
}

void swapRedBlue(Image& image) {
    // The type code decides, not the pixel size: kPixelUInt also has four bytes per pixel but is
    // skipped.
    if (image.getTypeCode() != kPixelByte4 || !image.rawData()) return;
    swapRedBlue(static_cast<unsigned char*>(image.rawData()), pixelCountOf(image));
}

}  // namespace vnImage
