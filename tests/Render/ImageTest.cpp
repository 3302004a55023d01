/*
 * Exercises the image classes and half-float conversion of vnImage. The tests build small images,
 * often with each byte numbered by its position so that a misplaced byte shows itself, run one
 * operation and compare raw memory afterwards. Storage is followed through its three origins:
 * allocated by resize, adopted from the caller, or lent by a buffer that outlives the image. The
 * all-types test works through the abstract Image interface, the others mostly on TypedImage. The
 * ownership checks lean partly on ASan, since a wrong free or an overrun need not fail an
 * expectation.
 */
#include <gtest/gtest.h>
#include <half.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/vnImage.h"
#include "Base/vnSMPSort.h"

namespace image_test {
namespace {

using vnImage::Byte4;
using vnImage::TypedImage;

TEST(Image, Byte4ImageSizes) {
    vn::Reference<TypedImage<Byte4>> image(new TypedImage<Byte4>);
    EXPECT_EQ(image->getTypeCode(), vnImage::kPixelByte4);
    EXPECT_EQ(image->rawData(), nullptr);
    // With no width there is nothing to divide by, so an empty image reports 1 as its inverse
    // size.
    EXPECT_EQ(image->getInverseWidth(), 1.0f);
    image->resize(4, 2);
    EXPECT_EQ(image->sizeofPixel(), 4);
    EXPECT_EQ(image->getInverseWidth(), 0.25f);
    EXPECT_EQ(image->getInverseHeight(), 0.5f);
    ASSERT_NE(image->rawData(), nullptr);
    // All 32 bytes are the image's own (ASan checks the far end).
    unsigned char* bytes = static_cast<unsigned char*>(image->rawData());
    // Eight pixels of four bytes each take their own offset as value, so the alpha of pixel 7, at
    // byte 7 * 4 + 3, must read 31.
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<unsigned char>(i);
    EXPECT_EQ(image->pixels()[7].a, 31);
}

TEST(Image, ResizeKeepsFreesOrReplacesStorage) {
    TypedImage<Byte4> image;
    image.resize(4, 2);
    void* first = image.rawData();
    image.resize(2, 4);  // the same pixel count keeps the storage
    EXPECT_EQ(image.rawData(), first);
    // The storage stayed but the shape did not: eight pixels are now two wide and four high.
    EXPECT_EQ(image.getWidth(), 2);
    image.resize(0, 0);  // frees the pixels
    EXPECT_EQ(image.rawData(), nullptr);
    EXPECT_EQ(image.getInverseWidth(), 1.0f);
    image.resize(-2, -3);  // negative sides hold no pixels
    EXPECT_EQ(image.rawData(), nullptr);
    image.resize(3, 3);
    EXPECT_NE(image.rawData(), nullptr);
}

TEST(Image, AdoptedPixelsAreOwned) {
    TypedImage<unsigned char> image;
    // The image first gets 64 pixels of its own, so adopting has to replace storage already held
    // and not just fill an empty image.
    image.resize(8, 8);
    // The array comes from new[] and is not deleted here, because adoptPixels hands its ownership
    // to the image.
    unsigned char* pixels = new unsigned char[6]{1, 2, 3, 4, 5, 6};
    image.adoptPixels(pixels, 3, 2);
    EXPECT_EQ(image.rawData(), pixels);
    EXPECT_TRUE(image.ownsPixels());
    EXPECT_EQ(image.sizeofPixel(), 1);
    EXPECT_FLOAT_EQ(image.getInverseWidth(), 1.0f / 3);
    EXPECT_FLOAT_EQ(image.getInverseHeight(), 0.5f);
}

using vnImage::FloatPixel3;
using vnImage::FloatPixel4;
using vnImage::Image;

// Builds a float from its exact bit pattern, which the NaN payloads below need. Copying with
// memcpy avoids the undefined behaviour of reading an integer through a float pointer.
float bitsToFloat(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

TEST(Half, ConvertsFloatsAsATable) {
    struct Case {
        float value;
        unsigned short bits;
    };
    // A half has one sign bit, five exponent bits biased by 15 and ten fraction bits, so -2 is
    // 0x8000 + (16 << 10) = 0xC000. Ties round away from zero: 0.5 + 2^-12 lies midway between
    // 0x3800 and 0x3801 and must give 0x3801, where rounding to even would give 0x3800.
    const Case cases[] = {
        {1.0f, 0x3C00},
        {65504.0f, 0x7BFF},
        {65520.0f, 0x7C00},               // rounds up past the largest half
        {std::ldexp(1.0f, -25), 0x0001},  // half a denormal step rounds up
        {std::ldexp(1.0f, -26), 0x0000},  // too small: a signed zero
        {-std::ldexp(1.0f, -26), 0x8000},
        {-0.0f, 0x8000},
        {std::numeric_limits<float>::infinity(), 0x7C00},
        {-std::numeric_limits<float>::infinity(), 0xFC00},
        {-2.0f, 0xC000},
        {0.5f + std::ldexp(1.0f, -12), 0x3801},  // the first dropped bit rounds up
        {std::ldexp(1.0f, -14), 0x0400},         // the smallest normal half
    };
    for (const Case& c : cases) EXPECT_EQ(vnImage::half::convert(c.value), c.bits) << c.value;
    // A NaN whose payload lies below the kept bits stays a NaN.
    for (std::uint32_t nan : {0x7FC00000u, 0x7F800001u, 0xFF800010u}) {
        const unsigned short h = vnImage::half::convert(bitsToFloat(nan));
        EXPECT_EQ(h & 0x7C00, 0x7C00);
        // A half keeps only the top ten of 23 fraction bits. For 0x7F800001 those are all zero,
        // which would read as infinity, so the conversion has to leave some fraction bit set.
        EXPECT_NE(h & 0x03FF, 0) << std::hex << nan;
        // The sign moves from bit 31 to bit 15, hence the shift by 16 before the mask.
        EXPECT_EQ(h & 0x8000, (nan >> 16) & 0x8000);
    }
}

// Compares the widening with Imath's own half type over the full 16-bit range, then narrows each
// number back to its starting bits.
TEST(Half, WideningIsExactForEveryHalf) {
    // The counter is wider than 16 bits, since an unsigned short could never exceed 0xFFFF and the
    // loop would not end.
    for (std::uint32_t bits = 0; bits <= 0xFFFF; ++bits) {
        Imath::half reference;
        reference.setBits(static_cast<unsigned short>(bits));
        const float expected = float(reference);
        const float got = vnImage::half::toFloat(static_cast<unsigned short>(bits));
        std::uint32_t a, b;
        // The bits are compared and not the values, because a NaN is unequal to itself and -0
        // equals +0.
        std::memcpy(&a, &expected, 4);
        std::memcpy(&b, &got, 4);
        ASSERT_EQ(a, b) << std::hex << bits;
        // NaNs skip the way back: the table test asks only that they stay NaNs with their sign,
        // not that the payload survives.
        if (!std::isnan(got)) {
            ASSERT_EQ(vnImage::half::convert(got), bits) << std::hex << bits;
        }
    }
}

// Takes the pixel types 0 to 8 through one sequence: create, resize, fill, clone, and clone
// without contents.
TEST(Image, EveryPixelTypeSizesFillsCountsAndClones) {
    struct Case {
        unsigned int code;
        int size;
        std::vector<unsigned char> one;  // the bytes of one filled pixel
    };
    const unsigned char ff = 255;
    // A 32-bit 255 as a little-endian machine stores it, low byte first. The tables below assume
    // that byte order.
    const std::vector<unsigned char> int255 = {ff, 0, 0, 0};
    auto repeat = [](const std::vector<unsigned char>& v, int n) {
        std::vector<unsigned char> out;
        for (int i = 0; i < n; ++i) out.insert(out.end(), v.begin(), v.end());
        return out;
    };
    // 1.0f is 0x3F800000, low byte first. Integer channels fill with 255 and floating ones with
    // 1.0, which as a half is 0x3C00.
    const std::vector<unsigned char> floatOne = {0, 0, 0x80, 0x3F};
    const Case cases[] = {
        {0, 1, {ff}},
        {1, 4, {ff, ff, ff, ff}},
        {2, 4, int255},
        {3, 16, repeat(int255, 4)},
        {4, 8, repeat({0x00, 0x3C}, 4)},
        {5, 4, floatOne},
        {6, 12, repeat(floatOne, 3)},
        {7, 16, repeat(floatOne, 4)},
        {8, 8, repeat(floatOne, 2)},  // two floats, in memory only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        vn::Reference<Image> image = vnImage::createImage(c.code);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getTypeCode(), c.code);
        EXPECT_EQ(image->sizeofPixel(), c.size);
        EXPECT_EQ(vnImage::pixelSize(c.code), c.size);
        const std::size_t objectSize = image->numBytesUsed();  // empty: the object alone
        EXPECT_EQ(image->getInverseWidth(), 1.0f);

        image->resize(3, 2);
        // Memory use is the object plus its pixels: for code 3, six pixels of 16 bytes add 96.
        EXPECT_EQ(image->numBytesUsed(), objectSize + std::size_t(6 * c.size));
        image->fillOnes();
        const unsigned char* bytes = static_cast<const unsigned char*>(image->rawData());
        EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 6 * c.size), repeat(c.one, 6));

        // Breaks the uniform fill, so a clone that merely filled itself with ones would fail the
        // comparison below.
        static_cast<unsigned char*>(image->rawData())[c.size * 5] = 7;  // the last pixel differs
        // The two flags get different values, so a clone that swaps them or leaves both alike is
        // caught.
        image->setRepeat(true, false);
        vn::Reference<Image> copy = image->clone();
        EXPECT_EQ(copy->getTypeCode(), c.code);
        EXPECT_EQ(copy->getWidth(), 3);
        EXPECT_EQ(copy->getHeight(), 2);
        EXPECT_EQ(copy->getInverseWidth(), image->getInverseWidth());
        EXPECT_EQ(copy->getInverseHeight(), 0.5f);
        EXPECT_TRUE(copy->repeatS);
        EXPECT_FALSE(copy->repeatT);
        ASSERT_NE(copy->rawData(), image->rawData());
        // The pointer taken before the clone still refers to the original's pixels, as nothing has
        // resized that image since.
        EXPECT_EQ(std::memcmp(copy->rawData(), bytes, std::size_t(6 * c.size)), 0);

        // cloneType carries over the pixel type alone, with neither size nor pixels.
        vn::Reference<Image> blank = image->cloneType();
        EXPECT_EQ(blank->getTypeCode(), c.code);
        EXPECT_EQ(blank->getWidth(), 0);
        EXPECT_EQ(blank->rawData(), nullptr);
        EXPECT_EQ(blank->numBytesUsed(), objectSize);
    }
    // 9 is one past the last known code and gives a null reference.
    EXPECT_FALSE(vnImage::createImage(9));
}

TEST(Image, ResizeToNoPixelsFreesThemAndSetsInverseSizes) {
    TypedImage<float> image;
    image.resize(4, 2);
    // One zero side is enough to free the pixels, yet the other side is kept: the height stays 5
    // with inverse 0.2, while the zero width gets inverse 1. A non-zero height therefore does not
    // prove that pixels exist.
    image.resize(0, 5);
    EXPECT_EQ(image.rawData(), nullptr);
    EXPECT_EQ(image.getInverseWidth(), 1.0f);
    EXPECT_EQ(image.getInverseHeight(), 0.2f);
    EXPECT_EQ(image.getHeight(), 5);
    const vnUtil::IntRange2d bounds = image.getBounds();
    EXPECT_EQ(bounds.x, 0);
    EXPECT_EQ(bounds.y, 0);
    EXPECT_EQ(bounds.width, 0);
    EXPECT_EQ(bounds.height, 5);
}

TEST(Image, LentStorageIsNeverFreed) {
    // ASan reports a delete[] of the vector's buffer.
    std::vector<Byte4> storage(8);
    {
        TypedImage<Byte4> image;
        image.wrapPixels(storage.data(), 4, 2);
        EXPECT_FALSE(image.ownsPixels());
        image.resize(2, 4);  // same count, but not the image's to keep
        EXPECT_NE(image.rawData(), storage.data());
        EXPECT_TRUE(image.ownsPixels());
    }
    {
        TypedImage<Byte4> image;
        image.wrapPixels(storage.data(), 4, 2);
        // A clone of an image on lent storage gets pixels of its own.
        vn::Reference<Image> copy = image.clone();
        EXPECT_NE(copy->rawData(), storage.data());
        image.resize(0, 0);
        EXPECT_EQ(image.rawData(), nullptr);
    }
    // Declared after the vector, so it is destroyed first, while the buffer still exists, and its
    // destructor must leave that buffer alone.
    TypedImage<Byte4> lent;
    lent.wrapPixels(storage.data(), 2, 4);  // freed by the vector, not by the image
}

// An image of width × height bytes numbered by position.
vn::Reference<TypedImage<unsigned char>> numbered(int width, int height, int start = 0) {
    vn::Reference<TypedImage<unsigned char>> image(new TypedImage<unsigned char>);
    image->resize(width, height);
    // Values wrap at 256, so in a 64-wide image row 4 repeats row 0.
    for (int i = 0; i < width * height; ++i) image->pixels()[i] = static_cast<unsigned char>(start + i);
    return image;
}

std::vector<unsigned char> bytesOf(const TypedImage<unsigned char>& image) {
    return std::vector<unsigned char>(image.pixels(), image.pixels() + image.getWidth() * image.getHeight());
}

TEST(Image, FlipTurnsRowsAndLeavesShortImagesAlone) {
    auto three = numbered(2, 3);
    vnImage::flipVertically(*three);
    // The rows {0,1}, {2,3}, {4,5} change places end for end. With an odd count the middle row
    // stays where it is, while the four-row case below moves every row.
    EXPECT_EQ(bytesOf(*three), (std::vector<unsigned char>{4, 5, 2, 3, 0, 1}));
    auto four = numbered(1, 4);
    vnImage::flipVertically(*four);
    EXPECT_EQ(bytesOf(*four), (std::vector<unsigned char>{3, 2, 1, 0}));
    auto one = numbered(3, 1);
    vnImage::flipVertically(*one);
    EXPECT_EQ(bytesOf(*one), (std::vector<unsigned char>{0, 1, 2}));
    TypedImage<Byte4> empty;
    vnImage::flipVertically(empty);
    EXPECT_EQ(empty.rawData(), nullptr);
}

TEST(Image, SwapRedBlueSwapsEveryFourBytePixelOnly) {
    TypedImage<Byte4> image;
    image.resize(5, 1);  // four at once, then one by one
    for (int i = 0; i < 5; ++i)
        image.pixels()[i] =
            Byte4{static_cast<unsigned char>(i), 100, static_cast<unsigned char>(200 + i), 50};
    // Red and blue change places while green and alpha stay: pixel 3 goes from {3, 100, 203, 50}
    // to {203, 100, 3, 50}.
    vnImage::swapRedBlue(image);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(image.pixels()[i].r, 200 + i);
        EXPECT_EQ(image.pixels()[i].g, 100);
        EXPECT_EQ(image.pixels()[i].b, i);
        EXPECT_EQ(image.pixels()[i].a, 50);
    }
    TypedImage<FloatPixel4<float>> floats;
    floats.resize(3, 1);
    for (int i = 0; i < 3; ++i) floats.pixels()[i] = FloatPixel4<float>{1, 2, 3, 4};
    vnImage::swapRedBlue(floats);
    // A swap would have put the blue value 3 into red, so reading 1 shows that float pixels are
    // left alone.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(floats.pixels()[i].r, 1);
}

TEST(Image, CopySubImageCopiesOnlyWhatFits) {
    auto source = numbered(10, 10, 1);
    auto target = numbered(64, 64);
    std::vector<unsigned char> before = bytesOf(*target);
    // Columns 60 to 69 would pass the width of 64. The copy is refused whole, not clipped to the
    // four columns that fit.
    vnImage::copySubImage(*source, *target, 60, 0);  // four columns too wide
    EXPECT_EQ(bytesOf(*target), before);
    TypedImage<Byte4> otherType;
    otherType.resize(64, 64);
    vnImage::copySubImage(*source, otherType, 0, 0);
    vnImage::copySubImage(*source, *target, -1, 0);
    EXPECT_EQ(bytesOf(*target), before);

    // 54 + 10 is exactly 64, the largest offset that still fits.
    vnImage::copySubImage(*source, *target, 54, 54);  // flush with the top-right corner
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c) {
            const bool inside = r >= 54 && c >= 54;
            // The source counts from 1 in rows of ten, so target row 55, column 56 must hold 1 +
            // 10 + 2 = 13. Outside the copied square the old value must remain.
            const unsigned char expected =
                inside ? static_cast<unsigned char>(1 + (r - 54) * 10 + (c - 54)) : before[r * 64 + c];
            ASSERT_EQ(target->pixels()[r * 64 + c], expected) << r << "," << c;
        }
}

}  // namespace
}  // namespace image_test
