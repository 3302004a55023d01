// Flat parts: one piece cut from sheet stock with its outline, holes, label
// strokes, box, errors and links to the parts it is notched together with.
// Parts are always held by boost::shared_ptr.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "ExternalLibraries/Corvel/geom/src/polygon.h"

namespace corvel {

class plotter_t;

// Writes open, then "[x,y]" per point with sep between them, then close.
template <class It>
std::ostream& print(std::ostream& os, It begin, It end, char open, char close, const std::string& sep) {
    os << open;
    for (It it = begin; it != end; ++it) {
        if (it != begin) os << sep;
        os << '[' << (*it)[0] << ',' << (*it)[1] << ']';
    }
    return os << close;
}

// A notch cut the part into more than one piece.
class split_part_error_t : public error_t {
public:
    ~split_part_error_t() override;
    std::string message() const override;
};

// Regions of the part thinner than the material allows.
class thin_part_error_t : public error_t {
public:
    polygons_t thin_areas;

    ~thin_part_error_t() override;
    std::string message() const override;
};

// A part thinner everywhere than the stock can be cut: its mean width
// (twice its area over its perimeter) is under width. A long sliver, cut
// by a slice that runs along a thin stretch of the model.
class sliver_part_error_t : public error_t {
public:
    double mean_width = 0;
    double width = 0;  // the least width the check asks for
    std::string units;
    // A sliver of the next slice of its family lies beside it: the model is
    // that thin through the slices, so no other spacing cuts it whole.
    bool through_slices = false;

    ~sliver_part_error_t() override;
    std::string message() const override;
};

// One text add_label wrote: its strokes are labels[first, first + count),
// written about position along direction at size, which is the size asked
// for halved halvings times.
struct label_text_t {
    std::string text;
    size_t first = 0;
    size_t count = 0;
    vec_t<2, double> position;
    vec_t<2, double> direction;
    double size = 0;
    int halvings = 0;
};

// The rectangle a text takes: about centre, with half sizes along its
// reading direction (axis, a unit vector) and across it.
struct text_box_t {
    vec_t<2, double> centre;
    vec_t<2, double> axis{1, 0};
    vec_t<2, double> half;

    // Whether the two rectangles share a point.
    bool meets(const text_box_t& other) const;
    // Whether the segment a..b has a point in the rectangle.
    bool meets_segment(const vec_t<2, double>& a, const vec_t<2, double>& b) const;
    // The axis-aligned box around the rectangle.
    box_t<2, double> bounds() const;
    // The rectangle grown by d on every side.
    text_box_t grown(double d) const;
};

// The smallest rectangle along axis around the points of strokes[first,
// last); an axis-aligned box is the one along (1, 0).
text_box_t strokes_text_box(const polygons_t& strokes, size_t first, size_t last, vec_t<2, double> axis);
text_box_t as_text_box(const box_t<2, double>& box);
// The rectangle with the margin other texts and marks keep from it: a tenth
// of its smaller side.
text_box_t with_margin(const text_box_t& b);

class part_t;

// What the checks of texts written one after another on a part read of it:
// the trees of its edges and of its outline as drawn, the lines drawn on it
// and the rectangles of the texts and marks already there, these in a grid.
// For a step that only writes texts on a part whose outline, marks and
// lines stay as they are (dropping again, at most, the last it wrote): each
// new text is checked against the texts near it alone, so a part taking
// many texts costs time that grows with their number and its points, not
// with their product. Where the part's texts are not in that order the
// checks read the part whole, as without it.
class label_room_t {
public:
    explicit label_room_t(const part_t& part);
    // The same with the tree of the part's edges already built.
    label_room_t(const part_t& part, boost::shared_ptr<abb_tree_t<2, 1>> edges);
    ~label_room_t();
    label_room_t(const label_room_t&) = delete;
    label_room_t& operator=(const label_room_t&) = delete;

    struct grid_t;

private:
    friend class part_t;
    const part_t& part;
    boost::shared_ptr<abb_tree_t<2, 1>> edges, drawn, lines;
    std::unique_ptr<grid_t> grid;
};

class part_t {
public:
    std::string name;
    bool flip_notch = false;
    double gap_spacing;        // length of each drawn stretch of a gapped outline
    double min_point_spacing;  // smallest distance between plotted points
    polygons_t polygons;       // index 0 is the outer outline
    std::vector<vec_t<3, double>> colors;
    std::vector<double> gaps;
    polygons_t labels;  // open polylines
    std::vector<vec_t<3, double>> label_colors;
    // The texts among the labels, in order, so that a later cut can check
    // each text whole and write it again smaller, move it or leave it off.
    std::vector<label_text_t> label_texts;
    box_t<2, double> box;  // of every polygon vertex; its min corner is the drawing origin
    std::vector<boost::shared_ptr<error_t>> errors;
    std::vector<boost::weak_ptr<part_t>> joined_parts;
    std::vector<vec_t<2, double>> mark_points;
    // The box of each registration mark: its hole and the ticks that number
    // it. Texts keep clear of them.
    std::vector<box_t<2, double>> mark_boxes;
    polygons_t convex_pieces;
    boost::shared_ptr<part_t> split_from;  // the part this one was split from, if any
    // What a step left off the part, in words ("label \"52:12\" left off: ..."):
    // the part is cut as it is, so these are warnings, not errors.
    std::vector<std::string> warnings;
    // Texts are no smaller than least_text (the height of a capital, the
    // least a laser marks legibly) and keep text_clearance from the lines
    // cut (the kerf, or the line's width): set by the slicer, 0 for none.
    double least_text = 0;
    double text_clearance = 0;
    // A capital's height per unit of a text's size: 0.8 font units, drawn
    // at 0.8 * size a unit.
    static constexpr double kCapitalPerSize = 0.64;

    part_t(double gap_spacing_, double min_point_spacing_);

    // Appends a polygon of three vertices or more with its colour and gap and
    // recomputes the box. Red is reserved for labels: it fails
    // "color != vec_t<3>(1,0,0)".
    void install_polygon(const polygon_t& polygon, vec_t<3, double> color, double gap);

    // Removes the cut shapes from the part; pieces under min_area (when it is
    // not 0) vanish, and so do pieces other than the largest under
    // severed_area: what a cut severs that small falls out with the cut's
    // material, leaving the part whole. The largest piece becomes index 0,
    // and more than one piece records a split_part_error_t. Fails its checks
    // on a part that is not one outline with clockwise, green, solid holes.
    void subtract_polygons(const polygons_t& cut, double min_area, double severed_area = 0);

    // Writes the text in the stroke font as red label polylines, centred on
    // position and running along direction, 0.8 * size per font unit. The
    // box is not changed.
    void add_label(const std::string& text, vec_t<2, double> position, double size,
                   vec_t<2, double> direction);

    // add_label, shrunk about the same position by halves (at most
    // kLabelHalvings times: a smaller label is no longer legible) until every
    // new stroke lies in the material (labels_inside) and clear of the texts
    // already written (labels_clear); false, with nothing added, when even
    // the smallest does not.
    static constexpr int kLabelHalvings = 2;
    bool add_label_inside(const std::string& text, vec_t<2, double> position, double size,
                          vec_t<2, double> direction);
    // The same, reading the part through room (made for this part).
    bool add_label_inside(const std::string& text, vec_t<2, double> position, double size,
                          vec_t<2, double> direction, label_room_t& room);

    // Whether the label strokes from index first on lie in the part's
    // material: every point inside the outline and outside the holes, no
    // stroke meeting an edge, and the rectangle of each text among them
    // (text_box) meeting no edge either.
    bool labels_inside(size_t first = 0) const;
    // Whether the rectangles of the texts from label index first on keep
    // clear of the rectangle of every text written before them, of the
    // registration marks and of every line drawn on the part, so that no two texts (a name, a notch's number, a
    // joint's name) nor a text and a mark are drawn over each other.
    bool labels_clear(size_t first) const;
    // Both, reading the part through room.
    bool labels_inside(size_t first, label_room_t& room) const;
    // The same with the trees of the part's edges and of its outline as
    // drawn (drawn_outline) already built.
    bool labels_inside(size_t first, const abb_tree_t<2, 1>& edges, const abb_tree_t<2, 1>& drawn) const;
    bool labels_clear(size_t first, label_room_t& room) const;
    // The label strokes from index first on that belong to no text: lines
    // drawn on the part (the next layer's outline, marks' ticks), which
    // texts keep off.
    std::vector<size_t> line_strokes(size_t first = 0) const;
    // Label k walked there and back: a loop without area whose crossings
    // come in pairs, so that a search for room among polygons meets it as
    // an edge without its inside changing. Empty for a stroke of fewer than
    // two points, which draws nothing.
    polygon_t line_loop(size_t k) const {
        const polygon_t& line = labels[k];
        if (line.size() < 2) return polygon_t();
        polygon_t loop(line.begin(), line.end());
        loop.insert(loop.end(), line.rbegin() + 1, line.rend() - 1);
        return loop;
    }
    // The loop of each line.
    polygons_t line_loops() const;
    // After lines were drawn on the part: each text that one crosses is
    // written again at its place, halved as often as add_label_inside still
    // allows, or left off. Returns the texts left off.
    std::vector<std::string> clear_texts_off_lines();
    // Whether a segment of the label strokes lines meets the box.
    bool meets_lines(const text_box_t& rect, const std::vector<size_t>& lines) const;
    // The rectangle of a text's strokes along its direction.
    text_box_t text_box(const label_text_t& text) const;
    // The axis-aligned boxes around the texts and the marks written so far,
    // each grown by a tenth of its size: the room a new text keeps out of.
    std::vector<box_t<2, double>> text_boxes() const;
    // The texts' boxes alone, first of text_boxes().
    std::vector<box_t<2, double>> label_text_boxes() const;
    // The same for strokes[first, last) that are not (yet) the part's.
    bool strokes_inside(const polygons_t& strokes, size_t first, size_t last) const;
    // The same with edges, the part's polygon_segment_tree, already built.
    bool strokes_inside(const polygons_t& strokes, size_t first, size_t last,
                        const abb_tree_t<2, 1>& edges) const;
    // The outline as the plans draw it: each polygon in dashes, the points
    // of each dash thinned to min_point_spacing, which cuts corners the
    // polygon has. A text keeps clear of it as of the polygon's edges.
    boost::shared_ptr<abb_tree_t<2, 1>> drawn_outline() const;
    // Whether a segment of the tree meets the rectangle.
    static bool box_meets(const text_box_t& rect, const abb_tree_t<2, 1>& lines);
    // Whether the rectangle lies in the material: its centre inside and no
    // edge meeting it.
    static bool box_inside(const text_box_t& box, const abb_tree_t<2, 1>& edges);
    // Whether a text written at size with this rectangle may stay: no
    // smaller than least_text, and its rectangle grown by text_clearance in
    // the material (edges) and off the outline as drawn.
    bool text_fits(const text_box_t& rect, double size, const abb_tree_t<2, 1>& edges,
                   const abb_tree_t<2, 1>& drawn) const;

    // Removes text index (its strokes and colours) from the labels.
    void drop_text(size_t index);
    // Removes the label strokes from index first on, with their colours and
    // texts.
    void drop_labels_from(size_t first);

    // After a cut into the part: checks again each text from label_texts
    // index from on, and writes one that no longer lies in the material
    // again at its place, halved as often as add_label_inside still allows,
    // or leaves it off. Strokes that are no text stay as they are. Returns
    // the texts left off.
    std::vector<std::string> refit_labels(size_t from = 0);

    // Records a thin_part_error_t with the areas narrower than about twice
    // the thickness, if any; throws nothing of its own.
    void check_thinness(double thickness);

    // Draws the polygons whose colour is in colors (and whose red is not
    // negative), gapped and thinned, then the labels when red is in colors,
    // all relative to the box min corner placed at position and turned by
    // angle degrees. Mismatched label lists fail
    // "labels.size() == label_colors.size()" before anything is drawn. A
    // part without polygons draws nothing.
    void print_at(plotter_t& plotter, const vec_t<2, double>& position, double angle, double scale,
                  const std::vector<vec_t<3, double>>& colors) const;

    // The box's extent, (0, 0) when it is empty.
    vec_t<2, double> extent() const { return box.sizes(); }
};

// The closed outline walked from its last vertex as alternating drawn
// stretches of length dash and skipped stretches of length gap; gap <= 0
// gives the whole loop with its first vertex repeated.
polygons_t dash_polygon(polygon_t polygon, double dash, double gap);

// Keeps both ends and each inner point at least spacing from the previous
// kept one; fails "poly.size()" on an empty polyline.
polygon_t thin_poly(const polygon_t& polyline, double spacing);

// Whether the part, longer than width, is thinner than width on average
// (twice its area over its perimeter). A part without outline is not.
bool is_sliver(const part_t& part, double width, double* mean_width = nullptr);

// Records a sliver_part_error_t when the part is a sliver (is_sliver) and no
// speck (its outline encloses no less than speck_area, which a run counts
// apart); true when it did.
bool check_sliver(part_t& part, double width, double speck_area, const std::string& units);

using part_list_t = std::vector<boost::shared_ptr<part_t>>;

// Nests the polygons by containment: every outline at an even depth becomes a
// part (counter-clockwise, blue, outline_gap) with its direct children as
// holes (clockwise, green, gap 0). Polygons of zero area are dropped.
part_list_t polygons_to_parts(polygons_t polygons, double gap_spacing, double outline_gap,
                              double min_point_spacing);

// polygons_to_parts with the model's spacings and first gap; throws
// std::out_of_range when the model has no gaps.
part_list_t polygons_to_parts_like(const boost::shared_ptr<part_t>& model, const polygons_t& polygons);

}  // namespace corvel
