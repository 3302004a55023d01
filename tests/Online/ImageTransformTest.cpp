/*
 * Exercises the picture transforms of ImageTransform on synthetic images whose pixels are known in
 * advance. The picture's buffer holds its bottom row first, while the tests count rows from the
 * top, so painted() and at() both flip the row index and the tests otherwise stay in as-seen
 * coordinates. quarters() paints four colours and expectQuarters() samples them back, so a
 * mirrored, turned or shifted result shows up as a wrong colour. Comparisons are exact, so sample
 * points are chosen away from blended borders unless the blend itself is what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Online/vnImageTransform.h"

using namespace vnOnline;

namespace {

using ImageTransform::Picture;
using ImageTransform::PictureRef;
using vnImage::Byte4;
using vnPlatform::Rect;
using vnPlatform::Size;

const Byte4 kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255},
    kClear{0, 0, 0, 0};

// Compares all four channels with no tolerance, so a rounding difference of one level counts as a
// mismatch.
bool same(const Byte4& a, const Byte4& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Formats a pixel for failure messages. The longest text, (255,255,255,255), takes 17 characters
// and a terminator, well within the 32 bytes.
std::string text(const Byte4& p) {
    char out[32];
    std::snprintf(out, sizeof out, "(%d,%d,%d,%d)", p.r, p.g, p.b, p.a);
    return out;
}

// An image painted by colour(x, y), counted from the top-left as seen.
PictureRef painted(int width, int height, const std::function<Byte4(int, int)>& colour) {
    PictureRef image(new Picture);
    // The picture needs its size before pixels() can be written through, so resize comes first.
    image->resize(width, height);
    // Row y as seen lands in buffer row height - 1 - y: in an image 10 high, y = 0 is written to
    // row 9 and y = 9 to row 0.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image->pixels()[(height - 1 - y) * width + x] = colour(x, y);
    return image;
}

// The pixel at (x, y) from the top-left as seen.
Byte4 at(const Picture& image, int x, int y) {
    // The same flip as in painted(), so the two cancel out. There is no bounds check: x and y must
    // lie inside the picture.
    return image.pixels()[(image.getHeight() - 1 - y) * image.getWidth() + x];
}

// Quarters, as seen: red top-left, green top-right, blue bottom-left, white
// bottom-right.
PictureRef quarters(int width, int height) {
    return painted(width, height, [=](int x, int y) {
        // Integer halves: a width of 721 gives 360 columns on the left and 361 on the right, and a
        // height of 1 gives no top half at all, since 1 / 2 is 0.
        const bool right = x >= width / 2, bottom = y >= height / 2;
        return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
    });
}

// Samples the middle of each quarter, as far as possible from the borders where scaling mixes
// colours. For 720 x 360 the points are (180, 90), (540, 90), (180, 270) and (540, 270). The size
// is taken from the result, so the check works after any scaling, stretched or not.
void expectQuarters(const Picture& image, const std::string& what) {
    const int w = image.getWidth(), h = image.getHeight();
    EXPECT_TRUE(same(at(image, w / 4, h / 4), kRed)) << what << " top-left " << text(at(image, w / 4, h / 4));
    EXPECT_TRUE(same(at(image, 3 * w / 4, h / 4), kGreen)) << what << " top-right";
    EXPECT_TRUE(same(at(image, w / 4, 3 * h / 4), kBlue)) << what << " bottom-left";
    EXPECT_TRUE(same(at(image, 3 * w / 4, 3 * h / 4), kWhite)) << what << " bottom-right";
}

}  // namespace

TEST(ImageTransform, FitImageKeepsTheAspectWithinTheBound) {
    struct Case {
        int width, height;
        double rectWidth, rectHeight;
        int expectWidth, expectHeight;
    };
    // The scale is the smaller of the two ratios and is capped at 1, so 600 x 400 is not enlarged.
    // 1024 x 768 shrinks by 720 / 1024 to 720 x 540. A bound of 720.9 counts as 720 whole pixels.
    // 721 x 3 gives a height of 2.996, expected as 3, and 3000 x 1 gives 0.24, which is held at 1
    // so that the picture does not vanish.
    const Case cases[] = {
        {1000, 500, 720, 720, 720, 360}, {500, 1000, 720, 720, 360, 720},     {600, 400, 720, 720, 600, 400},
        {800, 800, 720, 720, 720, 720},  {1000, 1000, 720.9, 1000, 720, 720}, {1024, 768, 720, 720, 720, 540},
        {720, 720, 720, 720, 720, 720},  {721, 3, 720, 720, 720, 3},          {3000, 1, 720, 720, 720, 1},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        const PictureRef image = quarters(c.width, c.height);
        // The origin (5, 9) must have no effect; the expected sizes follow from the width and
        // height of the bound alone.
        const PictureRef fitted = ImageTransform::fitImage(*image, Rect(5, 9, c.rectWidth, c.rectHeight));
        // ASSERT rather than EXPECT, because the lines below dereference the result.
        ASSERT_TRUE(fitted);
        EXPECT_EQ(fitted->getWidth(), c.expectWidth) << what;
        EXPECT_EQ(fitted->getHeight(), c.expectHeight) << what;
        // This holds for the sizes that already fit too: 600 x 400 and 720 x 720 still come back
        // as separate objects.
        EXPECT_NE(fitted.get(), image.get()) << "a new image";
        // The cases 3 and 1 rows high are left out: with so few rows there is no clear sample for
        // both halves.
        if (c.height >= 4) expectQuarters(*fitted, what);
    }
}

TEST(ImageTransform, AnImageWithinTheBoundComesBackPixelForPixel) {
    // The casts wrap, so column 256 reads 0 again like column 0; a shift by a few pixels still
    // changes the bytes. Red and green may exceed the alpha of 200, so a path that treats colour
    // against alpha would alter them, where a plain copy does not.
    const PictureRef image = painted(600, 400, [](int x, int y) {
        return Byte4{(unsigned char)x, (unsigned char)y, 7, 200};
    });
    const PictureRef fitted = ImageTransform::fitImage(*image, Rect(0, 0, 720, 720));
    ASSERT_EQ(fitted->getWidth(), 600);
    ASSERT_EQ(fitted->getHeight(), 400);
    // The two sizes asserted above make both buffers the same length, which this comparison relies
    // on.
    EXPECT_EQ(std::memcmp(fitted->pixels(), image->pixels(), 600 * 400 * sizeof(Byte4)), 0);
}

// The weights of every canvas pixel add up to one: a plain image stays that
// colour to its last row and column, with no seam of partial alpha.
TEST(ImageTransform, ShrinkingAPlainImageLeavesEveryPixelThatColour) {
    const Byte4 colour{12, 140, 201, 255};
    // Sizes whose scale is no whole number: 1000 to 720 is 1.39 source pixels to one, 4000 to 720
    // is 5.56, and 731 x 1999 has an ideal width of 263.3. Canvas pixels then cover fractions of
    // source pixels, and the last column or row is where weights would fall short of one.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{1000, 333}, {4000, 3000}, {731, 1999}}) {
        const PictureRef image = painted(w, h, [&](int, int) { return colour; });
        const PictureRef fitted = ImageTransform::fitImage(*image, Rect(0, 0, 720, 720));
        // Counting gives one message for the whole picture instead of one for each wrong pixel.
        int wrong = 0;
        for (int i = 0; i < fitted->getWidth() * fitted->getHeight(); ++i)
            wrong += !same(fitted->pixels()[i], colour);
        EXPECT_EQ(wrong, 0) << w << "x" << h << " to " << fitted->getWidth() << "x" << fitted->getHeight();
    }
}

// Premultiplied pixels average as they are: half opaque red over
// transparency is red at half alpha.
TEST(ImageTransform, ShrinkingAveragesPremultipliedPixels) {
    // A checkerboard: pixels with an even x + y are red, the others clear. Each 4 x 4 block that
    // shrinks to one pixel holds 8 of both, so red and alpha both come to 255 * 8 / 16 = 127.5,
    // rounded to 128.
    const PictureRef image = painted(40, 40, [](int x, int y) {
        return (x + y) % 2 ? kClear : Byte4{255, 0, 0, 255};
    });
    const PictureRef scaled = ImageTransform::imageByScalingToSize(*image, Size{10, 10});
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_TRUE(same(at(*scaled, x, y), Byte4{128, 0, 0, 128}))
                << x << "," << y << text(at(*scaled, x, y));
}

TEST(ImageTransform, ImageAtRectCutsWholePixelsFromTheTopLeft) {
    // Each pixel carries its own column in red and its row in green. At 20 x 10 neither wraps, so
    // a cut pixel tells exactly where it came from.
    const PictureRef image = painted(20, 10, [](int x, int y) {
        return Byte4{(unsigned char)x, (unsigned char)y, 0, 255};
    });
    struct Case {
        Rect rect;
        int x, y, width, height;  // expected, in the source; width 0: empty
    };
    // The rectangle grows outwards to whole pixels and is then clipped to the image. (0.5, 0.5, 2,
    // 2) spans 0.5 to 2.5 and so touches columns 0, 1 and 2. (-3, -2, 5, 4) ends at 2 both ways,
    // which leaves 2 x 2 from the origin. Starting at column 25 of 20, or having no width, gives
    // an empty picture.
    const Case cases[] = {
        {Rect(10, 0, 5, 3), 10, 0, 5, 3},   {Rect(0.5, 0.5, 2, 2), 0, 0, 3, 3},
        {Rect(18, 8, 10, 10), 18, 8, 2, 2}, {Rect(-3, -2, 5, 4), 0, 0, 2, 2},
        {Rect(0, 0, 20, 10), 0, 0, 20, 10}, {Rect(25, 0, 4, 4), 0, 0, 0, 0},
        {Rect(3, 3, 0, 4), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const PictureRef cut = ImageTransform::imageAtRect(*image, c.rect);
        const std::string what = std::to_string(c.rect.minX()) + "," + std::to_string(c.rect.minY());
        ASSERT_EQ(cut->getWidth(), c.width) << what;
        ASSERT_EQ(cut->getHeight(), c.width ? c.height : 0) << what;
        for (int y = 0; y < cut->getHeight(); ++y)
            for (int x = 0; x < cut->getWidth(); ++x) {
                // Pixel (x, y) of the cut must be pixel (c.x + x, c.y + y) of the source, which
                // catches an offset counted from the wrong edge.
                const Byte4 p = at(*cut, x, y);
                ASSERT_EQ(p.r, c.x + x) << what;
                ASSERT_EQ(p.g, c.y + y) << what;
            }
    }
}

TEST(ImageTransform, ScalingPutsTheImageWhereItsRatiosSay) {
    // Red, green and blue thirds across, a row of white on top.
    const PictureRef image = painted(200, 100, [](int x, int y) {
        // The white row wins over the columns and would show at the bottom if the picture were
        // flipped. Green covers columns 50 to 149, exactly the middle 100 that a centred crop
        // keeps.
        if (y == 0) return kWhite;
        return x < 50 ? kRed : x < 150 ? kGreen : kBlue;
    });

    // Filled and centred: 200 x 100 drawn at (-50, 0); only green shows.
    const PictureRef filled =
        ImageTransform::imageByScalingProportionallyToMinimumSize(*image, Size{100, 100});
    ASSERT_EQ(filled->getWidth(), 100);
    ASSERT_EQ(filled->getHeight(), 100);
    // Columns 0 and 99 show source columns 50 and 149, the first and last green ones, so a crop
    // off by one pixel would let red or blue in.
    EXPECT_TRUE(same(at(*filled, 0, 50), kGreen)) << text(at(*filled, 0, 50));
    EXPECT_TRUE(same(at(*filled, 99, 50), kGreen)) << text(at(*filled, 99, 50));
    EXPECT_TRUE(same(at(*filled, 50, 0), kWhite)) << "the top stays on top";

    // Fitted: 100 x 50 alone, or at (0, 25) on 100 x 100.
    const PictureRef alone = ImageTransform::imageByScalingProportionallyToSize(*image, Size{100, 100}, true);
    // With the last argument true the canvas shrinks to the drawn picture; without it, as below,
    // the canvas keeps the full size asked for.
    ASSERT_EQ(alone->getWidth(), 100);
    ASSERT_EQ(alone->getHeight(), 50);
    // At half scale column 10 covers source columns 20 and 21, column 50 covers 100 and 101, and
    // column 90 covers 180 and 181.
    EXPECT_TRUE(same(at(*alone, 10, 25), kRed));
    EXPECT_TRUE(same(at(*alone, 50, 25), kGreen));
    EXPECT_TRUE(same(at(*alone, 90, 25), kBlue));
    const PictureRef centred = ImageTransform::imageByScalingProportionallyToSize(*image, Size{100, 100});
    ASSERT_EQ(centred->getWidth(), 100);
    ASSERT_EQ(centred->getHeight(), 100);
    // The picture occupies rows 25 to 74, so 24 and 75 are the margin rows that touch it and would
    // show any spill.
    for (int y : {0, 24, 75, 99}) EXPECT_TRUE(same(at(*centred, 50, y), kClear)) << "margin row " << y;
    // The image's first canvas row holds its white top row, now half a
    // pixel high, and half of the green below it.
    EXPECT_TRUE(same(at(*centred, 50, 25), Byte4{128, 255, 128, 255})) << text(at(*centred, 50, 25));
    EXPECT_TRUE(same(at(*centred, 50, 74), kGreen));
    EXPECT_TRUE(same(at(*centred, 10, 50), kRed));

    // Stretched.
    const PictureRef stretched = ImageTransform::imageByScalingToSize(*quarters(200, 100), Size{50, 80});
    // Here the axes scale apart, by 50 / 200 = 0.25 across and 80 / 100 = 0.8 down; the
    // proportions are not kept.
    ASSERT_EQ(stretched->getWidth(), 50);
    ASSERT_EQ(stretched->getHeight(), 80);
    expectQuarters(*stretched, "stretched");
}

TEST(ImageTransform, QuarterTurnsMoveEachPixelExactly) {
    // A 200 x 100 image with one marked pixel near its top-left corner.
    const PictureRef image = painted(200, 100, [](int x, int y) {
        // x / 2 stays below 100, so no background pixel can equal the red mark, and the count
        // further down can demand exactly one.
        return x == 3 && y == 1 ? kRed : Byte4{(unsigned char)(x / 2), (unsigned char)y, 9, 255};
    });
    struct Case {
        double degrees;
        int width, height, markX, markY;  // the turned canvas and where the mark lands
    };
    // The turn is clockwise. By 90 degrees (x, y) goes to (99 - y, x), so the mark at (3, 1) lands
    // on (98, 3); by 180 it goes to (199 - x, 99 - y) = (196, 98); by 270 to (y, 199 - x) = (1,
    // 196). Angles outside one turn wrap: -90 acts as 270 and 450 as 90.
    const Case cases[] = {
        {0, 200, 100, 3, 1},     {90, 100, 200, 98, 3},  {180, 200, 100, 196, 98}, {270, 100, 200, 1, 196},
        {-90, 100, 200, 1, 196}, {450, 100, 200, 98, 3}, {360, 200, 100, 3, 1},
    };
    for (const Case& c : cases) {
        const PictureRef turned = ImageTransform::imageRotatedByDegrees(*image, c.degrees);
        ASSERT_EQ(turned->getWidth(), c.width) << c.degrees;
        ASSERT_EQ(turned->getHeight(), c.height) << c.degrees;
        EXPECT_TRUE(same(at(*turned, c.markX, c.markY), kRed)) << c.degrees;
        // One mark and no more: a blended turn would leave none in pure red, and a repeated row or
        // column could leave two.
        int red = 0;
        for (int i = 0; i < c.width * c.height; ++i) red += same(turned->pixels()[i], kRed);
        EXPECT_EQ(red, 1) << c.degrees;
    }
    // By radians, through single-precision degrees: still an exact quarter.
    const PictureRef byRadians = ImageTransform::imageRotatedByRadians(*image, M_PI / 2);
    const PictureRef byDegrees = ImageTransform::imageRotatedByDegrees(*image, 90);
    ASSERT_EQ(byRadians->getWidth(), 100);
    ASSERT_EQ(byRadians->getHeight(), 200);
    EXPECT_EQ(std::memcmp(byRadians->pixels(), byDegrees->pixels(), 100 * 200 * sizeof(Byte4)), 0);
}

TEST(ImageTransform, AnyOtherAngleTurnsOnACanvasHoldingTheWholeImage) {
    const PictureRef image = quarters(200, 100);
    const PictureRef turned = ImageTransform::imageRotatedByDegrees(*image, 45);
    // 200 cos 45 + 100 sin 45 = 212.1 both ways.
    ASSERT_EQ(turned->getWidth(), 213);
    // The ideal 212.1 is rounded up to 213, so the corners of the picture are not cut off.
    ASSERT_EQ(turned->getHeight(), 213);
    EXPECT_TRUE(same(at(*turned, 0, 0), kClear));
    EXPECT_TRUE(same(at(*turned, 212, 212), kClear));
    // Turned clockwise: the red top-left quarter now lies above the centre,
    // the white bottom-right one below it.
    EXPECT_TRUE(same(at(*turned, 106, 70), kRed)) << text(at(*turned, 106, 70));
    // The four samples lie 36 pixels from the centre. Turned back by 45 degrees, this one comes
    // from about (125, 75) in the source, well inside the white quarter, so no border is blended
    // in.
    EXPECT_TRUE(same(at(*turned, 106, 142), kWhite)) << text(at(*turned, 106, 142));
    EXPECT_TRUE(same(at(*turned, 142, 106), kGreen)) << text(at(*turned, 142, 106));
    EXPECT_TRUE(same(at(*turned, 70, 106), kBlue)) << text(at(*turned, 70, 106));
}

TEST(ImageTransform, TheImageGivenIsNeverChangedAndAnEmptyOneGivesEmptyOnes) {
    const PictureRef image = quarters(64, 48);
    // Painted anew pixel by pixel into a buffer of its own, so a transform that writes into its
    // source cannot change this copy too.
    const PictureRef before = painted(64, 48, [&](int x, int y) { return at(*image, x, y); });
    const Picture empty;
    // Each call is wrapped in the same signature, so the loop can give the real picture and the
    // empty one to every transform.
    const std::vector<std::function<PictureRef(const Picture&)>> calls = {
        [](const Picture& p) { return ImageTransform::fitImage(p, Rect(0, 0, 20, 20)); },
        [](const Picture& p) { return ImageTransform::imageAtRect(p, Rect(1, 1, 5, 5)); },
        [](const Picture& p) {
            return ImageTransform::imageByScalingProportionallyToMinimumSize(p, {30, 30});
        },
        [](const Picture& p) {
            return ImageTransform::imageByScalingProportionallyToSize(p, {30, 30}, true);
        },
        [](const Picture& p) {
            return ImageTransform::imageByScalingProportionallyToSize(p, {30, 30});
        },
        [](const Picture& p) {
            return ImageTransform::imageByScalingToSize(p, {30, 90});
        },
        [](const Picture& p) { return ImageTransform::imageRotatedByDegrees(p, 30); },
        [](const Picture& p) { return ImageTransform::imageRotatedByRadians(p, -M_PI); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        const PictureRef made = calls[i](*image);
        EXPECT_GT(made->getWidth() * made->getHeight(), 0) << "call " << i;
        EXPECT_EQ(std::memcmp(image->pixels(), before->pixels(), 64 * 48 * sizeof(Byte4)), 0) << "call " << i;
        // An empty source must give a picture object with no pixels, not a null reference; callers
        // may dereference the result without a check.
        const PictureRef none = calls[i](empty);
        ASSERT_TRUE(none) << "call " << i;
        EXPECT_EQ(none->getWidth() * none->getHeight(), 0) << "call " << i;
        EXPECT_EQ(none->pixels(), nullptr) << "call " << i;
    }
    // A bound or a size of nothing, or past the limit.
    EXPECT_EQ(ImageTransform::fitImage(*image, Rect(0, 0, 0.5, 100))->pixels(), nullptr);
    // NAN compares false with every number, so a test for size <= 0 alone would let it through.
    EXPECT_EQ(ImageTransform::imageByScalingToSize(*image, {NAN, 10})->pixels(), nullptr);
    // 1e12 does not fit an int, so the size has to be refused before it is converted to a pixel
    // count.
    EXPECT_EQ(ImageTransform::imageByScalingToSize(*image, {1e12, 10})->pixels(), nullptr);
}
