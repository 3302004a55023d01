// Marks on parts: name labels, the small-part filter and the registration
// marks that tie a part to the overlapping parts of the next layer.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/slicer.h"

namespace corvel {
namespace slicer {

struct slice_ptr_hash {
    size_t operator()(const boost::shared_ptr<slice_t>& s) const { return std::hash<slice_t*>()(s.get()); }
};

// Per slice, flag j is set when mark number j + 1 is taken there.
using mark_table_t = std::unordered_map<boost::shared_ptr<slice_t>, std::vector<bool>, slice_ptr_hash>;

// Marks every part whose outline area is at most filter_area with a
// part_too_small_error_t; returns how many it marked.
int filter_small_parts(const boost::shared_ptr<slice_t>& slice, double filter_area);

// Writes the part's name, horizontally, at the roomiest place of its outline
// whose strokes stay on the part; shrunk where the whole name finds no such
// place, else left off with a line in the part's warnings.
void label_part(const boost::shared_ptr<part_t>& part);
void label_slice_parts(const boost::shared_ptr<slice_t>& slice);

// The numbers marks take on parts: per part, flag j is set when mark number
// j + 1 is on that part; per pair of parts, when a mark between the two
// has it.
struct part_mark_table_t {
    std::vector<bool>& operator[](const part_t* part) { return parts[part]; }
    std::vector<bool>& of_pair(const part_t* a, const part_t* b) { return pairs[{a, b}]; }
    std::unordered_map<const part_t*, std::vector<bool>> parts;
    std::map<std::pair<const part_t*, const part_t*>, std::vector<bool>> pairs;
};

// Ties part index of slice to every overlapping part of next with a square
// hole in both, a numbered tick mark and a small mark part; true when a mark
// was made. The number is checked (at most 255) before any part changes.
//
// Numbers are kept apart across the whole slice, which runs out when a layer
// pair needs more than 255 marks (a model split into many chunks). Given
// by_part, every number is also noted on its two parts and on the pair, and
// once the slice's numbers run out a mark takes the lowest number free on
// both of its parts: what the assembler matches is the two holes of one
// biscuit on two parts. Once those run out too (a part meeting more than
// 127 parts of the next layer, two marks each), it takes the lowest number
// free between the two: the marks of one pair still differ, and those of
// other pairs lie where those parts meet it. A pair with 255 marks of its
// own gets no more: the mark is left off, with a line in P's warnings.
// What make_mark reads of a part at every mark it makes there, kept across
// the marks of a run: the trees of the part's edges and of the lines drawn
// on it, and, in a grid, the boxes its texts and marks keep clear of. Taken
// at a part's first mark; the holes and ticks of later marks lie in their
// boxes, which are added as the marks are made, so a part with many marks
// is not read whole at each.
class mark_rooms_t {
public:
    mark_rooms_t();
    ~mark_rooms_t();
    mark_rooms_t(const mark_rooms_t&) = delete;
    mark_rooms_t& operator=(const mark_rooms_t&) = delete;
    struct room_t;
    room_t& of(const part_t& part);
    // Lets the part's room go: no mark is made on it any more.
    void forget(const part_t& part);

private:
    std::unordered_map<const part_t*, std::unique_ptr<room_t>> rooms;
};

bool make_mark(mark_table_t& marks, vec_t<2, double> size, vec_t<2, double> direction,
               const boost::shared_ptr<slice_t>& previous, const boost::shared_ptr<slice_t>& slice, int index,
               const boost::shared_ptr<slice_t>& next, std::vector<boost::shared_ptr<part_t>>& mark_parts,
               disjoint_sets_t& joined, double gap_spacing, double min_point_spacing, double biscuit_gap_size,
               part_mark_table_t* by_part = nullptr, mark_rooms_t* rooms = nullptr);

}  // namespace slicer
}  // namespace corvel
