/*
 * Checks how ImageAtlas lays several images into one larger picture, each with a border around it,
 * and which ranges and transforms it reports for them. An atlas is made for a number of images and
 * a kernel size, and one call of build then fills in the layout, the transforms and, if asked, the
 * pixels. The test images carry numbered pixels, so a value read from the atlas tells which source
 * pixel landed there.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Render/vnImageAtlas.h"

namespace {

using vnImage::Image;
using vnImage::ImageAtlas;
using vnImage::TypedImage;

// Grey pixels numbered 1, 2, ... by position, bottom row first.
vn::Reference<TypedImage<unsigned char>> numbered(int width, int height, int start = 1) {
    vn::Reference<TypedImage<unsigned char>> image(new TypedImage<unsigned char>);
    image->resize(width, height);
    // The numbers wrap at 256, so an image of more pixels repeats them.
    for (int i = 0; i < width * height; ++i) image->pixels()[i] = static_cast<unsigned char>(start + i);
    return image;
}

// The list holds plain pointers; the references in the test must outlive the build.
vn::vector<Image*> listOf(std::initializer_list<Image*> images) {
    vn::vector<Image*> list;
    for (Image* image : images) list.push_back(image);
    return list;
}

unsigned char atlasPixel(const ImageAtlas& atlas, int x, int y) {
    // Good for one byte per pixel and rows without padding, and only once the atlas has an image.
    return static_cast<const unsigned char*>(atlas.getImage()->rawData())[y * atlas.getWidth() + x];
}

}  // namespace

// The border is the reach of the kernel to one side, (size - 1) / 2: 3 gives 1, 5 gives 2, and 1
// gives none.
TEST(Atlas, BorderFollowsTheKernelSize) {
    EXPECT_EQ(ImageAtlas(1, 3).getBorder(), 1);
    EXPECT_EQ(ImageAtlas(1, 5).getBorder(), 2);
    EXPECT_EQ(ImageAtlas(1, 1).getBorder(), 0);
    ImageAtlas atlas(2, 3);
    // Both lists have their full size from construction on; the width stays -1 until a build
    // succeeds.
    EXPECT_EQ(atlas.getRanges().size(), 2);
    EXPECT_EQ(atlas.getTransforms().size(), 2);
    EXPECT_EQ(atlas.getWidth(), -1);
    EXPECT_FALSE(atlas.getImage());
}

TEST(Atlas, OneImageGetsItsRangeAtlasSizeAndTransform) {
    auto image = numbered(10, 10);
    struct Case {
        float inset;
        // Both rows follow d = 0.5 - inset: for -0.9 that is 1.4 on each side, 2.8 in all, and for
        // 0.5 nothing.
        float shrink, shift;  // 2d and d
    };
    for (const Case& c : {Case{-0.9f, 2.8f, 1.4f}, Case{0.5f, 0, 0}}) {
        SCOPED_TRACE(c.inset);
        ImageAtlas atlas(1, 3);
        atlas.build(listOf({image.get()}), c.inset, 1, true);
        const vnUtil::IntRange2d range = atlas.getRanges()[0];
        // 10 pixels and a border of 1 on each side.
        EXPECT_EQ(range.width, 12);
        EXPECT_EQ(range.height, 12);
        EXPECT_EQ(atlas.getWidth(), 64);
        EXPECT_EQ(atlas.getHeight(), 64);
        // The range includes the border, so the image's first pixel lies one further in on both
        // axes.
        const float x = float(range.x + 1), y = float(range.y + 1);
        const vnGeom::Transform2d t = atlas.getTransforms()[0];
        // With the inset of -0.9 this is 7.2 / 64 = 0.1125 of the atlas.
        EXPECT_FLOAT_EQ(t.scaleX, (10 - c.shrink) / 64);
        EXPECT_FLOAT_EQ(t.scaleY, (10 - c.shrink) / 64);
        EXPECT_FLOAT_EQ(t.offsetX, (x + c.shift) / 64);
        EXPECT_FLOAT_EQ(t.offsetY, (y + c.shift) / 64);
        EXPECT_EQ(t.mode, 0);
        // Outside every range the atlas is filled with ones.
        EXPECT_EQ(atlasPixel(atlas, range.x + 12 < 64 ? range.x + 12 : 0, range.y), 255);
    }
}

TEST(Atlas, BordersRepeatOrClampPerAxis) {
    // 3 × 2 pixels: bottom row 1 2 3, top row 4 5 6.
    for (bool repeat : {false, true}) {
        SCOPED_TRACE(repeat);
        auto image = numbered(3, 2);
        image->setRepeat(repeat, false);
        ImageAtlas atlas(1, 3);
        atlas.build(listOf({image.get()}), 0.5f, 1, true);
        const vnUtil::IntRange2d r = atlas.getRanges()[0];
        // The range is 5 wide and 4 high, borders included, so its last column is x + 4 and its
        // last row y + 3.
        const int left = r.x, right = r.x + 4, bottom = r.y, top = r.y + 3;
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                EXPECT_EQ(atlasPixel(atlas, r.x + 1 + col, r.y + 1 + row), 1 + row * 3 + col);
        // Left border: the right-most column when repeating, else the left-most.
        EXPECT_EQ(atlasPixel(atlas, left, r.y + 1), repeat ? 3 : 1);
        EXPECT_EQ(atlasPixel(atlas, left, r.y + 2), repeat ? 6 : 4);
        EXPECT_EQ(atlasPixel(atlas, right, r.y + 1), repeat ? 1 : 3);
        // Rows clamp (no repeatT), and the corners combine both axes.
        EXPECT_EQ(atlasPixel(atlas, r.x + 2, bottom), 2);
        EXPECT_EQ(atlasPixel(atlas, r.x + 2, top), 5);
        // The column wraps to the right-most, the row clamps to the bottom one: 3. At the opposite
        // corner the column wraps to the first of the top row: 4.
        EXPECT_EQ(atlasPixel(atlas, left, bottom), repeat ? 3 : 1);
        EXPECT_EQ(atlasPixel(atlas, right, top), repeat ? 4 : 6);
    }
}

TEST(Atlas, SeveralImagesLandApartAndWhole) {
    auto a = numbered(30, 20, 1);
    auto b = numbered(7, 40, 100);
    auto c = numbered(50, 3, 50);
    ImageAtlas atlas(3, 3);
    atlas.build(listOf({a.get(), b.get(), c.get()}), 0.5f, 1, true);
    const int w = atlas.getWidth(), h = atlas.getHeight();
    // A power of two shares no bit with the number just below it.
    EXPECT_EQ(w & (w - 1), 0);
    EXPECT_EQ(h & (h - 1), 0);
    const TypedImage<unsigned char>* images[] = {a.get(), b.get(), c.get()};
    for (int i = 0; i < 3; ++i) {
        const vnUtil::IntRange2d r = atlas.getRanges()[i];
        // Fatal, because the pixel reads further down would run past the atlas otherwise.
        ASSERT_LE(r.x + r.width, w);
        ASSERT_LE(r.y + r.height, h);
        for (int j = 0; j < i; ++j) {
            const vnUtil::IntRange2d o = atlas.getRanges()[j];
            // Two ranges are apart when one ends before or where the other begins on either axis.
            // Ranges include borders, so borders may touch but not overlap.
            EXPECT_TRUE(r.x + r.width <= o.x || o.x + o.width <= r.x || r.y + r.height <= o.y ||
                        o.y + o.height <= r.y);
        }
        const TypedImage<unsigned char>& image = *images[i];
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                ASSERT_EQ(atlasPixel(atlas, r.x + 1 + x, r.y + 1 + y),
                          image.pixels()[y * image.getWidth() + x]);
    }
}

// With false as the last argument build computes ranges, size and transforms but makes no picture.
// Kernel size 1 means no border, so 100 columns go up to 128, while 10 rows still take 64.
TEST(Atlas, WithoutPixelsOnlyTheLayoutIsRecorded) {
    vn::Reference<TypedImage<float>> image(new TypedImage<float>);
    image->resize(100, 10);
    ImageAtlas atlas(1, 1);
    atlas.build(listOf({image.get()}), 0.5f, 1, false);
    EXPECT_FALSE(atlas.getImage());
    EXPECT_EQ(atlas.getPixelType(), int(vnImage::kPixelFloat));
    EXPECT_EQ(atlas.getPixelSize(), 4);
    EXPECT_EQ(atlas.getWidth(), 128);
    EXPECT_EQ(atlas.getHeight(), 64);
    EXPECT_FLOAT_EQ(atlas.getTransforms()[0].scaleX, 100.0f / 128);
}

// Three lists are refused: two pixel types together, one image where the atlas was made for two,
// and a null entry. After each the atlas must be as constructed, with empty ranges and transforms
// of scale 1 and offset 0.
TEST(Atlas, MixedTypesOrAMismatchedListChangeNothing) {
    auto grey = numbered(4, 4);
    vn::Reference<TypedImage<vnImage::Byte4>> colour(new TypedImage<vnImage::Byte4>);
    colour->resize(4, 4);
    ImageAtlas atlas(2, 3);
    atlas.build(listOf({grey.get(), colour.get()}), -0.9f, 1, true);
    atlas.build(listOf({grey.get()}), -0.9f, 1, true);
    atlas.build(listOf({grey.get(), nullptr}), -0.9f, 1, true);
    EXPECT_FALSE(atlas.getImage());
    EXPECT_EQ(atlas.getWidth(), -1);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(atlas.getRanges()[i].width, 0);
        EXPECT_EQ(atlas.getRanges()[i].x, 0);
        EXPECT_EQ(atlas.getTransforms()[i].scaleX, 1.0f);
        EXPECT_EQ(atlas.getTransforms()[i].offsetX, 0.0f);
    }
}
