#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Render/vnImagePNG.h"
#include "RenderTestSupport.h"

namespace {

using render_test::Bytes;
using vnImage::Byte4;
using vnImage::TypedImage;

struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

std::vector<Pixel> pixelsOf(const vn::Reference<vnImage::Image>& image) {
    std::vector<Pixel> out;
    const Byte4* p = static_cast<const Byte4*>(image->rawData());
    for (int i = 0; i < image->getWidth() * image->getHeight(); ++i)
        out.push_back({p[i].r, p[i].g, p[i].b, p[i].a});
    return out;
}

vn::Reference<vnImage::Image> decode(const Bytes& bytes) {
    return vnImage::readPNG(bytes.data(), bytes.size());
}

}  // namespace

TEST(PNG, FixturesDecodeToPremultipliedFourByteImagesBottomRowFirst) {
    struct Case {
        const char* file;
        std::vector<Pixel> pixels;  // image order: the file's bottom row first
    };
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

TEST(PNG, WrittenFilesReadBackAndPassAnOutsideChecker) {
    vn::Reference<TypedImage<Byte4>> image(new TypedImage<Byte4>);
    image->resize(5, 3);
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
    EXPECT_EQ(pixelsOf(back)[0], (Pixel{64, 32, 0, 128}));
    EXPECT_EQ(pixelsOf(back)[1], (Pixel{0, 0, 0, 0}));

    render_test::TempFolder folder;
    const std::string path = folder.file("written.png");
    render_test::writeFile(path, vnImage::writePNG(*image));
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
    EXPECT_EQ(pixelsOf(again)[2], (Pixel{1, 2, 3, 255}));
}

TEST(PNG, DamagedTruncatedOrForeignInputGivesNothingAndOneLogLine) {
    const Bytes good = render_test::fixture("rgba2x2.png");
    Bytes crc = good;
    crc[good.size() - 20] ^= 0x40;  // inside the image data
    Bytes hugeClaim = good;         // a 65536 × 65536 header over a few bytes of data
    hugeClaim[16] = hugeClaim[20] = 0;
    hugeClaim[17] = hugeClaim[21] = 1;
    const std::string text = "not an image at all";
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
    EXPECT_EQ(log.lines(), 2);
}
