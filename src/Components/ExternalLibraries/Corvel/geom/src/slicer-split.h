// Splitting parts too large for the page into chunks joined by dovetails.
#pragma once

#include <vector>

#include "ExternalLibraries/Corvel/geom/src/slicer.h"

namespace corvel {
namespace slicer {

// The part alone when it fits the page, else its chunks in grid order, named
// "<name>:<n>" and pointing back to it. The part itself is never changed.
std::vector<boost::shared_ptr<part_t>> split_part(const boost::shared_ptr<part_t>& part,
                                                  vec_t<2, double> page_size, double max_connector_size,
                                                  double kerf);

// split_part on every part; the slice changes only when all succeeded.
void split_slice_parts(const boost::shared_ptr<slice_t>& slice, vec_t<2, double> page_size,
                       double max_connector_size, double kerf);

}  // namespace slicer
}  // namespace corvel
