// Placement of parts on sheets. A layout is one list of placements per sheet.
#pragma once

#include <vector>

#include <boost/shared_ptr.hpp>

#include "ExternalLibraries/Corvel/geom/src/part.h"

namespace corvel {

// One part on a sheet: the part's box min corner goes to position, then the
// part turns by angle degrees about it. polygons are extra regions in the
// part's own frame relative to its box min corner (not its outlines).
struct LayoutInfo {
    vec_t<2, double> position;
    double angle = 0;
    boost::shared_ptr<part_t> part;
    polygons_t polygons;

    LayoutInfo(const vec_t<2, double>& position_, const double& angle_, boost::shared_ptr<part_t> part_,
               const polygons_t& polygons_)
        : position(position_), angle(angle_), part(std::move(part_)), polygons(polygons_) {}
};

using layout_t = std::vector<std::vector<LayoutInfo>>;

}  // namespace corvel
