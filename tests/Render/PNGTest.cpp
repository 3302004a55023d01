/*
 * Checks readPNG and writePNG against fixtures, against files encoded directly with libpng, and
 * against each other. Decoded pictures are compared as four-byte pixels with premultiplied colour,
 * bottom row first. Written files go back through the reader, and one also through the pngcheck
 * program, so the writer is not judged by its own reader alone. Refused input must give an empty
 * result and exactly one log line, which the tests count with LogCapture.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <string>
#include <vector>

#include "Render/vnImagePNG.h"
#include "RenderTestSupport.h"

namespace {

using render_test::Bytes;
using vnImage::Byte4;
using vnImage::TypedImage;

// Channels are widened to int, and the defaulted equality lets whole vectors of pixels be compared
// at once.
struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

std::vector<Pixel> pixelsOf(const vn::Reference<vnImage::Image>& image) {
    std::vector<Pixel> out;
    // The cast is valid only for images of type Byte4, and the reference must not be null, so
    // tests assert the decoded image first.
    const Byte4* p = static_cast<const Byte4*>(image->rawData());
    for (int i = 0; i < image->getWidth() * image->getHeight(); ++i)
        out.push_back({p[i].r, p[i].g, p[i].b, p[i].a});
    return out;
}

vn::Reference<vnImage::Image> decode(const Bytes& bytes) {
    return vnImage::readPNG(bytes.data(), bytes.size());
}

// libpng's own row writer, as another program would use it: no gamma or
// colour-space chunk. Only plain locals live here, so a libpng error may jump
// back to the setjmp.
void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    // The io pointer is the one given to png_set_write_fn, here the caller's output vector.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// A vector needs no flushing, but a null callback would make libpng use its own flush, which takes
// the io pointer for a FILE.
void flushNothing(png_structp) {}

// Writes a whole PNG into out and returns false on a libpng error, in which case out may hold a
// partial file.
bool encodeRows(Bytes* out, png_bytep* rows, int width, int height, int colourType, int depth) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp returns 0 at first. Later libpng errors jump back here with a non-zero value and take
    // the same clean-up branch, which also serves a failed allocation because the destroy call
    // accepts null structures.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendBytes, flushNothing);
    // libpng needs this order: header fields, then the info chunks, then the rows, then the end
    // chunk.
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// One row of samples at the given depth (16-bit ones big-endian, as stored).
Bytes encodeRow(const std::vector<unsigned>& samples, int width, int colourType, int depth) {
    Bytes row;
    for (unsigned s : samples) {
        // At depth 16 a sample such as 0x3250 goes out as 0x32, 0x50. At depth 8 only the low byte
        // is stored, so samples must be below 256.
        if (depth == 16) row.push_back(static_cast<unsigned char>(s >> 8));
        row.push_back(static_cast<unsigned char>(s));
    }
    Bytes out;
    png_bytep rows[] = {row.data()};
    // A failed encoding comes back empty, not half written, so the decoding assertion in the
    // caller fails.
    if (!encodeRows(&out, rows, width, 1, colourType, depth)) out.clear();
    return out;
}

}  // namespace

TEST(PNG, FixturesDecodeToPremultipliedFourByteImagesBottomRowFirst) {
    struct Case {
        const char* file;
        std::vector<Pixel> pixels;  // image order: the file's bottom row first
    };
    // In premultiplied pixels no colour exceeds its alpha: {128, 0, 0, 128} is full red at half
    // coverage. Files without alpha read with alpha 255.
    const Case cases[] = {
        {"rgba2x2.png", {{0, 0, 255, 255}, {0, 0, 0, 0}, {128, 0, 0, 128}, {0, 255, 0, 255}}},
        {"grey2x2.png", {{200, 200, 200, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}, {100, 100, 100, 255}}},
        {"rgb2x2.png", {{7, 8, 9, 255}, {250, 251, 252, 255}, {1, 2, 3, 255}, {4, 5, 6, 255}}},
        {"palette2x2.png", {{0, 0, 128, 128}, {255, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        vn::Reference<vnImage::Image> image = decode(render_test::fixture(c.file));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getTypeCode(), vnImage::kPixelByte4);
        EXPECT_EQ(image->getWidth(), 2);
        EXPECT_EQ(image->getHeight(), 2);
        EXPECT_EQ(pixelsOf(image), c.pixels);
    }
}

TEST(PNG, SixteenBitFilesReadAsTheirEightBitTwins) {
    // 16-bit samples are v × 257 (0x8000 for the half alpha): the twin holds v.
    struct Case {
        const char* name;
        int colourType;
        std::vector<unsigned> wide;   // 16-bit samples of one row
        std::vector<Pixel> expected;  // premultiplied, as read
    };
    // Premultiplying rounds to nearest. At alpha 128, 200 becomes 100.4 and reads 100, while 25
    // becomes 12.55 and reads 13, which truncation would get wrong.
    const Case cases[] = {
        {"grey",
         PNG_COLOR_TYPE_GRAY,
         {0x8080, 0x0000, 0xFFFF, 0x1919},
         {{128, 128, 128, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {25, 25, 25, 255}}},
        {"grey+alpha",
         PNG_COLOR_TYPE_GRAY_ALPHA,
         {0x8080, 0xFFFF, 0xC8C8, 0x8000},
         {{128, 128, 128, 255}, {100, 100, 100, 128}}},
        {"rgb",
         PNG_COLOR_TYPE_RGB,
         {0x3232, 0x1919, 0x6464, 0xFFFF, 0x8080, 0x0000},
         {{50, 25, 100, 255}, {255, 128, 0, 255}}},
        {"rgba",
         PNG_COLOR_TYPE_RGB_ALPHA,
         {0x3232, 0x1919, 0x6464, 0x8000, 0xC8C8, 0x6464, 0x3232, 0xFFFF},
         {{25, 13, 50, 128}, {200, 100, 50, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // There is one expected pixel per column, so the width is 4 for plain grey and 2 for the
        // other kinds.
        const int width = int(c.expected.size());
        std::vector<unsigned> narrow;
        // 0x8080 / 257 is exactly 128, but 0x8000 / 257 is 127.5 and would truncate to 127, so
        // that sample is mapped by hand.
        for (unsigned s : c.wide) narrow.push_back(s == 0x8000 ? 128 : s / 257);
        vn::Reference<vnImage::Image> wide = decode(encodeRow(c.wide, width, c.colourType, 16));
        vn::Reference<vnImage::Image> twin = decode(encodeRow(narrow, width, c.colourType, 8));
        ASSERT_TRUE(wide);
        ASSERT_TRUE(twin);
        EXPECT_EQ(pixelsOf(twin), c.expected);
        // The twin is held to the table and the wide file to the twin, so a failure tells a depth
        // error from a colour error.
        EXPECT_EQ(pixelsOf(wide), pixelsOf(twin));
    }
}

TEST(PNG, WrittenFilesReadBackAndPassAnOutsideChecker) {
    vn::Reference<TypedImage<Byte4>> image(new TypedImage<Byte4>);
    image->resize(5, 3);
    // The largest red is 14 * 17 = 238, so nothing wraps and the pixels all differ. Alpha 255
    // keeps premultiplication out of this first round trip.
    for (int i = 0; i < 15; ++i)
        image->pixels()[i] = Byte4{static_cast<unsigned char>(i * 17), static_cast<unsigned char>(255 - i),
                                   static_cast<unsigned char>(i), 255};
    const Bytes encoded = vnImage::writePNG(*image);
    ASSERT_FALSE(encoded.empty());
    vn::Reference<vnImage::Image> back = decode(encoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getWidth(), 5);
    EXPECT_EQ(back->getHeight(), 3);
    EXPECT_EQ(pixelsOf(back), pixelsOf(vn::Reference<vnImage::Image>(image.get())));

    // Premultiplied pixels go out straight and come back as they were.
    image->pixels()[0] = Byte4{64, 32, 0, 128};
    image->pixels()[1] = Byte4{};
    back = decode(vnImage::writePNG(*image));
    ASSERT_TRUE(back);
    // 64 at alpha 128 is 127.5 as straight colour. Whether 127 or 128 is stored, multiplying back
    // by 128 / 255 rounds to 64.
    EXPECT_EQ(pixelsOf(back)[0], (Pixel{64, 32, 0, 128}));
    // With alpha 0 there is no straight colour to divide out, and the pixel must still come back
    // as zeros.
    EXPECT_EQ(pixelsOf(back)[1], (Pixel{0, 0, 0, 0}));

    render_test::TempFolder folder;
    const std::string path = folder.file("written.png");
    render_test::writeFile(path, vnImage::writePNG(*image));
    // Only exit status 0 passes, so the test also fails where pngcheck is not installed.
    EXPECT_EQ(std::system(("pngcheck -q " + path + " > /dev/null").c_str()), 0);
}

TEST(PNG, WritingFlipsBackWhatReadingFlipped) {
    // The reader's row order is pinned by a file from another writer; written
    // and read again, that picture is unchanged.
    vn::Reference<vnImage::Image> image = decode(render_test::fixture("rgb2x2.png"));
    ASSERT_TRUE(image);
    vn::Reference<vnImage::Image> again = decode(vnImage::writePNG(*image));
    ASSERT_TRUE(again);
    EXPECT_EQ(pixelsOf(again), pixelsOf(image));
    // Index 2 is the left pixel of the file's top row, since the bottom row fills indices 0 and 1.
    EXPECT_EQ(pixelsOf(again)[2], (Pixel{1, 2, 3, 255}));
}

TEST(PNG, DamagedTruncatedOrForeignInputGivesNothingAndOneLogLine) {
    const Bytes good = render_test::fixture("rgba2x2.png");
    Bytes crc = good;
    // The end chunk takes the last 12 bytes and the CRC of the chunk before it another 4, so this
    // byte lies in that chunk's data and its CRC no longer matches.
    crc[good.size() - 20] ^= 0x40;  // inside the image data
    Bytes hugeClaim = good;         // a 65536 × 65536 header over a few bytes of data
    // Width and height are big-endian at bytes 16 and 20, after the 8-byte signature and the
    // header chunk's length and type. The low byte keeps the fixture's 2, so each side becomes
    // 0x00010002, or 65538.
    hugeClaim[16] = hugeClaim[20] = 0;
    hugeClaim[17] = hugeClaim[21] = 1;
    const std::string text = "not an image at all";
    // In order: the signature alone, a cut in the chunk after the header, a cut that loses the end
    // chunk and two bytes of the CRC before it, the two altered files, plain text, and the start
    // of a JPEG.
    const std::vector<Bytes> bad = {
        Bytes(good.begin(), good.begin() + 8),
        Bytes(good.begin(), good.begin() + 40),
        Bytes(good.begin(), good.end() - 14),
        crc,
        hugeClaim,
        Bytes(text.begin(), text.end()),
        Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0},
    };
    for (std::size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(i);
        // A fresh capture for each input starts the count from zero, so one silent refusal cannot
        // be hidden by another that logs twice.
        render_test::LogCapture log;
        EXPECT_FALSE(decode(bad[i]));
        EXPECT_EQ(log.lines(), 1);
    }
    render_test::LogCapture log;
    EXPECT_FALSE(vnImage::readPNG(nullptr, 0));
    EXPECT_EQ(log.lines(), 1);
}

TEST(PNG, OnlyFourByteImagesWithPixelsAreWritten) {
    TypedImage<float> floats;
    floats.resize(2, 2);
    TypedImage<Byte4> empty;
    render_test::LogCapture log;
    EXPECT_TRUE(vnImage::writePNG(floats).empty());
    EXPECT_TRUE(vnImage::writePNG(empty).empty());
    // One capture spans both refusals, so one line is expected from each.
    EXPECT_EQ(log.lines(), 2);
}
