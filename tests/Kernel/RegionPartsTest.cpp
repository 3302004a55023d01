// Every face of the parts the slicer cuts from a torus, stacked and waffled,
// described as the part display describes them (components, cleaned loops,
// closed runs for the outline and holes, two-index runs for other loops)
// and triangulated.
#include "Kernel/vnTessRegion.h"

#include "ExternalLibraries/Corvel/geom/src/polygon.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "RegionSupport.h"
#include "support/corvel_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace region_parts_test {
namespace {

using namespace corvel;
using region::Loop;
using region::Region;
using vnLinear::Point2;

using v2 = vec_t<2, double>;

// Removes points whose edge to the next is shorter than tolerance, then
// points where the loop runs straight on, each while 4 points remain.
Loop cleaned(const polygon_t& polygon, double tolerance) {
    Loop loop;
    for (const v2& p : polygon) loop.push_back({p[0], p[1]});
    // Removal is all or nothing: if fewer than 4 points would remain, the loop stays as it is and
    // false ends the caller's passes. Five points with two marked are left alone, for example.
    auto removeMarked = [&](const std::vector<bool>& marked) {
        int count = 0;
        for (bool m : marked) count += m;
        if (count == 0 || int(loop.size()) - count < 4) return false;
        Loop kept;
        for (size_t i = 0; i < loop.size(); ++i)
            if (!marked[i]) kept.push_back(loop[i]);
        loop = kept;
        return true;
    };
    // Removing points creates new neighbours, so passes repeat until one removes nothing. Each
    // successful pass shrinks the loop, so this ends.
    for (bool again = true; again && loop.size() >= 4;) {
        std::vector<bool> marked(loop.size());
        for (size_t i = 0; i < loop.size(); ++i) {
            const Point2 &a = loop[i], &b = loop[(i + 1) % loop.size()];
            // The first point of a short edge goes and the second stays, so in a cluster of close
            // points the last one survives. The edge from the last point back to the first is
            // tested too.
            marked[i] = std::hypot(b.x - a.x, b.y - a.y) < tolerance;
        }
        again = removeMarked(marked);
    }
    for (bool again = true; again && loop.size() >= 4;) {
        std::vector<bool> marked(loop.size());
        double accumulated = 0;
        // The first and last points are never tested here, so they survive this stage even on a
        // straight stretch.
        for (size_t k = 1; k + 1 < loop.size(); ++k) {
            const Point2 &p = loop[k - 1], &q = loop[k], &r = loop[k + 1];
            const double ix = q.x - p.x, iy = q.y - p.y, ox = r.x - q.x, oy = r.y - q.y;
            const double lengths = std::hypot(ix, iy) * std::hypot(ox, oy);
            // One minus the cosine of the turning angle: 0 when straight on, and 2 when either
            // edge has no length, which keeps the point.
            const double deviation = lengths > 0 ? 1 - (ix * ox + iy * oy) / lengths : 2;
            // The running sum stops a gentle curve from being flattened in one pass. With turns of
            // 0.5 degrees, each about 3.8e-5, two points in a row are marked; the third would
            // bring the sum to 1.14e-4, so it is kept and the sum starts again.
            if (deviation < 1e-4 && accumulated + deviation < 1e-4) {
                accumulated += deviation;
                marked[k] = true;
            } else {
                accumulated = 0;
            }
        }
        again = removeMarked(marked);
    }
    return loop;
}

std::vector<Region> regionsOf(const boost::shared_ptr<part_t>& part, double tolerance) {
    std::vector<Region> out;
    const polygons_t& polygons = part->polygons;
    if (polygons.empty() || poly_area(polygons[0]) < 1e-12) return out;
    // Several outer outlines: split into parts of one outline each.
    bool several = false;
    // Polygon 0 is taken as an outline, so the search starts at 1. Another polygon counts as a
    // second outline if its signed area is positive and no larger polygon contains it; a positive
    // loop inside a larger one does not cause a split.
    for (size_t a = 1; a < polygons.size(); ++a) {
        bool parent = false;
        for (size_t b = 0; b < polygons.size(); ++b)
            parent = parent || (b != a && poly_area(polygons[b]) > poly_area(polygons[a]) &&
                                inside_polygon(polygons[a], polygons[b]));
        several = several || (!parent && signed_poly_area(polygons[a]) > 0);
    }
    part_list_t components{part};
    if (several) components = polygons_to_parts(polygons, part->gap_spacing, 0, part->min_point_spacing);
    for (const auto& component : components) {
        Region r;
        std::vector<Loop> edgeLoops;
        for (size_t i = 0; i < component->polygons.size(); ++i) {
            const Loop loop = cleaned(component->polygons[i], tolerance);
            // The sign comes from the polygon before cleaning. Positive loops after the first
            // become edges the triangulation must contain, but they do not bound the region or
            // count in its expected area.
            if (i == 0 || signed_poly_area(component->polygons[i]) <= 0)
                r.addClosed(loop);
            else
                edgeLoops.push_back(loop);
        }
        // Added after all closed loops, so the points of the outline and holes come first in the
        // region.
        for (const Loop& loop : edgeLoops) r.addEdges(loop);
        out.push_back(r);
    }
    return out;
}

TEST(RegionParts, EveryFaceOfTheSlicedTorus) {
    const std::vector<triangle_t<3>> torus = shapes::triangles(shapes::torus(10, 3, 48, 24));
    box_t<3, double> box;
    for (const auto& t : torus)
        for (int i = 0; i < 3; ++i) box.enlarge(t[i]);
    // Scaled to the diagonal of the bounding box, so cleaning does not depend on the units of the
    // model.
    const double tolerance = length(box.max - box.min) * 1e-5;
    const struct {
        const char* mode;
        double sliceDepth;
    } modes[] = {{"stacked", 1}, {"waffle", 2}};
    for (const auto& m : modes) {
        // Created anew for each mode, so the settings of the stacked run cannot carry over into
        // the waffle run.
        prop_manager props;
        slicer::register_props(props);
        slicer::register_plan_props(props);
        props.set<double>("slice_depth", m.sliceDepth);
        props.set<bool>("is_waffle", std::string(m.mode) == "waffle");
        const abb_tree_t<3, 2> tree(torus);
        // Googletest allows one stdout capture at a time. The result of make_parts is therefore
        // held in a variable and the capture released before the assertion, which could otherwise
        // leave the test with it still open.
        testing::internal::CaptureStdout();
        slice_list_t slices = slicer::make_slices(tree, props, mat_t<3>::identity());
        part_list_t biscuits, parts;
        slicer::error_list_t errors;
        const bool made = slicer::make_parts(props, slices, biscuits, parts, errors, 0);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(made) << m.mode;
        int faces = 0, holes = 0;
        vnTess::RegionTriangulator tri;  // one per run of parts, as the display keeps it
        for (const auto& part : parts) {
            for (const Region& r : regionsOf(part, tolerance)) {
                vn::vector<int> triangles;
                ASSERT_TRUE(vnTess::triangulateRegion(tri, r.points, r.points.size(), r.indices, r.runs, true,
                                                      triangles))
                    << m.mode << " " << part->name;
                EXPECT_EQ(region::faults(r, triangles), "") << m.mode << " " << part->name;
                ++faces;
                // The first closed loop is the outline, so the others are holes.
                holes += int(r.closedLoops.size()) - 1;
            }
        }
        // These lower limits keep the test from passing on nothing: without parts, the loops above
        // would check no face at all. Holes are required only of the stacked parts.
        EXPECT_GE(faces, 4) << m.mode;
        EXPECT_GE(holes, std::string(m.mode) == "stacked" ? 4 : 0) << m.mode;
    }
}

}  // namespace
}  // namespace region_parts_test
