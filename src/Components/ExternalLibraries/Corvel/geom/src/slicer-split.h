// Splitting parts too large for the page into chunks joined by dovetails.
#pragma once

#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/slicer.h"

namespace corvel {
namespace slicer {

// split_part's refusal of a part, before any work on it: what() is the
// refusal's own text; the fields let a caller say it in the user's words.
class split_refused_t : public data_error {
public:
    enum reason_t {
        too_many_pieces,      // more than 100 a side
        too_little_room,      // a chunk with its dovetails would not fit the page
        pieces_too_small,     // the chunks would be shorter than a dovetail reaches into them
        room_under_dovetail,  // the page is narrower than one dovetail needs
    };
    split_refused_t(const std::string& what, const std::string& part_name, vec_t<2, double> part_size,
                    int columns, int rows, reason_t reason, vec_t<2, double> room, double dovetail);
    ~split_refused_t() override;
    std::string part;
    vec_t<2, double> size;
    int columns, rows;  // -1 for a count beyond any grid
    reason_t reason;
    vec_t<2, double> room;  // the page the pieces had
    double dovetail;        // the dovetails' size
};

// The chunks a side of size takes when split to fit room with dovetails of
// size c: 1 when it fits; in doubles, so a count past any grid can be told.
double split_count(double size, double room, double c);
// The most chunks a side is split into; a part that needs more is refused.
inline constexpr int max_split_side = 100;

// The pieces split_part cuts the part into with the same kerf and least
// width: the chunks of its own cut, each separate polygon of a cell a piece
// and a thin one joined to its neighbour, without their names and labels;
// 1 when the part fits the page. Throws split_refused_t where split_part
// refuses it.
double split_pieces(const boost::shared_ptr<part_t>& part, vec_t<2, double> page_size,
                    double max_connector_size, double kerf, double least_width = 0);

// Throws split_refused_t when split_part would refuse the part; nothing
// when it fits or can be split.
void check_split(const part_t& part, vec_t<2, double> page_size, double max_connector_size);

// The refusal as the user reads it: the part, its size, the stock, the room
// a part gets on it (the refusal's) and what that room leaves out of the
// stock (page: the stock less its margins), then why; lengths in units.
std::string split_refusal_message(const split_refused_t& refusal, vec_t<2, double> stock,
                                  vec_t<2, double> page, const std::string& units);

// The part alone when it fits the page, else its chunks in grid order, named
// "<name>:<n>" and pointing back to it. The part itself is never changed.
// A chunk thinner than least_width on average (where a cut clips a corner or
// an edge of the part) goes to a neighbouring chunk it touches, when the two
// still fit the page together; 0 keeps every chunk.
std::vector<boost::shared_ptr<part_t>> split_part(const boost::shared_ptr<part_t>& part,
                                                  vec_t<2, double> page_size, double max_connector_size,
                                                  double kerf, double least_width = 0);

// split_part on every part; the slice changes only when all succeeded.
void split_slice_parts(const boost::shared_ptr<slice_t>& slice, vec_t<2, double> page_size,
                       double max_connector_size, double kerf, double least_width = 0);

}  // namespace slicer
}  // namespace corvel
