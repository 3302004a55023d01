/*
 * Walks a stack of slices by neighbouring pairs and changes their parts in place. The outlining
 * clips the upper parts to an inset of each lower part and appends the pieces to the lower part's
 * labels. The biscuit pass tries for marks toward two opposite sides of each part, gathers which
 * parts are joined, and ends with one check of the whole stack. Lines already on a part bound the
 * room for its marks, so the order of the two passes matters.
 */
#include "ExternalLibraries/Corvel/geom/src/slicer-layers.h"

#include <algorithm>

#include <boost/random/mersenne_twister.hpp>

#include "ExternalLibraries/Corvel/geom/src/slicer-marks.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-notch.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"

namespace corvel {
namespace slicer {

namespace {

const char* const kSource = "src/Components/ExternalLibraries/Corvel/geom/src/slicer";
using vec2 = vec_t<2, double>;
using vec3 = vec_t<3, double>;

const vec3& outline_color() {
    static const vec3 color(1, 1, 0);
    return color;
}

// The boxes are closed: two that only share an edge or a corner count as overlapping.
bool boxes_overlap(const box_t<2, double>& a, const box_t<2, double>& b) {
    for (int i = 0; i < 2; ++i)
        if (b.max[i] < a.min[i] || b.min[i] > a.max[i]) return false;
    return true;
}

// An offset in [-m, m) from raw 32-bit draws; no draw can reach m when m is 0.
double jitter(boost::random::mt19937& gen, double m) {
    for (;;) {
        const double u = static_cast<double>(gen()) / 4294967296.0;
        const double offset = 2 * m * u - m;
        // Rounding can lift the offset to m itself, which is then drawn again. With m at 0 the
        // first test never holds, so the second ends the loop.
        if (offset < m || !(m > 0)) return m > 0 ? offset : 0;
    }
}

// Whether planes between the slice and the one before it cut nothing: an
// empty band of the model lies between the two layers, which do not touch.
bool across_empty_band(const slice_t& upper) { return upper.empty_planes_before > 0; }

}  // namespace

void outline(const slice_list_t& slices, double slice_depth) {
    // Draws are taken in loop order, two per vertex, so skipping or reordering a pair shifts the
    // jitter of everything after it.
    boost::random::mt19937 gen(5489);
    for (size_t k = 1; k < slices.size(); ++k) {
        report_progress("outlining layers", "layer", static_cast<long>(k - 1),
                        static_cast<long>(slices.size() - 1));
        // The next layer's outline shows where it is glued on: not across a gap.
        if (across_empty_band(*slices[k])) continue;
        for (const auto& A : slices[k - 1]->parts) {
            bool built = false;
            polygons_t region;
            boost::shared_ptr<abb_tree_t<2, 1>> tree;
            for (const auto& B : slices[k]->parts) {
                if (!boxes_overlap(A->box, B->box)) continue;
                // The inset and its tree depend on A alone, so they are built once, at the first B
                // whose box meets A's.
                if (!built) {
                    region = polygon_intersection(
                        split_polygons(polygon_offset_miter(A->polygons, -slice_depth, 2), 0), A->polygons);
                    tree = polygon_segment_tree(region);
                    built = true;
                }
                const vec2 size = B->box.sizes();
                // A millionth of B's longer side, 1e-5 for a side of 10, moves vertices off exact
                // contact with the region's edges, where a crossing could be missed or counted
                // twice.
                const double m = 1e-6 * std::max(size[0], size[1]);
                for (const polygon_t& source : B->polygons) {
                    polygon_t p = source;
                    for (vec2& v : p) {
                        v[0] += jitter(gen, m);
                        v[1] += jitter(gen, m);
                    }
                    if (region.empty() || p.empty()) continue;
                    polygons_t strokes;
                    // The walk begins with the edge from the last vertex to the first, so the
                    // state there decides whether a stroke is already open.
                    const bool last_inside = tree->is_inside(p.back());
                    bool inside = last_inside;
                    if (inside) strokes.push_back({p.back()});
                    std::vector<ray_intersection_result_t<2>> hits;
                    for (size_t i = 0; i < p.size(); ++i) {
                        const vec2& from = i ? p[i - 1] : p.back();
                        hits.clear();
                        tree->ray_intersection(from, p[i], hits);
                        std::sort(hits.begin(), hits.end(),
                                  [](const auto& a, const auto& b) { return a.t < b.t; });
                        // Each crossing flips the state, which needs the hits in order along the
                        // edge. An edge that starts outside with hits at t 0.25 and 0.75 opens a
                        // stroke at the first and ends it at the second.
                        for (const auto& hit : hits) {
                            if (!inside) strokes.emplace_back();
                            strokes.back().push_back(hit.point);
                            inside = !inside;
                        }
                        if (inside) strokes.back().push_back(p[i]);
                    }
                    // A closed outline crosses the region's boundary an even number of times, so
                    // the walk must end in the state it began with.
                    if (!(inside == last_inside))
                        assertion_failed("outline", kSource, 1339, "inside==last_inside");
                    for (const polygon_t& stroke : strokes) {
                        A->labels.push_back(stroke);
                        A->label_colors.push_back(outline_color());
                    }
                }
            }
        }
    }
}

std::vector<boost::shared_ptr<part_t>> add_biscuits(const slice_list_t& slices,
                                                    std::vector<boost::shared_ptr<error_t>>& errors,
                                                    prop_manager& props) {
    const double d = props.get<double>("biscuit_diameter");
    const double gap_spacing = props.get<double>("gap_spacing");
    const double min_point_spacing = props.get<double>("min_point_spacing");
    const double biscuit_gap_size = props.get<double>("biscuit_gap_size");
    const double r = d / 2;
    std::vector<boost::shared_ptr<part_t>> biscuits;
    if (slices.empty()) return biscuits;
    // These tables outlive a single layer: mark numbers are chosen against those used on the slice
    // and the one before it, and by part once a number would reach 256.
    mark_table_t marks;
    part_mark_table_t by_part;
    mark_rooms_t rooms;
    disjoint_sets_t joined;
    std::vector<empty_band_t> bands;
    for (size_t b = 0; b + 1 < slices.size(); ++b) {
        // The layer below takes no more marks: its rooms go, so a run
        // holds the rooms of two layers at a time.
        if (b > 0)
            for (const auto& part : slices[b - 1]->parts) rooms.forget(*part);
        // Layers an empty band separates are not glued: no mark joins them.
        if (across_empty_band(*slices[b + 1])) {
            const slice_t &below = *slices[b], &above = *slices[b + 1];
            // Positions are taken as mid-layer, with planes evenly spaced. With slices at 0.5, 1.0
            // and 2.5 and two empty planes before the last, spacing is 0.5 and foot 0.25, so the
            // band runs from 1.0 to 2.0 above the foot.
            const double spacing = (above.position - below.position) / (above.empty_planes_before + 1);
            const double foot = slices[0]->position - spacing / 2;
            empty_band_t band;
            band.below = below.number;
            band.above = above.number;
            band.from = below.position + spacing / 2 - foot;
            band.to = above.position - spacing / 2 - foot;
            bands.push_back(band);
            continue;
        }
        // The axis alternates from layer to layer, so the marks a middle part shares with the
        // layer below and those it shares with the layer above are aimed at different sides.
        const bool even = b % 2 == 0;
        const vec2 size = even ? vec2(r, d) : vec2(d, r);
        const vec2 direction = even ? vec2(1, 0) : vec2(0, 1);
        const auto& previous = slices[b == 0 ? 0 : b - 1];
        report_progress("placing marks", "layer", static_cast<long>(b), static_cast<long>(slices.size() - 1));
        for (size_t f = 0; f < slices[b]->parts.size(); ++f) {
            const int index = static_cast<int>(f);
            // The opposite side is tried only after the first call made a mark. With a zero
            // diameter the first call still joins overlapping parts but returns false.
            if (make_mark(marks, size, direction, previous, slices[b], index, slices[b + 1], biscuits, joined,
                          gap_spacing, min_point_spacing, biscuit_gap_size, &by_part, &rooms))
                make_mark(marks, size, -direction, previous, slices[b], index, slices[b + 1], biscuits,
                          joined, gap_spacing, min_point_spacing, biscuit_gap_size, &by_part, &rooms);
        }
    }
    // Overlapping parts were joined even where no mark fitted, so a missing mark alone does not
    // separate them here.
    check_components(slices, joined, errors, true, bands, units_of(props));
    return biscuits;
}

}  // namespace slicer
}  // namespace corvel
