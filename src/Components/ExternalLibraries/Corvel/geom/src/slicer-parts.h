// From a slice set to finished parts on sheets: the part-making driver, the
// layout step, and the whole road from triangles to EPS sheets.
#pragma once

#include <cstdio>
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

// What make_parts makes of the slices as cut, counted before any of its
// work: the parts of every slice (each separate region of its section), and
// the pieces they are split into to fit the page when the settings split
// them (split_pieces, the splitter's own cut; a part the splitter refuses
// counts as one, its refusal told by make_parts).
struct parts_count_t {
    double slices = 0, parts = 0, pieces = 0;
    // The most parts one slice holds.
    double most = 0;
    // The points of the slices' outlines (every part's, its holes too), in
    // all and the most of one slice: the work on a part (its outlines of the
    // layers next to it, its marks, its labels) grows with them.
    double points = 0, most_points = 0;
};

// The count kept slice by slice, as the slicer cuts them (a slice_watch_t
// adds each), so a run past its limits is stopped at the slice that passes.
class parts_counter_t {
public:
    explicit parts_counter_t(const prop_manager& props);
    void add(const slice_t& slice);
    const parts_count_t& count() const { return m_count; }

private:
    bool m_split;
    vec_t<2, double> m_room;
    double m_connector, m_kerf, m_least_width;
    parts_count_t m_count;
};

parts_count_t count_parts(const prop_manager& props, const slice_list_t& slices);

// The warning of a part the advanced layout packed by its box, its work for
// the run spent (layout_effort_t).
extern const char* const packed_by_box_warning;

// Nests the parts on sheets with the chosen algorithm; the last layout is
// the result. A nesting failure becomes one "part layout" record and false.
bool layout_slices(prop_manager& props, std::vector<layout_t>& layouts, const part_list_t& parts,
                   error_list_t& errors, int max_pages);

// The layout error of a part placed beyond its sheet: it cannot be cut from
// the stock as placed.
class part_too_large_error_t : public error_t {
public:
    ~part_too_large_error_t() override;
    std::string message() const override;
};

// Places every point of each placed part's outline as the plotter draws it
// (relative to the part's box min corner, turned by the placement's angle in
// degrees, moved to its position) and tests it against the sheet from (0, 0)
// to sheet, widened by 1e-12. A part with a point outside (or not a number)
// gets one part_too_large_error_t of its own; a part without polygons is not
// tested. Returns the parts that got one, in placement order.
part_list_t check_stock_fit(const layout_t& layout, const vec_t<2, double>& sheet);

// What the road made, and the EPS files it wrote (one per sheet).
struct plans_t {
    slice_list_t slices;
    part_list_t parts;
    part_list_t biscuits;
    // The run's problems: the first slicing_errors came from making the
    // parts, the rest from the layout.
    error_list_t errors;
    size_t slicing_errors = 0;
    std::vector<layout_t> layouts;
    std::vector<std::string> files;
    // Parts left without polygons: neither placed nor plotted.
    part_list_t empty_parts;
    // Parts placed beyond their sheet (each also holds a part_too_large_error_t).
    part_list_t misfits;
    bool parts_ok = false;
    bool layout_ok = false;

    // Every part and biscuit with errors of its own, parts first, each once.
    part_list_t parts_with_errors() const;
    // complete: every part placed within its sheet and written, no problem;
    // nothing_written: no sheet was written (nothing to cut, or a step
    // failed before any sheet); with_problems: sheets were written but the
    // run or some parts had problems.
    enum outcome_t { complete = 0, nothing_written = 1, with_problems = 2 };
    outcome_t outcome() const;
};

// Writes every part that has errors as "Part %s has %d errors:" followed by
// its messages, one per line and indented, then each error of the run
// ("Slicing error: %s", and "LAYOUT FAILED" with the layout's), a line when
// there was nothing to cut, and the count of problems. Writes nothing when
// there is no problem.
void report_problems(std::FILE* out, const plans_t& plans);

// Registers page_width, page_height (-1: the stock size) and part_offset
// beside the slicing settings, as the caller of the slicer does.
void register_plan_props(prop_manager& props);

// Triangles to EPS sheets: box tree, slices along the frame, parts, layout
// of the parts that have polygons, the stock-fit test of every placement,
// then out_dir/sheet-<n>.eps for every sheet of the last layout. Throws
// data_error when a sheet cannot be written, and whatever the slicing throws.
plans_t make_plans(const std::vector<triangle_t<3>>& triangles, prop_manager& props, const mat_t<3>& frame,
                   const std::string& out_dir);

}  // namespace slicer
}  // namespace corvel
