// From a slice set to finished parts on sheets: the part-making driver, the
// layout step, and the whole road from triangles to EPS sheets.
#pragma once

#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"
#include "ExternalLibraries/Corvel/geom/src/slicer.h"

namespace corvel {
namespace slicer {

// Filtering, notching, splitting, thinness, outlines, biscuits and labels as
// the settings ask, each guarded: the first failing step becomes one
// exceptional_error_t labelled with the step, and the result is false. A
// page budget other than 0 first checks the total part area (throwing
// too_many_pages_t) and then runs the shortened processing.
bool make_parts(prop_manager& props, slice_list_t& slices, part_list_t& biscuit_parts, part_list_t& parts,
                error_list_t& errors, int max_pages);

// Nests the parts on sheets with the chosen algorithm; the last layout is
// the result. A nesting failure becomes one "part layout" record and false.
bool layout_slices(prop_manager& props, std::vector<layout_t>& layouts, const part_list_t& parts,
                   error_list_t& errors, int max_pages);

// What the road made, and the EPS files it wrote (one per sheet).
struct plans_t {
    slice_list_t slices;
    part_list_t parts;
    part_list_t biscuits;
    error_list_t errors;
    std::vector<layout_t> layouts;
    std::vector<std::string> files;
    bool parts_ok = false;
    bool layout_ok = false;
};

// Registers page_width, page_height (-1: the stock size) and part_offset
// beside the slicing settings, as the caller of the slicer does.
void register_plan_props(prop_manager& props);

// Triangles to EPS sheets: box tree, slices along the frame, parts, layout,
// then out_dir/sheet-<n>.eps for every sheet of the last layout. Throws
// data_error when a sheet cannot be written.
plans_t make_plans(const std::vector<triangle_t<3>>& triangles, prop_manager& props, const mat_t<3>& frame,
                   const std::string& out_dir);

}  // namespace slicer
}  // namespace corvel
