/*
 * Draws lines and triangles through the rasterizers and records what they report through their
 * callbacks. A callback gets an untyped data pointer, which the tests aim at a local collector: a
 * vector of pixels for lines, a TriPixels for triangles. Lines are compared with pixel tables
 * worked out by hand, triangles with a scan that applies pixelBarycentric to the centre of every
 * pixel. That function has its own table of cases, since the triangle tests rest on it.
 */
#include "Geom/vnGeomRaster.h"

#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include <map>
#include <utility>
#include <vector>

namespace {

struct LinePixel {
    int x, y;
    double t;
    int reversed;
};

// The data pointer must be a std::vector<LinePixel>, as the cast is unchecked.
void onLinePixel(void* data, int x, int y, double t, int reversed) {
    static_cast<std::vector<LinePixel>*>(data)->push_back({x, y, t, reversed});
}

// Returns the pixels in the order the raster reported them; count receives the raster's own tally,
// so that callers can compare the two.
std::vector<LinePixel> drawLine(int w, int h, float margin, std::vector<float> p, std::vector<float> q,
                                int* count) {
    std::vector<LinePixel> pixels;
    vnGeom::LineRaster raster(w, h, margin, &onLinePixel, &pixels);
    *count = raster.draw(p.data(), q.data());
    return pixels;
}

// Collects one triangle. emplace does not overwrite, so a pixel reported twice keeps its first
// weights and raises repeats instead of vanishing in the map.
struct TriPixels {
    std::map<std::pair<int, int>, std::pair<float, float>> weights;
    int repeats = 0;
    std::vector<std::pair<int, int>> sizes;

    static void onPixel(void* data, int x, int y, float wB, float wC) {
        auto* self = static_cast<TriPixels*>(data);
        if (!self->weights.emplace(std::pair(x, y), std::pair(wB, wC)).second) ++self->repeats;
    }
    static void onSize(void* data, int w, int h) { static_cast<TriPixels*>(data)->sizes.emplace_back(w, h); }
};

// Points both callbacks at this triangle's collector before drawing. A raster reused for the next
// triangle would otherwise still hold the address of the previous one, which may be gone by then.
int drawTriangle(vnGeom::TriRaster& raster, TriPixels& out, const float* a, const float* b, const float* c) {
    raster.setPixelCallback(&TriPixels::onPixel, &out);
    raster.setSizeCallback(&TriPixels::onSize, &out);
    return raster.draw(a, b, c);
}

// Every pixel of the raster whose centre the barycentric test puts inside.
std::map<std::pair<int, int>, std::pair<float, float>> bruteForce(const vnGeom::TriRaster& raster, int w,
                                                                  int h, const float* a, const float* b,
                                                                  const float* c) {
    std::map<std::pair<int, int>, std::pair<float, float>> inside;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float centre[2], wB, wC;
            // Centres come from the raster itself, so margin and scaling are the same on both
            // sides of the comparison.
            raster.pixelCentre(x, y, centre);
            // The function takes wC before wB, while the callback and the map hold wB first.
            if (vnGeom::pixelBarycentric(centre, a, b, c, wC, wB)) inside[{x, y}] = {wB, wC};
        }
    return inside;
}

}  // namespace

TEST(LineRaster, HorizontalAndVerticalSegments) {
    // Coordinates from 0 to 1 span the 5 pixels with factor 4, so 0.5 falls on row or column 2. A
    // backwards segment is still walked in ascending order, with reversed set; t runs from p to q
    // and therefore falls from 1 to 0.
    struct Case {
        const char* name;
        std::vector<float> p, q;
        std::vector<std::pair<int, int>> pixels;
        int reversed;
        bool tRises;  // along the walk
    } cases[] = {
        {"row 2", {0, 0.5f}, {1, 0.5f}, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}, 0, true},
        {"row 2 backwards", {1, 0.5f}, {0, 0.5f}, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}}, 1, false},
        {"column 2", {0.5f, 0}, {0.5f, 1}, {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}, 0, true},
        {"outside, clamped to the border",
         {1.5f, 0.2f},
         {1.7f, 0.8f},
         {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}},
         0,
         false},
        {"diagonal", {0, 0}, {1, 1}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, 0, true},
    };
    for (const Case& c : cases) {
        int count = 0;
        const std::vector<LinePixel> pixels = drawLine(5, 5, 0, c.p, c.q, &count);
        EXPECT_EQ(count, int(c.pixels.size())) << c.name;
        ASSERT_EQ(pixels.size(), c.pixels.size()) << c.name;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            EXPECT_EQ(std::pair(pixels[i].x, pixels[i].y), c.pixels[i]) << c.name << " " << i;
            EXPECT_EQ(pixels[i].reversed, c.reversed) << c.name;
            EXPECT_GE(pixels[i].t, 0);
            EXPECT_LE(pixels[i].t, 1);
        }
        // The clamped case has both flags false, so for it only the range of t is checked above,
        // not its ends or direction.
        if (c.tRises || c.reversed) {
            const double first = c.tRises ? 0 : 1, last = c.tRises ? 1 : 0;
            EXPECT_DOUBLE_EQ(pixels.front().t, first) << c.name;
            EXPECT_DOUBLE_EQ(pixels.back().t, last) << c.name;
            for (std::size_t i = 1; i < pixels.size(); ++i)
                EXPECT_EQ(pixels[i].t > pixels[i - 1].t, c.tRises) << c.name << " " << i;
        }
    }
}

TEST(LineRaster, StepsAlongTheMajorAxis) {
    // A shallow line from (0, 0) to (8, 3): Bresenham moves the row three times.
    std::vector<std::pair<int, int>> seen;
    vnGeom::LineRaster raster(9, 9, 0, &onLinePixel, nullptr);
    std::vector<LinePixel> pixels;
    // The constructor got a null pointer; the callback would write through it if userData were not
    // set before the walk.
    raster.userData = &pixels;
    EXPECT_EQ(raster.walk(0, 0, 8, 3), 9);
    for (const LinePixel& p : pixels) seen.emplace_back(p.x, p.y);
    // The exact rows are 3x/8: 0.375 at x = 1 gives row 0, 0.75 gives 1, and the tie 1.5 at x = 4
    // goes up to 2.
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{
                        {0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 2}, {7, 3}, {8, 3}}));
    pixels.clear();
    // Here y is the major axis with 8 steps, hence 9 pixels. The walk starts at the lower end, row
    // 0, although that is the second point given, and says so through reversed.
    EXPECT_EQ(raster.walk(2, 8, 0, 0), 9);
    EXPECT_EQ(pixels.front().y, 0);
    EXPECT_EQ(pixels.front().reversed, 1);
}

TEST(PixelBarycentric, BothBranchesAndDegenerateTriangles) {
    struct Case {
        const char* name;
        float q[2], a[2], b[2], c[2];
        bool inside;
        float wB, wC;
    } cases[] = {
        {"centroid", {1.0f / 3, 1.0f / 3}, {0, 0}, {1, 0}, {0, 1}, true, 1.0f / 3, 1.0f / 3},
        {"on an edge", {0.5f, 0.5f}, {0, 0}, {1, 0}, {0, 1}, true, 0.5f, 0.5f},
        {"at a corner", {1, 0}, {0, 0}, {1, 0}, {0, 1}, true, 1, 0},
        {"outside", {0.6f, 0.6f}, {0, 0}, {1, 0}, {0, 1}, false, 0.6f, 0.6f},
        {"B above A", {0.25f, 0.5f}, {0, 0}, {0, 1}, {1, 0}, true, 0.5f, 0.25f},
        {"B above A, outside", {-0.25f, 0.5f}, {0, 0}, {0, 1}, {1, 0}, false, 0.5f, -0.25f},
        {"zero area", {0.5f, 0.5f}, {0, 0}, {1, 1}, {2, 2}, false, 0, 0},
        {"B on A", {0, 0}, {0, 0}, {0, 0}, {1, 1}, false, 0, 0},
    };
    for (const Case& c : cases) {
        float wB = 0, wC = 0;
        EXPECT_EQ(vnGeom::pixelBarycentric(c.q, c.a, c.b, c.c, wC, wB), c.inside) << c.name;
        // Two zeros in the table mean that the weights are not checked; only the triangles without
        // area use that.
        if (c.wB != 0 || c.wC != 0) {
            EXPECT_FLOAT_EQ(wB, c.wB) << c.name;
            EXPECT_FLOAT_EQ(wC, c.wC) << c.name;
        }
    }
}

TEST(TriRaster, Cases) {
    struct Case {
        const char* name;
        std::vector<float> a, b, c;
        int pixels;  // -1: every pixel centre inside, by brute force
        bool sizeCall;
    } cases[] = {
        {"right of the raster", {1.1f, 0}, {1.5f, 1}, {1.2f, 0.5f}, 0, false},
        {"below the raster", {0, -1}, {1, -0.5f}, {0.5f, -0.1f}, 0, false},
        {"zero area", {0, 0}, {0.5f, 0.5f}, {1, 1}, 0, true},
        {"covering the square", {-0.1f, -0.1f}, {3, -0.1f}, {-0.1f, 3}, 48, true},
        {"half the square", {0, 0}, {1, 0}, {0, 1}, -1, true},
    };
    for (const Case& c : cases) {
        vnGeom::TriRaster raster(8, 6, 0.5f);
        TriPixels out;
        const int count = drawTriangle(raster, out, c.a.data(), c.b.data(), c.c.data());
        const auto expected = bruteForce(raster, 8, 6, c.a.data(), c.b.data(), c.c.data());
        EXPECT_EQ(count, c.pixels < 0 ? int(expected.size()) : c.pixels) << c.name;
        EXPECT_EQ(int(out.weights.size()), count) << c.name;
        EXPECT_EQ(out.repeats, 0) << c.name;
        EXPECT_EQ(out.sizes.size(), c.sizeCall ? 1u : 0u) << c.name;
        // Weights are compared exactly, not within a tolerance, so the raster has to arrive at the
        // same floats as pixelBarycentric.
        EXPECT_EQ(out.weights, expected) << c.name;
    }
    vnGeom::TriRaster raster(8, 6, 0.5f);
    TriPixels out;
    const float a[2] = {0.2f, 0.1f}, b[2] = {0.9f, 0.5f}, c[2] = {0.1f, 0.8f};
    drawTriangle(raster, out, a, b, c);
    ASSERT_EQ(out.sizes.size(), 1u);
    // Columns floor(7·0.1) .. ceil(7·0.9), rows floor(5·0.1) .. ceil(5·0.8).
    EXPECT_EQ(out.sizes[0], std::pair(7 - 0 + 1, 4 - 0 + 1));
    // After a draw, sorted holds the corners by ascending y.
    EXPECT_FLOAT_EQ(raster.sorted[0][1], 0.1f);
    EXPECT_FLOAT_EQ(raster.sorted[2][1], 0.8f);
}

TEST(TriRaster, RandomTrianglesMatchABruteForceScan) {
    boost::random::mt19937 rng(5);
    // Going beyond 0 to 1 on both sides makes many triangles cross the border, which exercises the
    // clipping.
    boost::random::uniform_real_distribution<float> coordinate(-0.3f, 1.3f);
    const int w = 37, h = 23;
    // Sharing one raster over the 2000 triangles also shows that nothing carries over from one
    // draw to the next.
    vnGeom::TriRaster raster(w, h, 0.5f);
    int mismatches = 0, total = 0;
    for (int i = 0; i < 2000; ++i) {
        float p[6];
        for (float& x : p) x = coordinate(rng);
        TriPixels out;
        const int count = drawTriangle(raster, out, p, p + 2, p + 4);
        const auto expected = bruteForce(raster, w, h, p, p + 2, p + 4);
        total += count;
        if (out.weights != expected || out.repeats != 0 || count != int(out.weights.size())) {
            ++mismatches;
            ADD_FAILURE() << "triangle " << i << ": " << out.weights.size() << " pixels against "
                          << expected.size();
            if (mismatches > 5) break;
        }
    }
    // Guards against a pass on empty sets: the triangles must average more than 10 pixels.
    EXPECT_GT(total, 20000);
}
