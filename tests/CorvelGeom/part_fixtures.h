// Parts built in code from rectangles for the slicer's split and label tests.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>

#include "ExternalLibraries/Corvel/geom/src/part.h"

namespace part_fixtures {

using v2 = corvel::vec_t<2, double>;
using v3 = corvel::vec_t<3, double>;

// The first polygon is the outline, the rest its holes.
inline boost::shared_ptr<corvel::part_t> part_of(const std::string& name,
                                                 const corvel::polygons_t& polygons) {
    boost::shared_ptr<corvel::part_t> p(new corvel::part_t(4, 0.02));
    for (size_t i = 0; i < polygons.size(); ++i)
        p->install_polygon(polygons[i], i ? v3(0, 1, 0) : v3(0, 0, 1), 0);
    p->name = name;
    return p;
}

inline corvel::polygon_t rect(double x0, double y0, double x1, double y1) {
    return {v2(x0, y0), v2(x1, y0), v2(x1, y1), v2(x0, y1)};
}

inline corvel::polygon_t reversed(corvel::polygon_t p) { return corvel::polygon_t(p.rbegin(), p.rend()); }

}  // namespace part_fixtures
