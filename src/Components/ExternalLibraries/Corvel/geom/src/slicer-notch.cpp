/*
 * Cuts interlocking slots where flat slices cross, so their parts slide into each other. For each
 * pair of planes that are not near parallel, the common line is expressed in both slice frames,
 * the stretches where two parts both have material on it are found, and each part gets a slot from
 * a stretch's midpoint towards opposite ends, plus a label naming the other slice. Slots are only
 * collected while pairs are visited, so each pair is measured on uncut outlines; they are
 * subtracted at the end, and the new labels refitted. Joins recorded on the way then tell whether
 * the model falls into separate components.
 */
#include "ExternalLibraries/Corvel/geom/src/slicer-notch.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <unordered_map>

#include "ExternalLibraries/Corvel/geom/src/cut-sizes.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "ExternalLibraries/Corvel/geom/src/stroke-font.h"

namespace corvel {
namespace slicer {

namespace {

const char* const kSource = "src/Components/ExternalLibraries/Corvel/geom/src/slicer";
using vec2 = vec_t<2, double>;
using vec3 = vec_t<3, double>;

// Id of a part in the disjoint sets. notch_slices joins by it and check_components looks the same
// ids up again, so both have to derive it here.
long key_of(const part_t* p) { return reinterpret_cast<long>(p); }

std::string left_off_at_notch(const std::string& text) {
    return format("label \"%s\" of the crossing part left off: no room for it at the notch", text.c_str());
}

// Stretches along the line through base where the part has material under the centre line or
// either side line at distance h. Taking the union catches a part that only a side of the slot
// touches, which the centre line alone would miss.
interval_list strip_intervals(const polygons_t& polygons, vec2 base, vec2 axis, double h) {
    const vec2 r(axis[1], -axis[0]);
    interval_list u = intervals_union(polygon_line_intervals(polygons, base, axis),
                                      polygon_line_intervals(polygons, base + h * r, axis));
    return intervals_union(u, polygon_line_intervals(polygons, base - h * r, axis));
}

}  // namespace

// Finds the line shared by both planes, in slice's own 2D frame. dir must be a unit vector along
// that line and the planes must not be parallel, or the divisor of lambda vanishes. Because base
// is perpendicular to axis and dir to the normal, base is the line's point nearest the 3D origin.
// Calling this with the slices swapped gives that same point, so a parameter t means the same
// place in both frames, which lets notch_slices intersect their intervals directly.
void notch_base_and_axis(const slice_t& slice, const slice_t& other, const vec3& dir, vec2& base,
                         vec2& axis) {
    const vec3 x = slice.frame.column(0), y = slice.frame.column(1), n = slice.normal(), m = other.normal();
    axis = vec2(dot(dir, x), dot(dir, y));
    // Solves dot(point, m) = other.depth for a point at lambda times the perpendicular of axis,
    // lifted to 3D by slice.depth along n.
    const double lambda =
        (other.depth - slice.depth * dot(n, m)) / (axis[1] * dot(x, m) - axis[0] * dot(y, m));
    base = lambda * vec2(axis[1], -axis[0]);
    const vec3 point = base[0] * x + base[1] * y + slice.depth * n;
    if (!(std::abs(dot(point, m) - other.depth) < 1e-8))
        assertion_failed(
            "notch_base_and_axis", kSource, __LINE__,
            "abs(dot(slice1->frame.transpose().xy().transpose()*base + slice1->depth*slice1->normal(), "
            "slice2->normal()) - slice2->depth) < 1e-8");
    // The tolerance is relative to base's length, and the comparison admits equality so that a
    // line through the frame's origin, where base is zero, passes.
    if (!(std::abs(dot(base, axis)) <= 1e-10 * length(base)))
        assertion_failed("notch_base_and_axis", kSource, __LINE__, "abs(dot(base,axis)) <= 1e-10*len(base)");
}

// Adds to notches one slot per interval and labels the part at the slot's closed end. A slot
// starts at the interval's midpoint and runs along a, so the caller picks the open end through the
// sign of a, and must give intervals measured along that same a. Tree and room describe the uncut
// outline.
void poly_notch(notch_map_t& notches, const boost::shared_ptr<part_t>& part, const abb_tree_t<2, 1>& tree,
                label_room_t& room, const std::string& text, vec2 base, vec2 a,
                const interval_list& intervals, bool reverse_text, double stock_depth, double kerf,
                double max_label_size) {
    // Half the drawn width: the beam takes kerf/2 more on either side. With stock_depth 3 and kerf
    // 0.2, h is 1.4, the drawn slot 2.8 wide and the cut one 3.
    const double h = (stock_depth - kerf) / 2;
    const vec2 r(a[1], -a[0]), left(-a[1], a[0]);
    const interval_list E[2] = {polygon_line_intervals(part->polygons, base + h * r, a),
                                polygon_line_intervals(part->polygons, base - h * r, a)};
    interval_list slots;
    for (const auto& i : intervals) {
        const double p = i.min[0], q = i.max[0], s = (p + q) / 2;
        // The slot has to run out of the part on both of its side lines, so it ends at least
        // stock_depth/10 past q, or further where an edge still has material, but stops short of
        // material that begins beyond a gap. With q = 10 and stock_depth 3, hi is 10.3; a side
        // line with material up to 10.5 raises it to 10.5, and if the other side line's next
        // material starts at 10.2, the slot ends at 10.2.
        double lo = 1e20, hi = q + stock_depth / 10;
        for (const interval_list& edge : E)
            for (const auto& e : edge) {
                const double c = e.min[0], d = e.max[0];
                if (d <= q && c <= q) continue;
                if (c <= q)
                    hi = std::max(hi, d);
                else
                    lo = std::min(lo, c);
                // Only the first stretch reaching past q counts on each side line; later ones lie
                // beyond a gap. This relies on the intervals coming in ascending order.
                break;
            }
        slots.emplace_back(vec_t<1, double>(s), vec_t<1, double>(std::min(lo, hi)));
    }
    slots = intervals_simplify(slots);
    const double w = get_width_of(text, 0.3), w2 = std::max(w, 0.8);
    // Without a set maximum, the label's scale is capped so that its width, taken as at least 0.8,
    // spans no more than two stock depths.
    const double S = max_label_size != 0 ? max_label_size : 2 * stock_depth / w2;
    // Reach of the label back from the slot's end per unit of scale: its middle sits w2 away and
    // half its width lies beyond, plus 5% margin. For w = 0.5, w2 is 0.8 and L is 1.1025.
    const double L = (w / 2 + w2) * 1.05;
    for (const auto& slot : slots) {
        const double s = slot.min[0], e = slot.max[0];
        // The closed end is drawn kerf/2 past the midpoint because the beam eats back to it, so
        // the two parts' slots meet at s. The lower bound on t1 keeps a very short slot from
        // collapsing or turning inside out, which the area check below would reject.
        const double t0 = s + kerf / 2, t1 = std::max(e, t0 + kerf / 10);
        const vec2 P0 = base + t0 * a, P1 = base + t1 * a;
        const polygon_t cut = {P1 + h * r, P1 - h * r, P0 - h * r, P0 + h * r};
        if (!(signed_poly_area(cut) > 0))
            assertion_failed("poly_notch", kSource, __LINE__, "signed_poly_area(notch) > 0");
        notches[part.get()].push_back(cut);

        const vec2 Q = base + s * a;
        // The label goes on the uncut side, behind the slot's closed end, as large as the outline
        // allows up to S.
        double scale = half_box_scale(tree, Q, -a, L, 0.42, S), offset = 0;
        // If less than half the wanted size fits in line with the slot, a place 0.4 stock depths
        // to the left is tried, capped at 0.6 S, and taken only when it gives a larger label.
        if (2 * scale < S) {
            const vec2 side = Q + 0.4 * stock_depth * left;
            if (tree.is_inside(side)) {
                const double beside = half_box_scale(tree, side, -a, L, 0.42, 0.6 * S);
                if (beside > scale) {
                    scale = beside;
                    offset = 0.4 * stock_depth;
                }
            }
        }
        if (!part->add_label_inside(text, base + (s - w2 * scale) * a + offset * left, scale,
                                    reverse_text ? -a : a, room))
            part->warnings.push_back(left_off_at_notch(text));
    }
}

// Handles one pair of slices. With differing labels, the parts that meet are slotted, labelled and
// joined; with equal labels, crossings are only reported as errors and nothing is cut or joined.
// Errors do not stop the cutting. The trees must already hold an entry for each part of both
// slices.
void notch_slices(notch_map_t& notches, disjoint_sets_t& joined, outline_trees_t& trees,
                  const boost::shared_ptr<slice_t>& slice0, const boost::shared_ptr<slice_t>& slice1,
                  const vec3& dir, bool labels_differ, bool mirror_text, double stock_depth, double kerf,
                  double max_label_size) {
    const boost::shared_ptr<slice_t> s[2] = {slice0, slice1};
    vec2 base[2], axis[2];
    notch_base_and_axis(*slice0, *slice1, dir, base[0], axis[0]);
    notch_base_and_axis(*slice1, *slice0, dir, base[1], axis[1]);
    const double h = (stock_depth - kerf) / 2;

    if (labels_differ) {
        // The slot is as wide as the stock is thick, which fits the other sheet only when the
        // planes are perpendicular.
        if (!(std::abs(dot(slice0->normal(), slice1->normal())) < 1e-6))
            assertion_failed("notch_slices", kSource, __LINE__,
                             "abs(dot(slice0->normal(), slice1->normal())) < 1e-6");
        // Polygon 0 is passed over; the centre line crossing any later polygon of a part is
        // reported on that part.
        for (int k = 0; k < 2; ++k)
            for (const auto& P : s[k]->parts)
                for (size_t hole = 1; hole < P->polygons.size(); ++hole) {
                    const interval_list in = polygon_line_intervals(P->polygons[hole], base[k], axis[k]);
                    if (in.empty()) continue;
                    boost::shared_ptr<notch_intersects_hole_error_t> e(new notch_intersects_hole_error_t);
                    e->slice = s[1 - k];
                    e->points = intervals_to_points(in, base[k], axis[k]);
                    P->errors.push_back(e);
                }
    }

    std::unordered_map<part_t*, interval_list> crossing;
    for (int k = 0; k < 2; ++k)
        for (const auto& P : s[k]->parts) {
            const interval_list u = strip_intervals(P->polygons, base[k], axis[k], h);
            crossing[P.get()] = u;
            // Judged on this part alone: two separate stretches under the strip are reported
            // whether or not the other slice has material at both.
            if (labels_differ && u.size() >= 2) {
                boost::shared_ptr<multiple_notches_error_t> e(new multiple_notches_error_t);
                e->slice = s[1 - k];
                e->slice_number = s[1 - k]->number;
                e->points = intervals_to_points(u, base[k], axis[k]);
                P->errors.push_back(e);
            } else if (!labels_differ && !u.empty()) {
                boost::shared_ptr<two_spline_parts_intersect_t> e(new two_spline_parts_intersect_t);
                e->slice = s[1 - k];
                e->points = intervals_to_points(u, base[k], axis[k]);
                P->errors.push_back(e);
            }
        }
    if (!labels_differ) return;

    for (const auto& A : slice0->parts)
        for (const auto& B : slice1->parts) {
            // Both lists use the same parameter along the common line, so the overlap is where
            // both parts have material. For stretches [0, 10] and [4, 12] it is [4, 10], and both
            // slots start from 7.
            const interval_list I = intervals_intersection(crossing[A.get()], crossing[B.get()]);
            if (I.empty()) continue;
            joined.join(key_of(A.get()), key_of(B.get()));
            if (I.size() >= 2) {
                boost::shared_ptr<multiple_notches_error_t> ea(new multiple_notches_error_t),
                    eb(new multiple_notches_error_t);
                ea->slice = slice1;
                ea->slice_number = slice1->number;
                ea->part = B;
                ea->points = intervals_to_points(I, base[0], axis[0]);
                eb->slice = slice0;
                eb->slice_number = slice0->number;
                eb->part = A;
                eb->points = intervals_to_points(I, base[1], axis[1]);
                A->errors.push_back(ea);
                B->errors.push_back(eb);
            }
            // One flipped part turns the whole pair, since the two slots must open towards
            // opposite ends; flipping both parts gives the same result as flipping one.
            const bool flip = A->flip_notch || B->flip_notch;
            // A flipped pair takes its slots from the other ends: the axes
            // turn, and the stretches are mirrored with them so the slots
            // stay where the parts meet.
            const interval_list mirrored = negate_intervals(I);
            notch_outline_t &a = trees.at(A.get()), &b = trees.at(B.get());
            // A's slot opens along axis[0], or against it when flipped. Passing flip as
            // reverse_text cancels the turned axis, so the label reads along axis[0] either way.
            poly_notch(notches, A, *a.tree, *a.room, format("%d", slice1->number), base[0],
                       flip ? -axis[0] : axis[0], flip ? mirrored : I, flip, stock_depth, kerf,
                       max_label_size);
            // B's slot runs the opposite way from A's, hence the mirrored stretches when not
            // flipped: [4, 10] becomes [-10, -4], whose midpoint -7 along the negated axis is the
            // same place. Its label reads along axis[1] if mirror_text is set and against it
            // otherwise, whatever flip is.
            poly_notch(notches, B, *b.tree, *b.room, format("%d", slice0->number), base[1],
                       flip ? axis[1] : -axis[1], flip ? I : mirrored, flip != mirror_text, stock_depth, kerf,
                       max_label_size);
            A->joined_parts.push_back(B);
            B->joined_parts.push_back(A);
        }
}

void check_components(const slice_list_t& slices, disjoint_sets_t& joined,
                      std::vector<boost::shared_ptr<error_t>>& errors, bool layers,
                      const std::vector<empty_band_t>& bands, const std::string& units) {
    for (const auto& slice : slices) {
        const auto& parts = slice->parts;
        for (size_t i = 0; i < parts.size(); ++i)
            for (size_t j = i + 1; j < parts.size(); ++j) {
                const std::string &a = parts[i]->name, &b = parts[j]->name;
                const size_t ca = a.find(':'), cb = b.find(':');
                // Parts of one slice whose names agree up to the first colon count as connected
                // even without a notch: "A:1" joins "A:2" but not "B:1". Names without a colon are
                // left alone.
                if (ca == std::string::npos || ca != cb || a.compare(0, ca, b, 0, cb) != 0) continue;
                joined.join(key_of(parts[i].get()), key_of(parts[j].get()));
            }
    }
    std::unordered_map<long, size_t> number;
    for (const auto& slice : slices)
        for (const auto& part : slice->parts) {
            const long k = key_of(part.get());
            if (joined.is_root(k) && !number.count(k)) {
                // The size is read before number[k] inserts its entry, so components are numbered
                // from 0 without gaps, in the order their roots are met.
                const size_t next = number.size();
                number[k] = next;
            }
        }
    if (number.size() < 2) return;
    boost::shared_ptr<multiple_components_error_t> e(new multiple_components_error_t);
    e->layers = layers;
    e->bands = bands;
    e->units = units;
    e->components.resize(number.size());
    for (const auto& slice : slices)
        for (const auto& part : slice->parts)
            e->components[number.at(joined.find(key_of(part.get())))].push_back(part);
    log_printf("warning: %s\n", e->message().c_str());
    errors.push_back(e);
}

// Runs the whole step over all slices: prepare outlines, visit pairs, check components, then cut.
// The order matters, since trees, label places and crossings all refer to the parts before any
// slot is subtracted.
void notch(const slice_list_t& slices, prop_manager& props, std::vector<boost::shared_ptr<error_t>>& errors) {
    const int radial = props.get<int>("radial_slices");
    const double stock_depth = props.get<double>("stock_depth");
    const double max_label_size = props.get<double>("max_label_size");
    // Limiting kerf to half the stock depth keeps the drawn slot at least half a stock depth wide,
    // so its polygon cannot vanish or invert.
    const double kerf = std::min(props.get<double>("kerf"), stock_depth / 2);
    const std::vector<std::string>& flipped = props.get<std::vector<std::string>>("flipped_parts");
    // Pieces a notch leaves smaller than a crumb are dropped, and so are the
    // pieces it severs from a part that are smaller than a speck: they fall
    // out with the slot's material, as the laser cuts it, and the part stays
    // whole.
    const cut_sizes_t sizes = cut_sizes(props);
    const double crumb = sizes.crumb_area, speck = sizes.speck_area;

    for (const auto& slice : slices)
        for (const auto& part : slice->parts)
            if (std::find(flipped.begin(), flipped.end(), part->name) != flipped.end())
                part->flip_notch = true;
    outline_trees_t trees;
    for (const auto& slice : slices)
        for (const auto& part : slice->parts) {
            notch_outline_t& t = trees[part.get()];
            t.tree = polygon_segment_tree(part->polygons);
            t.room.reset(new label_room_t(*part, t.tree));
        }
    notch_map_t notches;
    disjoint_sets_t joined;
    std::unordered_map<const part_t*, size_t> first_text;
    // Remembers how many label texts each part had before notching, so that the refit at the end
    // starts at the labels added here and leaves earlier ones out.
    for (const auto& slice : slices)
        for (const auto& part : slice->parts) first_text[part.get()] = part->label_texts.size();

    for (size_t i = 0; i < slices.size(); ++i) {
        report_progress("notching", "slice", static_cast<long>(i), static_cast<long>(slices.size()));
        for (size_t j = i + 1; j < slices.size(); ++j) {
            const vec3 c = cross(slices[j]->normal(), slices[i]->normal());
            // The cross product's length is the sine of the angle between the planes, so pairs
            // within about 0.57 degrees of parallel are skipped; they have no usable common line.
            if (sqr_length(c) < 1e-4) continue;
            vec3 dir = c / length(c);
            // The sign of dir decides which end the slots open to: slices[i] is slotted towards
            // dir and slices[j] away from it, unless flipped. Radial slices get a fixed sense
            // relative to the frame of slices[j].
            if (radial != 0 && dot(dir, slices[j]->frame.column(0)) < 0) dir = -dir;
            const bool labels_differ = slices[i]->label != slices[j]->label;
            const bool mirror_text = radial != 0 || slices[j]->frame.det() < 0;
            notch_slices(notches, joined, trees, slices[i], slices[j], dir, labels_differ, mirror_text,
                         stock_depth, kerf, max_label_size);
        }
    }
    check_components(slices, joined, errors);
    for (const auto& slice : slices)
        for (const auto& part : slice->parts) {
            if (!(!part->colors.empty() && part->colors[0] == vec3(0, 0, 1)))
                assertion_failed("notch", kSource, __LINE__, "part->colors[0]==vec_t<3>(0,0,1)");
            auto it = notches.find(part.get());
            if (it == notches.end()) {
                part->subtract_polygons(polygons_t(), crumb);
                continue;
            }
            // All slots of a part are subtracted in one go, after the last pair has been measured.
            part->subtract_polygons(it->second, crumb, speck);
            // The labels were fitted to the part before its slots were cut:
            // a slot may run through one now.
            for (const std::string& text : part->refit_labels(first_text.at(part.get())))
                part->warnings.push_back(left_off_at_notch(text));
        }
}

}  // namespace slicer
}  // namespace corvel
