/*
 * Turns a triangle model into cut sheets: the mesh is sliced, the slices' parts are notched,
 * split, checked and labelled as the settings ask, then laid out and written as one EPS file per
 * sheet. make_plans drives this path and gathers the results in a plans_t, which outcome and
 * report_problems read afterwards. Parts are shared objects, so an error or warning that one step
 * puts on a part is seen by later steps. An exception inside a guarded step becomes a record in
 * one common error list, while too_many_pages_t passes through to the caller.
 */
#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "ExternalLibraries/Corvel/base/src/colors.h"
#include "ExternalLibraries/Corvel/geom/src/cut-sizes.h"
#include "ExternalLibraries/Corvel/geom/src/layout-simple.h"
#include "ExternalLibraries/Corvel/geom/src/plotter.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-layers.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-marks.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-notch.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-split.h"

namespace corvel {
namespace slicer {

namespace {

const char* const kSource = "src/Components/ExternalLibraries/Corvel/geom/src/slicer";
using vec2 = vec_t<2, double>;

// Runs one step; any std::exception becomes a record labelled with the step.
template <class F>
bool guarded(error_list_t& errors, const char* label, F step) {
    try {
        step();
        return true;
    } catch (const too_many_pages_t&) {
        // This handler has to stand before the general one, so that a page limit ends the run
        // instead of becoming an error record.
        throw;
    } catch (const std::exception& e) {
        // Whatever the step changed before it threw stays changed; only the exception is turned
        // into a record, and the caller decides on false whether to go on.
        errors.push_back(boost::shared_ptr<error_t>(new exceptional_error_t(label, e)));
        return false;
    }
}

vec2 page_size(const prop_manager& props) {
    const double pw = props.get<double>("page_width"), ph = props.get<double>("page_height");
    if (pw != -1 || ph != -1) return vec2(pw, ph);
    return vec2(props.get<double>("stock_width"), props.get<double>("stock_height"));
}

// The room a split chunk may take: the simple layout keeps part_offset clear
// around every part, so a chunk as large as the page would not fit its sheet.
// Without the layout's setting, the page itself.
vec2 split_room(const prop_manager& props, const vec2& page) {
    double offset = 0;
    try {
        offset = props.get<double>("part_offset");
    } catch (const data_error&) {
        return page;
    }
    // The offset is lost on both sides, hence twice: a 24 x 12 page with an offset of 0.125 leaves
    // a room of 23.75 x 11.75.
    return offset > 0 ? page - vec2(2 * offset, 2 * offset) : page;
}

// "1 part", "3 parts".
std::string counted(size_t n, const char* noun) {
    // Only an "s" is added, so the noun must have a regular plural; zero takes the plural too, as
    // in "0 errors".
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The part's sliver error, or null.
sliver_part_error_t* sliver_error(const part_t& part) {
    // The pointer still belongs to the part's error list and is good only while that entry stays
    // there.
    for (const auto& e : part.errors)
        if (auto* sliver = dynamic_cast<sliver_part_error_t*>(e.get())) return sliver;
    return nullptr;
}

// Marks each sliver that a sliver of a neighbouring slice lies beside: the
// slice next to it in its family, parallel and with no empty band between.
// A thin wall is a sliver in slice after slice, where other spacing moves the
// slices but cuts it no wider (issue 179).
void mark_slivers_through_slices(const slice_list_t& slices) {
    // Keyed by family label and number, so that the neighbour of a slice is found by adding one to
    // its number. The pointers are borrowed from the list, which outlives the map.
    std::map<std::pair<std::string, int>, const slice_t*> by_number;
    for (const auto& slice : slices) by_number[{slice->label, slice->number}] = slice.get();
    for (const auto& slice : slices) {
        const auto next = by_number.find({slice->label, slice->number + 1});
        // Only the slice above is looked up: each pair is met once, from its lower slice, and
        // marking both ends covers the other direction.
        if (next == by_number.end() || next->second->empty_planes_before > 0) continue;
        const slice_t& above = *next->second;
        bool parallel = true;
        for (int c = 0; c < 3; ++c)
            parallel = parallel && length(slice->frame.column(c) - above.frame.column(c)) < 1e-9;
        if (!parallel) continue;
        // A wall sloped up to 45 degrees still lies beside itself.
        const double reach = std::abs(above.depth - slice->depth);
        for (const auto& part : slice->parts) {
            sliver_part_error_t* low = sliver_error(*part);
            if (!low) continue;
            // Boxes are compared, not outlines, and in plane coordinates, which is why slices
            // whose frame columns differ were passed over above. With depths 1 and 1.25 the box
            // grows by 0.25 on each side.
            const box_t<2, double> around(part->box.min - vec2(reach, reach),
                                          part->box.max + vec2(reach, reach));
            for (const auto& other : above.parts) {
                sliver_part_error_t* high = sliver_error(*other);
                if (!high || around.intersect(other->box).empty()) continue;
                // Both are marked, so in a run of three slivers the middle one is marked from
                // below and again from above, with the same result.
                low->through_slices = high->through_slices = true;
            }
        }
    }
}

}  // namespace

// Runs the steps in order and returns false at the first that fails, leaving out the rest. True
// does not mean that errors is empty, since notch and add_biscuits are handed the list and parts
// carry errors of their own. A max_pages other than zero asks for a shorter run under a page
// limit: filtering, the sliver and thinness checks, outlines, biscuits and labels are left out.
// The output list parts is appended to, not cleared.
bool make_parts(prop_manager& props, slice_list_t& slices, part_list_t& biscuit_parts, part_list_t& parts,
                error_list_t& errors, int max_pages) {
    // These settings are read outside guarded, so an exception from a lookup goes to the caller
    // and not into errors.
    const double filter_area = props.get<double>("filter_area");
    const bool waffle = props.get<bool>("is_waffle");
    const bool is_outline = props.get<bool>("is_outline");
    const bool check_thinness = props.get<bool>("is_check_thinness");
    const bool split = props.get<bool>("split_large_parts");
    const bool label = props.get<bool>("is_label_parts");
    const double slice_depth = props.get<double>("slice_depth");
    const double stock_depth = props.get<double>("stock_depth");
    const double max_connector_size = props.get<double>("max_connector_size");
    const double kerf = props.get<double>("kerf");
    const vec2 page = page_size(props);
    const cut_sizes_t sizes = cut_sizes(props);
    biscuit_parts.clear();
    // A laser cuts no part thinner than the least width whole and marks no
    // text lower than the least text; texts keep clear of its cut.
    const double least_width = sizes.least_width;
    for (const auto& slice : slices)
        for (const auto& part : slice->parts) {
            part->least_text = sizes.least_text;
            part->text_clearance = sizes.text_clearance;
        }

    if (max_pages != 0) {
        double total = 0;
        for (const auto& slice : slices)
            for (const auto& part : slice->parts) total += poly_area(part->polygons);
        // A lower bound that needs no layout: parts with more area than all the allowed sheets
        // together cannot fit. Two pages of 10 x 10 hold 200, so a total of 201 stops here. A
        // smaller total may still need too many sheets, which layout_slices finds by counting
        // them.
        if (max_pages * page[0] * page[1] < total) throw too_many_pages_t();
    } else if (!guarded(errors, "filtering error", [&] {
                   log_printf("filtering\n");
                   int count = 0;
                   for (const auto& slice : slices) count += filter_small_parts(slice, filter_area);
                   log_printf("FILTERED OUT %d PARTS with area < %f\n", count, filter_area);
               })) {
        return false;
    }
    if (waffle && !guarded(errors, "notching error", [&] {
            log_printf("notching\n");
            notch(slices, props, errors);
        }))
        return false;
    if (split) {
        const vec2 room = split_room(props, page);
        // Every part is checked before any is split: a refusal comes before the work, in words
        // that name the part and the stock.
        try {
            // The check uses the same room and connector size as the split below; the two must
            // stay alike, or a part could pass here and be refused halfway through the work.
            for (const auto& slice : slices)
                for (const auto& part : slice->parts) check_split(*part, room, max_connector_size);
        } catch (const split_refused_t& refusal) {
            const std::string text = split_refusal_message(
                refusal, vec2(props.get<double>("stock_width"), props.get<double>("stock_height")), page,
                units_of(props));
            // The text is wrapped in a data_error to give the same kind of record, under the same
            // label, as guarded makes for a failure in the split itself.
            errors.push_back(
                boost::shared_ptr<error_t>(new exceptional_error_t("splitting error", data_error(text))));
            return false;
        }
        if (!guarded(errors, "splitting error", [&] {
                for (size_t k = 0; k < slices.size(); ++k) {
                    report_progress("splitting parts", "slice", static_cast<long>(k),
                                    static_cast<long>(slices.size()));
                    split_slice_parts(slices[k], room, max_connector_size, kerf, least_width);
                }
            }))
            return false;
    }
    if (max_pages == 0) {
        // A part thinner than that breaks as it is cut, or is cut away
        // whole: a slice ran along a thin stretch of the model.
        const std::string units = units_of(props);
        // Runs after the split, so that the pieces are measured as they will be cut.
        for (const auto& slice : slices)
            for (const auto& part : slice->parts) check_sliver(*part, least_width, sizes.speck_area, units);
        // Looks for sliver errors already on the parts, so it has to follow the loop that checks
        // every part.
        mark_slivers_through_slices(slices);
        // Parts that already carry an error, such as a sliver, are passed over, so the thinness
        // check adds no second complaint to them.
        if (check_thinness && !guarded(errors, "thinness check error", [&] {
                log_printf("checking thinness\n");
                for (const auto& slice : slices)
                    for (const auto& part : slice->parts)
                        if (part->errors.empty()) part->check_thinness(stock_depth);
                log_printf("checking thinness - done\n");
            }))
            return false;
        if (!waffle && is_outline && !guarded(errors, "outline error", [&] {
                log_printf("outlining\n");
                // Each text that clear_texts_off_lines returns becomes a warning on its part, not
                // an error, so a missing label alone does not turn the outcome into with_problems.
                // A text equal to the part's own name gets the first wording, any other the one
                // about the joined piece.
                outline(slices, slice_depth);
                // The names at the joints were written before the outlines:
                // one that a line now crosses moves or goes.
                for (const auto& slice : slices)
                    for (const auto& part : slice->parts)
                        for (const std::string& text : part->clear_texts_off_lines())
                            part->warnings.push_back(
                                text == part->name
                                    ? format("label \"%s\" left off: the part has no room for it",
                                             text.c_str())
                                    : format("label \"%s\" of the joined piece left off: no room for it at "
                                             "the joint",
                                             text.c_str()));
            }))
            return false;
        // Biscuits are kept in a list of their own and are not added to parts. If add_biscuits
        // throws, the assignment does not happen and the list stays empty, as it was cleared at
        // the start.
        if (!waffle && props.get<bool>("biscuit") &&
            !guarded(errors, "biscuit error", [&] { biscuit_parts = add_biscuits(slices, errors, props); }))
            return false;
    }
    // Labels come last, when notches, splits, outlines and biscuits have settled what room is left
    // on a part. A slice's parts are handed over only after its labelling, so a failure at the
    // third slice leaves the parts of the first two in the output.
    for (size_t k = 0; k < slices.size(); ++k) {
        const auto& slice = slices[k];
        if (max_pages == 0 && label) {
            report_progress("labelling parts", "slice", static_cast<long>(k),
                            static_cast<long>(slices.size()));
            if (!guarded(errors, "labeling error", [&] { label_slice_parts(slice); })) return false;
        }
        parts.insert(parts.end(), slice->parts.begin(), slice->parts.end());
    }
    return true;
}

// The settings are read once here and kept, so that add can be called slice by slice without the
// properties. The room is worked out by split_room as in make_parts, so the pieces are counted for
// the same limit that the split works to.
parts_counter_t::parts_counter_t(const prop_manager& props)
    : m_split(props.get<bool>("split_large_parts")),
      m_room(split_room(props, page_size(props))),
      m_connector(props.get<double>("max_connector_size")),
      m_kerf(props.get<double>("kerf")),
      m_least_width(cut_sizes(props).least_width) {}

// Totals and maxima grow together: slices of 3 and 5 parts give parts 8 and most 5. The points are
// summed over all polygons of the slice before they are compared with most_points, which is
// therefore a figure per slice, not per part.
void parts_counter_t::add(const slice_t& slice) {
    m_count.slices += 1;
    m_count.parts += static_cast<double>(slice.parts.size());
    m_count.most = std::max(m_count.most, static_cast<double>(slice.parts.size()));
    double points = 0;
    for (const auto& part : slice.parts)
        for (const polygon_t& polygon : part->polygons) points += static_cast<double>(polygon.size());
    m_count.points += points;
    m_count.most_points = std::max(m_count.most_points, points);
    for (const auto& part : slice.parts) {
        double pieces = 1;
        // A part counts as one piece when splitting is off, and also when split_pieces refuses it,
        // so a refusal does not stop the count.
        if (m_split) try {
                pieces = split_pieces(part, m_room, m_connector, m_kerf, m_least_width);
            } catch (const split_refused_t&) {}
        m_count.pieces += pieces;
    }
}

parts_count_t count_parts(const prop_manager& props, const slice_list_t& slices) {
    parts_counter_t counter(props);
    for (const auto& slice : slices) counter.add(*slice);
    return counter.count();
}

// The text is also the key by which layout_slices removes the warning again, by exact comparison;
// both uses must go through this constant.
const char* const packed_by_box_warning =
    "packed by its box: the advanced layout had spent the work it may do on a run before this part";

// Replaces layouts; the last entry is the one to use. Returns false when the layout step threw,
// with the reason in errors, but lets too_many_pages_t out to the caller.
bool layout_slices(prop_manager& props, std::vector<layout_t>& layouts, const part_list_t& parts,
                   error_list_t& errors, int max_pages) {
    // What an earlier layout of the same parts said goes with it.
    for (const auto& part : parts) std::erase(part->warnings, std::string(packed_by_box_warning));
    layouts.clear();
    const bool ok = guarded(errors, "part layout", [&] {
        const vec2 sheet = page_size(props);
        const std::string algorithm = props.get<std::string>("layout_algorithm");
        if (algorithm == "simple") {
            const double offset = props.get<double>("part_offset");
            // The layout gets a copy of the list, so the caller's order is kept, while the parts
            // in it are the same objects.
            layouts.push_back(layout_parts_simple(part_list_t(parts), sheet[0], sheet[1], offset));
        } else if (algorithm == "advanced") {
            // Only the last frame is the layout; the others are for a viewer.
            part_list_t boxed;
            layouts = layout_parts_box2d(
                part_list_t(parts), sheet[0], sheet[1], props,
                {.replay = false, .spacing = props.get<double>("part_offset"), .boxed = &boxed});
            // Since the parts are shared, the warning shows up in the caller's lists too.
            for (const auto& part : boxed) part->warnings.push_back(packed_by_box_warning);
            log_printf("\n");
        }
        if (max_pages == 0 && !layouts.empty()) {
            const std::vector<double> fractions = layout_coverage(layouts.back(), sheet[0], sheet[1]);
            std::string line = "layout coverage fractions = [";
            for (size_t i = 0; i < fractions.size(); ++i)
                line += (i ? ", " : "") + format("%g", fractions[i]);
            log_printf("%s]\n", line.c_str());
        }
    });
    if (!ok) return false;
    // Reached with no layout when the algorithm's name is neither of the two above, as neither
    // branch then runs.
    if (!layouts.size()) assertion_failed("layout_slices", kSource, 402, "layout.size()");
    // Each entry of the layout is one sheet: with a limit of 4, four sheets pass and a fifth
    // throws.
    if (max_pages != 0 && layouts.back().size() > static_cast<size_t>(max_pages)) throw too_many_pages_t();
    return true;
}

part_too_large_error_t::~part_too_large_error_t() = default;

std::string part_too_large_error_t::message() const { return "part is larger than the material stock."; }

// Adds one error to each part that reaches over the sheet and returns those parts. Each call adds
// its errors anew, so it should run once per layout.
part_list_t check_stock_fit(const layout_t& layout, const vec2& sheet) {
    // Rounding may push a part that lies flush with the edge slightly over it: the cosine of 90
    // degrees comes out near 6e-17, not zero, which over a length of 20 makes about 1e-15, well
    // within the slack.
    const double slack = 1e-12;
    // Written so that a coordinate that is not a number counts as outside.
    auto inside = [&](const vec2& p) {
        return p[0] >= -slack && p[0] <= sheet[0] + slack && p[1] >= -slack && p[1] <= sheet[1] + slack;
    };
    part_list_t misfits;
    for (const auto& placements : layout)
        for (const LayoutInfo& placement : placements) {
            const part_t& part = *placement.part;
            // Needed before polygons[0] is read below.
            if (part.polygons.empty()) continue;
            const double a = placement.angle * M_PI / 180, c = std::cos(a), s = std::sin(a);
            for (const vec2& p : part.polygons[0]) {
                const vec2 d = p - part.box.min;
                // The part turns about the lower corner of its unturned box, which lands on the
                // placement's position. With that corner at (1, 1), position (5, 5) and 90
                // degrees, the point (3, 1) gives d = (2, 0) and q = (5, 7).
                const vec2 q = placement.position + vec2(c * d[0] - s * d[1], s * d[0] + c * d[1]);
                if (inside(q)) continue;
                placement.part->errors.push_back(boost::shared_ptr<error_t>(new part_too_large_error_t));
                misfits.push_back(placement.part);
                // One point outside is enough; going on would add the same error for every further
                // point.
                break;
            }
        }
    return misfits;
}

part_list_t plans_t::parts_with_errors() const {
    part_list_t out;
    std::set<const part_t*> seen;
    // Parts come before biscuits, in list order, and the set keeps a part that stands in both
    // lists from being returned twice.
    for (const part_list_t* list : {&parts, &biscuits})
        for (const auto& part : *list)
            if (!part->errors.empty() && seen.insert(part.get()).second) out.push_back(part);
    return out;
}

plans_t::outcome_t plans_t::outcome() const {
    // Tested first, so a run that wrote no sheet is nothing_written whatever errors it has.
    // Warnings play no role in the outcome.
    if (files.empty()) return nothing_written;
    if (!parts_ok || !layout_ok || !errors.empty() || !misfits.empty() || !parts_with_errors().empty())
        return with_problems;
    return complete;
}

void report_problems(std::FILE* out, const plans_t& plans) {
    const part_list_t troubled = plans.parts_with_errors();
    size_t part_errors = 0;
    for (const auto& part : troubled) {
        std::fprintf(out, "Part %s has %d errors:\n", part->name.c_str(),
                     static_cast<int>(part->errors.size()));
        for (const auto& error : part->errors) std::fprintf(out, "  %s\n", error->message().c_str());
        part_errors += part->errors.size();
    }
    for (size_t i = 0; i < plans.errors.size(); ++i) {
        const std::string text = plans.errors[i]->message();
        // The errors of both stages share one list, and slicing_errors is the index where the
        // layout's begin: with 3 errors and slicing_errors 2, the first two are printed as slicing
        // errors and the last as a failed layout.
        if (i < plans.slicing_errors)
            std::fprintf(out, "Slicing error: %s\n", text.c_str());
        else
            std::fprintf(out, "LAYOUT FAILED: %s\n", text.c_str());
    }
    // The sizes match when every part and biscuit is without polygons, or when there are none.
    // parts_ok is needed because a failed make_parts may leave both lists empty as well, which
    // says nothing about the model.
    if (plans.parts_ok && plans.parts.size() + plans.biscuits.size() == plans.empty_parts.size())
        std::fprintf(out, "nothing to cut: the model gave %s and no part\n",
                     counted(plans.slices.size(), "slice").c_str());
    // Misfits need no test of their own, as check_stock_fit gave each an error and so they are
    // among the troubled parts.
    if (troubled.empty() && plans.errors.empty()) return;
    std::fprintf(out, "%s on %s, %s of the whole run; %s larger than the material stock\n",
                 counted(part_errors, "error").c_str(), counted(troubled.size(), "part").c_str(),
                 counted(plans.errors.size(), "error").c_str(),
                 counted(plans.misfits.size(), "part").c_str());
}

// Has to run before make_plans, since page_size and the layout read these settings. split_room
// manages without part_offset, but the layout step does not.
void register_plan_props(prop_manager& props) {
    props.add_prop<double>("page_width", -1, true)->set_info("sheet width; -1 uses the stock width");
    props.add_prop<double>("page_height", -1, true)->set_info("sheet height; -1 uses the stock height");
    props.add_prop<double>("part_offset", 0.125, true)
        ->set_units("in")
        .set_info("spacing between nested parts");
}

// Returns early when there is nothing to lay out or the layout failed, and the flags and lists in
// the plans tell how far it came. A sheet that cannot be written throws instead; sheets written
// before it stay on disk.
plans_t make_plans(const std::vector<triangle_t<3>>& triangles, prop_manager& props, const mat_t<3>& frame,
                   const std::string& out_dir) {
    plans_t plans;
    log_printf("building the box tree over %d triangles\n", static_cast<int>(triangles.size()));
    const std::unique_ptr<abb_tree_t<3, 2>> tree(new abb_tree_t<3, 2>(triangles));
    log_printf("slicing\n");
    plans.slices = make_slices(*tree, props, frame);
    log_printf("making parts\n");
    // A false result does not end the run: whatever parts were handed over before the failure are
    // still laid out and written, and parts_ok makes the outcome with_problems.
    plans.parts_ok = make_parts(props, plans.slices, plans.biscuits, plans.parts, plans.errors, 0);
    // Noted before the layout adds to the same list, so that report_problems can tell the two
    // stages apart.
    plans.slicing_errors = plans.errors.size();
    // A part that lost all its polygons (to a cut, a hole or the hub) has an
    // empty box, whose infinite corner would reach the sheet as "inf".
    part_list_t all;
    // Parts without polygons are kept out of the layout but stay in plans.parts or plans.biscuits
    // too, which the size comparison in report_problems relies on.
    for (const part_list_t* list : {&plans.parts, &plans.biscuits})
        for (const auto& part : *list) (part->polygons.empty() ? plans.empty_parts : all).push_back(part);
    if (!plans.empty_parts.empty())
        log_printf("leaving out %d parts without polygons\n", static_cast<int>(plans.empty_parts.size()));
    if (all.empty()) return plans;
    log_printf("laying out %d parts\n", static_cast<int>(all.size()));
    plans.layout_ok = layout_slices(props, plans.layouts, all, plans.errors, 0);
    if (!plans.layout_ok) return plans;

    const vec2 sheet = page_size(props);
    const double scale = 72;  // settings are in inches; EPS units are points
    const layout_t& layout = plans.layouts.back();
    // Parts that do not fit are marked but still drawn on their sheet below.
    plans.misfits = check_stock_fit(layout, sheet);
    for (size_t i = 0; i < layout.size(); ++i) {
        // Sheets are numbered from 1. The directory must exist already, as fopen does not create
        // it.
        const std::string path = out_dir + format("/sheet-%d.eps", static_cast<int>(i + 1));
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file) throw data_error(format("cannot write %s: %s", path.c_str(), std::strerror(errno)));
        write_eps_header(file, sheet, vec2(0, 0), scale, 0, false);
        ps_plotter_t plotter(file);
        for (const LayoutInfo& placement : layout[i])
            placement.part->print_at(plotter, placement.position, placement.angle, scale, standard_colors);
        write_eps_trailer(file);
        // The error flag has to be read before fclose, after which the stream may no longer be
        // used.
        const bool failed = std::ferror(file) != 0;
        // fclose stands first in the condition so that the file is closed in either case; its own
        // result matters because the last buffered output is written only then, and a full disk
        // may show up there.
        if (std::fclose(file) != 0 || failed) throw data_error(format("writing %s failed", path.c_str()));
        // Recorded only after a successful close, so files names finished sheets alone.
        plans.files.push_back(path);
        log_printf("wrote %s\n", path.c_str());
    }
    return plans;
}

}  // namespace slicer
}  // namespace corvel
