#include "ExternalLibraries/Corvel/geom/src/slicer-marks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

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

// The warning of a part whose own name is left off.
std::string name_left_off(const std::string& name) {
    return format("label \"%s\" left off: the part has no room for it", name.c_str());
}

bool boxes_overlap(const box_t<2, double>& a, const box_t<2, double>& b) {
    for (int i = 0; i < 2; ++i)
        if (a.max[i] < b.min[i] || b.max[i] < a.min[i]) return false;
    return true;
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
                ? name_left_off(text)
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
    // The part's polygons and its marks' boxes, by their places in the
    // part's lists, in cells of a 256th of its size: what an overlap or a
    // room reads near a small part of the next layer. Both lists only grow
    // while the part takes marks; seen counts those taken in.
    struct placed_t {
        size_t place;
        box_t<2, double> box;
    };
    // Every grid of the room counts its cells from the corner of the part.
    vec2 origin;
    box_grid_t<placed_t> polygons, marks, lines_drawn;
    size_t polygons_seen = 0, marks_seen = 0;
    // The lines drawn on the part, by their places in its labels, taken in
    // up to labels_seen while the part held texts_seen texts, in cells of
    // lines_cell (none before the first search sets it).
    size_t labels_seen = 0, texts_seen = 0;
    double lines_cell = 0;
    // The polygons edges holds, the first ones of the part, and the number
    // of the first edge of each (one past the last edge at the end).
    size_t tree_polygons = 0;
    std::vector<int> first_edge;

    explicit room_t(const part_t& part)
        : origin(part.box.empty() ? vec2(0, 0) : part.box.min),
          polygons(cell_of(part), origin, true),
          marks(cell_of(part), origin, true) {}
    static double cell_of(const part_t& part) {
        const double side = part.box.empty() ? 0 : std::max(part.box.sizes()[0], part.box.sizes()[1]);
        return side > 0 && std::isfinite(side) ? side / 256 : 1;
    }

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
    room.reset(new room_t(part));
    room->edges = polygon_segment_tree(part.polygons);
    room->tree_polygons = part.polygons.size();
    // The search reads only the polygons added later: the edge tree holds these.
    room->polygons_seen = room->tree_polygons;
    int edges = 0;
    for (const polygon_t& poly : part.polygons) {
        room->first_edge.push_back(edges);
        if (poly.size() >= 2) edges += static_cast<int>(poly.size());
    }
    room->first_edge.push_back(edges);
    std::vector<segment_t<2>> segments;
    for (const polygon_t& loop : part.line_loops())
        for (size_t i = 0; i < loop.size(); ++i)
            segments.emplace_back(loop[(i + loop.size() - 1) % loop.size()], loop[i]);
    if (!segments.empty()) room->lines.reset(new abb_tree_t<2, 1>(segments));
    for (const box_t<2, double>& b : part.text_boxes()) room->add(b);
    return *room;
}

namespace {

// The box grown by a relative millionth of its size and place: far more than
// the jitter of a Boolean moves an edge, so a search through it finds all
// that the Boolean could see meet the box.
box_t<2, double> near_box(const box_t<2, double>& b) {
    const double e = 1e-6 * (b.sizes().max() + std::fabs(b.min[0]) + std::fabs(b.min[1]) +
                             std::fabs(b.max[0]) + std::fabs(b.max[1]));
    return box_t<2, double>(b.min - vec2(e, e), b.max + vec2(e, e));
}

// The places in list whose boxes (by box_of) meet near, in the list's order.
template <class List, class BoxOf>
std::vector<size_t> near_places(box_grid_t<mark_rooms_t::room_t::placed_t>& grid, size_t& seen,
                                const List& list, BoxOf box_of, const box_t<2, double>& near) {
    if (list.size() < seen) {  // the list was changed, not grown: read it anew
        grid.clear();
        seen = 0;
    }
    for (; seen < list.size(); ++seen) {
        const box_t<2, double> b = box_of(list[seen]);
        if (!b.empty()) grid.add({seen, b}, b);
    }
    std::vector<size_t> places;
    grid.any(near, [&](const mark_rooms_t::room_t::placed_t& p) {
        if (boxes_overlap(p.box, near)) places.push_back(p.place);
        return false;
    });
    std::sort(places.begin(), places.end());
    return places;
}

// The part of a..b in the box w (closed) from t0 to t1 along it, with the
// sides it comes in and goes out by (0 bottom, 1 right, 2 top, 3 left; -1
// where an end lies in the box); false where it misses the box.
bool clip_to_box(const vec2& a, const vec2& b, const box_t<2, double>& w, double& t0, double& t1, int& in,
                 int& out) {
    t0 = 0, t1 = 1, in = out = -1;
    const vec2 d = b - a;
    const double p[4] = {-d[1], d[0], d[1], -d[0]};
    const double q[4] = {a[1] - w.min[1], w.max[0] - a[0], w.max[1] - a[1], a[0] - w.min[0]};
    for (int side = 0; side < 4; ++side) {
        if (p[side] == 0) {
            if (q[side] < 0) return false;
            continue;
        }
        const double t = q[side] / p[side];
        if (p[side] < 0) {
            if (t > t0) t0 = t, in = side;
        } else if (t < t1) {
            t1 = t, out = side;
        }
    }
    return t0 <= t1;
}

// The point at t along a..b put exactly on the box's side.
vec2 on_side(const vec2& a, const vec2& b, double t, int side, const box_t<2, double>& w) {
    vec2 p = a + (b - a) * t;
    for (int i = 0; i < 2; ++i) p[i] = std::min(w.max[i], std::max(w.min[i], p[i]));
    if (side == 0) p[1] = w.min[1];
    if (side == 1) p[0] = w.max[0];
    if (side == 2) p[1] = w.max[1];
    if (side == 3) p[0] = w.min[0];
    return p;
}

// The place of a point on the side of the box, counter-clockwise from the
// lower left corner: the side's number and how far along it.
double place_on(const vec2& p, int side, const box_t<2, double>& w) {
    const vec2 s = w.sizes();
    const auto along = [](double v, double lo, double size) { return size > 0 ? (v - lo) / size : 0; };
    if (side == 0) return along(p[0], w.min[0], s[0]);
    if (side == 1) return 1 + along(p[1], w.min[1], s[1]);
    if (side == 2) return 2 + along(w.max[0] - p[0] + w.min[0], w.min[0], s[0]);
    return 3 + along(w.max[1] - p[1] + w.min[1], w.min[1], s[1]);
}

// Each edge's share of the winding number at x, counted along the ray to
// +x by the half-open rule (a closed set of polygons counts each crossing
// once, through a vertex too); false where x lies on the edge or next to it.
bool winds(const vec2& a, const vec2& b, const vec2& x, double tiny, int& winding) {
    const bool up = a[1] <= x[1] && x[1] < b[1], down = b[1] <= x[1] && x[1] < a[1];
    if (!up && !down) return true;
    const double cx = a[0] + (x[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
    if (std::fabs(cx - x[0]) <= tiny) return false;
    if (cx > x[0]) winding += up ? 1 : -1;
    return true;
}

// Polygons whose winding number is the part's everywhere inside the box w,
// from the part's edges that meet w alone: each run of them clipped to w
// and closed along w's sides, and w's square as often as the winding
// number at a point of w asks. A part of many points then costs an overlap
// in a small box the work of its edges there. False where w meets more
// than a quarter of the part's edges, where the part's lists are not those
// the room was taken from, or where no point of w is found clear of the
// edges.
bool part_in_box(mark_rooms_t::room_t& room, const part_t& part, const box_t<2, double>& w, polygons_t& out) {
    const polygons_t& polys = part.polygons;
    if (polys.size() < room.tree_polygons || !room.edges) return false;
    // The edges meeting w, per polygon: the first polygons' from the tree,
    // the later ones' (the marks' squares) near w by the grid.
    std::vector<std::pair<size_t, int>> meeting;
    std::vector<const abb_leaf_t<2, 1>*> leaves;
    room.edges->intersect_box(w, leaves);
    // Where w takes in much of the part, reading it whole costs as little.
    if (leaves.size() > room.edges->leaves.size() / 4) return false;
    for (const abb_leaf_t<2, 1>* leaf : leaves) {
        const int e = leaf->index;
        const size_t p =
            static_cast<size_t>(std::upper_bound(room.first_edge.begin(), room.first_edge.end(), e) -
                                room.first_edge.begin()) -
            1;
        if (p >= room.tree_polygons || polys[p].size() < 2) return false;
        meeting.emplace_back(p, e - room.first_edge[p]);
    }
    std::vector<size_t> later;
    for (size_t p : near_places(room.polygons, room.polygons_seen, polys, polygon_box, w))
        if (p >= room.tree_polygons) later.push_back(p);
    for (size_t p : later) {
        const polygon_t& poly = polys[p];
        for (size_t k = 0; k < poly.size() && poly.size() >= 2; ++k) {
            const box_t<2, double> b(vmin(poly[(k + poly.size() - 1) % poly.size()], poly[k]),
                                     vmax(poly[(k + poly.size() - 1) % poly.size()], poly[k]));
            if (boxes_overlap(b, w)) meeting.emplace_back(p, static_cast<int>(k));
        }
    }
    std::sort(meeting.begin(), meeting.end());
    out.clear();
    for (size_t i = 0; i < meeting.size();) {
        const size_t p = meeting[i].first;
        const polygon_t& poly = polys[p];
        const int n = static_cast<int>(poly.size());
        // Each meeting edge's share of w, and whether it runs on into the next.
        struct piece_t {
            double t0, t1;
            int in, out;
        };
        std::vector<int> ks;
        for (; i < meeting.size() && meeting[i].first == p; ++i) ks.push_back(meeting[i].second);
        std::unordered_map<int, piece_t> pieces;
        for (int k : ks) {
            piece_t c;
            if (clip_to_box(poly[(k + n - 1) % n], poly[k], w, c.t0, c.t1, c.in, c.out)) pieces[k] = c;
        }
        const auto runs_on = [&](int k) {  // edge k ends in w and edge k + 1 goes on from there
            const auto a = pieces.find(k), b = pieces.find((k + 1) % n);
            return a != pieces.end() && b != pieces.end() && a->second.t1 == 1 && b->second.t0 == 0;
        };
        bool closed = static_cast<int>(pieces.size()) == n;
        for (int k = 0; closed && k < n; ++k) closed = runs_on(k);
        if (closed) {
            out.push_back(poly);
            continue;
        }
        for (int k : ks) {
            if (!pieces.count(k) || runs_on((k + n - 1) % n)) continue;
            // A run starts at edge k, coming into w by a side.
            const piece_t& first = pieces[k];
            if (first.in < 0) return false;
            const vec2 from = on_side(poly[(k + n - 1) % n], poly[k], first.t0, first.in, w);
            polygon_t loop(1, from);
            int e = k;
            while (runs_on(e)) {
                loop.push_back(poly[e]);
                e = (e + 1) % n;
            }
            const piece_t& last = pieces[e];
            if (last.out < 0) return false;
            const vec2 to = on_side(poly[(e + n - 1) % n], poly[e], last.t1, last.out, w);
            loop.push_back(to);
            // Back to the start along w's sides, counter-clockwise.
            const double s_to = place_on(to, last.out, w), s_from = place_on(from, first.in, w);
            const vec2 corners[4] = {w.min, vec2(w.max[0], w.min[1]), w.max, vec2(w.min[0], w.max[1])};
            const double end = s_from < s_to ? s_from + 4 : s_from;
            for (int c = static_cast<int>(std::floor(s_to)) + 1; c < end; ++c) loop.push_back(corners[c % 4]);
            // A run that only touches w leaves points on one another.
            loop.erase(std::unique(loop.begin(), loop.end()), loop.end());
            while (loop.size() > 1 && loop.back() == loop.front()) loop.pop_back();
            if (loop.size() >= 3) out.push_back(std::move(loop));
        }
    }
    // The loops wind about the points of w as the part does but for a
    // number the same all over w: told at a point clear of every edge.
    const vec2 s = w.sizes();
    const double tiny = 1e-9 * (s.max() + std::fabs(w.min[0]) + std::fabs(w.max[0]));
    const double tries[4][2] = {{0.5123, 0.4871}, {0.3179, 0.6733}, {0.7213, 0.2287}, {0.1517, 0.8461}};
    for (const auto& f : tries) {
        const vec2 x(w.min[0] + f[0] * s[0], w.min[1] + f[1] * s[1]);
        int part_winding = 0, local = 0;
        bool clear = true;
        leaves.clear();
        const double far = std::max(part.box.max[0], w.max[0]) + 1 + std::fabs(part.box.max[0]);
        room.edges->intersect_box(box_t<2, double>(x, vec2(far, x[1])), leaves);
        for (const abb_leaf_t<2, 1>* leaf : leaves) {
            const segment_t<2>& e = room.edges->primitive(*leaf);
            clear = clear && winds(e[0], e[1], x, tiny, part_winding);
        }
        for (size_t p : later)
            for (size_t k = 0; k < polys[p].size(); ++k)
                clear = clear && winds(polys[p][(k + polys[p].size() - 1) % polys[p].size()], polys[p][k], x,
                                       tiny, part_winding);
        for (const polygon_t& poly : out)
            for (size_t k = 0; k < poly.size(); ++k)
                clear = clear && winds(poly[(k + poly.size() - 1) % poly.size()], poly[k], x, tiny, local);
        if (!clear) continue;
        const polygon_t square = {w.min, vec2(w.max[0], w.min[1]), w.max, vec2(w.min[0], w.max[1])};
        for (int c = local; c < part_winding; ++c) out.push_back(square);
        for (int c = part_winding; c < local; ++c) out.emplace_back(square.rbegin(), square.rend());
        return true;
    }
    return false;
}

// The overlap of two parts, whichever layer holds the larger. Where one,
// B, is small beside the other, A, A is read in a box about B's alone, so
// a part of many points costs no more to overlap there than one of few:
// the overlap is the Boolean of both whole outlines but for the squares of
// the marks already made off that box (the room takes them out) and for
// rounding. Otherwise it is that Boolean.
polygons_t overlap_in_box(mark_rooms_t& rooms, const part_t& P, const part_t& Q) {
    const auto side = [](const part_t& part) { return part.box.empty() ? 0.0 : part.box.sizes().max(); };
    const bool q_larger = side(Q) > side(P);
    const part_t &A = q_larger ? Q : P, &B = q_larger ? P : Q;
    if (B.box.empty()) return polygon_intersection(A.polygons, B.polygons);
    mark_rooms_t::room_t& room = rooms.of(A);
    const vec2 s = B.box.sizes();
    const double margin = s.max() / 16 + 1e-6 * (std::fabs(B.box.min[0]) + std::fabs(B.box.min[1]) + s.max());
    const box_t<2, double> w(B.box.min - vec2(margin, margin), B.box.max + vec2(margin, margin));
    polygons_t local;
    if (part_in_box(room, A, w, local))
        return local.empty() ? polygons_t() : polygon_intersection(local, B.polygons);
    return polygon_intersection(A.polygons, B.polygons);
}

// The loops of the lines drawn on the part (part_t::line_loops) whose
// strokes meet the box, in the part's order, from a grid in cells of cell.
// The marks add lines (their ticks) at the end of the labels; a text left
// off moves those after it, and the lines are then read anew.
polygons_t line_loops_near(mark_rooms_t::room_t& room, const part_t& part, const box_t<2, double>& box,
                           double cell) {
    using placed_t = mark_rooms_t::room_t::placed_t;
    if (part.labels.size() < room.labels_seen || part.label_texts.size() != room.texts_seen ||
        room.lines_cell != cell) {
        room.lines_drawn = box_grid_t<placed_t>(cell, room.origin, true);
        room.lines_cell = cell;
        room.labels_seen = 0;
        room.texts_seen = part.label_texts.size();
    }
    for (size_t k : part.line_strokes(room.labels_seen)) {
        const box_t<2, double> b = polygon_box(part.labels[k]);
        if (!b.empty()) room.lines_drawn.add({k, b}, b);
    }
    room.labels_seen = part.labels.size();
    std::vector<size_t> near;
    room.lines_drawn.any(box, [&](const placed_t& p) {
        if (boxes_overlap(p.box, box)) near.push_back(p.place);
        return false;
    });
    std::sort(near.begin(), near.end());
    polygons_t loops;
    for (size_t k : near) {
        polygon_t loop = part.line_loop(k);
        if (!loop.empty()) loops.push_back(std::move(loop));
    }
    return loops;
}

// The boxes the room for a mark in O keeps clear of on the part, in the
// order text_boxes() (with texts) or mark_boxes (without) lists them, less
// those clear of O's box: they take nothing from it.
std::vector<box_t<2, double>> boxes_near(mark_rooms_t::room_t& room, const part_t& part, bool texts,
                                         const box_t<2, double>& near) {
    std::vector<box_t<2, double>> boxes;
    if (texts) boxes = part.label_text_boxes();
    const auto margin = [&](const box_t<2, double>& m) {
        return m.empty() ? m : (texts ? with_margin(as_text_box(m)).bounds() : m);
    };
    // The places are found by the boxes with their margins, the wider.
    const auto wide = [](const box_t<2, double>& m) {
        return m.empty() ? m : with_margin(as_text_box(m)).bounds();
    };
    for (size_t k : near_places(room.marks, room.marks_seen, part.mark_boxes, wide, near)) {
        const box_t<2, double> b = margin(part.mark_boxes[k]);
        if (!b.empty()) boxes.push_back(b);
    }
    return boxes;
}

// The room a mark may take in the overlap O of two parts: O less the boxes
// of the marks already on either part and, with texts, of their texts (the
// names of joined pieces), so a mark is drawn over none of them. Empty when
// nothing is to be kept clear of. Only the marks near O are read: a part's
// many marks cost each new one the work of those near it.
polygons_t room_clear_of(mark_rooms_t& rooms, const polygons_t& O, const part_t& P, const part_t& Q,
                         bool texts) {
    const box_t<2, double> near = near_box(bounding_box(O));
    polygons_t taken;
    for (const part_t* part : {&P, &Q})
        for (const box_t<2, double>& b : boxes_near(rooms.of(*part), *part, texts, near))
            if (!b.empty()) taken.push_back(box_polygon(b.center(), b.sizes() * 0.5));
    if (taken.empty()) return polygons_t();
    try {
        // The boxes clear of O take nothing from it.
        polygons_t room = polygon_difference(O, taken, true);
        if (room.empty()) room.push_back(polygon_t());  // no room at all: nothing fits
        return room;
    } catch (const std::exception&) {
        return polygons_t();
    }
}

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

// Whether the name, written at the least size a text takes, is wider or
// higher than the part's box: then no place on the part holds it at any
// size, as a text keeps inside the material (a speck read in the wrong
// unit), and no map need be searched for one.
bool larger_than_the_part(part_t& part) {
    if (!(part.least_text > 0) || part.box.empty()) return false;
    // A little less than the least size draws a text no larger than the
    // least one.
    const double least = part.least_text / part_t::kCapitalPerSize * (1 - 1e-9);
    const size_t before = part.labels.size();
    part.add_label(part.name, part.box.center(), least, vec2(1, 0));
    const text_box_t box = part.text_box(part.label_texts.back());
    part.drop_labels_from(before);
    const vec2 extent = part.box.sizes() * (1 + 1e-9);
    return box.half[0] >= 0 && (2 * box.half[0] > extent[0] || 2 * box.half[1] > extent[1]);
}

}  // namespace

void label_part(const boost::shared_ptr<part_t>& part) {
    if (part->name.empty()) return;
    if (larger_than_the_part(*part)) {
        part->warnings.push_back(name_left_off(part->name));
        return;
    }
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
    part->warnings.push_back(name_left_off(part->name));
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
    // Holes of no size are none: overlapping parts are still glued, unmarked.
    const bool marked = h > 0;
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
            if (!marked) continue;
            M = anchor;
            found = true;
        } else {
            mark_rooms_t& near = rooms ? *rooms : own;
            polygons_t O = overlap_within(near, *P, *Q);
            if (O.empty()) O = overlap_within(near, *Q, *P);
            if (O.empty()) O = overlap_in_box(near, *P, *Q);
            if (O.empty()) continue;
            // Overlapping parts are glued face to face: they hold together
            // whether or not the overlap has room for a mark.
            joined.join(reinterpret_cast<long>(P.get()), reinterpret_cast<long>(Q.get()));
            if (!marked) continue;

            // The mark keeps clear of the texts on either part where the
            // overlap leaves room for that; else it takes its place and they
            // give way. Each room is built only when the one before it has
            // no place for the mark.
            // The lines drawn on either part (the outlines of the layers next
            // to them, the ticks of marks) bound the room as its edges do: a
            // mark is drawn over none. Only those near where the room is read
            // are taken: the anchor's box and the maps about the search's
            // start.
            const double far = 2 * 256 * g;
            const auto with_lines = [&](polygons_t room, const box_t<2, double>& b) {
                for (const part_t* part : {P.get(), Q.get()})
                    for (polygon_t& loop : line_loops_near(near.of(*part), *part, b, far / 2))
                        room.push_back(std::move(loop));
                return room;
            };
            for (int r = 0; r < 2 && !found; ++r) {
                polygons_t room;
                if (r == 0)
                    room = room_clear_of(near, O, *P, *Q, true);
                else {
                    room = room_clear_of(near, O, *P, *Q, false);
                    if (room.empty()) room = O;
                }
                if (room.empty()) continue;
                if (room.size() == 1 && room.front().empty()) continue;  // no room left there
                // A line's loop runs there and back: a ray crosses it an even
                // number of times, so it is not asked whether the anchor is in.
                const bool anchor_inside = inside_polygons(room, anchor);
                if (anchor_inside && box_inside_polygons(with_lines(room, anchor_box), anchor_box)) {
                    M = anchor;
                    found = true;
                } else {
                    // The point of the room's own area nearest the anchor:
                    // the lines only bound it. A line's nearest point (the
                    // tick of a mark made before, near the anchor) may lie
                    // off this overlap, and the maps about it miss it.
                    const vec2 start = anchor_inside ? anchor : polygons_closest_point(room, anchor);
                    // The lines within twice the largest map's half of the
                    // start: those further off are met by no cell's clearance
                    // within a map (they lie past its own edge by more than a
                    // mark's size).
                    const polygons_t bounded =
                        with_lines(room, box_t<2, double>(start - vec2(far, far), start + vec2(far, far)));
                    for (int k = 16; k <= 256 && !found; k *= 2) {
                        const vec2 half(k * 0.9999 * g, k * 0.9999 * g);
                        const fits_lines_t map(g, box_t<2, double>(start - half, start + half), bounded);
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
            if (j == 255) {
                const std::vector<bool>& on_pair = by_part->of_pair(P.get(), Q.get());
                j = 0;
                while (j < 255 && flag(on_pair, j)) ++j;
            }
            if (j == 255) {
                P->warnings.push_back(
                    format("registration mark to part %s left off: the two parts already "
                           "take 255 marks, all the numbers a mark's ticks show",
                           Q->name.c_str()));
                continue;
            }
        }
        const size_t mark = j + 1;
        if (!(mark < 256)) assertion_failed("make_mark", kSource, 1058, "mark < 256");
        set_flag(this_flags, j);
        set_flag(marks[next], j);
        if (by_part) {
            set_flag((*by_part)[P.get()], j);
            set_flag((*by_part)[Q.get()], j);
            set_flag(by_part->of_pair(P.get(), Q.get()), j);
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
        // The rooms keep clear of the new mark's box as the texts do, with
        // its margin, and a little more: a search by the grid's boxes then
        // never passes a place the room itself would refuse.
        if (rooms) {
            const text_box_t box = as_text_box(mark_box);
            const double more =
                0.01 * std::max(0.0, std::min(box.half[0], box.half[1])) + 1e-9 * (1 + length(M));
            const box_t<2, double> kept = with_margin(box).grown(more).bounds();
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
