// Cutting models into slices: the stacked, waffle, radial and spline
// families, planes through mesh vertices, and the shared geometric helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "support/corvel_shapes.h"

namespace slicer_slices_test {
namespace {

using namespace corvel;
using namespace corvel::slicer;

using v2 = vec_t<2, double>;
using v3 = vec_t<3, double>;
using tris_t = std::vector<triangle_t<3>>;
const double kPi = 3.141592653589793;

// Scales about the origin first and shifts afterwards, so the shift is in final units and is not
// multiplied by s.
tris_t scaled(const shapes::Mesh& m, double s, v3 shift = v3(0, 0, 0)) {
    tris_t out = shapes::triangles(m);
    for (auto& t : out)
        for (int i = 0; i < 3; ++i) t[i] = t[i] * s + shift;
    return out;
}

// An axis-aligned box centre ± half.
tris_t box(v3 c, v3 h) {
    // The unit cube's corners have coordinates 0 or 1, so 2 * t - 1 is -1 or +1 and each corner
    // lands on c - h or c + h. With c = 1.95 and h = 1.74 the faces stand at 0.21 and 3.69.
    tris_t out = shapes::triangles(shapes::cube());
    for (auto& t : out)
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) t[i][k] = c[k] + (2 * t[i][k] - 1) * h[k];
    return out;
}

// Concatenates the triangle lists without any boolean union, so surfaces nested inside one another
// all remain. The slicer then has to sort out which section loops are outlines and which are
// holes.
tris_t joined(std::initializer_list<tris_t> parts) {
    tris_t out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A 3 x 3 x 1 block with a 1 x 1 square hole along z.
tris_t holed_block() {
    // Both rings run counterclockwise and start at the same corner, so index k pairs an outer
    // corner with the inner corner nearest to it.
    const v2 o[4] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}}, in[4] = {{1, 1}, {2, 1}, {2, 2}, {1, 2}};
    tris_t out;
    // Splits the quad along its a-c diagonal, so the four corners must be given in order around
    // the edge.
    auto quad = [&](v3 a, v3 b, v3 c, v3 d) {
        out.emplace_back(a, b, c);
        out.emplace_back(a, c, d);
    };
    // Each side k adds a bottom and a top trapezoid, an outer wall and a hole wall: 4 quads, or 32
    // triangles over the four sides. Top and bottom use the same corner order, so the winding does
    // not point outwards consistently and tests on this block cannot depend on it.
    for (int k = 0; k < 4; ++k) {
        const int j = (k + 1) % 4;
        for (double z : {0.0, 1.0})
            quad(v3(o[k][0], o[k][1], z), v3(o[j][0], o[j][1], z), v3(in[j][0], in[j][1], z),
                 v3(in[k][0], in[k][1], z));
        quad(v3(o[k][0], o[k][1], 0), v3(o[j][0], o[j][1], 0), v3(o[j][0], o[j][1], 1),
             v3(o[k][0], o[k][1], 1));
        quad(v3(in[k][0], in[k][1], 0), v3(in[j][0], in[j][1], 0), v3(in[j][0], in[j][1], 1),
             v3(in[k][0], in[k][1], 1));
    }
    return out;
}

// Takes one vertex from each opposite pair, which gives 2 * 2 * 2 = 8 faces. Four vertices and the
// four edges between them lie exactly in z = 0, the awkward plane that PlanesThroughVerticesAreCut
// asks for. The winding is mixed here too.
tris_t octahedron() {
    const v3 p[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    tris_t out;
    for (int x : {0, 1})
        for (int y : {2, 3})
            for (int z : {4, 5}) out.emplace_back(p[x], p[y], p[z]);
    return out;
}

// Holds one slicing run: the tree over the model, the properties, the text printed and the slices
// made. Tests set properties between construction and slice(), because slice() reads them at the
// moment it is called.
struct run_t {
    std::unique_ptr<abb_tree_t<3, 2>> tree;
    prop_manager props;
    std::string out;
    slice_list_t slices;

    // Registers the slicer's properties at once, so a test sets only those it cares about and the
    // others keep their defaults.
    explicit run_t(const tris_t& t) : tree(new abb_tree_t<3, 2>(t)) { register_props(props); }

    // Runs make_slices with stdout captured. The result is assigned only when make_slices returns,
    // so after an exception slices still holds what it held before, which is nothing on a first
    // run.
    void slice(mat_t<3> frame = mat_t<3>::identity()) {
        testing::internal::CaptureStdout();
        try {
            slices = make_slices(*tree, props, frame);
        } catch (...) {
            // The capture has to end on this path as well: GoogleTest allows a single stdout
            // capture at a time, so one left open would abort the next test that starts its own.
            out = testing::internal::GetCapturedStdout();
            throw;
        }
        out = testing::internal::GetCapturedStdout();
    }
};

// Holes run opposite to their outline, so their areas subtract in the signed sum: the holed
// block's section gives 9 - 1 = 8. A positive result also shows that the outline is
// counterclockwise.
double area_of(const part_t& p) { return signed_poly_area(p.polygons); }

TEST(StackedSlices, SphereGivesTwentyNamedSlices) {
    run_t r(scaled(shapes::uv_sphere(96, 64), 50));
    r.props.set<double>("slice_depth", 5);
    // With these vectors the first column is y x z = x, so the frame equals the identity; it is
    // spelled out to show the column order the slicer expects.
    mat_t<3> frame;  // (u x n, u, n) for n = z, u = y
    frame.set_column(0, cross(v3(0, 1, 0), v3(0, 0, 1)));
    frame.set_column(1, v3(0, 1, 0));
    frame.set_column(2, v3(0, 0, 1));
    r.slice(frame);
    EXPECT_EQ(r.out, "slices = 20\n");
    ASSERT_EQ(r.slices.size(), 20u);
    for (int k = 0; k < 20; ++k) {
        const slice_t& s = *r.slices[k];
        // The sphere spans -50 to 50, and the first plane stands three quarters of a spacing above
        // the bottom: -50 + 0.75 * 5 = -46.25. The twentieth is at 48.75, and the next would be
        // above the top.
        const double z = -46.25 + 5 * k;
        EXPECT_EQ(s.label, "");
        EXPECT_EQ(s.number, k + 1);
        EXPECT_NEAR(s.depth, z, 1e-9);
        EXPECT_NEAR(s.position, z, 1e-9);
        ASSERT_EQ(s.parts.size(), 1u);
        const part_t& p = *s.parts[0];
        // A part that is alone in an unlabelled slice is named by the slice number only; the
        // nested boxes below show the suffix added when there are several.
        EXPECT_EQ(p.name, std::to_string(k + 1));
        EXPECT_EQ(p.polygons.size(), 1u);
        EXPECT_EQ(p.gaps, std::vector<double>{0.0});
        EXPECT_EQ(p.gap_spacing, 4.0);
        EXPECT_EQ(p.min_point_spacing, 0.02);
        // The tolerance is relative because the mesh lies inside the true sphere: its sections
        // fall short of the circle, and near the poles, where the circle is small, the shortfall
        // is proportionally largest.
        EXPECT_NEAR(area_of(p), kPi * (2500 - z * z), 0.02 * kPi * (2500 - z * z)) << z;
    }
}

TEST(StackedSlices, HolesNestingAndOpenMeshes) {
    {
        run_t r(holed_block());
        // Given in descending order on purpose; the check on slices[0] below expects the slicer to
        // sort the depths.
        r.props.set<std::vector<double>>("depths1", {0.5, 0.25});
        r.slice();
        ASSERT_EQ(r.slices.size(), 2u);
        EXPECT_EQ(r.slices[0]->depth, 0.25);
        for (const auto& s : r.slices) {
            ASSERT_EQ(s->parts.size(), 1u);
            // The hole belongs to the same part as its outline, as a second polygon, and does not
            // become a part of its own.
            ASSERT_EQ(s->parts[0]->polygons.size(), 2u);
            EXPECT_NEAR(area_of(*s->parts[0]), 8, 1e-6);
        }
    }
    {
        // At z = 0.5 the three boxes give nested squares with sides 6, 4 and 2. Nesting alternates
        // between solid and empty, so the outer two form a ring of area 36 - 16 = 20 and the
        // innermost is a separate solid part of area 4.
        run_t r(joined(
            {box(v3(0, 0, 0), v3(3, 3, 3)), box(v3(0, 0, 0), v3(2, 2, 2)), box(v3(0, 0, 0), v3(1, 1, 1))}));
        r.props.set<std::vector<double>>("depths1", {0.5});
        r.slice();
        ASSERT_EQ(r.slices.size(), 1u);
        const auto& parts = r.slices[0]->parts;
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0]->name, "1-1");
        EXPECT_EQ(parts[0]->polygons.size(), 2u);
        EXPECT_NEAR(area_of(*parts[0]), 36 - 16, 1e-6);
        EXPECT_EQ(parts[1]->polygons.size(), 1u);
        EXPECT_NEAR(area_of(*parts[1]), 4, 1e-6);
    }
    {
        // A section segment whose ends have no partner: a lone triangle.
        const tris_t open = {triangle_t<3>(v3(0, 0, -1), v3(1, 0, 1), v3(0, 1, 1))};
        run_t r(open);
        // A try block is used in place of EXPECT_THROW because the message text is compared too.
        try {
            r.slice();
            ADD_FAILURE() << "no error";
        } catch (const data_error& e) {
            EXPECT_STREQ(
                e.what(),
                "lines_to_polygons: failed to pair up points; input mesh must be nonmanifold or have a "
                "boundary");
        }
        // make_slices threw before the assignment in run_t::slice, so no partial result is
        // visible.
        EXPECT_TRUE(r.slices.empty());
    }
    {
        // A model without triangles is not an error: it yields no slices, and even the line with
        // the slice count is left out.
        run_t r(tris_t{});
        r.slice();
        EXPECT_TRUE(r.slices.empty());
        EXPECT_EQ(r.out, "");
    }
}

// Checks where the second, crossing family of a waffle is placed. HUGE_VAL stands for "not set":
// the spacing then falls back to slice_depth and no offset is added. On the box from -10 to 10,
// spacing 10 starts at -10 + 7.5 = -2.5, while spacing 5 with offset 1 starts at -10 + 3.75 + 1 =
// -5.25.
TEST(StackedSlices, WaffleFamilies) {
    struct {
        double waffle_depth, waffle_offset;
        std::vector<double> y;
    } cases[] = {
        {HUGE_VAL, HUGE_VAL, {-6.25, -1.25, 3.75, 8.75}},
        {10, HUGE_VAL, {-2.5, 7.5}},
        {5, 1, {-5.25, -0.25, 4.75, 9.75}},
    };
    for (const auto& c : cases) {
        run_t r(box(v3(0, 0, 0), v3(10, 10, 10)));
        r.props.set<bool>("is_waffle", true);
        r.props.set<double>("slice_depth", 5);
        r.props.set<double>("waffle_depth", c.waffle_depth);
        r.props.set<double>("waffle_offset", c.waffle_offset);
        r.slice();
        std::vector<double> z, y;
        for (const auto& s : r.slices) {
            (s->label == "Z" ? z : y).push_back(s->depth);
            EXPECT_TRUE(s->label == "Z" || s->label == "Y");
        }
        // The Z family must be the same in all three cases, since the waffle settings move the Y
        // family only.
        EXPECT_EQ(z, (std::vector<double>{-6.25, -1.25, 3.75, 8.75}));
        ASSERT_EQ(y.size(), c.y.size());
        for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(y[i], c.y[i], 1e-12);
        // The Y family follows the Z family in the list, so the last slice is a Y slice. Its plane
        // faces along y, and the second axis of its frame points up along z.
        const slice_t& last = *r.slices.back();
        EXPECT_EQ(last.normal(), v3(0, 1, 0));
        EXPECT_EQ(last.frame.column(1), v3(0, 0, 1));
        EXPECT_EQ(last.parts[0]->name, "Y-" + std::to_string(last.number));
    }
    {
        run_t r(box(v3(0, 0, 0), v3(10, 10, 10)));
        r.props.set<bool>("is_waffle", true);
        // The depth -20 lies outside the box and is dropped, the others are sorted, and the
        // repeated 4 is kept as two slices. Numbers are given after the dropping, so they run 1,
        // 2, 3 without a gap.
        r.props.set<std::vector<double>>("depths1", {4, -20, 2, 4});
        r.slice();
        std::vector<int> numbers;
        std::vector<double> depths;
        for (const auto& s : r.slices)
            if (s->label == "Z") numbers.push_back(s->number), depths.push_back(s->depth);
        EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(depths, (std::vector<double>{2, 4, 4}));
        // The slicer sorts and filters its own copy; the list stored in the property must keep the
        // caller's order and contents.
        EXPECT_EQ(r.props.get<std::vector<double>>("depths1"), (std::vector<double>{4, -20, 2, 4}));
    }
}

TEST(StackedSlices, BadSpacingIsRefused) {
    // Besides zero and a negative value, 1e-300 is positive but would ask for about 2e301 planes
    // through a box 20 high, so a sign check alone would not be enough.
    for (double spacing : {0.0, -1.0, 1e-300}) {
        run_t r(box(v3(0, 0, 0), v3(10, 10, 10)));
        r.props.set<double>("slice_depth", spacing);
        EXPECT_THROW(r.slice(), data_error) << spacing;
    }
}

TEST(StackedSlices, PlanesThroughVerticesAreCut) {
    {
        run_t r(octahedron());
        // The plane passes through four vertices and holds the edges between them. The section is
        // a square with diagonals of length 2, so its area is 2 * 2 / 2 = 2.
        r.props.set<std::vector<double>>("depths1", {0});
        r.slice();
        ASSERT_EQ(r.slices.size(), 1u);
        // The depth reported must be the one asked for, exactly, even when the plane goes through
        // vertices.
        EXPECT_EQ(r.slices[0]->depth, 0);
        EXPECT_NEAR(area_of(*r.slices[0]->parts[0]), 2, 2e-6);
    }
    {
        run_t r(scaled(shapes::uv_sphere(64, 32), 48));
        r.props.set<double>("slice_depth", 5);
        // With symmetric set, the planes stand at multiples of the spacing on both sides of zero,
        // so one falls on the equator, which is a ring of mesh vertices.
        r.props.set<bool>("symmetric", true);
        r.slice();
        bool equator = false;
        for (const auto& s : r.slices) {
            // std::remainder measures the signed distance to the nearest multiple of 5, so a depth
            // a hair below a multiple gives a tiny negative number and not almost 5.
            EXPECT_NEAR(std::remainder(s->depth, 5), 0, 1e-12);
            if (s->depth != 0) continue;
            equator = true;
            // Area of a regular 64-gon with circumradius 48, from n / 2 * R * R * sin(2 pi / n).
            // The exact polygon allows a much tighter tolerance than a comparison with the circle
            // would.
            const double polygon_area = 32 * 48 * 48 * std::sin(2 * kPi / 64);
            EXPECT_NEAR(area_of(*s->parts[0]), polygon_area, 1e-6 * polygon_area);
        }
        // Without this flag the area check could be skipped for every slice and the test would
        // still pass.
        EXPECT_TRUE(equator);
    }
}

// A right-handed frame whose third column is the unit normal.
mat_t<3> frame_for(v3 n) {
    // Callers pass normals such as (1, -1, 0) that are not of unit length, so the vector is
    // normalised before it becomes a column.
    n = n / length(n);
    // The helper vector must not be nearly parallel to n, or the cross product below would shrink
    // towards zero and the division would blow up. When n leans strongly along x, the y axis is
    // used instead.
    const v3 u = std::fabs(n[0]) < 0.9 ? v3(1, 0, 0) : v3(0, 1, 0);
    const v3 x = cross(u, n) / length(cross(u, n));
    mat_t<3> f;
    f.set_column(0, x);
    // n and x are perpendicular unit vectors, so this product needs no normalising, and x cross y
    // gives n back. For n = (0, 0, 1) the columns are (0, -1, 0), (1, 0, 0) and (0, 0, 1).
    f.set_column(1, cross(n, x));
    f.set_column(2, n);
    return f;
}

// The sphere turned a quarter about x the way a user's tool turns it: two
// meridians land in z = 0, give or take rounding of 1e-16.
tris_t turned_sphere(int meridians, int parallels) {
    tris_t out = shapes::triangles(shapes::uv_sphere(meridians, parallels));
    // In floating point cos(pi / 2) comes out near 6e-17 and not 0. That residue is wanted: it
    // leaves the turned vertices a tiny distance off z = 0, on either side. Writing 0 and 1 here
    // would remove the condition being tested.
    const double c = std::cos(kPi / 2), s = std::sin(kPi / 2);
    for (auto& t : out)
        for (int i = 0; i < 3; ++i) t[i] = v3(t[i][0], c * t[i][1] - s * t[i][2], s * t[i][1] + c * t[i][2]);
    return out;
}

// A plane that holds mesh edges and vertices cuts one loop per closed
// section, wherever the section's points crowd together.
TEST(PlaneSections, PlanesHoldingMeshEdgesCutWholeLoops) {
    const abb_tree_t<3, 2> sphere(turned_sphere(100, 50));
    // The section at z = 0 is the 100-gon through both meridians' vertices.
    const double disc = 50 * std::sin(kPi / 50);
    const abb_tree_t<3, 2> cube(shapes::triangles(shapes::cube()));
    const double root2 = std::sqrt(2.0);
    struct {
        const char* name;
        // A reference, so the two trees declared above must outlive this table.
        const abb_tree_t<3, 2>& model;
        v3 point, normal;
        size_t loops;
        double area;
    } cases[] = {
        {"sphere at z = 0", sphere, v3(0, 0, 0), v3(0, 0, 1), 1, disc},
        {"sphere at z = 1e-9", sphere, v3(0, 0, 1e-9), v3(0, 0, 1), 1, disc},
        {"sphere at z = -1e-9", sphere, v3(0, 0, -1e-9), v3(0, 0, 1), 1, disc},
        {"sphere at z = 0 from below", sphere, v3(0, 0, 0), v3(0, 0, -1), 1, disc},
        // The face planes: the face counts as below the plane.
        {"cube's bottom face", cube, v3(0, 0, 0), v3(0, 0, 1), 1, 1},
        {"cube's top face", cube, v3(0, 0, 1), v3(0, 0, 1), 0, 0},
        {"cube's top face from above", cube, v3(0, 0, 1), v3(0, 0, -1), 1, 1},
        // x = y holds two edges and the diagonals of two faces.
        {"cube's diagonal plane", cube, v3(0, 0, 0), v3(1, -1, 0), 1, root2},
        {"cube's diagonal plane turned", cube, v3(0, 0, 0), v3(-1, 1, 0), 1, root2},
        // Planes that touch the cube along an edge only.
        {"cube's edge from outside", cube, v3(0, 0, 0), v3(1, 1, 0), 0, 0},
        {"cube's edge from inside", cube, v3(0, 0, 0), v3(-1, -1, 0), 0, 0},
    };
    for (const auto& c : cases) {
        // The plane is given the raw normal, while frame_for scales it to unit length for the
        // frame. The areas come out in model units in both cases, as the root2 rows show.
        const plane_t plane(c.point, c.normal);
        const plane_section_t section = plane_section(c.model, plane);
        EXPECT_EQ(section.loops.size(), c.loops) << c.name;
        EXPECT_TRUE(section.loose.empty()) << c.name;
        // The same cut is made a second way, as polygons in the plane's own frame, and must give
        // as many polygons as there were loops. The signed area has to be positive whichever way
        // the normal points.
        const polygons_t polygons = section_polygons(c.model, plane, frame_for(c.normal));
        EXPECT_EQ(polygons.size(), c.loops) << c.name;
        // The max with 1.0 keeps an absolute tolerance of 1e-7 for the rows whose expected area is
        // 0, where a purely relative one would allow no deviation at all.
        EXPECT_NEAR(signed_poly_area(polygons), c.area, 1e-7 * std::max(c.area, 1.0)) << c.name;
    }
}

// A UV sphere of radius r as a triangle soup, every corner computed from its
// own angles with cos and sin: the seam and the poles meet only up to
// rounding (about 1e-15 apart). Snapped, each coordinate is rounded to a
// multiple of 1e-9, which makes those corners equal.
tris_t cos_sin_sphere(int meridians, int parallels, double r, bool snapped) {
    // Column i = meridians is computed at phi = 2 pi and is not wrapped to column 0. Since sin(2
    // pi) comes out near -2.4e-16, the seam's two sides differ slightly. Likewise sin(pi) near
    // 1.2e-16 gives each meridian its own south pole.
    const auto corner = [&](int i, int j) {
        const double theta = kPi * j / parallels, phi = 2 * kPi * i / meridians;
        v3 p(r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi), r * std::cos(theta));
        if (snapped)
            for (int k = 0; k < 3; ++k) p[k] = std::round(p[k] * 1e9) / 1e9;
        return p;
    };
    tris_t out;
    for (int j = 0; j < parallels; ++j)
        for (int i = 0; i < meridians; ++i) {
            const v3 a = corner(i, j), b = corner(i + 1, j), c = corner(i + 1, j + 1), e = corner(i, j + 1);
            // In the first row a and b are both the pole, so triangle a-e-b would have no area and
            // is skipped; in the last row the same holds for e and c. That leaves 2 * meridians *
            // (parallels - 1) triangles.
            if (j > 0) out.emplace_back(a, e, b);
            if (j < parallels - 1) out.emplace_back(b, e, c);
        }
    return out;
}

// The slices of a sphere closed only up to rounding are those of the same
// sphere with its seam and poles snapped shut: a plane through a parallel's
// vertices, radial planes through both poles and the seam, and the plane
// that holds the seam.
TEST(StackedSlices, ASphereClosedUpToRoundingCutsAsTheSnappedOne) {
    const double r = 5;
    struct {
        const char* name;
        int meridians, parallels;
        int radial;     // radial slices crossing one layer; 0 for stacked only
        v3 normal;      // of the stacked family
        double depth;   // of its one plane; NAN: through the fourth parallel
        size_t slices;  // of the snapped sphere
    } cases[] = {
        {"plane through a parallel", 32, 16, 0, v3(0, 0, 1), NAN, 1},
        {"plane through a parallel, finer", 48, 24, 0, v3(0, 0, 1), NAN, 1},
        {"radial through poles and seam", 32, 16, 8, v3(0, 0, 1), 0.3, 9},
        {"radial, finer", 48, 24, 8, v3(0, 0, 1), 0.3, 9},
        {"plane through the seam", 32, 16, 0, v3(0, 1, 0), 0, 1},
    };
    for (const auto& c : cases) {
        std::vector<size_t> parts;
        std::vector<double> areas;
        // The order matters: the snapped pass fills parts and areas, and the second pass reads
        // them by slice index. The size assertion in both passes keeps that index in range.
        for (const bool snapped : {true, false}) {
            const std::string what = std::string(c.name) + (snapped ? ", snapped" : ", as computed");
            const tris_t soup = cos_sin_sphere(c.meridians, c.parallels, r, snapped);
            run_t run(soup);
            // Through the fourth parallel: the height of its corners.
            double depth = c.depth;
            if (std::isnan(depth)) {
                // Uses the same expression as corner() does for z at j = 4, so the plane goes
                // through the vertices to the last bit. With 16 parallels this is 5 * cos(pi / 4),
                // about 3.5355.
                depth = r * std::cos(kPi * 4 / c.parallels);
                // The snapped corners were rounded, so the depth is rounded in the same way;
                // otherwise the plane could pass up to 5e-10 beside them.
                if (snapped) depth = std::round(depth * 1e9) / 1e9;
            }
            run.props.set<std::vector<double>>("depths1", {depth});
            // The radial slices replace the crossing family of a waffle, so is_waffle is needed as
            // well. One stacked layer and 8 radial slices make the 9 expected.
            if (c.radial > 0) {
                run.props.set<bool>("is_waffle", true);
                run.props.set<int>("radial_slices", c.radial);
            }
            ASSERT_NO_THROW(run.slice(frame_for(c.normal))) << what;
            ASSERT_EQ(run.slices.size(), c.slices) << what;
            for (size_t k = 0; k < run.slices.size(); ++k) {
                const slice_t& s = *run.slices[k];
                double area = 0;
                for (const auto& part : s.parts) area += area_of(*part);
                if (snapped) {
                    parts.push_back(s.parts.size());
                    areas.push_back(area);
                    // Guards the comparison from being met by two empty results.
                    EXPECT_GT(area, 0.1) << what << ", slice " << k;
                } else {
                    EXPECT_EQ(s.parts.size(), parts[k]) << what << ", slice " << k;
                    EXPECT_NEAR(area, areas[k], 1e-6 * std::fabs(areas[k])) << what << ", slice " << k;
                }
            }
        }
    }
}

// The smallest plane x coordinate of a slice's parts.
double min_x(const slice_t& s) {
    // A slice without parts returns HUGE_VAL, which fails the comparisons made with it below.
    double m = HUGE_VAL;
    for (const auto& p : s.parts) m = std::min(m, p->box.min[0]);
    return m;
}

// Radial slices are half planes that start near the z axis, with the hub around the axis cut away.
// Four slices are a quarter turn apart, so the hub cut ends at 0.155 / (2 * tan(pi / 4)) = 0.0775,
// and each part is 2 high and 1 - 0.0775 wide.
TEST(RadialSlices, FansAboutTheAxisAndCutTheHub) {
    {
        run_t r(box(v3(0, 0, 0), v3(1, 1, 1)));
        r.props.set<bool>("is_waffle", true);
        r.props.set<int>("radial_slices", 4);
        r.props.set<std::vector<double>>("depths1", {0.5});
        r.slice();
        EXPECT_EQ(r.out, "slices = 1\nradial slices = 4\n");
        ASSERT_EQ(r.slices.size(), 5u);
        for (int k = 0; k < 4; ++k) {
            // Index 0 is the single stacked slice, so the radial ones start at 1 while their own
            // numbers also start at 1.
            const slice_t& s = *r.slices[k + 1];
            EXPECT_EQ(s.label, "Y");
            EXPECT_EQ(s.number, k + 1);
            EXPECT_NEAR(s.position, k * kPi / 2, 1e-12);
            EXPECT_NEAR(min_x(s), 0.0775, 1e-7);  // nothing behind the axis
            EXPECT_NEAR(area_of(*s.parts[0]), 2 * (1 - 0.0775), 1e-6);
        }
    }
    {
        // Material at +x and at -y, and a core inside the hub.
        run_t r(joined({box(v3(1, 0, 0), v3(0.5, 0.5, 0.5)), box(v3(0, -1, 0), v3(0.5, 0.5, 0.5)),
                        box(v3(0, 0, 0), v3(0.03, 0.03, 0.03))}));
        // At pi / 2 and pi the planes meet only the core, which reaches 0.03 and is removed whole
        // by the hub cut at 0.0775. Those two slices are dropped and the rest are numbered 1 and
        // 2, but the second keeps its true angle, 3 pi / 2.
        r.props.set<int>("radial_slices", 4);
        testing::internal::CaptureStdout();
        // An empty angle list spaces the slices evenly by radial_slices. Calling slice_radial
        // directly bypasses make_slices, so is_waffle is not needed, and stdout is captured by
        // hand.
        const slice_list_t s = slice_radial(*r.tree, r.props, "Y", mat_t<3>::identity(), {});
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "radial slices = 2\n");
        ASSERT_EQ(s.size(), 2u);
        EXPECT_EQ(s[1]->number, 2);
        EXPECT_NEAR(s[1]->position, 3 * kPi / 2, 1e-12);
    }
    // With explicit angles each slice has its own hub radius, set by the nearer neighbour, counted
    // around the full circle. In the second row 0.1 and 6.2 are neighbours across zero, 2 pi - 6.1
    // = 0.183 apart, while 3.2 is 3.0 from 6.2 and 3.1 from 0.1, so 3.0 counts.
    struct {
        std::vector<double> angles;
        std::vector<double> gaps;
    } cases[] = {
        {{0, 0.5, 3}, {0.5, 0.5, 2.5}},
        {{0.1, 3.2, 6.2}, {2 * kPi - 6.1, 3.0, 2 * kPi - 6.1}},
    };
    for (const auto& c : cases) {
        run_t r(box(v3(0, 0, 0), v3(2, 2, 2)));
        r.props.set<int>("radial_slices", 3);
        testing::internal::CaptureStdout();
        const slice_list_t s = slice_radial(*r.tree, r.props, "Y", mat_t<3>::identity(), c.angles);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(s.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            // The hub cut ends at the radius for the narrower neighbour gap.
            const double radius = 0.155 / (2 * std::tan(c.gaps[k] / 2));
            EXPECT_NEAR(min_x(*s[k]), radius, 1e-7) << k;
            EXPECT_EQ(s[k]->position, c.angles[k]);
        }
    }
}

TEST(RadialSlices, PlanesThroughPolesLeaveNoEmptyParts) {
    // Each plane holds the sphere's poles, so the section meets the axis at
    // mesh vertices; the hub cut must leave one D-shaped part per slice and
    // nothing of zero area beside it.
    struct {
        // Eight slices divide 32 and 96 meridians evenly, so those planes can run along mesh
        // edges; five do not divide 48, so planes there also pass between meridians.
        int meridians, parallels, slices;
    } cases[] = {{32, 16, 8}, {96, 48, 8}, {48, 24, 5}};
    for (const auto& c : cases) {
        run_t r(scaled(shapes::uv_sphere(c.meridians, c.parallels), 5));
        r.props.set<int>("radial_slices", c.slices);
        testing::internal::CaptureStdout();
        const slice_list_t s = slice_radial(*r.tree, r.props, "Y", mat_t<3>::identity(), {});
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(s.size(), size_t(c.slices)) << c.meridians;
        for (const auto& slice : s) {
            EXPECT_EQ(slice->parts.size(), 1u) << c.meridians << " meridians, slice " << slice->number;
            // A half disc of radius 5 has an area of about 39, so a limit of 1 clearly separates
            // real parts from slivers. The absolute value makes this a check of size only,
            // whatever the direction of the outline.
            for (const auto& part : slice->parts)
                EXPECT_GT(std::fabs(area_of(*part)), 1)
                    << c.meridians << " meridians, slice " << slice->number;
        }
    }
}

// Positions along a path are multiples of the spacing, measured from the path's first point. The
// first box spans x = 0.21 to 3.69, so planes 1, 2 and 3 hit it; the second spans -2.7 to -0.3, so
// the path is continued backwards and gives -2 and -1.
TEST(SplineSlices, StandAcrossAStraightPath) {
    struct {
        v3 centre, half;
        double spacing;
        std::vector<double> positions;
    } cases[] = {
        {v3(1.95, 0, 0), v3(1.74, 1, 1), 1, {1, 2, 3}},
        {v3(-1.5, 0, 0), v3(1.2, 1, 1), 1, {-2, -1}},  // before the path's start
    };
    for (const auto& c : cases) {
        run_t r(box(c.centre, c.half));
        r.props.set<bool>("is_waffle", true);
        // A single stacked depth keeps that family to one slice; the loop below looks at the Y
        // slices only.
        r.props.set<std::vector<double>>("depths1", {0});
        r.props.set<double>("waffle_depth", c.spacing);
        r.props.set<std::vector<v2>>("spline_points", {v2(0, 0), v2(10, 0)});
        r.slice();
        std::vector<double> pos;
        for (const auto& s : r.slices)
            if (s->label == "Y") {
                pos.push_back(s->position);
                EXPECT_NEAR(s->depth, s->position, 1e-9);
                EXPECT_EQ(s->normal(), v3(1, 0, 0));
            }
        ASSERT_EQ(pos.size(), c.positions.size());
        for (size_t i = 0; i < pos.size(); ++i) EXPECT_NEAR(pos[i], c.positions[i], 1e-9);
        // The output also holds the line for the stacked family, so the path's line is searched
        // for and not compared with the whole text.
        EXPECT_NE(r.out.find("spline slices = " + std::to_string(c.positions.size()) + "\n"),
                  std::string::npos);
    }
    run_t r(box(v3(1.95, 0, 0), v3(1.74, 1, 1)));
    const std::vector<v2> pts = {v2(0, 0), v2(10, 0)};
    const mat_t<3> frame = mat_t<3>::identity();
    catmull_rom_tessellator_t path(pts, frame);
    testing::internal::CaptureStdout();
    const slice_list_t s = slice_spline(*r.tree, "Y", frame, {}, 0.05, 0, path, r.props);
    testing::internal::GetCapturedStdout();
    // From 0.25 to 3.65 in steps of 0.05 makes 68 steps and so 69 planes. Adding up the step
    // repeatedly or rounding at the ends could lose one, which is what the exact count watches
    // for.
    EXPECT_EQ(s.size(), 69u);  // 0.25, 0.3, ..., 3.65: every one kept
}

// A run that may pass the limits is first cut only to count what its
// sections hold: the bound, found without cutting, says which (each
// triangle a plane meets gives the section one point; a prism's is its
// count, so a run at the limit is cut once), and a watch that empties each
// slice once counted counts what a cut keeping them holds, in every family.
TEST(SectionPointsBound, BoundsWhatTheSectionsHoldAndACountMayLetEachGo) {
    // Reaches well past the box and the sphere on both sides, so the ends of the path do not limit
    // the number of slices.
    const std::vector<v2> path = {v2(-20, 0), v2(20, 0)};
    struct {
        const char* name;
        tris_t model;
        bool waffle;
        int radial;
        bool along_path;
        // Passed to section_points_bound as its last argument. The 9 for the path is 6 / 0.75 + 1,
        // the largest number of planes 0.75 apart that can meet a box 6 long.
        double others;  // the radial or path slices
        bool exact;     // a prism: the bound is the count
    } cases[] = {
        {"holed block", holed_block(), false, 0, false, 0, true},
        {"prism of 500 sides", shapes::triangles(shapes::prism(shapes::regular_ring(0, 0, 5, 500), 0, 3)),
         false, 0, false, 0, true},
        {"sphere", scaled(shapes::uv_sphere(96, 64), 10), false, 0, false, 0, false},
        {"crossing box", box(v3(0, 0, 0), v3(3, 3, 3)), true, 0, false, 0, true},
        {"radial box", box(v3(0, 0, 0), v3(3, 3, 3)), true, 6, false, 6, false},
        {"box along a path", box(v3(0, 0, 0), v3(3, 3, 3)), true, 0, true, 9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_t r(c.model);
        register_plan_props(r.props);
        r.props.set<double>("slice_depth", 0.5);
        r.props.set<bool>("is_waffle", c.waffle);
        r.props.set<int>("radial_slices", c.radial);
        if (c.along_path) {
            r.props.set<std::vector<v2>>("spline_points", path);
            r.props.set<double>("waffle_depth", 0.75);
        }
        r.slice();
        // The reference: an ordinary run that keeps its parts, counted afterwards. The bound and
        // the emptying run are both measured against it.
        const parts_count_t kept = count_parts(r.props, r.slices);
        // With no points at all the comparisons below would hold trivially.
        ASSERT_GT(kept.points, 0);
        const double bound = section_points_bound(*r.tree, r.props, mat_t<3>::identity(), nullptr, c.others);
        EXPECT_GE(bound, kept.points);
        // In a prism cut across its walls, each triangle met adds one segment, and a closed loop
        // has as many points as segments. The holed block has 8 wall quads, so a plane meets 16
        // triangles and gives 16 points.
        if (c.exact) {
            EXPECT_EQ(bound, kept.points);
        }

        parts_counter_t counter(r.props);
        testing::internal::CaptureStdout();
        // The callback sees each slice as it is made. Counting has to come before the clearing,
        // since the counter reads the parts that clear() then drops.
        const slice_list_t emptied = make_slices(*r.tree, r.props, mat_t<3>::identity(), [&](slice_t& slice) {
            counter.add(slice);
            slice.parts.clear();
        });
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(counter.count().slices, kept.slices);
        EXPECT_EQ(counter.count().parts, kept.parts);
        EXPECT_EQ(counter.count().points, kept.points);
        EXPECT_EQ(counter.count().pieces, kept.pieces);
        // Emptied slices stay in the list, so the number of slices is unchanged and only their
        // parts are gone.
        ASSERT_EQ(emptied.size(), r.slices.size());
        for (const auto& slice : emptied) EXPECT_TRUE(slice->parts.empty());
    }

    // Along a path each plane counts the triangles it meets, not every
    // triangle: a fine sphere's bound stays near what its sections hold, so
    // a run of a large model along a path is not cut twice.
    run_t r(scaled(shapes::uv_sphere(96, 64), 10));
    register_plan_props(r.props);
    r.props.set<double>("slice_depth", 0.5);
    r.props.set<bool>("is_waffle", true);
    r.props.set<std::vector<v2>>("spline_points", path);
    r.props.set<double>("waffle_depth", 0.75);
    r.slice();
    const parts_count_t kept = count_parts(r.props, r.slices);
    const double bound = section_points_bound(*r.tree, r.props, mat_t<3>::identity(), nullptr, 0);
    EXPECT_GE(bound, kept.points);
    // The factor 2 separates the two ways of counting: if each plane were charged with all the
    // sphere's triangles, the bound would be many times the real count.
    EXPECT_LT(bound, 2 * kept.points);
}

TEST(SlicerHelpers, TessellationConnectorAndBoxes) {
    const mat_t<3> frame = mat_t<3>::identity();
    const std::vector<v2> curve = {v2(0, 0), v2(2, 1), v2(3, -1), v2(5, 0)};
    catmull_rom_tessellator_t path(curve, frame);
    // The leftover point in fine shows that tessellate replaces the contents of the vector; if it
    // appended, the check on fine.front() would find (9, 9, 9).
    std::vector<v3> fine = {v3(9, 9, 9)}, coarse;
    path.tessellate(0.05, fine);
    path.tessellate(0.5, coarse);
    EXPECT_GE(fine.size(), coarse.size());
    for (size_t i = 1; i < fine.size(); ++i) {
        // The first argument is the longest step allowed between neighbouring points, which is why
        // a step of 0 is refused below.
        EXPECT_LE(length(fine[i] - fine[i - 1]), 0.05);
        EXPECT_EQ(fine[i][2], 0);
    }
    EXPECT_EQ(fine.front(), v3(0, 0, 0));
    EXPECT_THROW(path.tessellate(0, fine), data_error);
    // A curve needs at least two points. The constructor prints the condition that failed before
    // it throws, so the output is captured and searched.
    const std::vector<v2> one = {v2(1, 1)};
    testing::internal::CaptureStdout();
    EXPECT_THROW(catmull_rom_tessellator_t(one, frame), data_error);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("condition = m_spline.size() > 1"),
              std::string::npos);

    const polygon_t dovetail = connector_polygon(connector_t{v2(0, 0), v2(1, 0), 1, 0});
    // The outline starts 0.01 behind the anchor point, runs 0.4 wide up to x = 0.4, then flares to
    // a width of 1 at x = 1.
    const polygon_t expected = {v2(-0.01, -0.2), v2(0.4, -0.2), v2(1, -0.5),
                                v2(1, 0.5),      v2(0.4, 0.2),  v2(-0.01, 0.2)};
    ASSERT_EQ(dovetail.size(), 6u);
    // Compares corner by corner, so the starting corner and the direction are fixed as well as the
    // shape; the positive area below confirms that it runs counterclockwise.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(length(dovetail[i] - expected[i]), 0, 1e-15) << i;
    EXPECT_GT(signed_poly_area(dovetail), 0);
    EXPECT_GT(signed_poly_area(box_polygon(v2(1, 1), v2(2, 0.5))), 0);

    // This segment is parallel to the frame's normal, so both ends project to (1, 2). The result
    // is a segment of zero length, and it is still returned.
    std::vector<segment_t<3>> up = {segment_t<3>(v3(1, 2, 3), v3(1, 2, 7))};
    const auto flat = project_segments(frame, up);
    EXPECT_EQ(flat[0][0], flat[0][1]);
}

TEST(SlicerHelpers, HalfBoxScaleAndPartContaining) {
    const abb_tree_t<2, 1> empty(std::vector<segment_t<2>>{});
    // With nothing in the way the last argument, the largest scale allowed, comes back unchanged.
    EXPECT_EQ(half_box_scale(empty, v2(0, 0), v2(1, 0), 1, 1, 2.5), 2.5);
    const abb_tree_t<2, 1> wall(std::vector<segment_t<2>>{segment_t<2>(v2(0.3, -5), v2(0.3, 5)),
                                                          segment_t<2>(v2(-3, -5), v2(-1, 5))});
    // The first segment crosses the axis at x = 0.3 and limits the scale to that. The second lies
    // wholly at negative x, behind the point, and has no influence.
    EXPECT_DOUBLE_EQ(half_box_scale(wall, v2(0, 0), v2(1, 0), 1, 1, 2), 0.3);
    const abb_tree_t<2, 1> behind(std::vector<segment_t<2>>{segment_t<2>(v2(-1, -5), v2(-0.2, 5))});
    EXPECT_EQ(half_box_scale(behind, v2(0, 0), v2(1, 0), 1, 1, 2), 2);  // behind the point
    const std::vector<box_t<2, double>> boxes = {box_t<2, double>(v2(-1, -0.1), v2(-0.4, 0.1))};
    // Boxes are treated differently from segments: this one lies at negative x while the axis
    // points to positive x, yet its nearest edge at -0.4 limits the scale to 0.4.
    EXPECT_DOUBLE_EQ(half_box_scale(empty, boxes, v2(0, 0), v2(1, 0), 1, 1, 2), 0.4);
    testing::internal::CaptureStdout();
    // The axis (0.6, 0.8) has unit length, but its absolute components add up to 1.4. Only
    // directions along x or y are accepted.
    EXPECT_THROW(half_box_scale(empty, boxes, v2(0, 0), v2(0.6, 0.8), 1, 1, 2), data_error);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("abs(axis.x)+abs(axis.y)==1"), std::string::npos);

    // Wraps one polygon in a part at depth 0 facing up z. The 4 and 0.02 are the same spacing
    // values that the sphere test reads back from its parts.
    auto part_of = [](polygon_t p) {
        boost::shared_ptr<part_t> part(new part_t(4, 0.02));
        part->install_polygon(p, v3(0, 0, 1), 0);
        return part;
    };
    const part_list_t parts = {part_of(box_polygon(v2(0, 0), v2(1, 1))),
                               part_of(box_polygon(v2(1, 0), v2(1, 1)))};
    EXPECT_EQ(part_containing(parts, v2(0.5, 0.1)), parts[0]);
    EXPECT_EQ(part_containing(parts, v2(1.7, 0.1)), parts[1]);
    try {
        // A point outside both parts raises an error instead of returning an empty pointer, so
        // callers need no null check on the result.
        part_containing(parts, v2(5, 5));
        ADD_FAILURE() << "no error";
    } catch (const data_error& e) {
        EXPECT_STREQ(e.what(), "part_containing: no part found");
    }
}

}  // namespace
}  // namespace slicer_slices_test
