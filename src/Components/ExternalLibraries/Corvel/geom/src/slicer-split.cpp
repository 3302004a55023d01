#include "ExternalLibraries/Corvel/geom/src/slicer-split.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ExternalLibraries/Corvel/base/src/intervals.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "ExternalLibraries/Corvel/geom/src/stroke-font.h"

namespace corvel {
namespace slicer {

namespace {

const char* const kSource = "src/Components/ExternalLibraries/Corvel/geom/src/slicer";
using vec2 = vec_t<2, double>;
using connectors_t = std::vector<connector_t>;

vec2 unit(int a) { return a == 0 ? vec2(1, 0) : vec2(0, 1); }

std::string left_off(const std::string& neighbour) {
    return format("label \"%s\" of the joined piece left off: no room for it at the joint",
                  neighbour.c_str());
}

// The rectangle lo..hi on axis a and lo2..hi2 on the other, counter-clockwise.
polygon_t band(int a, double lo, double hi, double lo2, double hi2) {
    const vec2 c = a == 0 ? vec2((lo + hi) / 2, (lo2 + hi2) / 2) : vec2((lo2 + hi2) / 2, (lo + hi) / 2);
    const vec2 half = a == 0 ? vec2((hi - lo) / 2, (hi2 - lo2) / 2) : vec2((hi2 - lo2) / 2, (hi - lo) / 2);
    return box_polygon(c, half);
}

// A refused cell count as printed; one beyond int range (or not a number)
// shows as -1 rather than being converted.
int shown_count(double v) { return std::abs(v) < 1e9 ? static_cast<int>(v) : -1; }

}  // namespace

double split_count(double size, double room, double c) {
    return size <= room ? 1 : std::ceil((size - c) / (room - 1.01 * c));
}

namespace {

// The grid of a part that does not fit the page: cells per direction and
// the chunk size; throws split_refused_t for a grid that cannot be made.
void split_grid(const part_t& part, vec2 page, double c, int (&counts)[2], vec2& chunk) {
    const vec2 size = part.box.sizes();
    const double w = size[0], h = size[1];
    // A direction that must be cut needs room for more than one dovetail
    // across it: with less, the count below turns negative (issue 179).
    for (int a = 0; a < 2; ++a)
        if (!(size[a] <= page[a]) && !(page[a] > 1.01 * c))
            throw split_refused_t(format("refusing to chop part '%s': the page is narrower than a connector",
                                         part.name.c_str()),
                                  part.name, size, -1, -1, split_refused_t::room_under_dovetail, page, c);
    // A direction that already fits keeps one cell.
    const double nd = split_count(w, page[0], c), kd = split_count(h, page[1], c);
    if (!(nd >= 1 && kd >= 1 && nd <= max_split_side && kd <= max_split_side))
        throw split_refused_t(format("refusing to chop part '%s' into %d by %d grid", part.name.c_str(),
                                     shown_count(nd), shown_count(kd)),
                              part.name, size, shown_count(nd), shown_count(kd),
                              split_refused_t::too_many_pieces, page, c);
    counts[0] = static_cast<int>(nd);
    counts[1] = static_cast<int>(kd);
    chunk = vec2((w - c) / counts[0], (h - c) / counts[1]);
    // A tab reaches up to c into the next chunk and its label is found just
    // past it: a chunk shorter than that would lose the tab's far end.
    // A chunk with its tab must fit the page: a stock narrower than the
    // connectors leaves no room for one.
    for (int a = 0; a < 2; ++a)
        if (!(chunk[a] + c <= page[a]))
            throw split_refused_t(format("refusing to chop part '%s' into %d by %d grid: no room for the "
                                         "connectors",
                                         part.name.c_str(), counts[0], counts[1]),
                                  part.name, size, counts[0], counts[1], split_refused_t::too_little_room,
                                  page, c);
    for (int a = 0; a < 2; ++a)
        if (counts[a] > 1 && !(chunk[a] >= 1.1 * c))
            throw split_refused_t(format("refusing to chop part '%s' into %d by %d grid: chunks shorter "
                                         "than the connectors",
                                         part.name.c_str(), counts[0], counts[1]),
                                  part.name, size, counts[0], counts[1], split_refused_t::pieces_too_small,
                                  page, c);
}

// Which cells of the grid (counts cells of chunk size from the part's box
// corner, the outer ones reaching on) hold some of the part, x-major: a cell
// its outline runs through, or one it holds whole, which a line across the
// middle of the cell's row finds inside. A cell that holds none makes no
// chunk.
std::vector<char> cells_reached(const part_t& part, const int (&counts)[2], vec2 chunk) {
    const int nx = counts[0], ny = counts[1];
    std::vector<char> reached(static_cast<size_t>(nx) * static_cast<size_t>(ny), 0);
    const vec2 lo = part.box.min;
    const auto cell = [&](double v, int a) {
        const double k = std::floor((v - lo[a]) / chunk[a]);
        return !(k >= 0) ? 0 : k >= counts[a] - 1 ? counts[a] - 1 : static_cast<int>(k);
    };
    const auto mark = [&](int row, double x0, double x1) {
        const int last = cell(std::max(x0, x1), 0);
        for (int x = cell(std::min(x0, x1), 0); x <= last; ++x)
            reached[static_cast<size_t>(x) * static_cast<size_t>(ny) + static_cast<size_t>(row)] = 1;
    };
    std::vector<std::vector<double>> crossings(static_cast<size_t>(ny));
    for (const polygon_t& polygon : part.polygons)
        for (size_t i = 0; i < polygon.size(); ++i) {
            const vec2 a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            const int last = cell(std::max(a[1], b[1]), 1);
            for (int row = cell(std::min(a[1], b[1]), 1); row <= last; ++row) {
                // The stretch of the edge within the row, and where it
                // crosses the row's middle line.
                const double bottom = row == 0 ? -HUGE_VAL : lo[1] + row * chunk[1];
                const double top = row == ny - 1 ? HUGE_VAL : lo[1] + (row + 1) * chunk[1];
                const double middle = lo[1] + (row + 0.5) * chunk[1];
                const auto at = [&](double y) { return a[0] + (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]); };
                if (a[1] == b[1]) {
                    mark(row, a[0], b[0]);
                    continue;
                }
                const double y0 = std::max(std::min(a[1], b[1]), bottom),
                             y1 = std::min(std::max(a[1], b[1]), top);
                mark(row, at(y0), at(y1));
                if ((a[1] <= middle) != (b[1] <= middle))
                    crossings[static_cast<size_t>(row)].push_back(at(middle));
            }
        }
    for (int row = 0; row < ny; ++row) {
        std::vector<double>& xs = crossings[static_cast<size_t>(row)];
        std::sort(xs.begin(), xs.end());
        for (size_t k = 0; k + 1 < xs.size(); k += 2) mark(row, xs[k], xs[k + 1]);
    }
    return reached;
}

// The part's strokes go to the chunk whose material holds them whole, a
// text with all its strokes; what the cuts between chunks run through is
// left off, in words on the chunks it reached into.
void copy_strokes_to_chunks(const part_t& part, const part_list_t& chunks) {
    // Groups of strokes [first, last): each text, and each stroke outside every text.
    std::vector<std::pair<size_t, size_t>> groups;
    std::vector<const label_text_t*> texts;
    size_t next = 0;
    for (const label_text_t& t : part.label_texts) {
        if (t.first < next || t.first + t.count > part.labels.size()) continue;
        for (; next < t.first; ++next) groups.emplace_back(next, next + 1), texts.push_back(nullptr);
        groups.emplace_back(t.first, t.first + t.count);
        texts.push_back(&t);
        next = t.first + t.count;
    }
    for (; next < part.labels.size(); ++next) groups.emplace_back(next, next + 1), texts.push_back(nullptr);

    std::vector<boost::shared_ptr<abb_tree_t<2, 1>>> trees;
    for (const auto& chunk : chunks) trees.push_back(polygon_segment_tree(chunk->polygons));
    for (size_t g = 0; g < groups.size(); ++g) {
        const auto [first, last] = groups[g];
        if (first == last) continue;
        bool placed = false;
        boost::shared_ptr<part_t> reached;
        for (size_t c = 0; c < chunks.size() && !placed; ++c) {
            part_t& chunk = *chunks[c];
            bool touches = false;
            for (size_t k = first; k < last && !touches; ++k)
                for (const vec2& p : part.labels[k])
                    if (trees[c]->is_inside(p)) {
                        touches = true;
                        break;
                    }
            if (!touches) continue;
            if (!reached) reached = chunks[c];
            if (!chunk.strokes_inside(part.labels, first, last, *trees[c])) continue;
            if (texts[g] && !chunk.text_fits(strokes_text_box(part.labels, first, last, texts[g]->direction),
                                             texts[g]->size, *trees[c], *chunk.drawn_outline()))
                continue;
            if (texts[g]) {
                label_text_t moved = *texts[g];
                moved.first = chunk.labels.size();
                chunk.label_texts.push_back(moved);
            }
            for (size_t k = first; k < last; ++k) {
                chunk.labels.push_back(part.labels[k]);
                chunk.label_colors.push_back(part.label_colors.at(k));
            }
            placed = true;
        }
        if (placed || !reached) continue;
        reached->warnings.push_back(
            texts[g] ? format("label \"%s\" left off: the cut between pieces runs through it",
                              texts[g]->text.c_str())
                     : std::string("a label stroke left off: the cut between pieces runs through it"));
    }
}

// Moves the part's first n label strokes (whole texts) after the others.
void move_to_end(part_t& part, size_t n) {
    const size_t total = part.labels.size();
    if (n == 0 || n >= total || part.label_colors.size() != total) return;
    std::rotate(part.labels.begin(), part.labels.begin() + static_cast<std::ptrdiff_t>(n), part.labels.end());
    std::rotate(part.label_colors.begin(), part.label_colors.begin() + static_cast<std::ptrdiff_t>(n),
                part.label_colors.end());
    for (label_text_t& t : part.label_texts) t.first = t.first < n ? t.first + (total - n) : t.first - n;
    std::stable_sort(part.label_texts.begin(), part.label_texts.end(),
                     [](const label_text_t& a, const label_text_t& b) { return a.first < b.first; });
}

// Whether a chunk is too thin to cut: a sliver, or a crumb no longer than width.
bool too_thin(const part_t& chunk, double width) {
    const vec2 extent = chunk.box.sizes();
    return is_sliver(chunk, width) || (!chunk.box.empty() && std::max(extent[0], extent[1]) <= width);
}

// Each chunk too thin to cut joins a chunk of a neighbouring cell that it
// touches, when the two fit the page together; the joined chunk takes the
// place of both in their cells. grow: how far the thin chunk is widened to
// meet its neighbour across a cut made without kerf.
void join_thin_chunks(const boost::shared_ptr<part_t>& part, array_t<part_list_t, 2>& chunks,
                      const int (&counts)[2], vec2 page, double width, double grow) {
    const auto replace = [&](const boost::shared_ptr<part_t>& old, const boost::shared_ptr<part_t>& by) {
        for (int x = 0; x < counts[0]; ++x)
            for (int y = 0; y < counts[1]; ++y)
                for (auto& c : chunks(x, y))
                    if (c == old) c = by;
    };
    for (int x = 0; x < counts[0]; ++x)
        for (int y = 0; y < counts[1]; ++y)
            for (size_t k = 0; k < chunks(x, y).size(); ++k) {
                const boost::shared_ptr<part_t> thin = chunks(x, y)[k];
                if (!too_thin(*thin, width)) continue;
                const polygons_t widened = polygon_offset_miter(thin->polygons, grow, 2);
                bool joined = false;
                for (int dx = -1; dx <= 1 && !joined; ++dx)
                    for (int dy = -1; dy <= 1 && !joined; ++dy) {
                        const int nx = x + dx, ny = y + dy;
                        if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= counts[0] || ny >= counts[1])
                            continue;
                        for (boost::shared_ptr<part_t> other : chunks(nx, ny)) {  // a copy: replace() assigns
                            if (other == thin) continue;
                            polygons_t both = other->polygons;
                            both.insert(both.end(), widened.begin(), widened.end());
                            const part_list_t one = polygons_to_parts_like(part, polygon_union(both));
                            if (one.size() != 1) continue;  // they do not touch
                            const vec2 size = one[0]->box.sizes();
                            if (size[0] > page[0] || size[1] > page[1]) continue;
                            replace(other, one[0]);
                            replace(thin, one[0]);
                            joined = true;
                            break;
                        }
                    }
            }
    // A cell whose two chunks became one lists it once.
    for (int x = 0; x < counts[0]; ++x)
        for (int y = 0; y < counts[1]; ++y) {
            part_list_t& list = chunks(x, y);
            part_list_t once;
            for (const auto& c : list)
                if (std::find(once.begin(), once.end(), c) == once.end()) once.push_back(c);
            list = once;
        }
}

// What split_part cuts before it names anything: the grid, the cut lines,
// the dovetails across them and the chunks of every cell, a chunk too thin
// to cut joined to its neighbour (listed in both cells).
struct split_cut_t {
    int counts[2] = {0, 0};
    vec2 chunk;
    std::vector<double> cuts[2];
    array_t<connectors_t, 2> grid[2];
    array_t<part_list_t, 2> chunks;
};

// The cut of a part that does not fit the page; throws split_refused_t where
// split_grid refuses it. The count of pieces and the split both take their
// pieces from it, so what is counted is what is made.
split_cut_t cut_chunks(const boost::shared_ptr<part_t>& part, vec2 page, double max_connector_size,
                       double kerf, double least_width) {
    const box_t<2, double> box = part->box;
    const vec2 size = box.sizes();
    const double m = std::max(size[0], size[1]);
    const box_t<2, double> work(box.min - vec2(m, m), box.max + vec2(m, m));
    const double c = max_connector_size;
    const double jitter = 1e-6 * m;
    split_cut_t out;
    int(&counts)[2] = out.counts;
    vec2& chunk = out.chunk;
    split_grid(*part, page, c, counts, chunk);
    for (int a = 0; a < 2; ++a)
        if (!(chunk[a] + max_connector_size <= page[a]))
            assertion_failed("split_part", kSource, 1548,
                             "chunk_size[a] + max_connector_size <= page_size[a]");

    // Cut positions and the stretches of each cut line inside the part.
    std::vector<double>(&cuts)[2] = out.cuts;
    std::vector<interval_list> inside[2];
    const boost::shared_ptr<abb_tree_t<2, 1>> tree = polygon_segment_tree(part->polygons);
    for (int a = 0; a < 2; ++a) {
        const int b = 1 - a;
        const vec2 e = unit(a), o = unit(b);
        for (int i = 0; i + 1 < counts[a]; ++i) {
            const double cut = box.min[a] + (i + 1) * chunk[a];
            cuts[a].push_back(cut);
            std::vector<ray_intersection_result_t<2>> hits;
            tree->ray_intersection(cut * e + work.min[b] * o, cut * e + work.max[b] * o, hits);
            std::sort(hits.begin(), hits.end(), [](const auto& x, const auto& y) { return x.t < y.t; });
            if (hits.size() & 1) assertion_failed("split_part", kSource, 1567, "!(ints.size() & 1)");
            std::vector<vec2> points;
            for (const auto& hit : hits) points.push_back(hit.point);
            inside[a].push_back(points_to_intervals(points, vec2(0, 0), o));
        }
    }

    // Connectors, later ones keeping clear of earlier ones.
    array_t<connectors_t, 2>(&grid)[2] = out.grid;
    grid[0].resize(vec_t<2, int>(counts[0] - 1, counts[1]));
    grid[1].resize(vec_t<2, int>(counts[0], counts[1] - 1));
    std::vector<box_t<2, double>> taken;
    for (int a = 0; a < 2; ++a) {
        const int b = 1 - a;
        const vec2 e = unit(a), o = unit(b);
        const vec_t<2, int> dims = grid[a].dims();
        for (int i = 0; i < dims[0]; ++i)
            for (int j = 0; j < dims[1]; ++j) {
                const int cut_index = a == 0 ? i : j, cell = a == 0 ? j : i;
                const double lo = cell == 0 ? work.min[b] : cuts[b][cell - 1];
                const double hi = cell == counts[b] - 1 ? work.max[b] : cuts[b][cell];
                const double cut = cuts[a][cut_index];
                const interval_list span = {box_t<1, double>(vec_t<1, double>(lo), vec_t<1, double>(hi))};
                for (const auto& stretch : intervals_intersection(span, inside[a][cut_index])) {
                    const double t0 = stretch.min[0], t1 = stretch.max[0];
                    if (!(t1 - t0 > 0.01 * c)) continue;
                    const vec2 P0 = cut * e + t0 * o, P1 = cut * e + t1 * o;
                    double best = 0, best_off = 0;
                    vec2 best_q;
                    for (int u = 1; u <= 10; ++u) {
                        const vec2 Q = P0 + (u / 11.0) * (P1 - P0);
                        const double d = std::min(length(Q - P0), length(Q - P1));
                        const double p = 1.1 * std::min(d / 0.6, c);
                        const double forward = half_box_scale(*tree, taken, Q, e, 1.0, 6.0 / 11.0, p);
                        const double backward =
                            half_box_scale(*tree, taken, Q, -e, 1.0 / 11.0, 6.0 / 11.0, p);
                        const double s = std::min(forward, backward) / 1.1;
                        const double off = std::abs(u / 11.0 - 0.5);
                        if (s > 1.1 * best || (best < 1.1 * s && off < best_off)) {
                            best = s;
                            best_off = off;
                            best_q = Q;
                        }
                    }
                    // A stretch along the outline rather than across material (a cut on a
                    // hole's edge, its corners off the line by the Booleans' jitter) measures
                    // a joint of about that jitter: no dovetail, and no piece to name.
                    if (!(best > jitter)) continue;
                    const connector_t connector{best_q, e, best, best_off};
                    box_t<2, double> around;
                    for (const vec2& v : connector_polygon(connector)) around.enlarge(v);
                    taken.push_back(box_t<2, double>(around.min - vec2(0.1 * best, 0.1 * best),
                                                     around.max + vec2(0.1 * best, 0.1 * best)));
                    grid[a](i, j).push_back(connector);
                }
            }
    }

    // Chunks, column by column; a cell that holds none of the part has none.
    array_t<part_list_t, 2>& chunks = out.chunks;
    chunks.resize(vec_t<2, int>(counts[0], counts[1]));
    const std::vector<char> reached = cells_reached(*part, counts, chunk);
    for (int x = 0; x < counts[0]; ++x)
        for (int y = 0; y < counts[1]; ++y) {
            if (!reached[static_cast<size_t>(x) * static_cast<size_t>(counts[1]) + static_cast<size_t>(y)])
                continue;
            polygons_t removed, kept;
            const int cell[2] = {x, y};
            for (int a = 0; a < 2; ++a) {
                const int b = 1 - a;
                for (int upper = 0; upper < 2; ++upper) {
                    const int index = cell[a] - 1 + upper;
                    if (index < 0 || index + 1 >= counts[a]) continue;
                    const double cut = cuts[a][index];
                    removed.push_back(upper ? band(a, cut, work.max[a], work.min[b], work.max[b])
                                            : band(a, work.min[a], cut, work.min[b], work.max[b]));
                    const connectors_t& list = a == 0 ? grid[0](index, y) : grid[1](x, index);
                    for (const connector_t& k : list)
                        (upper ? kept : removed).push_back(connector_polygon(k));
                }
            }
            const polygons_t region = polygon_difference(split_polygons(removed, 0), kept);
            const polygons_t shrunk = polygon_offset(region, -kerf / 2, false);
            polygons_t material = polygon_difference(part->polygons, shrunk);
            // The Booleans jitter every corner by up to 1e-9 of the working box; where the
            // band corners meet far outside the part this can leave crumbs of that size, which
            // are no material of the part and would reach the sheet as parts of their own.
            const double crumb = 1e-6 * m;
            material.erase(std::remove_if(material.begin(), material.end(),
                                          [&](const polygon_t& p) { return poly_area(p) <= crumb * crumb; }),
                           material.end());
            chunks(x, y) = polygons_to_parts_like(part, material);
        }
    if (least_width > 0) join_thin_chunks(part, chunks, counts, page, least_width, 1e-6 * m);
    return out;
}

}  // namespace

split_refused_t::split_refused_t(const std::string& what, const std::string& part_name, vec2 part_size,
                                 int columns_, int rows_, reason_t why, vec2 page, double connector)
    : data_error(what),
      part(part_name),
      size(part_size),
      columns(columns_),
      rows(rows_),
      reason(why),
      room(page),
      dovetail(connector) {}

split_refused_t::~split_refused_t() = default;

void check_split(const part_t& part, vec2 page, double max_connector_size) {
    const vec2 size = part.box.sizes();
    if (size[0] <= page[0] && size[1] <= page[1]) return;
    int counts[2];
    vec2 chunk;
    split_grid(part, page, max_connector_size, counts, chunk);
}

double split_pieces(const boost::shared_ptr<part_t>& part, vec2 page, double max_connector_size, double kerf,
                    double least_width) {
    const vec2 size = part->box.sizes();
    if (size[0] <= page[0] && size[1] <= page[1]) return 1;
    const split_cut_t cut = cut_chunks(part, page, max_connector_size, kerf, least_width);
    std::vector<const part_t*> pieces;
    for (int x = 0; x < cut.counts[0]; ++x)
        for (int y = 0; y < cut.counts[1]; ++y)
            for (const auto& piece : cut.chunks(x, y)) pieces.push_back(piece.get());
    // A chunk joined to its neighbour is listed in both cells.
    std::sort(pieces.begin(), pieces.end());
    return static_cast<double>(std::unique(pieces.begin(), pieces.end()) - pieces.begin());
}

std::string split_refusal_message(const split_refused_t& r, vec2 stock, vec2 page, const std::string& units) {
    const std::string u = units.empty() ? std::string() : " " + units;
    const auto length = [&](double v) { return short_number(v) + u; };
    std::string text =
        format("part %s (%s x %s%s) cannot be cut into pieces that fit the %s x %s%s stock: ", r.part.c_str(),
               short_number(r.size[0]).c_str(), short_number(r.size[1]).c_str(), u.c_str(),
               short_number(stock[0]).c_str(), short_number(stock[1]).c_str(), u.c_str());
    // The room a part gets, and what the stock loses to it at each edge: the
    // sheet's margin, then the spacing the layout keeps about every part.
    const double margin = (stock[0] - page[0]) / 2, spacing = (page[0] - r.room[0]) / 2;
    std::string kept;
    if (margin > 0) kept = length(margin) + " of margin";
    if (spacing > 0) kept += (kept.empty() ? "" : " and ") + length(spacing) + " of spacing";
    text += format("a part gets %s x %s%s", short_number(r.room[0]).c_str(), short_number(r.room[1]).c_str(),
                   u.c_str());
    if (!kept.empty()) text += " (the stock less " + kept + " at each edge)";
    const std::string joint = length(1.01 * r.dovetail);
    switch (r.reason) {
        case split_refused_t::pieces_too_small:
            return text + ", and its pieces would be too small for the dovetail joints between them";
        case split_refused_t::room_under_dovetail:
            return text + ", narrower than a dovetail joint between pieces needs (" + joint + ")";
        case split_refused_t::too_many_pieces: {
            // Each piece holds what its dovetail leaves of the room: where that
            // is less than a dovetail, the room against the dovetail is the
            // reason, not the size of the part.
            const int a = r.size[1] / r.room[1] > r.size[0] / r.room[0] ? 1 : 0;
            const double left = r.room[a] - 1.01 * r.dovetail;
            const std::string count =
                r.columns >= 1 && r.rows >= 1
                    ? format("it would take %d by %d pieces, and at most 100 a side are made", r.columns,
                             r.rows)
                    : std::string("it would take more than 100 pieces a side, and at most 100 are made");
            if (left > 0 && left < r.dovetail)
                return text + ", and a dovetail joint takes " + joint + " of that, leaving each piece " +
                       length(left) + ": " + count;
            return text + ": " + count;
        }
        case split_refused_t::too_little_room:
            break;
    }
    return text + ", too little for the dovetail joints between pieces";
}

std::vector<boost::shared_ptr<part_t>> split_part(const boost::shared_ptr<part_t>& part, vec2 page,
                                                  double max_connector_size, double kerf,
                                                  double least_width) {
    const vec2 size = part->box.sizes();
    if (size[0] <= page[0] && size[1] <= page[1]) return {part};
    const split_cut_t cut = cut_chunks(part, page, max_connector_size, kerf, least_width);
    const int(&counts)[2] = cut.counts;
    const array_t<connectors_t, 2>(&grid)[2] = cut.grid;
    const array_t<part_list_t, 2>& chunks = cut.chunks;
    part_list_t result;
    for (int x = 0; x < counts[0]; ++x)
        for (int y = 0; y < counts[1]; ++y)
            for (const auto& piece : chunks(x, y))
                if (std::find(result.begin(), result.end(), piece) == result.end()) result.push_back(piece);
    for (size_t i = 0; i < result.size(); ++i) {
        result[i]->name = part->name + format(":%d", static_cast<int>(i + 1));
        result[i]->split_from = part;
    }

    // The part's own texts are placed first, so the names at the joints keep
    // clear of them; in the strokes' order they still follow those names.
    copy_strokes_to_chunks(*part, result);
    std::vector<size_t> carried;
    for (const auto& piece : result) carried.push_back(piece->labels.size());

    // Each tab names the chunk it reaches into, and that chunk names it back.
    for (int x = 0; x < counts[0]; ++x)
        for (int y = 0; y < counts[1]; ++y)
            for (int a = 0; a < 2; ++a) {
                const vec_t<2, int> dims = grid[a].dims();
                if (x >= dims[0] || y >= dims[1]) continue;
                for (const connector_t& k : grid[a](x, y)) {
                    const double s = k.size;
                    const vec2 e = k.direction;
                    const auto A = part_containing(chunks(x, y), k.center + 0.5 * s * e);
                    const auto B = part_containing(a == 0 ? chunks(x + 1, y) : chunks(x, y + 1),
                                                   k.center + 1.01 * s * e);
                    if (A == B) continue;  // a thin chunk joined across this cut: no joint left
                    const double f = s * std::min(0.9 * get_width_of(B->name, 0.3), 0.4);
                    const std::string a_name = A->name, b_name = B->name;
                    // A name longer than the tab is shrunk to fit it, or left off.
                    if (!A->add_label_inside(b_name, k.center + 0.5 * s * e, f, e))
                        A->warnings.push_back(left_off(b_name));
                    const double wa = get_width_of(a_name, 0.3);
                    if (!B->add_label_inside(a_name, k.center + (1.1 * s + wa * f / 2) * e, f, e))
                        B->warnings.push_back(left_off(a_name));
                }
            }
    for (size_t i = 0; i < result.size(); ++i) move_to_end(*result[i], carried[i]);
    return result;
}

void split_slice_parts(const boost::shared_ptr<slice_t>& slice, vec2 page_size, double max_connector_size,
                       double kerf, double least_width) {
    part_list_t all;
    for (const auto& part : slice->parts) {
        const part_list_t pieces = split_part(part, page_size, max_connector_size, kerf, least_width);
        all.insert(all.end(), pieces.begin(), pieces.end());
    }
    slice->parts = all;
}

}  // namespace slicer
}  // namespace corvel
