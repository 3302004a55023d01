#include <gtest/gtest.h>

#include <Iex.h>
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Render/vnImageEXR.h"
#include "RenderTestSupport.h"

namespace {

using vnImage::FloatPixel3;

// Writes width × height pixels, top row first, whose red is the file column,
// green the file row counted from the top, and blue 0.5; alpha 0.25.
void writeExr(const std::string& path, int width, int height, int originX = 0, int originY = 0) {
    const Imath::Box2i window(Imath::V2i(originX, originY),
                              Imath::V2i(originX + width - 1, originY + height - 1));
    Imf::RgbaOutputFile file(path.c_str(), window, window, Imf::WRITE_RGBA);
    std::vector<Imf::Rgba> pixels(std::size_t(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[std::size_t(y * width + x)] = Imf::Rgba(float(x), float(y), 0.5f, 0.25f);
    file.setFrameBuffer(pixels.data() - originX - originY * width, 1, std::size_t(width));
    file.writePixels(height);
}

// Writes width × height pixels of one colour, DWAB-compressed: a few kB.
void writeFlatDwab(const std::string& path, int width, int height) {
    Imf::RgbaOutputFile file(
        path.c_str(),
        Imf::Header(width, height, 1.0f, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, Imf::DWAB_COMPRESSION),
        Imf::WRITE_RGBA);
    // One row of pixels, read for every row (a y stride of 0).
    const std::vector<Imf::Rgba> row(std::size_t(width), Imf::Rgba(0.5f, 0.25f, 0.125f, 1.0f));
    file.setFrameBuffer(row.data(), 1, 0);
    file.writePixels(height);
}

vn::Reference<vnImage::Image> readExr(const std::string& path) {
    vn::Reference<vnImage::Image> image;
    vnImage::readExrImage(image, path);
    return image;
}

// File column and file row of each image pixel, as read back from red and green.
std::vector<std::pair<int, int>> places(const vnImage::Image& image) {
    std::vector<std::pair<int, int>> out;
    const FloatPixel3<float>* p = static_cast<const FloatPixel3<float>*>(image.rawData());
    for (int i = 0; i < image.getWidth() * image.getHeight(); ++i) out.emplace_back(int(p[i].r), int(p[i].g));
    return out;
}

}  // namespace

TEST(EXR, RowsComeBottomFirstAndColumnsTurnByThreeQuarters) {
    render_test::TempFolder folder;
    const std::string path = folder.file("four.exr");
    writeExr(path, 4, 2);
    vn::Reference<vnImage::Image> image = readExr(path);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getTypeCode(), vnImage::kPixelFloat3);
    EXPECT_EQ(image->getWidth(), 4);
    EXPECT_EQ(image->getHeight(), 2);
    // Image row 0 is the file's bottom row (1); file column 3 is image column 0.
    const std::vector<std::pair<int, int>> expected = {{3, 1}, {0, 1}, {1, 1}, {2, 1},
                                                       {3, 0}, {0, 0}, {1, 0}, {2, 0}};
    EXPECT_EQ(places(*image), expected);

    const std::string five = folder.file("five.exr");
    writeExr(five, 5, 1);
    EXPECT_EQ(places(*readExr(five)),
              (std::vector<std::pair<int, int>>{{3, 0}, {4, 0}, {0, 0}, {1, 0}, {2, 0}}));
}

TEST(EXR, AMovedDataWindowReadsAsTheSamePicture) {
    render_test::TempFolder folder;
    writeExr(folder.file("origin.exr"), 6, 3);
    writeExr(folder.file("moved.exr"), 6, 3, 10, 20);
    vn::Reference<vnImage::Image> origin = readExr(folder.file("origin.exr"));
    vn::Reference<vnImage::Image> moved = readExr(folder.file("moved.exr"));
    ASSERT_EQ(moved->getWidth(), 6);
    ASSERT_EQ(moved->getHeight(), 3);
    EXPECT_EQ(places(*moved), places(*origin));
}

TEST(EXR, OnePixelKeepsItsColourAndDropsAlpha) {
    render_test::TempFolder folder;
    const std::string path = folder.file("one.exr");
    {
        Imf::RgbaOutputFile file(path.c_str(), 1, 1, Imf::WRITE_RGBA);
        Imf::Rgba pixel(0.25f, 0.5f, 2.0f, 0.125f);
        file.setFrameBuffer(&pixel, 1, 1);
        file.writePixels(1);
    }
    vn::Reference<vnImage::Image> image = readExr(path);
    ASSERT_EQ(image->sizeofPixel(), 12);
    const FloatPixel3<float> p = *static_cast<const FloatPixel3<float>*>(image->rawData());
    EXPECT_EQ(p.r, 0.25f);
    EXPECT_EQ(p.g, 0.5f);
    EXPECT_EQ(p.b, 2.0f);
}

TEST(EXR, MissingForeignOrHugeFilesThrowAndLeaveTheReference) {
    render_test::TempFolder folder;
    render_test::writeFile(folder.file("foreign.exr"), render_test::fixture("rgba2x2.png"));
    writeExr(folder.file("good.exr"), 4, 4);
    render_test::Bytes truncated = render_test::readFile(folder.file("good.exr"));
    truncated.erase(truncated.end() - 30, truncated.end());
    render_test::writeFile(folder.file("truncated.exr"), truncated);

    // The data window's corners patched to a 2^31 - 1 square: 20 bytes a pixel overflow.
    render_test::Bytes huge = render_test::readFile(folder.file("good.exr"));
    const std::string name = "dataWindow";
    auto at = std::search(huge.begin(), huge.end(), name.begin(), name.end());
    ASSERT_NE(at, huge.end());
    const std::size_t corners = std::size_t(at - huge.begin()) + name.size() + 1 + 6 + 4;
    const int window[4] = {-0x3FFFFFFE, -0x3FFFFFFE, 0x3FFFFFFE, 0x3FFFFFFE};
    std::memcpy(huge.data() + corners, window, sizeof window);
    render_test::writeFile(folder.file("huge.exr"), huge);
    // Issue 175: a window of 16 million pixels in a file of some 500 bytes was
    // allocated (20 bytes a pixel) before a pixel was read.
    render_test::Bytes damaged = render_test::readFile(folder.file("good.exr"));
    const int square[4] = {0, 0, 4095, 4095};
    std::memcpy(damaged.data() + corners, square, sizeof square);
    render_test::writeFile(folder.file("damaged.exr"), damaged);

    // Issue 175: an attribute of an empty type name whose size says 2 GB was
    // allocated whole by the RGBA file before it found the file shorter.
    render_test::Bytes opaque = render_test::readFile(folder.file("good.exr"));
    const unsigned char attribute[] = {'x', 0, 0, 0xf0, 0xff, 0xff, 0x7f};
    opaque.insert(opaque.begin() + 8, std::begin(attribute), std::end(attribute));
    render_test::writeFile(folder.file("opaque.exr"), opaque);

    for (const char* file :
         {"missing.exr", "foreign.exr", "truncated.exr", "huge.exr", "damaged.exr", "opaque.exr"}) {
        SCOPED_TRACE(file);
        vn::Reference<vnImage::Image> keep = vnImage::createImage(vnImage::kPixelByte);
        vn::Reference<vnImage::Image> out = keep;
        try {
            vnImage::readExrImage(out, folder.file(file));
            ADD_FAILURE() << "no exception";
        } catch (const Iex::BaseExc& e) {
            if (std::string(file) == "huge.exr" || std::string(file) == "damaged.exr") {
                EXPECT_NE(std::string(e.what()).find("too large"), std::string::npos) << e.what();
            }
            if (std::string(file) == "opaque.exr") {
                EXPECT_NE(std::string(e.what()).find("attribute type"), std::string::npos) << e.what();
            }
        }
        EXPECT_EQ(out.get(), keep.get());
    }
}

// Issue 180: a valid DWAB file of some 6 kB stands for 8192 × 4096 pixels,
// within what its compression can expand to, and the reader made and filled
// 650 MB for it; with both windows set to 12288 × 16384, 2.4 GB. An image
// larger than the largest the program draws or writes (256 MB of pixels) is
// refused with the reason before anything is allocated for it.
TEST(EXR, AnImageLargerThanTheProgramDrawsIsRefused) {
    render_test::TempFolder folder;
    const std::string wide = folder.file("dwab.exr");
    writeFlatDwab(wide, 8192, 4096);
    render_test::Bytes tall = render_test::readFile(wide);
    ASSERT_LT(tall.size(), 100'000u);
    for (const std::string name : {"dataWindow", "displayWindow"}) {
        auto at = std::search(tall.begin(), tall.end(), name.begin(), name.end());
        ASSERT_NE(at, tall.end());
        const int window[4] = {0, 0, 12287, 16383};
        std::memcpy(&*at + name.size() + 1 + 6 + 4, window, sizeof window);
    }
    render_test::writeFile(folder.file("tall.exr"), tall);
    // The largest taken: 4096 × 4096 pixels.
    const std::string largest = folder.file("largest.exr");
    writeFlatDwab(largest, 4096, 4096);
    const vn::Reference<vnImage::Image> image = readExr(largest);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 4096);
    EXPECT_EQ(image->getHeight(), 4096);
    const FloatPixel3<float> last = static_cast<const FloatPixel3<float>*>(image->rawData())[4096 * 4096 - 1];
    EXPECT_NEAR(last.r, 0.5f, 0.01f);  // DWAB is lossy
    EXPECT_NEAR(last.b, 0.125f, 0.01f);
    // The pixels are read a strip of rows at a time: 600 rows are three.
    writeExr(folder.file("rows.exr"), 5, 600, 7, -3);
    std::vector<std::pair<int, int>> expected;
    for (int r = 0; r < 600; ++r)
        for (int c = 0; c < 5; ++c) expected.emplace_back((c + 3) % 5, 599 - r);
    EXPECT_EQ(places(*readExr(folder.file("rows.exr"))), expected);

    const struct {
        const char* file;
        const char* size;
    } cases[] = {{"dwab.exr", "8192 x 4096"}, {"tall.exr", "12288 x 16384"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        vn::Reference<vnImage::Image> keep = vnImage::createImage(vnImage::kPixelByte);
        vn::Reference<vnImage::Image> out = keep;
        try {
            vnImage::readExrImage(out, folder.file(c.file));
            ADD_FAILURE() << "no exception";
        } catch (const Iex::BaseExc& e) {
            EXPECT_NE(std::string(e.what()).find(std::string(c.size) +
                                                 " pixels) is larger than the largest the program draws or "
                                                 "writes (22369621 pixels, 256 MB)"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(out.get(), keep.get());
    }
}
