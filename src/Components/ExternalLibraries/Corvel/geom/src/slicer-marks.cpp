#include "ExternalLibraries/Corvel/geom/src/slicer-marks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ExternalLibraries/Corvel/base/src/grid-map.h"
#include "ExternalLibraries/Corvel/geom/src/box-grid.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "ExternalLibraries/Corvel/geom/src/stroke-font.h"

namespace corvel {
namespace slicer {

namespace {

const char* const kSource = "src/Components/ExternalLibraries/Corvel/geom/src/slicer";
using vec2 = vec_t<2, double>;
using vec3 = vec_t<3, double>;

const vec3 kTickColor(0.6, 0.2, 1.0);
const vec3 kHoleColor(0, 1, 0);
const vec3 kOutlineColor(0, 0, 1);
const float kTickDegrees[8] = {0, 90, 180, 270, 45, 135, 225, 315};

bool flag(const std::vector<bool>& flags, size_t j) { return j < flags.size() && flags[j]; }

void set_flag(std::vector<bool>& flags, size_t j) {
    if (flags.size() <= j) flags.resize(j + 1, false);
    flags[j] = true;
}

bool boxes_overlap(const box_t<2, double>& a, const box_t<2, double>& b) {
    for (int i = 0; i < 2; ++i)
        if (a.max[i] < b.min[i] || b.max[i] < a.min[i]) return false;
    return true;
}

// The room a mark may take in the overlap O of two parts: O less the boxes
// of the marks already on either part and, with texts, of their texts (the
// names of joined pieces), so a mark is drawn over none of them. Empty when
// nothing is to be kept clear of.
polygons_t room_clear_of(const polygons_t& O, const part_t& P, const part_t& Q, bool texts) {
    polygons_t taken;
    for (const part_t* part : {&P, &Q}) {
        std::vector<box_t<2, double>> boxes = part->mark_boxes;
        if (texts) boxes = part->text_boxes();
        for (const box_t<2, double>& b : boxes)
            if (!b.empty()) taken.push_back(box_polygon(b.center(), b.sizes() * 0.5));
    }
    if (taken.empty()) return polygons_t();
    try {
        // The boxes clear of O take nothing from it: a part's many marks
        // cost each new one the work of those near it.
        polygons_t room = polygon_difference(O, taken, true);
        if (room.empty()) room.push_back(polygon_t());  // no room at all: nothing fits
        return room;
    } catch (const std::exception&) {
        return polygons_t();
    }
}

// The texts of the part whose boxes the mark's box meets, or come nearer
// its hole than the texts keep from a cut, are left off, in words: the mark
// ties the pair together, a text only repeats a name. Before the marks a
// part holds no text but the names of the pieces it is joined to.
void drop_texts_under(part_t& part, const box_t<2, double>& mark) {
    const text_box_t m = as_text_box(mark).grown(part.text_clearance);
    for (size_t t = part.label_texts.size(); t-- > 0;) {
        if (!part.text_box(part.label_texts[t]).meets(m)) continue;
        const std::string& text = part.label_texts[t].text;
        part.warnings.push_back(
            text == part.name
                ? format("label \"%s\" left off: the part has no room for it", text.c_str())
                : format("label \"%s\" of the joined piece left off: no room for it at the joint",
                         text.c_str()));
        part.drop_text(t);
    }
}

bool tree_meets_box(const abb_tree_t<2, 1>& tree, const box_t<2, double>& box) {
    std::vector<const abb_leaf_t<2, 1>*> near;
    tree.intersect_box(box, near);
    for (const abb_leaf_t<2, 1>* leaf : near) {
        const segment_t<2>& s = tree.primitive(*leaf);
        if (segment_meets_box(s[0], s[1], box)) return true;
    }
    return false;
}

}  // namespace

struct mark_rooms_t::room_t {
    boost::shared_ptr<abb_tree_t<2, 1>> edges, lines;
    // The boxes kept clear of, by cells of the size of the first.
    box_grid_t<box_t<2, double>> boxes;

    void add(const box_t<2, double>& b) {
        if (!b.empty()) boxes.add(b, b);
    }
    bool meets(const box_t<2, double>& b) {
        return boxes.any(b, [&](const box_t<2, double>& o) { return boxes_overlap(o, b); });
    }
    // Whether the box lies in the part's material, off its lines: the
    // corner inside and no edge meeting it, as box_inside_polygons tells.
    bool holds(const box_t<2, double>& b) const {
        if (!edges->is_inside(b.min) || tree_meets_box(*edges, b)) return false;
        return !(lines && tree_meets_box(*lines, b));
    }
};

mark_rooms_t::mark_rooms_t() = default;
mark_rooms_t::~mark_rooms_t() = default;

void mark_rooms_t::forget(const part_t& part) { rooms.erase(&part); }

mark_rooms_t::room_t& mark_rooms_t::of(const part_t& part) {
    std::unique_ptr<room_t>& room = rooms[&part];
    if (room) return *room;
    room.reset(new room_t);
    room->edges = polygon_segment_tree(part.polygons);
    std::vector<segment_t<2>> segments;
    for (const polygon_t& loop : part.line_loops())
        for (size_t i = 0; i < loop.size(); ++i)
            segments.emplace_back(loop[(i + loop.size() - 1) % loop.size()], loop[i]);
    if (!segments.empty()) room->lines.reset(new abb_tree_t<2, 1>(segments));
    for (const box_t<2, double>& b : part.text_boxes()) room->add(b);
    return *room;
}

namespace {

// Whether the mark's box about the anchor lies clear inside the first room
// the search below tries (the overlap of P and Q less the boxes it keeps
// clear of, bounded by the lines drawn on either part): then the mark goes
// at the anchor, and the overlap, a Boolean of both whole outlines, need
// not be built for it. Read from the parts' trees and boxes, near the box
// alone; a box touching any of them is left to the search.
bool anchor_clear(mark_rooms_t& rooms, const part_t& P, const part_t& Q, const box_t<2, double>& box) {
    mark_rooms_t::room_t &p = rooms.of(P), &q = rooms.of(Q);
    return !p.meets(box) && !q.meets(box) && p.holds(box) && q.holds(box);
}

// The overlap of A with B where B lies in A's material clear of its edges:
// B's outline and its holes, as the Boolean of both whole outlines gives it
// but for the squares of the marks already made (the Boolean keeps them
// all, B's within it, A's wherever they lie); empty when B is not so placed.
// A room for a mark is the overlap less those marks' boxes, so the squares
// make no difference to it. Read from A's tree near B alone, so a small
// part costs no more to overlap with a part of many points than with a
// square.
polygons_t overlap_within(mark_rooms_t& rooms, const part_t& A, const part_t& B) {
    if (B.polygons.empty() || B.polygons[0].size() < 3 || B.box.empty()) return polygons_t();
    mark_rooms_t::room_t& a = rooms.of(A);
    if (tree_meets_box(*a.edges, B.box) || !a.edges->is_inside(B.polygons[0][0])) return polygons_t();
    polygons_t overlap(1, B.polygons[0]);
    for (size_t k = 1; k < B.polygons.size(); ++k)
        if (signed_poly_area(B.polygons[k]) < 0) overlap.push_back(B.polygons[k]);
    return overlap;
}

}  // namespace

int filter_small_parts(const boost::shared_ptr<slice_t>& slice, double filter_area) {
    int count = 0;
    for (const auto& part : slice->parts) {
        if (part->polygons.empty()) continue;
        if (poly_area(part->polygons[0]) <= filter_area) {
            part->errors.push_back(boost::shared_ptr<error_t>(new part_too_small_error_t));
            ++count;
        }
    }
    return count;
}

namespace {

// Whether the label from first keeps the part's edges and the other texts
// but misses its clearance from the edges (a wide kerf) by more than a map
// of cells cell wide can be off: a finer map places it within a cell or two
// of where this one did, and makes it no less tight, so none would keep the
// clearance either.
bool misses_clearance_by_more_than(part_t& part, size_t first, double cell, label_room_t& room) {
    const double clearance = part.text_clearance, reach = clearance - 2 * cell;
    if (!(reach > 0)) return false;
    part.text_clearance = reach;
    const bool near = part.labels_inside(first, room) && part.labels_clear(first, room);
    part.text_clearance = 0;
    const bool bare = !near && part.labels_inside(first, room) && part.labels_clear(first, room);
    part.text_clearance = clearance;
    return bare;
}

}  // namespace

void label_part(const boost::shared_ptr<part_t>& part) {
    if (part->name.empty()) return;
    const double w = get_width_of(part->name, 0.3);
    const vec2 extent = part->box.sizes();
    // The roomiest place, coarse to fine. A coarse map can pass a place
    // whose strokes still cross an edge or a hole: then a finer map tries.
    bool found = false;
    vec2 first_centre;
    double first_size = 0;
    // The texts and marks already on the part (the numbers at its notches,
    // the names at its joints, the registration marks) are no room for the
    // name: it is looked for in the material around them.
    polygons_t material = part->polygons;
    const std::vector<box_t<2, double>> boxes = part->text_boxes();
    if (!boxes.empty()) {
        polygons_t taken;
        for (const box_t<2, double>& b : boxes) taken.push_back(box_polygon(b.center(), b.sizes() * 0.5));
        try {
            material = polygon_difference(part->polygons, taken);
        } catch (const std::exception&) {
            material = part->polygons;  // the strokes' own check below still keeps them apart
        }
    }
    // Lines drawn on the part (the outline of the next layer) bound the
    // room as its edges do.
    for (polygon_t& loop : part->line_loops()) material.push_back(std::move(loop));
    // The part's outline and texts stay as they are while its name is
    // tried at place after place: their trees are built once.
    label_room_t room(*part);
    if (!part->box.empty() && std::max(extent[0], extent[1]) > 0) {
        for (int r = 32; r <= 1024; r *= 2) {
            const fits_map_t map(std::max(extent[0], extent[1]) * 1.0001 / r, part->box, material);
            const double f = map.spacing / 10;
            double a = 0;
            vec2 centre;
            map.largest_fit(w * f, f, centre, a);
            if (a == 0) continue;
            const size_t before = part->labels.size();
            part->add_label(part->name, centre, 0.9 * 2 * f * a, vec2(1, 0));
            if (part->labels_inside(before, room) && part->labels_clear(before, room)) return;
            const bool hopeless = misses_clearance_by_more_than(*part, before, map.spacing, room);
            part->drop_labels_from(before);
            if (!found) first_centre = centre, first_size = 0.9 * 2 * f * a;
            found = true;
            if (hopeless) break;
        }
    }
    // No place takes the whole name: shrunk at the first place found, else
    // at the centre of the box sized by the box; else left off, in words.
    if (found && part->add_label_inside(part->name, first_centre, first_size, vec2(1, 0), room)) return;
    const double size = std::min(extent[0] / std::max(get_width_of(part->name, 0.3), 0.8), extent[1]);
    const vec2 centre = part->box.empty() ? vec2(0, 0) : part->box.center();
    if (part->add_label_inside(part->name, centre, 0.9 * size, vec2(1, 0), room)) return;
    part->warnings.push_back(
        format("label \"%s\" left off: the part has no room for it", part->name.c_str()));
}

void label_slice_parts(const boost::shared_ptr<slice_t>& slice) {
    for (const auto& part : slice->parts) label_part(part);
}

bool make_mark(mark_table_t& marks, vec2 size, vec2 direction, const boost::shared_ptr<slice_t>& previous,
               const boost::shared_ptr<slice_t>& slice, int index, const boost::shared_ptr<slice_t>& next,
               std::vector<boost::shared_ptr<part_t>>& mark_parts, disjoint_sets_t& joined,
               double gap_spacing, double min_point_spacing, double biscuit_gap_size,
               part_mark_table_t* by_part, mark_rooms_t* rooms) {
    const boost::shared_ptr<part_t> P = slice->parts.at(static_cast<size_t>(index));
    const vec2 c = P->box.empty() ? vec2(0, 0) : P->box.center();
    const vec2 wh = P->box.sizes();
    const vec2 anchor(c[0] + 0.4 * wh[0] * direction[0], c[1] + 0.4 * wh[1] * direction[1]);
    const vec2 clearance(2.5 * size[0], 2.5 * size[1]);
    const double g = std::min(clearance[0], clearance[1]) / 3;
    const double h = std::min(size[0], size[1]) / 2;
    const double F = static_cast<double>(static_cast<float>(std::max(size[0], size[1]))) / 2;
    const float L = static_cast<float>(1.25 * std::max(size[0], size[1]));
    bool made = false;
    for (size_t q = 0; q < next->parts.size(); ++q) {
        const boost::shared_ptr<part_t> Q = next->parts[q];
        if (!boxes_overlap(P->box, Q->box)) continue;
        vec2 M;
        bool found = false;
        const box_t<2, double> anchor_box(anchor - clearance, anchor + clearance);
        mark_rooms_t own;
        if (anchor_clear(rooms ? *rooms : own, *P, *Q, anchor_box)) {
            // Overlapping parts are glued face to face.
            joined.join(reinterpret_cast<long>(P.get()), reinterpret_cast<long>(Q.get()));
            M = anchor;
            found = true;
        } else {
            mark_rooms_t& near = rooms ? *rooms : own;
            polygons_t O = overlap_within(near, *P, *Q);
            if (O.empty()) O = overlap_within(near, *Q, *P);
            if (O.empty()) O = polygon_intersection(P->polygons, Q->polygons);
            if (O.empty()) continue;
            // Overlapping parts are glued face to face: they hold together
            // whether or not the overlap has room for a mark.
            joined.join(reinterpret_cast<long>(P.get()), reinterpret_cast<long>(Q.get()));

            // The mark keeps clear of the texts on either part where the
            // overlap leaves room for that; else it takes its place and they
            // give way. Each room is built only when the one before it has
            // no place for the mark.
            // The lines drawn on either part (the outlines of the layers next
            // to them) bound the room as its edges do: a mark is drawn over
            // none.
            polygons_t lines = P->line_loops();
            for (polygon_t& loop : Q->line_loops()) lines.push_back(std::move(loop));
            const auto bounded = [&](polygons_t room) {
                if (!room.empty() && !(room.size() == 1 && room.front().empty()))
                    room.insert(room.end(), lines.begin(), lines.end());
                return room;
            };
            for (int r = 0; r < 2 && !found; ++r) {
                polygons_t room;
                if (r == 0)
                    room = bounded(room_clear_of(O, *P, *Q, true));
                else {
                    room = room_clear_of(O, *P, *Q, false);
                    room = bounded(room.empty() ? O : std::move(room));
                }
                if (room.empty()) continue;
                if (room.size() == 1 && room.front().empty()) continue;  // no room left there
                const bool anchor_inside = inside_polygons(room, anchor);
                if (anchor_inside && box_inside_polygons(room, anchor_box)) {
                    M = anchor;
                    found = true;
                } else {
                    const vec2 start = anchor_inside ? anchor : polygons_closest_point(room, anchor);
                    for (int k = 16; k <= 256 && !found; k *= 2) {
                        const vec2 half(k * 0.9999 * g, k * 0.9999 * g);
                        const fits_lines_t map(g, box_t<2, double>(start - half, start + half), room);
                        found = map.nearest_fit(clearance[0], clearance[1], anchor[0], anchor[1], M);
                    }
                }
            }
        }
        if (!found) continue;

        // The number is taken and checked before either part changes.
        const std::vector<bool> none;
        const auto prev_it = marks.find(previous);
        const std::vector<bool>& prev_flags = prev_it == marks.end() ? none : prev_it->second;
        std::vector<bool>& this_flags = marks[slice];
        const size_t n = std::max(prev_flags.size(), this_flags.size());
        size_t j = 0;
        while (j < n && (flag(prev_flags, j) || flag(this_flags, j))) ++j;
        if (by_part && j + 1 >= 256) {
            const std::vector<bool>&on_p = (*by_part)[P.get()], &on_q = (*by_part)[Q.get()];
            j = 0;
            while (j < 255 && (flag(on_p, j) || flag(on_q, j))) ++j;
            if (j == 255)
                throw data_error(format("part %s needs more than 255 registration marks to part %s",
                                        P->name.c_str(), Q->name.c_str()));
        }
        const size_t mark = j + 1;
        if (!(mark < 256)) assertion_failed("make_mark", kSource, 1058, "mark < 256");
        set_flag(this_flags, j);
        set_flag(marks[next], j);
        if (by_part) {
            set_flag((*by_part)[P.get()], j);
            set_flag((*by_part)[Q.get()], j);
        }

        const polygon_t hole = box_polygon(M, vec2(h, h));
        P->install_polygon(hole, kHoleColor, 0);
        Q->install_polygon(hole, kHoleColor, 0);

        box_t<2, double> mark_box(M - vec2(h, h), M + vec2(h, h));
        polygons_t ticks;
        for (int bit = 0; bit < 8; ++bit) {
            if (!(mark & (size_t(1) << bit))) continue;
            const float theta = kTickDegrees[bit] * static_cast<float>(M_PI) / 180.0f;
            const float dx = L * std::sin(theta), dy = L * std::cos(theta);
            ticks.push_back({M, M + vec2(dx, dy)});
            mark_box.enlarge(ticks.back()[1]);
        }
        // Ticks are strokes too: they go after the texts they may displace.
        for (part_t* part : {P.get(), Q.get()}) {
            drop_texts_under(*part, mark_box);
            for (const polygon_t& tick : ticks) {
                part->labels.push_back(tick);
                part->label_colors.push_back(kTickColor);
            }
            part->mark_boxes.push_back(mark_box);
        }
        // The rooms keep clear of the new mark's box as the texts do: grown
        // by a tenth of its size, and a little more.
        if (rooms) {
            const vec2 half = mark_box.sizes() * 0.5;
            const double grow = 0.21 * std::max(0.0, std::min(half[0], half[1])) + 1e-9 * (1 + length(M));
            const box_t<2, double> kept(mark_box.min - vec2(grow, grow), mark_box.max + vec2(grow, grow));
            rooms->of(*P).add(kept);
            rooms->of(*Q).add(kept);
        }

        boost::shared_ptr<part_t> mark_part(new part_t(gap_spacing, min_point_spacing));
        const double x = M[0], y = M[1];
        mark_part->install_polygon(
            {vec2(x - F, y - F), vec2(x + F, y - F), vec2(x + F, y + 2 * F / 3), vec2(x + 2 * F / 3, y + F),
             vec2(x - 2 * F / 3, y + F), vec2(x - F, y + 2 * F / 3)},
            kOutlineColor, biscuit_gap_size);
        mark_part->name = format("L%dP%d-L%dP%d", slice->number, index, next->number, static_cast<int>(q));
        mark_parts.push_back(mark_part);
        P->mark_points.push_back(M);
        Q->mark_points.push_back(M);
        made = true;
    }
    return made;
}

}  // namespace slicer
}  // namespace corvel
