// The stroke font table, text widths and stroke-font text layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ExternalLibraries/Corvel/geom/src/plotter.h"
#include "ExternalLibraries/Corvel/geom/src/stroke-font.h"

using namespace corvel;

namespace {

using v2 = vec_t<2, double>;
using polylines_t = std::vector<std::vector<v2>>;

// Checks the glyph table, the width of text and its layout as strokes. The table is first pinned
// to literal keys, points and sizes; the later tests then build their expectations from the
// table's own widths and strokes, so a wrong table entry shows up in the early tests. glyph() is
// the shared lookup and expects a byte the table holds. Glyphs are stored centred on their origin,
// and the layout adds the shifts for alignment and position.
const font_letter_t& glyph(unsigned char c) {
    const auto it = font_letters().find(c);
    EXPECT_NE(it, font_letters().end()) << int(c);
    return it->second;
}

mat_t<3> identity() { return mat_t<3>::identity(); }

// The size and the three key checks together fix the exact key set: 95 printable characters less 7
// absent ones give 88, and the 12 further codes make 100.
TEST(StrokeFont, KeysAndAlignments) {
    const font_map_t& font = font_letters();
    EXPECT_EQ(font.size(), 100u);
    for (unsigned char c : {0x23, 0x24, 0x2A, 0x40, 0x5E, 0x60, 0x7C}) EXPECT_EQ(font.count(c), 0u) << int(c);
    for (unsigned char c : {0x1D, 0x9E, 0xA0, 0xA1, 0xA2, 0xA3, 0xA6, 0xA7, 0xA9, 0xAD, 0xAE, 0xAF})
        EXPECT_EQ(font.count(c), 1u) << int(c);
    for (unsigned char c = 0x20; c < 0x7F; ++c)
        EXPECT_EQ(font.count(c), std::string("#$*@^`|").find(char(c)) == std::string::npos ? 1u : 0u) << c;

    // Lists only the exceptions; a key not found here must sit on the baseline, as 0xA9 does.
    std::map<unsigned char, int> expected;
    for (unsigned char c : std::string("+-=<>%~:")) expected[c] = align_centre;
    for (unsigned char c : {0x1D, 0x9E, 0xA0, 0xA1, 0xA2, 0xA3, 0xA6, 0xAD, 0xAE, 0xAF})
        expected[c] = align_centre;
    for (unsigned char c : {0x27, 0x22, 0xA7}) expected[c] = align_top;
    for (unsigned char c : std::string("gjpqy")) expected[c] = align_descender;
    for (const auto& [key, letter] : font) {
        const auto it = expected.find(key);
        EXPECT_EQ(letter.alignment, it == expected.end() ? align_baseline : it->second) << int(key);
    }
}

TEST(StrokeFont, GivenGlyphsAndMeasures) {
    const polylines_t A = {{{0.2667, -0.4}, {-0.0001, 0.4}, {-0.2670, -0.4}},
                           {{0.1768, -0.1779}, {-0.1785, -0.1779}}};
    const polylines_t H = {{{-0.2222, 0.4}, {-0.2222, -0.4}},
                           {{0.2220, 0.4}, {0.2220, -0.4}},
                           {{0.2220, 0.0447}, {-0.2222, 0.0447}}};
    const polylines_t one = {{{0.0888, -0.4}, {0.0888, 0.4}, {-0.0890, 0.2221}}};
    for (const auto& [c, strokes] : {std::pair{'A', A}, std::pair{'H', H}, std::pair{'1', one}}) {
        const font_letter_t& g = glyph(c);
        ASSERT_EQ(g.strokes.size(), strokes.size()) << c;
        for (size_t s = 0; s < strokes.size(); ++s) {
            ASSERT_EQ(g.strokes[s].size(), strokes[s].size()) << c;
            for (size_t p = 0; p < strokes[s].size(); ++p) {
                EXPECT_NEAR(g.strokes[s][p][0], strokes[s][p][0], 1e-4) << c;
                EXPECT_NEAR(g.strokes[s][p][1], strokes[s][p][1], 1e-4) << c;
            }
        }
    }
    EXPECT_DOUBLE_EQ(glyph('A').height, 0.8);

    // Every glyph centred on its origin.
    for (const auto& [key, letter] : font_letters()) {
        // Starting from an inverted box lets the first point set both bounds. A glyph without
        // points would leave infinity minus infinity, a NaN, and fail the comparisons below.
        v2 lo(INFINITY), hi(-INFINITY);
        for (const auto& stroke : letter.strokes)
            for (const v2& p : stroke) {
                lo = vmin(lo, p);
                hi = vmax(hi, p);
            }
        EXPECT_LE(std::fabs(lo[0] + hi[0]) / 2, 0.0014) << int(key);
        EXPECT_LE(std::fabs(lo[1] + hi[1]) / 2, 0.0014) << int(key);
    }

    struct Row {
        unsigned char key;
        double width, height;
    };
    const Row rows[] = {{' ', 0.3512, 0},      {'A', 0.5337, 0.8},     {'I', 0.0001, 0.8},
                        {'W', 0.7106, 0.8},    {'0', 0.3537, 0.7987},  {'1', 0.1779, 0.8},
                        {'4', 0.4442, 0.8},    {'.', 0, 0.0544},       {'_', 1.2035, 0},
                        {'(', 0.1082, 1.2034}, {0xA9, 1.0391, 1.4221}, {'!', 0, 0.8}};
    for (const Row& r : rows) {
        const font_letter_t& g = glyph(r.key);
        // Allows 10 percent but at least 0.02, so that zero and tiny sizes have some room: 0.053
        // for the width of 'A', 0.02 for 'I'.
        EXPECT_NEAR(g.width, r.width, std::max(0.02, 0.1 * r.width)) << r.key;
        EXPECT_NEAR(g.height, r.height, std::max(0.02, 0.1 * r.height)) << r.key;
    }
    // The space is stored with strokes of its own, though its height is 0.
    EXPECT_EQ(glyph(' ').strokes.size(), 2u);

    // A descender drawn with its shift reaches below the baseline.
    polylines_t g;
    letter_strokes(identity(), 'g', g);
    double lo = INFINITY, hi = -INFINITY;
    for (const auto& stroke : g)
        for (const v2& p : stroke) {
            lo = std::min(lo, p[1]);
            hi = std::max(hi, p[1]);
        }
    // The centred glyph spans -0.4 to 0.4; a shift of -0.25 takes it to -0.65 and 0.15.
    EXPECT_NEAR(lo, -0.65, 1e-4);
    EXPECT_NEAR(hi, 0.15, 1e-4);
}

// The width is the sum of the glyph widths plus one gap between neighbours, so n glyphs have n - 1
// gaps. Empty text follows the same rule and gives minus one gap, -0.3.
TEST(StrokeFont, WidthOfText) {
    const double a = glyph('A').width, b = glyph('B').width;
    EXPECT_DOUBLE_EQ(get_width_of("A", 0.3), a);
    EXPECT_DOUBLE_EQ(get_width_of("AB", 0.3), a + b + 0.3);
    EXPECT_DOUBLE_EQ(get_width_of("ABA", 0.3), 2 * a + b + 0.6);
    EXPECT_DOUBLE_EQ(get_width_of("", 0.3), -0.3);
    testing::internal::CaptureStdout();
    // A missing byte ends the measuring with a width of 1.0. Only '#' is reported, as the '$'
    // behind it is never reached.
    EXPECT_EQ(get_width_of("AB#C$", 0.3), 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "# is not in the font set;\n");
}

TEST(StrokeFontText, LaysGlyphsOut) {
    polylines_t out;
    text_strokes(identity(), "1", out);
    ASSERT_EQ(out.size(), 1u);
    // Text starts at x = 0, so a centred glyph moves right by half its width.
    const double half = glyph('1').width / 2;
    EXPECT_NEAR(half, 0.0889, 1e-4);
    ASSERT_EQ(out[0].size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(out[0][i][0], glyph('1').strokes[0][i][0] + half, 1e-12);
        EXPECT_NEAR(out[0][i][1], glyph('1').strokes[0][i][1], 1e-12);
    }

    // 6 and 9 each get a bar under the glyph.
    out.clear();
    text_strokes(identity(), "69", out);
    ASSERT_EQ(out.size(), 4u);  // one stroke each and their bars
    // Strokes come out glyph by glyph, each bar right after its own glyph, so the bar of the 6
    // sits at the index equal to that glyph's stroke count.
    const std::vector<v2>& bar6 = out[glyph('6').strokes.size()];
    // s6 is half of what the glyph's height exceeds 0.8, and the bar lies 0.5 below that level. A
    // height of exactly 0.8 would put it at y = -0.5.
    const double s6 = (glyph('6').height - 0.8) * 0.5, w6 = glyph('6').width;
    ASSERT_EQ(bar6.size(), 2u);
    EXPECT_NEAR(bar6[0][0], w6 / 2 - 0.2, 1e-12);
    EXPECT_NEAR(bar6[1][0], w6 / 2 + 0.2, 1e-12);
    EXPECT_NEAR(bar6[0][1], s6 - 0.5, 1e-12);
    const std::vector<v2>& bar9 = out.back();
    // The 9 begins after the width of the 6 and a gap of 0.3, and its bar is centred under it.
    EXPECT_NEAR(bar9[0][0], w6 + 0.3 + glyph('9').width / 2 - 0.2, 1e-12);

    // A missing byte is reported once and draws nothing.
    out.clear();
    testing::internal::CaptureStdout();
    text_strokes(identity(), "#", out);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "# is not in the font set;\n");
    EXPECT_TRUE(out.empty());
    text_strokes(identity(), "", out);
    EXPECT_TRUE(out.empty());

    // The transform is read by (row, column): a half turn and a move.
    mat_t<3> m = identity();
    // Turns first, then moves: a point (x, y) lands on (5 - x, 7 - y). The output is still empty
    // from the checks above, so it holds one stroke afterwards.
    m(0, 0) = m(1, 1) = -1;
    m(0, 2) = 5;
    m(1, 2) = 7;
    text_strokes(m, "1", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0][0][0], 5 - (glyph('1').strokes[0][0][0] + half), 1e-12);
    EXPECT_NEAR(out[0][0][1], 7 - glyph('1').strokes[0][0][1], 1e-12);
}

}  // namespace
