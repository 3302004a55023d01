/*
 * Builds flat parts from closed polygons, cuts them, letters them, checks them for thinness and
 * plots them. Polygons, colours and gaps match by index, as do label strokes and their colours,
 * while label_texts records which run of strokes belongs to which text. A text is placed by
 * writing its strokes, testing them, and taking them back at half the size if they fail; a
 * label_room_t keeps the trees and boxes of those tests between calls. polygons_to_parts sorts
 * loose polygons into outlines and holes, and subtract_polygons uses it to weigh the pieces a cut
 * leaves.
 */
#include "ExternalLibraries/Corvel/geom/src/part.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/colors.h"
#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/base/src/segment.h"
#include "ExternalLibraries/Corvel/geom/src/box-grid.h"
#include "ExternalLibraries/Corvel/geom/src/plotter.h"
#include "ExternalLibraries/Corvel/geom/src/stroke-font.h"

namespace corvel {

namespace {

using vec2 = vec_t<2, double>;

const vec_t<3, double> kOutline(0, 0, 1);
const vec_t<3, double> kHole(0, 1, 0);
const vec_t<3, double> kLabel(1, 0, 0);

// The condition comes as text beside the test itself, so the two have to be kept in step by hand
// at the call.
void check(bool ok, const char* function, int line, const char* condition) {
    if (!ok) assertion_failed(function, __FILE__, line, condition);
}

polygon_t reversed(const polygon_t& p) { return polygon_t(p.rbegin(), p.rend()); }

}  // namespace

split_part_error_t::~split_part_error_t() = default;

std::string split_part_error_t::message() const { return "joinery split part into multiple components"; }

sliver_part_error_t::~sliver_part_error_t() = default;

// Two significant digits are kept for the mean: 0.0123 with units of "in" reads 0.012 in. Without
// units the space before them goes too.
std::string sliver_part_error_t::message() const {
    const std::string unit = units.empty() ? std::string() : " " + units;
    return format("part is thinner than the stock can cut: %.2g%s wide on average, under %s%s", mean_width,
                  unit.c_str(), short_number(width).c_str(), unit.c_str());
}

thin_part_error_t::~thin_part_error_t() = default;

std::string thin_part_error_t::message() const {
    std::ostringstream text;
    text << '[';
    for (size_t i = 0; i < thin_areas.size(); ++i) {
        if (i) text << ", ";
        print(text, thin_areas[i].begin(), thin_areas[i].end(), '[', ']', ", ");
    }
    text << ']';
    return format("part is thin near %s", text.str().c_str());
}

part_t::part_t(double gap_spacing_, double min_point_spacing_)
    : gap_spacing(gap_spacing_), min_point_spacing(min_point_spacing_) {}

// kLabel is kept for text: print_at selects by colour, so a polygon in it would come and go with
// the labels. A polygon of fewer than three points encloses nothing and is passed over without an
// error.
void part_t::install_polygon(const polygon_t& polygon, vec_t<3, double> color, double gap) {
    check(!(color == kLabel), "install_polygon", __LINE__, "color != vec_t<3>(1,0,0)");
    if (polygon.size() < 3) return;
    polygons.push_back(polygon);  // push_back copes with polygon being one of ours
    colors.push_back(color);
    gaps.push_back(gap);
    box = bounding_box(polygons);
}

// Cuts the given polygons away and rebuilds colours and gaps from the sign of the areas, since the
// old entries no longer match by index. Pieces under min_area go, and so do pieces under
// severed_area other than the largest. If two or more outlines remain, the part keeps them and
// gains a split_part_error_t.
void part_t::subtract_polygons(const polygons_t& cut, double min_area, double severed_area) {
    check(!polygons.empty(), "subtract_polygons", __LINE__, "polygons.size()");
    check(signed_poly_area(polygons[0]) > 0, "subtract_polygons", __LINE__,
          "signed_poly_area(polygons[0]) > 0");
    // The polygons after the first must be holes in the hole colour without a gap, so the
    // outline's colour and gap are all that has to be saved. A part already split into two
    // outlines does not pass this check.
    for (size_t k = 1; k < polygons.size(); ++k) {
        check(signed_poly_area(polygons[k]) <= 0, "subtract_polygons", __LINE__,
              "signed_poly_area(polygons[k]) <= 0");
        check(colors[k] == kHole, "subtract_polygons", __LINE__, "colors[k]==vec_t<3>(0,1,0)");
        check(gaps[k] == 0, "subtract_polygons", __LINE__, "gaps[k]==0");
    }
    const vec_t<3, double> c0 = colors[0];
    const double g0 = gaps[0];

    polygons = polygon_difference(polygons, cut);
    if (min_area != 0 || severed_area > 0) {
        // Grouping the result into parts ties the holes to their outlines, so a piece is weighed
        // with its holes taken off and leaves together with them. An outline of 10 with a hole of
        // -4 weighs 6.
        const part_list_t pieces = polygons_to_parts(polygons, 0, 0, 0);
        std::vector<double> areas;
        size_t largest_piece = 0;
        for (size_t k = 0; k < pieces.size(); ++k) {
            areas.push_back(signed_poly_area(pieces[k]->polygons));
            if (areas[k] > areas[largest_piece]) largest_piece = k;
        }
        polygons.clear();
        // With min_area 1 and severed_area 5, pieces of 50, 3 and 0.5 leave the 50: the 0.5 fails
        // the first limit and the 3 the second. Were the largest piece 4, it would stay, since
        // severed_area does not apply to it.
        for (size_t k = 0; k < pieces.size(); ++k)
            if (areas[k] >= min_area && (k == largest_piece || !(areas[k] < severed_area)))
                polygons.insert(polygons.end(), pieces[k]->polygons.begin(), pieces[k]->polygons.end());
    }

    colors.resize(polygons.size());
    gaps.resize(polygons.size());
    int pieces = 0;
    size_t largest = 0;
    double largest_area = -INFINITY;
    for (size_t i = 0; i < polygons.size(); ++i) {
        const double a = signed_poly_area(polygons[i]);
        if (a > 0) {
            colors[i] = c0;
            gaps[i] = g0;
            ++pieces;
        } else {
            colors[i] = kHole;
            gaps[i] = 0;
        }
        // Holes have negative area, so an outline wins whenever one is left. Of equal areas the
        // first is kept.
        if (a > largest_area) {
            largest_area = a;
            largest = i;
        }
    }
    // A cut that removes everything leaves nothing to swap.
    if (!polygons.empty()) {
        // The largest outline goes first because the next cut reads the part's colour and gap
        // there and checks that its area is positive. The three lists swap together to stay
        // matched.
        std::swap(polygons[0], polygons[largest]);
        std::swap(colors[0], colors[largest]);
        std::swap(gaps[0], gaps[largest]);
    }
    if (pieces >= 2) errors.push_back(boost::shared_ptr<error_t>(new split_part_error_t));
    // The old box goes stale when the cut or min_area removes an extreme.
    box = bounding_box(polygons);
}

// Centres the text on position along direction and turns it to that angle. The matrix scales font
// units by k, rotates by theta and steps back half the text's width: with direction (1, 0), size
// 10 and a width of 5, k is 8 and the text starts 20 left of position. Just the angle of direction
// counts, so it need not have unit length, and (0, 0) writes level.
void part_t::add_label(const std::string& text, vec_t<2, double> position, double size,
                       vec_t<2, double> direction) {
    const double theta = std::atan2(direction[1], direction[0]);
    const double k = 0.8 * size;
    const double w = get_width_of(text, 0.3);
    const double c = std::cos(theta), s = std::sin(theta);
    mat_t<3> m;
    m(0, 0) = k * c;
    m(0, 1) = -k * s;
    m(0, 2) = position[0] - k * c * w / 2;
    m(1, 0) = k * s;
    m(1, 1) = k * c;
    m(1, 2) = position[1] - k * s * w / 2;
    m(2, 2) = 1;
    // text_strokes appends to labels, so the count before it marks where this text begins. The
    // record keeps the position, size and direction asked for, which lets the text be written
    // again smaller at the same spot; callers that shrink it set halvings afterwards.
    const size_t before = labels.size();
    text_strokes(m, text, labels);
    label_colors.resize(label_colors.size() + (labels.size() - before), kLabel);
    label_texts.push_back(label_text_t{text, before, labels.size() - before, position, direction, size, 0});
}

// Tries size, size / 2, size / 4 and so on, kLabelHalvings + 1 sizes in all. A failed try takes
// its strokes back before the next, so a result of false leaves the strokes as they were. A text
// without strokes passes at the first try.
bool part_t::add_label_inside(const std::string& text, vec_t<2, double> position, double size,
                              vec_t<2, double> direction) {
    const size_t first = labels.size();
    for (int halving = 0; halving <= kLabelHalvings; ++halving, size /= 2) {
        add_label(text, position, size, direction);
        label_texts.back().halvings = halving;
        if (labels_inside(first) && labels_clear(first)) return true;
        drop_labels_from(first);
    }
    return false;
}

namespace {

// p in the rectangle's own frame: along its axis, then across it.
vec2 local(const text_box_t& b, const vec2& p) {
    // Dot products with the axis and its perpendicular. They give true distances because the axis
    // has unit length, which whoever builds a text_box_t must see to; half is measured in the same
    // frame.
    const vec2 d = p - b.centre;
    return vec2(d[0] * b.axis[0] + d[1] * b.axis[1], -d[0] * b.axis[1] + d[1] * b.axis[0]);
}

std::vector<vec2> corners(const text_box_t& b) {
    const vec2 along = b.half[0] * b.axis, across = b.half[1] * vec2(-b.axis[1], b.axis[0]);
    return {b.centre - along - across, b.centre + along - across, b.centre + along + across,
            b.centre - along + across};
}

// Whether b's corners all lie beyond one side of a's rectangle.
bool separated_in(const text_box_t& a, const text_box_t& b) {
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (const vec2& c : corners(b)) {
        const vec2 q = local(a, c);
        for (int i = 0; i < 2; ++i) lo[i] = std::min(lo[i], q[i]), hi[i] = std::max(hi[i], q[i]);
    }
    for (int i = 0; i < 2; ++i)
        if (lo[i] > a.half[i] || hi[i] < -a.half[i]) return true;
    return false;
}

// The texts whose strokes lie wholly from label index first on.
bool text_from(const label_text_t& t, size_t first) { return t.count > 0 && t.first >= first; }

}  // namespace

// Two rectangles are apart exactly when a side of one of them separates them, so both frames have
// to be tried: a slanted rectangle can overlap the other's extents and still miss its corner. The
// comparisons are strict, so touching counts as meeting.
bool text_box_t::meets(const text_box_t& other) const {
    return !separated_in(*this, other) && !separated_in(other, *this);
}

// Clips the segment to the rectangle, in the rectangle's frame, and asks whether a stretch from t0
// to t1 is left. For half extents 2 and 1 and a segment from (-4, 0) to (4, 0), the first axis
// leaves 0.25 to 0.75 and the second takes nothing off, so they meet. A segment wholly inside
// keeps 0 to 1 and meets as well.
bool text_box_t::meets_segment(const vec2& a, const vec2& b) const {
    const vec2 p = local(*this, a), d = local(*this, b) - p;
    double t0 = 0, t1 = 1;
    for (int i = 0; i < 2; ++i) {
        // A segment parallel to these two sides would divide by zero; it is either between them
        // for its whole length or not at all.
        if (d[i] == 0) {
            if (p[i] < -half[i] || p[i] > half[i]) return false;
            continue;
        }
        double u = (-half[i] - p[i]) / d[i], w = (half[i] - p[i]) / d[i];
        if (u > w) std::swap(u, w);
        t0 = std::max(t0, u);
        t1 = std::min(t1, w);
        if (t0 > t1) return false;
    }
    return true;
}

box_t<2, double> text_box_t::bounds() const {
    box_t<2, double> b;
    for (const vec2& c : corners(*this)) b.enlarge(c);
    return b;
}

text_box_t text_box_t::grown(double d) const { return text_box_t{centre, axis, half + vec2(d, d)}; }

// Measures the points along the axis and across it, then turns the middle of the two ranges back
// into part coordinates. The axis is first brought to unit length, and a zero axis becomes (1, 0).
// The range of strokes is cut off at the end of the list.
text_box_t strokes_text_box(const polygons_t& strokes, size_t first, size_t last, vec2 axis) {
    const double len = length(axis);
    axis = len > 0 ? axis / len : vec2(1, 0);
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (size_t k = first; k < last && k < strokes.size(); ++k)
        for (const vec2& p : strokes[k]) {
            const double u = p[0] * axis[0] + p[1] * axis[1], v = -p[0] * axis[1] + p[1] * axis[0];
            lo[0] = std::min(lo[0], u), hi[0] = std::max(hi[0], u);
            lo[1] = std::min(lo[1], v), hi[1] = std::max(hi[1], v);
        }
    if (lo[0] > hi[0]) return text_box_t{vec2(0, 0), axis, vec2(-1, -1)};  // no points: meets nothing
    const double u = (lo[0] + hi[0]) / 2, v = (lo[1] + hi[1]) / 2;
    return text_box_t{vec2(u * axis[0] - v * axis[1], u * axis[1] + v * axis[0]), axis,
                      vec2((hi[0] - lo[0]) / 2, (hi[1] - lo[1]) / 2)};
}

text_box_t as_text_box(const box_t<2, double>& box) {
    return text_box_t{box.center(), vec2(1, 0), box.sizes() * 0.5};
}

text_box_t part_t::text_box(const label_text_t& t) const {
    return strokes_text_box(labels, t.first, t.first + t.count, t.direction);
}

// The margin is a tenth of the shorter side: half extents 10 and 3 grow by 0.1 * 6 = 0.6. The max
// with zero leaves the negative extents of a box without points negative, so later tests of
// half[0] still recognise it.
text_box_t with_margin(const text_box_t& b) {
    return b.grown(0.1 * 2 * std::max(0.0, std::min(b.half[0], b.half[1])));
}

// The rectangle is grown first and then boxed upright, so a slanted text gets a box larger than
// itself. Texts without points are left out, so the result need not match label_texts by index.
std::vector<box_t<2, double>> part_t::label_text_boxes() const {
    std::vector<box_t<2, double>> boxes;
    for (const label_text_t& t : label_texts) {
        const text_box_t b = text_box(t);
        if (b.half[0] < 0) continue;
        boxes.push_back(with_margin(b).bounds());
    }
    return boxes;
}

std::vector<box_t<2, double>> part_t::text_boxes() const {
    std::vector<box_t<2, double>> boxes = label_text_boxes();
    for (const box_t<2, double>& m : mark_boxes)
        if (!m.empty()) boxes.push_back(with_margin(as_text_box(m)).bounds());
    return boxes;
}

// Tests the texts from first on against the earlier texts, the marks and the line strokes. The
// texts from first on are not tested against one another. The margin is on the other box alone, so
// that it counts once per pair.
bool part_t::labels_clear(size_t first) const {
    std::vector<text_box_t> taken;
    for (const label_text_t& t : label_texts)
        if (t.first + t.count <= first) taken.push_back(with_margin(text_box(t)));
    for (const box_t<2, double>& m : mark_boxes)
        if (!m.empty()) taken.push_back(with_margin(as_text_box(m)));
    const std::vector<size_t> lines = line_strokes();
    for (const label_text_t& t : label_texts) {
        if (!text_from(t, first)) continue;
        const text_box_t mine = text_box(t);
        for (const text_box_t& other : taken)
            if (other.half[0] >= 0 && mine.meets(other)) return false;
        // Nor may it cross a line drawn on the part: the outline of the
        // next layer, a mark's tick.
        if (meets_lines(mine, lines)) return false;
    }
    return true;
}

polygons_t part_t::line_loops() const {
    polygons_t loops;
    for (size_t k : line_strokes()) {
        polygon_t loop = line_loop(k);
        if (!loop.empty()) loops.push_back(std::move(loop));
    }
    return loops;
}

// Rewrites the texts that meet a line stroke at smaller sizes and returns those that fit at none.
// The index stays put after drop_text, since the next text has moved into that place. A rewritten
// text is appended and so looked at once more, but it has passed labels_clear, which tests the
// same lines, so the loop ends.
std::vector<std::string> part_t::clear_texts_off_lines() {
    std::vector<std::string> left_off;
    for (size_t t = 0; t < label_texts.size();) {
        // A copy, because drop_text erases the record that is still needed to write the text
        // again.
        const label_text_t text = label_texts[t];
        if (!meets_lines(text_box(text), line_strokes())) {
            ++t;
            continue;
        }
        // Written again last, smaller, where it was; the texts after it
        // move down one place.
        drop_text(t);
        bool placed = false;
        double size = text.size;
        // Counts on from the halvings already spent, so a text is not halved more than
        // kLabelHalvings times over repeated passes. One that has used them up goes straight to
        // left_off.
        for (int halving = text.halvings + 1; halving <= kLabelHalvings && !placed; ++halving) {
            size /= 2;
            const size_t at = labels.size();
            add_label(text.text, text.position, size, text.direction);
            label_texts.back().halvings = halving;
            placed = labels_inside(at) && labels_clear(at);
            if (!placed) drop_labels_from(at);
        }
        if (!placed) left_off.push_back(text.text);
    }
    return left_off;
}

bool part_t::meets_lines(const text_box_t& rect, const std::vector<size_t>& lines) const {
    if (rect.half[0] < 0) return false;
    const box_t<2, double> near = rect.bounds();
    for (size_t k : lines) {
        const polygon_t& line = labels[k];
        for (size_t i = 1; i < line.size(); ++i) {
            const vec2 &a = line[i - 1], &b = line[i];
            // Throws out distant segments cheaply before the exact test. The comparisons are
            // strict, so a segment that touches the bounds still goes on to it.
            if (std::max(a[0], b[0]) < near.min[0] || std::min(a[0], b[0]) > near.max[0] ||
                std::max(a[1], b[1]) < near.min[1] || std::min(a[1], b[1]) > near.max[1])
                continue;
            if (rect.meets_segment(a, b)) return true;
        }
    }
    return false;
}

// Gathers the strokes from first on that belong to no text. The flags are counted from first, but
// the indices returned are those of labels itself.
std::vector<size_t> part_t::line_strokes(size_t first) const {
    if (first >= labels.size()) return {};
    std::vector<bool> text(labels.size() - first, false);
    for (const label_text_t& t : label_texts)
        for (size_t k = std::max(t.first, first); k < t.first + t.count && k < labels.size(); ++k)
            text[k - first] = true;
    std::vector<size_t> lines;
    for (size_t k = first; k < labels.size(); ++k)
        if (!text[k - first]) lines.push_back(k);
    return lines;
}

// Removes one text with its strokes and colours. Stroke indices held from before the call are out
// of date after it, which is why clear_texts_off_lines asks for line_strokes again.
void part_t::drop_text(size_t index) {
    if (index >= label_texts.size()) return;
    const size_t first = label_texts[index].first, count = label_texts[index].count;
    const size_t last = std::min(first + count, labels.size());
    if (first < last) {
        labels.erase(labels.begin() + static_cast<std::ptrdiff_t>(first),
                     labels.begin() + static_cast<std::ptrdiff_t>(last));
        if (last <= label_colors.size())
            label_colors.erase(label_colors.begin() + static_cast<std::ptrdiff_t>(first),
                               label_colors.begin() + static_cast<std::ptrdiff_t>(last));
    }
    label_texts.erase(label_texts.begin() + static_cast<std::ptrdiff_t>(index));
    // Texts behind the gap move down by the strokes removed: with strokes 4 to 6 gone, last is 7
    // and a text that began at 9 begins at 6.
    for (label_text_t& t : label_texts)
        if (t.first >= last) t.first -= last - first;
}

// Takes back what was written from stroke first on. Records are popped from the back until one
// ends by first, which relies on label_texts being in stroke order. A record without strokes that
// starts at first is not popped.
void part_t::drop_labels_from(size_t first) {
    if (first < labels.size()) labels.resize(first);
    if (first < label_colors.size()) label_colors.resize(first);
    while (!label_texts.empty() && label_texts.back().first + label_texts.back().count > first)
        label_texts.pop_back();
}

// Tests the texts from index from on against the outline as it is now, and shrinks those that no
// longer fit. Returns the texts that fit at no size; those are gone from the part. If the records
// are out of order or reach past the strokes, nothing is changed and the result is empty.
std::vector<std::string> part_t::refit_labels(size_t from) {
    std::vector<std::string> left_off;
    if (from >= label_texts.size()) return left_off;
    // A text whose strokes another step changed is no longer known whole.
    for (size_t t = from, end = label_texts[from].first; t < label_texts.size(); ++t) {
        if (label_texts[t].first < end || label_texts[t].first + label_texts[t].count > labels.size())
            return left_off;
        end = label_texts[t].first + label_texts[t].count;
    }
    const size_t start = label_texts[from].first;
    // The outline stays as it is while the texts are fitted again: its
    // trees are built once.
    const boost::shared_ptr<abb_tree_t<2, 1>> edges = polygon_segment_tree(polygons), drawn = drawn_outline();
    // When the strokes and texts from start on still fit, nothing is rewritten.
    if (labels_inside(start, *edges, *drawn)) return left_off;

    // Copies are needed because the originals are dropped next and then put back one by one, with
    // indices counted from start.
    const polygons_t strokes(labels.begin() + static_cast<std::ptrdiff_t>(start), labels.end());
    const std::vector<vec_t<3, double>> colours(label_colors.begin() + static_cast<std::ptrdiff_t>(start),
                                                label_colors.end());
    const std::vector<label_text_t> texts(label_texts.begin() + static_cast<std::ptrdiff_t>(from),
                                          label_texts.end());
    drop_labels_from(start);
    // drop_labels_from leaves a text without strokes at start in place; this clears it too, since
    // texts holds copies of the records to be written again.
    label_texts.resize(from);
    // Strokes outside every text keep their place in the order.
    auto keep = [&](size_t lo, size_t hi) {
        for (size_t k = lo; k < hi; ++k) {
            labels.push_back(strokes[k]);
            label_colors.push_back(k < colours.size() ? colours[k] : kLabel);
        }
    };
    size_t next = 0;
    for (const label_text_t& t : texts) {
        // With start 12, a text at 15 of 4 strokes has lo 3 and hi 7, and strokes 0 to 2 go back
        // ahead of it if no text owns them.
        const size_t lo = t.first - start, hi = lo + t.count;
        keep(next, lo);
        next = hi;
        if (strokes_inside(strokes, lo, hi, *edges) &&
            text_fits(strokes_text_box(strokes, lo, hi, t.direction), t.size, *edges, *drawn)) {
            // The strokes are put back unchanged, but an earlier text may have been dropped or
            // written with another number of strokes, so first is taken anew.
            label_text_t moved = t;
            moved.first = labels.size();
            keep(lo, hi);
            label_texts.push_back(moved);
            continue;
        }
        bool placed = false;
        double size = t.size;
        for (int halving = t.halvings + 1; halving <= kLabelHalvings && !placed; ++halving) {
            size /= 2;
            const size_t first = labels.size();
            add_label(t.text, t.position, size, t.direction);
            label_texts.back().halvings = halving;
            // labels_clear sees the texts put back so far, not those still waiting in texts.
            placed = labels_inside(first, *edges, *drawn) && labels_clear(first);
            if (!placed) drop_labels_from(first);
        }
        if (!placed) left_off.push_back(t.text);
    }
    keep(next, strokes.size());
    return left_off;
}

// ---- the room texts are checked in -------------------------------------------

// The texts and marks already on the part, with their margins.
struct label_room_t::grid_t {
    box_grid_t<text_box_t> boxes;
    // label_texts[0, taken) are among the boxes; their strokes end at taken_end.
    size_t taken = 0, taken_end = 0;

    explicit grid_t(double cell, vec2 origin) : boxes(cell, origin) {}
    void add(const text_box_t& b) { boxes.add(b, b.bounds()); }
    // Whether mine meets a box: those near its bounds (grown by far more
    // than a rounding).
    bool meets_any(const text_box_t& mine) {
        box_t<2, double> r = mine.bounds();
        const double e = 1e-6 * (boxes.cell_side() + std::max(std::fabs(r.max[0]) + std::fabs(r.max[1]),
                                                              std::fabs(r.min[0]) + std::fabs(r.min[1])));
        r.min -= vec2(e, e);
        r.max += vec2(e, e);
        return boxes.any(r, [&](const text_box_t& b) { return mine.meets(b); });
    }
};

// Gathers once what the label tests would otherwise read on every call: boxes of the marks, and a
// tree of the line strokes. Texts join the grid later through take_texts, and the outline trees
// are built when first needed. Marks, lines and polygons are not read again, so they must not
// change while the room is in use.
label_room_t::label_room_t(const part_t& part_) : part(part_) {
    const vec2 sizes = part.box.empty() ? vec2(1, 1) : part.box.sizes();
    const double side = std::max(sizes[0], sizes[1]);
    // The longer side of the part spans 1024 cells, so a part 512 long gets cells of 0.5. A side
    // that is zero or not finite would give no usable cell, and 1 stands in.
    grid.reset(new grid_t(side > 0 && std::isfinite(side) ? side / 1024 : 1,
                          part.box.empty() ? vec2(0, 0) : part.box.min));
    for (const box_t<2, double>& m : part.mark_boxes)
        if (!m.empty()) grid->add(with_margin(as_text_box(m)));
    std::vector<segment_t<2>> segments;
    for (size_t k : part.line_strokes()) {
        const polygon_t& line = part.labels[k];
        for (size_t i = 1; i < line.size(); ++i) segments.emplace_back(line[i - 1], line[i]);
    }
    if (!segments.empty()) lines.reset(new abb_tree_t<2, 1>(segments));
}

// For a caller that already has the tree of the part's polygons. It must belong to the polygons as
// they are now, since labels_inside uses it without comparing.
label_room_t::label_room_t(const part_t& part_, boost::shared_ptr<abb_tree_t<2, 1>> edges_)
    : label_room_t(part_) {
    edges = std::move(edges_);
}

label_room_t::~label_room_t() = default;

namespace {

// Takes the texts written before label index first into the room's grid;
// false when the part's texts are not in the order the room reads them
// (each after the one before, those before first all taken), so the part
// is read whole instead.
bool take_texts(const part_t& part, label_room_t::grid_t& grid, size_t first) {
    const std::vector<label_text_t>& texts = part.label_texts;
    // The last text taken must still end where it did. If texts were dropped or rewritten since,
    // the grid holds boxes of strokes that are gone, and it has no way to remove them.
    if (grid.taken > texts.size() ||
        (grid.taken > 0 && texts[grid.taken - 1].first + texts[grid.taken - 1].count != grid.taken_end))
        return false;
    for (; grid.taken < texts.size(); ++grid.taken) {
        const label_text_t& t = texts[grid.taken];
        if (t.first < grid.taken_end) return false;
        // A text that reaches past first is still being tried. Leaving it out lets the caller drop
        // it and write it again smaller without the grid going out of date.
        if (t.first + t.count > first) break;
        const text_box_t b = with_margin(part.text_box(t));
        if (b.half[0] >= 0) grid.add(b);
        grid.taken_end = t.first + t.count;
    }
    for (size_t n = grid.taken; n < texts.size(); ++n)
        if (texts[n].first + texts[n].count <= first) return false;
    return true;
}

}  // namespace

// The same tries as the overload without a room, and meant to give the same answer, so a change to
// one belongs in the other. It saves rebuilding the trees and rereading the earlier texts at each
// size.
bool part_t::add_label_inside(const std::string& text, vec_t<2, double> position, double size,
                              vec_t<2, double> direction, label_room_t& room) {
    const size_t first = labels.size();
    for (int halving = 0; halving <= kLabelHalvings; ++halving, size /= 2) {
        add_label(text, position, size, direction);
        label_texts.back().halvings = halving;
        if (labels_inside(first, room) && labels_clear(first, room)) return true;
        drop_labels_from(first);
    }
    return false;
}

bool part_t::labels_inside(size_t first, label_room_t& room) const {
    // A room made for another part, or texts out of order, fall back to the test that reads the
    // whole part.
    if (&room.part != this || !take_texts(*this, *room.grid, first)) return labels_inside(first);
    if (first >= labels.size()) return true;
    if (polygons.empty()) return false;
    if (!room.edges) room.edges = polygon_segment_tree(polygons);
    if (!strokes_inside(labels, first, labels.size(), *room.edges)) return false;
    // Built after the strokes have passed, since dashing and thinning the outline is wasted work
    // for a text that already failed.
    if (!room.drawn) room.drawn = drawn_outline();
    // Those taken end before first: none is from first on.
    for (size_t n = room.grid->taken; n < label_texts.size(); ++n) {
        const label_text_t& t = label_texts[n];
        if (text_from(t, first) && !text_fits(text_box(t), t.size, *room.edges, *room.drawn)) return false;
    }
    return true;
}

bool part_t::labels_clear(size_t first, label_room_t& room) const {
    if (&room.part != this || !take_texts(*this, *room.grid, first)) return labels_clear(first);
    for (size_t n = room.grid->taken; n < label_texts.size(); ++n) {
        const label_text_t& t = label_texts[n];
        if (!text_from(t, first)) continue;
        const text_box_t mine = text_box(t);
        if (room.grid->meets_any(mine)) return false;
        if (room.lines && box_meets(mine, *room.lines)) return false;
    }
    return true;
}

// Builds both trees for this one call. Loops over many texts do better with the overload that is
// given the trees, or with a room.
bool part_t::labels_inside(size_t first) const {
    if (first >= labels.size()) return true;
    if (polygons.empty()) return false;
    return labels_inside(first, *polygon_segment_tree(polygons), *drawn_outline());
}

// Strokes from first on must lie inside whether or not a text owns them; for texts the whole
// rectangle has to fit as well. With nothing to test the answer is true, even on a part without
// polygons.
bool part_t::labels_inside(size_t first, const abb_tree_t<2, 1>& edges, const abb_tree_t<2, 1>& drawn) const {
    if (first >= labels.size()) return true;
    if (polygons.empty()) return false;
    if (!strokes_inside(labels, first, labels.size(), edges)) return false;
    for (const label_text_t& t : label_texts)
        if (text_from(t, first) && !text_fits(text_box(t), t.size, edges, drawn)) return false;
    return true;
}

bool part_t::text_fits(const text_box_t& rect, double size, const abb_tree_t<2, 1>& edges,
                       const abb_tree_t<2, 1>& drawn) const {
    if (kCapitalPerSize * size < least_text) return false;
    // A rectangle without points is not grown, since a clearance of 1 or more would make its
    // extents of -1 pass for a real box.
    const text_box_t room = rect.half[0] < 0 ? rect : rect.grown(text_clearance);
    // Two outlines are tested because the drawn one is thinned: it skips points closer than
    // min_point_spacing and so can cut across the room that the true edges leave free.
    return box_inside(room, edges) && !box_meets(room, drawn);
}

// Repeats the dashing and thinning of print_at with the same spacings, so that texts are tested
// against the lines that will be plotted. A change to the drawing there has to be made here too.
boost::shared_ptr<abb_tree_t<2, 1>> part_t::drawn_outline() const {
    std::vector<segment_t<2>> segments;
    for (size_t k = 0; k < polygons.size() && k < gaps.size(); ++k) {
        if (polygons[k].size() < 2) continue;
        for (const polygon_t& piece : dash_polygon(polygons[k], gap_spacing, gaps[k])) {
            if (piece.empty()) continue;
            const polygon_t line = thin_poly(piece, min_point_spacing);
            for (size_t i = 1; i < line.size(); ++i) segments.emplace_back(line[i - 1], line[i]);
        }
    }
    return boost::shared_ptr<abb_tree_t<2, 1>>(new abb_tree_t<2, 1>(segments));
}

bool part_t::box_meets(const text_box_t& rect, const abb_tree_t<2, 1>& lines) {
    if (rect.half[0] < 0) return false;  // no strokes
    std::vector<const abb_tree_t<2, 1>::leaf_type*> near;
    // The tree finds candidates by their boxes; a slanted edge or rectangle can overlap in its box
    // and still miss, so the exact test follows.
    lines.intersect_box(rect.bounds(), near);
    for (const auto* leaf : near) {
        const segment_t<2>& e = lines.primitive(*leaf);
        if (rect.meets_segment(e[0], e[1])) return true;
    }
    return false;
}

// If the centre is inside and no edge meets the rectangle, the whole rectangle is inside. An edge
// lying entirely within it counts as meeting, so a small hole under the text is found although it
// touches no side.
bool part_t::box_inside(const text_box_t& box, const abb_tree_t<2, 1>& edges) {
    if (box.half[0] < 0) return true;  // no strokes
    if (!edges.is_inside(box.centre)) return false;
    std::vector<const abb_tree_t<2, 1>::leaf_type*> near;
    edges.intersect_box(box.bounds(), near);
    for (const auto* leaf : near) {
        const segment_t<2>& e = edges.primitive(*leaf);
        if (box.meets_segment(e[0], e[1])) return false;
    }
    return true;
}

bool part_t::strokes_inside(const polygons_t& strokes, size_t first, size_t last) const {
    if (first >= std::min(last, strokes.size())) return true;
    if (polygons.empty()) return false;
    return strokes_inside(strokes, first, last, *polygon_segment_tree(polygons));
}

// Points alone do not settle it: both ends of a stroke can be inside while the line between them
// runs over a hole or a notch. So the points are tested for being inside and the segments for
// crossing an edge.
bool part_t::strokes_inside(const polygons_t& strokes, size_t first, size_t last,
                            const abb_tree_t<2, 1>& edges) const {
    last = std::min(last, strokes.size());
    if (first >= last) return true;
    if (polygons.empty()) return false;
    std::vector<ray_intersection_result_t<2>> met;
    for (size_t k = first; k < last; ++k) {
        const polygon_t& stroke = strokes[k];
        for (size_t i = 0; i < stroke.size(); ++i) {
            if (!edges.is_inside(stroke[i])) return false;
            if (i == 0) continue;
            edges.ray_intersection(stroke[i - 1], stroke[i], met);
            if (!met.empty()) return false;
        }
    }
    return true;
}

// Takes twice the area over the perimeter as the mean width. A strip of 10 by 0.1 has area 1 and
// perimeter 20.2, which gives 0.099, just under its true width because the short ends count too.
// mean_width is written once the mean is known, even if the answer is then false, but not on the
// early returns.
bool is_sliver(const part_t& part, double width, double* mean_width) {
    if (part.polygons.empty() || part.box.empty() || !(width > 0)) return false;
    const vec_t<2, double> extent = part.box.sizes();
    if (std::max(extent[0], extent[1]) <= width) return false;  // a speck, not a sliver
    double perimeter = 0;
    for (const polygon_t& p : part.polygons)
        for (size_t i = 0; i < p.size(); ++i) perimeter += length(p[i] - p[i ? i - 1 : p.size() - 1]);
    if (!(perimeter > 0)) return false;
    const double mean = 2 * poly_area(part.polygons) / perimeter;
    if (mean_width) *mean_width = mean;
    return mean < width;
}

bool check_sliver(part_t& part, double width, double speck_area, const std::string& units) {
    // is_sliver has to come first: it rejects a part without polygons, so polygons[0] exists when
    // the second test reads it.
    double mean = 0;
    // A speck is counted as one, not told again as a sliver.
    if (!is_sliver(part, width, &mean) || poly_area(part.polygons[0]) < speck_area) return false;
    boost::shared_ptr<sliver_part_error_t> error(new sliver_part_error_t);
    error->mean_width = mean;
    error->width = width;
    error->units = units;
    part.errors.push_back(error);
    return true;
}

// Moves the outline inward by thickness, which turns it inside out wherever the part is narrower
// than twice that. A neck 1 wide with a thickness of 0.6 has its sides pass each other by 0.2. The
// inverted areas are the thin places, and they go into one error for the whole part.
void part_t::check_thinness(double thickness) {
    const double t = thickness;
    const polygons_t inverted =
        split_polygons(polygon_offset(simplify_polygons(polygons, 1e-4), -t, true), -1);
    polygons_t thin;
    for (const polygon_t& p : inverted) {
        const double a = signed_poly_area(p);
        // Areas up to a tenth of thickness squared are dropped as too small to matter: 0.036 for a
        // thickness of 0.6. The others are turned to positive area, so the intersection below
        // takes them as solid.
        if (std::fabs(a) > t * t / 10) thin.push_back(a < 0 ? reversed(p) : p);
    }
    thin = polygon_intersection(thin, polygons);
    if (thin.empty()) return;
    boost::shared_ptr<thin_part_error_t> error(new thin_part_error_t);
    error->thin_areas = std::move(thin);
    errors.push_back(error);
}

void part_t::print_at(plotter_t& plotter, const vec_t<2, double>& position, double angle, double scale,
                      const std::vector<vec_t<3, double>>& draw) const {
    // A part that lost all its polygons has an empty box, whose infinite
    // corner would place its labels at infinity: it is skipped, as the plan
    // writers skip it.
    if (polygons.empty() || box.empty()) return;
    const bool draw_labels = has_color(kLabel, draw);
    // Checked before gsave so a failure leaves the plotter's state balanced.
    if (draw_labels)
        check(labels.size() == label_colors.size(), "print_at", __LINE__,
              "labels.size() == label_colors.size()");
    plotter.gsave();
    // Moving before turning makes the part turn about its own box.min, the origin handed to
    // plot_polyline, which lands on position. The position is scaled here because the plotter
    // works in scaled units.
    plotter.translate(position * scale);
    if (angle != 0) plotter.rotate(angle);
    for (size_t k = 0; k < polygons.size(); ++k) {
        // A negative first component marks a polygon that is not drawn, even if draw lists its
        // colour.
        if (!has_color(colors[k], draw) || colors[k][0] < 0) continue;
        plotter.set_color(colors[k]);
        for (const polygon_t& piece : dash_polygon(polygons[k], gap_spacing, gaps[k]))
            plot_polyline(plotter, thin_poly(piece, min_point_spacing), scale, box.min);
    }
    // Labels are drawn after the polygons and so lie over them. Asking for kLabel brings them all,
    // whatever their own colours; label_colors just sets the pen.
    if (draw_labels)
        for (size_t k = 0; k < labels.size(); ++k) {
            plotter.set_color(label_colors[k]);
            plot_polyline(plotter, labels[k], scale, box.min);
        }
    plotter.grestore();
}

// Cuts a closed polygon into open dashes, starting at its last vertex and going once round. On a
// square of side 4 with dash 3 and gap 1, a dash starts at each corner and stops 1 short of the
// next. Without a positive gap the result is one line with the first point repeated at the end. An
// empty polygon gives no lines.
polygons_t dash_polygon(polygon_t polygon, double dash, double gap) {
    polygons_t result;
    const size_t n = polygon.size();
    if (n == 0) return result;
    if (!(gap > 0)) {
        polygon.push_back(polygon[0]);
        result.push_back(std::move(polygon));
        return result;
    }
    const polygon_t& P = polygon;
    vec_t<2, double> cur = P[n - 1];
    result.push_back(polygon_t(1, cur));
    double h = dash;
    bool drawing = true;
    size_t i = 0;
    for (;;) {
        // h is what is left of the current dash or gap. Edges no longer than that are used up
        // whole, and the corners passed while drawing join the dash, so a dash can bend round a
        // corner.
        while (i < n) {
            const double w = length(P[i] - cur);
            if (h < w) break;
            if (drawing) result.back().push_back(P[i]);
            cur = P[i];
            h -= w;
            ++i;
        }
        if (i == n) return result;
        const vec_t<2, double> d = P[i] - cur;
        const double l = length(d);
        // Here h is shorter than the edge, so the dash or gap ends part of the way along it. i is
        // not advanced, as the rest of the edge is still to be walked.
        cur = cur + (l == 0 ? vec_t<2, double>(1, 0) : d / l) * h;
        if (!drawing) result.emplace_back();
        result.back().push_back(cur);
        drawing = !drawing;
        h = drawing ? dash : gap;
    }
}

// Drops inner points closer than spacing to the last point kept, not to their neighbour. With
// spacing 1, points at 0, 0.4, 0.9, 1.2 and 1.5 leave 0, 1.2 and 1.5. Both ends stay, so a closed
// line stays closed, and a single point comes back twice.
polygon_t thin_poly(const polygon_t& polyline, double spacing) {
    check(!polyline.empty(), "thin_poly", __LINE__, "poly.size()");
    polygon_t result(1, polyline[0]);
    for (size_t i = 1; i + 1 < polyline.size(); ++i)
        if (sqr_length(polyline[i] - result.back()) >= spacing * spacing) result.push_back(polyline[i]);
    result.push_back(polyline.back());
    return result;
}

namespace {

// The crossing parity inside_polygon counts, answered for many points of one
// polygon: only the edges the probe's line can cross are tried, found by
// their extent across the probe's direction, each with the same test.
class parity_probe_t {
public:
    explicit parity_probe_t(const polygon_t& poly)
        : m_poly(poly), m_slack(slack_of(poly)), m_tree(spans(poly, m_slack)) {}

    bool inside(const vec2& q) const {
        const vec2 far = q + kProbe;
        // Moving along the probe does not change this value, so an edge can be crossed only if its
        // extent holds it. The query is therefore a single point on the x axis, where spans laid
        // the edges.
        const double w = across(q);
        std::vector<const abb_leaf_t<2, 1>*> found;
        m_tree.intersect_box(box_t<2, double>(vec2(w, 0), vec2(w, 0)), found);
        const size_t n = m_poly.size();
        int count = 0;
        vec2 x;
        for (const abb_leaf_t<2, 1>* leaf : found) {
            const size_t i = static_cast<size_t>(leaf->index);
            if (intersect_segments(q, far, m_poly[i], m_poly[(i + 1) % n], x) == 1) ++count;
        }
        return count & 1;
    }

private:
    // inside_polygon's probe, from the point to far beyond every polygon.
    static inline const vec2 kProbe{841470.9848078965, 540302.3058681397};
    static double across(const vec2& p) { return cross(kProbe, p) / length(kProbe); }
    // Rounding of the cross products, and then some: a widened extent only
    // tries an edge more.
    static double slack_of(const polygon_t& poly) {
        double reach = 0;
        for (const vec2& p : poly) reach = std::max({reach, std::fabs(p[0]), std::fabs(p[1])});
        return 1e-9 * (reach + 1);
    }
    // Each edge's extent across the probe, as a segment along x.
    static std::vector<segment_t<2>> spans(const polygon_t& poly, double slack) {
        const size_t n = poly.size();
        std::vector<segment_t<2>> out(n);
        for (size_t i = 0; i < n; ++i) {
            const double a = across(poly[i]), b = across(poly[(i + 1) % n]);
            out[i] = segment_t<2>(vec2(std::min(a, b) - slack, 0), vec2(std::max(a, b) + slack, 0));
        }
        return out;
    }

    // Held by reference, so the polygon must outlive the probe and stay where it is. m_slack has
    // to be declared before m_tree, whose initialiser reads it.
    const polygon_t& m_poly;
    double m_slack = 0;
    abb_tree_t<2, 1> m_tree;
};

// A polygon tried for more points than this gets a parity_probe_t.
constexpr size_t kProbedSize = 64;

// The outline, then its holes, appended as install_polygon appends each, the
// box taken once: a part of many holes would take it again for each.
void install_polygons(part_t& part, const std::vector<std::pair<const polygon_t*, bool>>& members,
                      double outline_gap) {
    // The first member must be the outline, and it is recognised by its address. flip has been
    // chosen by the caller so that outlines end up with positive area and holes with negative, as
    // subtract_polygons checks.
    for (const auto& [polygon, flip] : members) {
        if (polygon->size() < 3) continue;
        const bool outline = polygon == members.front().first;
        part.polygons.push_back(flip ? reversed(*polygon) : *polygon);
        part.colors.push_back(outline ? kOutline : kHole);
        part.gaps.push_back(outline ? outline_gap : 0);
    }
    part.box = bounding_box(part.polygons);
}

}  // namespace

// Each polygon's parent is the polygon of least area, larger than its own,
// that holds its first vertex. Only polygons whose box holds that vertex can,
// found through a tree of the boxes and tried from the least area up, so a
// section of many separate regions takes about as long per region as a
// section of few.
part_list_t polygons_to_parts(polygons_t polygons, double gap_spacing, double outline_gap,
                              double min_point_spacing) {
    // A polygon of zero area is left out, having no orientation and no inside. The indices of kept
    // serve all the lists below, and pointers and references into it are held to the end, so it
    // must not change after this loop.
    std::vector<polygon_t> kept;
    std::vector<double> A;
    for (polygon_t& p : polygons) {
        const double a = signed_poly_area(p);
        if (a == 0) continue;
        kept.push_back(std::move(p));
        A.push_back(a);
    }
    const size_t n = kept.size();

    // Each polygon's box as the box of its diagonal.
    std::vector<segment_t<2>> diagonals(n);
    for (size_t i = 0; i < n; ++i) {
        box_t<2, double> box;
        for (const vec2& p : kept[i]) box.enlarge(p);
        diagonals[i] = segment_t<2>(box.min, box.max);
    }
    const abb_tree_t<2, 1> boxes(diagonals);
    std::vector<std::unique_ptr<parity_probe_t>> probes(n);
    std::vector<size_t> tries(n, 0);
    const auto holds = [&](size_t j, size_t i) {
        // Building a probe costs more than one plain test, so a large polygon gets one at its
        // second try and keeps it. Polygons of up to kProbedSize points stay with inside_polygon.
        if (!probes[j] && kept[j].size() > kProbedSize && ++tries[j] > 1)
            probes[j] = std::make_unique<parity_probe_t>(kept[j]);
        return probes[j] ? probes[j]->inside(kept[i][0]) : inside_polygon(kept[i], kept[j]);
    };

    std::vector<int> parent(n, -1);
    std::vector<const abb_leaf_t<2, 1>*> found;
    std::vector<size_t> around;
    for (size_t i = 0; i < n; ++i) {
        const vec2 q = kept[i][0];
        found.clear();
        boxes.intersect_box(box_t<2, double>(q, q), found);
        around.clear();
        const double ai = std::fabs(A[i]);
        for (const abb_leaf_t<2, 1>* leaf : found) {
            const size_t j = static_cast<size_t>(leaf->index);
            // Strictly larger, so a polygon cannot be its own parent and two of equal area cannot
            // be parents of each other; chains of parents therefore come to an end.
            if (std::fabs(A[j]) > ai) around.push_back(j);
        }
        // The least area first; of equal areas the first polygon, as a scan in order keeps it.
        std::sort(around.begin(), around.end(), [&](size_t a, size_t b) {
            const double fa = std::fabs(A[a]), fb = std::fabs(A[b]);
            return fa < fb || (fa == fb && a < b);
        });
        // Sorted by area, the first polygon that holds the vertex is the innermost one, and the
        // rest need no test.
        for (const size_t j : around)
            if (holds(j, i)) {
                parent[i] = static_cast<int>(j);
                break;
            }
    }

    // Parity of the nesting depth, parents (of larger area) first.
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return std::fabs(A[a]) > std::fabs(A[b]); });
    std::vector<int> odd(n, 0);
    // A parent has strictly larger area, so its value is already set here. For nested polygons of
    // area 100, 40 and 10 the values are 0, 1 and 0: an outline, its hole, and an island that
    // becomes a part of its own.
    for (const size_t i : order) odd[i] = parent[i] < 0 ? 0 : 1 - odd[static_cast<size_t>(parent[i])];

    // Each outline with its holes, the holes in their order.
    std::vector<std::vector<std::pair<const polygon_t*, bool>>> members(n);
    // This loop has to finish before the next one, so that the outline is at the front of its
    // members. The signs decide which polygons are reversed, so the input may run either way
    // round.
    for (size_t i = 0; i < n; ++i)
        if (odd[i] == 0) members[i].emplace_back(&kept[i], A[i] < 0);
    for (size_t j = 0; j < n; ++j)
        if (parent[j] >= 0 && odd[static_cast<size_t>(parent[j])] == 0)
            members[static_cast<size_t>(parent[j])].emplace_back(&kept[j], A[j] > 0);

    part_list_t parts;
    for (size_t i = 0; i < n; ++i) {
        if (odd[i] != 0) continue;
        boost::shared_ptr<part_t> part(new part_t(gap_spacing, min_point_spacing));
        install_polygons(*part, members[i], outline_gap);
        if (!part->polygons.empty()) parts.push_back(part);
    }
    return parts;
}

// Gives new parts the spacings, outline gap and text limits of model. The limits are copied here
// because polygons_to_parts takes no arguments for them. model must have at least one polygon, as
// gaps.at(0) throws on an empty list.
part_list_t polygons_to_parts_like(const boost::shared_ptr<part_t>& model, const polygons_t& polygons) {
    part_list_t parts =
        polygons_to_parts(polygons, model->gap_spacing, model->gaps.at(0), model->min_point_spacing);
    for (const auto& part : parts) {
        part->least_text = model->least_text;
        part->text_clearance = model->text_clearance;
    }
    return parts;
}

}  // namespace corvel
