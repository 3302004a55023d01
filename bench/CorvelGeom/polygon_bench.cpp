// Booleans and offsets of many overlapping polygons beside Clipper and
// Boost.Geometry on the same input, and the chaining of section segments.
// Each Boolean/offset case times all three per iteration; the reported time
// is ours, the counters give ours / peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

// Boost.Geometry's envelope code trips g++'s flow analysis when inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <boost/geometry.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>
#include <polyclipping/clipper.hpp>

#include "ExternalLibraries/Corvel/geom/src/polygon.h"

using namespace corvel;

namespace {

namespace bg = boost::geometry;
using v2 = vec_t<2, double>;
using bg_point = bg::model::d2::point_xy<double>;
using bg_polygon = bg::model::polygon<bg_point, false, false>;
using bg_multi = bg::model::multi_polygon<bg_polygon>;

// Clipper works on integers: 1e6 units per model unit.
constexpr double kClipperScale = 1e6;

// A star-shaped counter-clockwise polygon of 12 vertices around c.
polygon_t star(const v2& c, double radius, boost::random::mt19937& gen) {
    boost::random::uniform_real_distribution<double> u(0.6, 1.0);
    polygon_t poly;
    for (int i = 0; i < 12; ++i) {
        // The jitter moves vertex i only within 0.3 to 0.5 of its own twelfth of the turn, so the
        // angles rise strictly and neighbours are at most 36 degrees apart. That keeps the outline
        // simple, counter-clockwise and around c whatever the radii drawn below.
        const double a = 2 * M_PI * (i + 0.5 * u(gen)) / 12;
        poly.push_back(c + v2(std::cos(a), std::sin(a)) * (radius * u(gen)));
    }
    return poly;
}

// Two regions of n/2 disjoint stars each on a grid, the second shifted by
// half a cell so every star overlaps four of the other set.
struct input_t {
    polygons_t a, b;
    explicit input_t(int n) {
        // The fixed seed gives the same stars for a given n on every run, so times and areas can
        // be compared between runs.
        boost::random::mt19937 gen(7);
        // For n = 10 there are 5 stars a set and the grid is ceil(2.24) = 3 wide, so star 4 sits
        // at column 1, row 1.
        const int side = std::max(1, static_cast<int>(std::ceil(std::sqrt(n / 2.0))));
        for (int i = 0; i < n / 2; ++i) {
            const v2 c(i % side, i / side);
            // A radius of 0.49 on a grid of pitch 1 keeps the stars of one set apart, which to_bg
            // relies on.
            a.push_back(star(c, 0.49, gen));
            b.push_back(star(c + v2(0.5, 0.5), 0.49, gen));
        }
    }
};

// Rounding to the integer grid moves a coordinate by at most half a unit, 5e-7 in model units.
ClipperLib::Paths to_clipper(const polygons_t& polys) {
    ClipperLib::Paths out;
    for (const polygon_t& poly : polys) {
        ClipperLib::Path path;
        for (const v2& p : poly)
            path.emplace_back(std::llround(p[0] * kClipperScale), std::llround(p[1] * kClipperScale));
        out.push_back(std::move(path));
    }
    return out;
}

// Each polygon becomes a member with an outer ring and no holes, so the input must be disjoint: a
// Boost multi-polygon may not have overlapping members. bg_polygon is declared counter-clockwise
// and open, so points are copied in order without repeating the first.
bg_multi to_bg(const polygons_t& polys) {
    bg_multi out;
    for (const polygon_t& poly : polys) {
        bg_polygon p;
        for (const v2& q : poly) p.outer().push_back(bg_point(q[0], q[1]));
        out.push_back(std::move(p));
    }
    return out;
}

template <class F>
double seconds(F f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

enum op_t { kUnion, kIntersection, kDifference, kOffset };

// The inputs are converted once, before the loop, so no library is charged for conversion.
void run(benchmark::State& state, op_t op) {
    const input_t in(static_cast<int>(state.range(0)));
    const ClipperLib::Paths ca = to_clipper(in.a), cb = to_clipper(in.b);
    const bg_multi ga = to_bg(in.a), gb = to_bg(in.b);
    // Union and offset take both sets as one overlapping list. Boost gets them as two operands
    // instead, since together they would not be a valid multi-polygon.
    polygons_t all = in.a;
    all.insert(all.end(), in.b.begin(), in.b.end());
    const ClipperLib::Paths call = to_clipper(all);
    const double d = 0.05;
    const bg::strategy::buffer::distance_symmetric<double> distance(d);
    const bg::strategy::buffer::join_miter join(2.0);
    // Boost's buffer requires the end and point strategies as arguments, though polygons have
    // neither line ends nor lone points.
    const bg::strategy::buffer::end_flat end;
    const bg::strategy::buffer::point_square point;
    const bg::strategy::buffer::side_straight side;

    double ours_total = 0, clipper_total = 0, boost_total = 0;
    double area = 0;
    for (auto _ : state) {
        polygons_t out;
        ClipperLib::Paths cout;
        bg_multi gout;
        const double ours = seconds([&] {
            switch (op) {
                case kUnion:
                    out = polygon_union(all);
                    break;
                case kIntersection:
                    out = polygon_intersection(in.a, in.b);
                    break;
                case kDifference:
                    out = polygon_difference(in.a, in.b);
                    break;
                case kOffset:
                    out = split_polygons(polygon_offset_miter(all, d, 2.0), 0);
                    break;
            }
        });
        const double clipper = seconds([&] {
            ClipperLib::Clipper c;
            if (op == kOffset) {
                ClipperLib::ClipperOffset o(2.0);
                o.AddPaths(call, ClipperLib::jtMiter, ClipperLib::etClosedPolygon);
                // The distance is scaled like the coordinates: 0.05 becomes 50,000 units.
                o.Execute(cout, d * kClipperScale);
                return;
            }
            // For a union everything is a subject and there is no clip. All stars wind the same
            // way, so where two overlap the winding number is 2 and the non-zero rule keeps the
            // area filled.
            c.AddPaths(op == kUnion ? call : ca, ClipperLib::ptSubject, true);
            if (op != kUnion) c.AddPaths(cb, ClipperLib::ptClip, true);
            // Offset has already returned above, so the last branch is reached by the difference
            // alone.
            const ClipperLib::ClipType type = op == kUnion          ? ClipperLib::ctUnion
                                              : op == kIntersection ? ClipperLib::ctIntersection
                                                                    : ClipperLib::ctDifference;
            c.Execute(type, cout, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        });
        const double boost = seconds([&] {
            switch (op) {
                case kUnion:
                    bg::union_(ga, gb, gout);
                    break;
                case kIntersection:
                    bg::intersection(ga, gb, gout);
                    break;
                case kDifference:
                    bg::difference(ga, gb, gout);
                    break;
                case kOffset: {
                    bg_multi joined;
                    // The buffer needs a valid multi-polygon, so the overlapping sets are merged
                    // first, and that union counts in Boost's time.
                    bg::union_(ga, gb, joined);
                    bg::buffer(joined, gout, distance, side, join, end, point);
                    break;
                }
            }
        });
        // Only our time is reported to the library; the peers lengthen the run but not the result.
        state.SetIterationTime(ours);
        ours_total += ours;
        clipper_total += clipper;
        boost_total += boost;
        area = signed_poly_area(out);
        benchmark::DoNotOptimize(cout.data());
        benchmark::DoNotOptimize(gout.data());
    }
    // A ratio of totals over the same iterations, so below 1 means ours took less time.
    state.counters["vs_clipper"] = ours_total / clipper_total;
    state.counters["vs_boost"] = ours_total / boost_total;
    state.counters["area"] = area;
}

void BM_Union(benchmark::State& state) { run(state, kUnion); }
void BM_Intersection(benchmark::State& state) { run(state, kIntersection); }
void BM_Difference(benchmark::State& state) { run(state, kDifference); }
void BM_OffsetMiter(benchmark::State& state) { run(state, kOffset); }

// Runs n = 10, 100, 1,000 and 10,000. UseManualTime makes the library use the time that run sets
// in each iteration.
#define POLYGON_CASE(fn) \
    BENCHMARK(fn)->RangeMultiplier(10)->Range(10, 10000)->UseManualTime()->Unit(benchmark::kMillisecond)
POLYGON_CASE(BM_Union);
POLYGON_CASE(BM_Intersection);
POLYGON_CASE(BM_Difference);
POLYGON_CASE(BM_OffsetMiter);

// Sections of a dense sphere: loops of 1000 segments each, shuffled and
// randomly directed, as a plane cut of a mesh delivers them.
void BM_LinesToPolygons(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int per_loop = std::min(n, 1000);
    boost::random::mt19937 gen(3);
    std::vector<segment_t<2>> segs;
    for (int loop = 0; loop < n / per_loop; ++loop) {
        // Unit circles with centres 3 apart leave a gap of 1, so loops never touch; they fill rows
        // of 40.
        const v2 c(3.0 * (loop % 40), 3.0 * (loop / 40));
        for (int i = 0; i < per_loop; ++i) {
            // The end of segment i and the start of i + 1 come from the same expression and match
            // exactly. The last end is taken at a full turn instead of 0, so a loop may close only
            // to within rounding.
            const double a0 = 2 * M_PI * i / per_loop, a1 = 2 * M_PI * (i + 1) / per_loop;
            segs.emplace_back(c + v2(std::cos(a0), std::sin(a0)), c + v2(std::cos(a1), std::sin(a1)));
        }
    }
    // A Fisher-Yates shuffle from the back: slot i - 1 is final once swapped, so its direction is
    // drawn at most once.
    for (size_t i = segs.size(); i > 1; --i) {
        std::swap(segs[i - 1], segs[gen() % i]);
        if (gen() & 1) std::swap(segs[i - 1][0], segs[i - 1][1]);
    }
    for (auto _ : state) benchmark::DoNotOptimize(lines_to_polygons(segs).size());
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LinesToPolygons)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);

}  // namespace
