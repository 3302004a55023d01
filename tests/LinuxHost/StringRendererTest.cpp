#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Base/vnImage.h"
#include "Host/IPFactory.h"
#include "Host/akHostSession.h"
#include "Host/akStringRenderer.h"
#include "Support/akCallInfo.h"

namespace {

using Style = akGR::StringRenderer::TextStyle;

Style style(const char* face, double size) {
    Style s;
    s.fontName = vnString::IString(face);
    s.fontSize = size;
    return s;
}

const vnImage::Byte4* pixelsOf(const vnImage::Image& image) {
    return static_cast<const vnImage::Byte4*>(image.rawData());
}

// The summed coverage of text's glyphs drawn one by one by FreeType alone,
// unhinted, in the face file at size points.
double plainCoverage(const std::string& file, const std::u32string& text, double size) {
    FT_Library library;
    FT_Face face;
    double sum = 0;
    if (FT_Init_FreeType(&library)) return -1;
    if (!FT_New_Face(library, file.c_str(), 0, &face)) {
        FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72);
        for (const char32_t c : text) {
            if (FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_RENDER)) continue;
            const FT_Bitmap& b = face->glyph->bitmap;
            for (unsigned r = 0; r < b.rows; ++r)
                for (unsigned x = 0; x < b.width; ++x) sum += b.buffer[long(r) * b.pitch + x];
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return sum;
}

}  // namespace

// The picture is the measured box rounded up, white throughout, the glyphs'
// coverage in alpha and the bottom of the text in the first row.
TEST(StringRenderer, TheImageIsTheMeasuredBoxRoundedUpWhiteWithCoverageInAlphaBottomRowFirst) {
    akHost::akStringRenderer renderer;
    const Style sans = style("DejaVu Sans", 14.9);
    const vnString::IString text("Label 12");
    const akHost::akStringRenderer::Extent extent = renderer.measure(text, sans);
    // A size with fractions both ways, so the rounding shows.
    ASSERT_NE(extent.width, std::floor(extent.width));
    ASSERT_NE(extent.height, std::floor(extent.height));
    const vn::Reference<vnImage::Image> image = renderer.render(text, sans);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getTypeCode(), vnImage::kPixelByte4);
    EXPECT_EQ(image->getWidth(), int(std::ceil(extent.width)));
    EXPECT_EQ(image->getHeight(), int(std::ceil(extent.height)));

    const vnImage::Byte4* p = pixelsOf(*image);
    double alpha = 0;
    for (int i = 0; i < image->getWidth() * image->getHeight(); ++i) {
        ASSERT_EQ(p[i].r, 255);
        ASSERT_EQ(p[i].g, 255);
        ASSERT_EQ(p[i].b, 255);
        alpha += p[i].a;
    }
    // The same glyphs' coverage as FreeType gives them; only where the
    // pen's fractions fall differs.
    const double plain = plainCoverage(renderer.faceFile(sans.fontName), U"Label 12", sans.fontSize);
    EXPECT_NEAR(alpha, plain, plain * 0.03);

    // A bar along the top of the letters ("T") lies in the upper rows, one
    // along the baseline ("_") in the lower rows.
    struct Case {
        const char* text;
        bool upper;
    };
    for (const Case c : {Case{"T", true}, Case{"_", false}}) {
        SCOPED_TRACE(c.text);
        const vn::Reference<vnImage::Image> glyph = renderer.render(vnString::IString(c.text), sans);
        ASSERT_TRUE(glyph);
        const int w = glyph->getWidth(), h = glyph->getHeight();
        ASSERT_GT(w * h, 0);
        int fullest = -1, most = -1;
        for (int row = 0; row < h; ++row) {
            int sum = 0;
            for (int x = 0; x < w; ++x) sum += pixelsOf(*glyph)[row * w + x].a;
            if (sum > most) most = sum, fullest = row;
        }
        EXPECT_EQ(fullest > h / 2, c.upper) << "fullest row " << fullest << " of " << h;
    }
}

TEST(StringRenderer, LinesStackAndWhatCannotBeDrawnGivesAnImageOfNoPixels) {
    akHost::akStringRenderer renderer;
    const Style sans = style("DejaVu Sans", 20);
    const akHost::akStringRenderer::Extent one = renderer.measure(vnString::IString("Ab"), sans);
    const akHost::akStringRenderer::Extent two = renderer.measure(vnString::IString("Ab\nA"), sans);
    EXPECT_EQ(two.width, one.width);
    EXPECT_EQ(two.height, 2 * one.height);

    struct Case {
        const char* text;
        double size;
    };
    const Case cases[] = {{"", 20}, {"Ab", 0}, {"Ab", -3}, {"Ab", NAN}, {"Ab", 1e9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.size));
        const vn::Reference<vnImage::Image> image =
            renderer.render(vnString::IString(c.text), style("DejaVu Sans", c.size));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getWidth() * image->getHeight(), 0);
        EXPECT_EQ(image->rawData(), nullptr);
    }
}

// fontconfig picks the face; a name it does not know draws in DejaVu Sans.
TEST(StringRenderer, FaceNamesResolveThroughFontconfigAndUnknownOnesFallBackToDejaVuSans) {
    akHost::akStringRenderer renderer;
    struct Case {
        const char* name;
        const char* family;
    };
    const Case cases[] = {
        {"DejaVu Sans Mono", "DejaVu Sans Mono"},
        {"DejaVu Serif", "DejaVu Serif"},
        {"No Such Face 7", "DejaVu Sans"},
        {"", "DejaVu Sans"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(renderer.faceFamily(vnString::IString(c.name)), c.family);
        const vn::Reference<vnImage::Image> image =
            renderer.render(vnString::IString("Wq"), style(c.name, 12));
        ASSERT_TRUE(image);
        EXPECT_GT(image->getWidth() * image->getHeight(), 0);
    }
    // A monospaced face measures every letter alike; the fallback does not.
    const Style mono = style("DejaVu Sans Mono", 12), unknown = style("No Such Face 7", 12);
    EXPECT_DOUBLE_EQ(renderer.measure(vnString::IString("iiii"), mono).width,
                     renderer.measure(vnString::IString("WWWW"), mono).width);
    EXPECT_LT(renderer.measure(vnString::IString("iiii"), unknown).width,
              renderer.measure(vnString::IString("WWWW"), unknown).width);
}

// The running application draws its texts with the factory's rasteriser.
TEST(StringRenderer, TheHostFactoryHandsTheApplicationItsRasteriser) {
    akHost::Session session;
    akGR::StringRenderer* renderer = session.factory().getStringRenderer();
    ASSERT_NE(renderer, nullptr);
    EXPECT_NE(dynamic_cast<akHost::akStringRenderer*>(renderer), nullptr);
    EXPECT_EQ(session.callInfo().get<akGR::StringRenderer>(), renderer);
}
