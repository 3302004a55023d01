/*
 * Keeps a slice's plane and parts, checking the frame before it names the parts through their
 * shared pointers, so whoever else holds those parts sees the new names.
 */
#include "ExternalLibraries/Corvel/geom/src/slice.h"

namespace corvel {

namespace {
const char* const kSource = "src/Components/ExternalLibraries/Corvel/geom/src/slice";
}

slice_t::slice_t(const std::string& label_, mat_t<3> frame_, int number_, double depth_,
                 const std::vector<boost::shared_ptr<part_t>>& parts_)
    : label(label_), frame(frame_), number(number_), depth(depth_), parts(parts_) {
    // Written as a negated less-than, so a norm of NaN fails as well.
    if (!((frame.transpose() * frame - mat_t<3>::id()).norm() < 1e-10))
        assertion_failed("slice_t", kSource, 6, "(frame.transpose()*frame-mat_t<3>::id()).norm() < 1e-10");
    name_parts();
}

slice_t::~slice_t() = default;

void slice_t::name_parts() {
    const std::string base = format("%s%s%d", label.c_str(), label.empty() ? "" : "-", number);
    if (parts.size() < 2) {
        for (auto& p : parts) p->name = base;
        return;
    }
    // Parts count from 1: label "Z" and number 3 give Z-3-1 and Z-3-2.
    for (size_t i = 0; i < parts.size(); ++i)
        parts[i]->name = format("%s-%d", base.c_str(), static_cast<int>(i + 1));
}

}  // namespace corvel
