// One planar cut through the model together with the flat parts it yields.
#pragma once

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "ExternalLibraries/Corvel/base/src/mat.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"

namespace corvel {

class slice_t {
public:
    std::string label;    // family: "" or "Z" for the first, "Y" for the second
    mat_t<3> frame;       // orthonormal; columns 0 and 1 span the plane, column 2 is the normal
    int number;           // within the family, from 1
    double depth;         // the plane holds p with dot(normal(), p) == depth
    double position = 0;  // offset, arc length or angle within the family; set by the slicing mode
    // Stacked layers: how many planes between the previous slice of the
    // family and this one cut nothing. Layers with an empty band between
    // them do not touch, and nothing joins them.
    int empty_planes_before = 0;
    std::vector<boost::shared_ptr<part_t>> parts;

    // Fails an assertion unless frame is orthonormal to 1e-10; then names
    // the parts.
    slice_t(const std::string& label, mat_t<3> frame, int number, double depth,
            const std::vector<boost::shared_ptr<part_t>>& parts);
    ~slice_t();

    vec_t<3, double> normal() const { return frame.column(2); }

    // "<label>-<number>" (or just the number without a label), and
    // "-<i>" after it for each part when there are two or more.
    void name_parts();
};

using slice_list_t = std::vector<boost::shared_ptr<slice_t>>;

}  // namespace corvel
