/*
 * Keeps a union-find structure over long keys, registers the slicer's settings with their
 * defaults, and words the slicer's error messages. The three share no state. The union-find lives
 * in two hash tables, and both lookups and merges shorten the chains they walk. Registration is
 * one pass over a property manager that passes the same manager on to the layout code for its own
 * settings. The error classes build their text on demand from fields filled in beforehand, and the
 * text for a model in several pieces comes in a raw listing and a readable summary.
 */
#include "ExternalLibraries/Corvel/geom/src/slicer.h"

#include <limits>

#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-defaults.h"

namespace corvel {

// The 10 sizes the hash tables at the start; both are empty, and a key needs no entry until it is
// joined under another.
disjoint_sets_t::disjoint_sets_t() : parent(10), rank(10) {}
disjoint_sets_t::~disjoint_sets_t() = default;

// Returns the root of x's set. A key without an entry in parent is its own root, so an unseen key
// returns itself and nothing is inserted.
long disjoint_sets_t::find(long x) {
    long r = x;
    for (auto it = parent.find(r); it != parent.end(); it = parent.find(r)) r = it->second;
    // Second pass, now that the root is known: every key on the path is pointed straight at it.
    // With 3 -> 2 -> 1, find(3) leaves 3 -> 1 and 2 -> 1. The lookup can't fail, because each key
    // before the root had an entry in the first pass.
    for (long k = x; k != r;) {
        auto it = parent.find(k);
        // The next key must be read before the entry is overwritten, or the rest of the path would
        // be lost.
        k = it->second;
        it->second = r;
    }
    return r;
}

// Merges the sets of x and y and returns the root of the result; on equal ranks x's root wins. On
// an empty structure join(1, 2) stores parent[2] = 1, raises rank[1] to 1 and returns 1.
long disjoint_sets_t::join(long x, long y) {
    // Only reads the chains; they are rewritten below, once it is known which root stays on top.
    auto root = [this](long k) {
        for (auto it = parent.find(k); it != parent.end(); it = parent.find(k)) k = it->second;
        return k;
    };
    const long rx = root(x), ry = root(y);
    const unsigned char rank_x = rank[x];
    const unsigned char rank_y = rank[y];
    const long top = rank_x < rank_y ? ry : rx;
    // Walks both paths and points each key on them at top. The path that already leads to top ends
    // there; the other reaches its old root, which is then linked. When both keys share a root,
    // this only shortens the paths.
    for (long start : {x, y}) {
        for (long k = start; k != top;) {
            auto it = parent.find(k);
            if (it == parent.end()) {
                parent[k] = top;  // k is the other set's root
                break;
            }
            k = it->second;
            it->second = top;
        }
    }
    // The rank grows only when two different sets of equal rank merge. Without the rx != ry test,
    // joining keys that are already together would raise it each time.
    if (rank_x == rank_y && rx != ry) ++rank[top];
    return top;
}

namespace slicer {

namespace {

// Default for the waffle settings that mean "not specified"; their info texts name the slice
// setting used instead.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Registers one property and returns it for further setup. A null units or info skips that setter,
// which lets callers such as slice_offset put a bound on first and add both texts afterwards.
template <class T>
prop_t<T>& add(prop_manager& m, const char* name, const T& value, const char* units, const char* info) {
    prop_t<T>& p = *m.add_prop<T>(name, value, true);
    if (units) p.set_units(units);
    if (info) p.set_info(info);
    return p;
}

void lower(prop_t<double>& p, double lo) { p.set_min(lo); }

}  // namespace

// Registers each setting with its type, default and help text. Defaults written as defaults:: are
// changed in slicer-defaults.h, the others right here. Lengths are given in inches.
void register_props(prop_manager& m) {
    using prop_types::doubles;
    using prop_types::points2;
    using prop_types::strings;
    using prop_types::vec3;
    add<bool>(m, "is_check_thinness", defaults::is_check_thinness, nullptr,
              "boolean for checking and visualizing areas of parts that are\nvery thin and may break easily "
              "or have "
              "weak structural \nstability when built");
    add<bool>(m, "is_waffle", false, nullptr, "enable two-axis waffled slicing");
    add<bool>(m, "is_outline", defaults::is_outline, nullptr,
              "create outlines of adjoining smaller part on the part that\npreceeds it as a visual cue for "
              "assembly");
    add<bool>(m, "is_label_parts", true, nullptr, "label parts with part numbers in output");
    add<bool>(m, "split_large_parts", defaults::split_large_parts, nullptr,
              "split parts and create joinery if a part will\nnot fit in the given stock dimensions");
    add<double>(m, "min_point_spacing", 0.02, "in", "merge polygon points closer than this while printing");
    add<double>(m, "biscuit_gap_size", 0.025, "in",
                "spacing for small gaps in vector outlines\nfor the biscuit output");
    add<double>(
        m, "filter_area", defaults::filter_area, "in",
        "minimum area specifying whether a part is too small for\nconstruction standards; visualized as "
        "transparent in\n3d and highlighted in red in part layout");
    add<double>(m, "slice_depth", 0.15, "in",
                "distance between two slices; in 1d, hard linked\nto stock depth, but sets spacing in waffle "
                "independent\nof stock depth");
    {
        // The maximum is set to infinity so that the range admits the infinite default.
        auto p = m.add_prop<double>("waffle_depth", kInf, true);
        p->set_max(kInf);
        p->set_units("in").set_info(
            "distance between two slices in the waffle dimension;\ndefaulted to slice depth unless "
            "specified.\nDoes nothing for radial, which is determined by\n number of radial slices.");
    }
    {
        // The bound of -1000 lets the offset go negative, unlike the lengths in the table below,
        // which stop at 0.
        auto& p = add<double>(m, "slice_offset", defaults::slice_offset, nullptr, nullptr);
        lower(p, -1000);
        p.set_units("in").set_info(
            "offset along the slice axis;\nif no waffle offset specified, determines offset\non both axes");
    }
    {
        // Takes the same lower bound as slice_offset, but also needs an infinite maximum, since
        // infinity is its default and stands for "follow slice_offset".
        auto& p = add<double>(m, "waffle_offset", kInf, nullptr, nullptr);
        lower(p, -1000);
        p.set_max(kInf);
        p.set_units("in").set_info(
            "defaulted to slice_offset;\nwhen specified, independent offset along secondary waffle axis");
    }
    // The defaults of slice_normal and slice_up are perpendicular, as the frame relation in their
    // texts requires; keep them so if either is changed.
    add<vec3>(
        m, "slice_normal", vec3(0, 0, 1), nullptr,
        "3d vector property specifying the slice plane normal;\nlinked in a perpendicular frame relation to "
        "slice up");
    add<vec3>(m, "slice_up", vec3(0, 1, 0), nullptr,
              "3d vector property specifying the slice plane up-vector;\nlinked in a perpendicular frame "
              "relation to "
              "slice normal");
    add<int>(m, "radial_slices", 0, nullptr,
             "determines number of radial slices; 0 indicates\nstandard non-radial waffle (is_waffle must be "
             "selected to use)");
    add<double>(m, "radial_offset", 0.0, "rad", "slice offset in radians about the radial axis");
    add<vec3>(m, "radial_center", vec3(0, 0, 0), nullptr,
              "initializing point for the radial axis ray\n(which propogates along slice_normal)");
    add<bool>(m, "biscuit", true, nullptr,
              "whether to add registration holes (biscuits) to allow aligning adjacent parts");
    struct bounded_row {
        const char* name;
        double value;
        const char* info;
    };
    // Lengths that share one setup: inches and a lower bound of 0. Moving another property into
    // this table also gives it that bound. Zero itself is allowed, and is the default for
    // max_label_size and gap_size.
    static const bounded_row bounded[] = {
        {"biscuit_diameter", defaults::biscuit_diameter,
         "diameter of biscuits, which join two adjacent slices like pins"},
        {"kerf", defaults::kerf, "full width of the cutting tool;\nall outputs are adjusted to accomodate"},
        {"max_label_size", 0.0, "grow labels to this size if nonzero"},
        {"stock_width", defaults::stock_width,
         "width of each piece of stock out of which the parts will be cut"},
        {"stock_height", defaults::stock_height,
         "height of each piece of stock out of which the parts will be cut"},
        {"stock_depth", defaults::stock_depth,
         "depth of each piece of stock out of which the parts will be cut;\nmajor determining property for "
         "determination of slices"},
        {"gap_size", 0.0,
         "size of the small gaps in the vector output;\nuseful to ensure parts don't fall out of the sheet "
         "of stock"},
    };
    for (const auto& row : bounded) {
        auto& p = add<double>(m, row.name, row.value, nullptr, nullptr);
        lower(p, 0);
        p.set_units("in").set_info(row.info);
    }
    add<double>(m, "gap_spacing", 4.0, "in", "spacing between the small gaps in cut file output");
    add<double>(
        m, "max_connector_size", 0.5, "in",
        "largest allowable size of joins that connect large parts that have been split\n(due to exceeding "
        "stock size)");
    // An empty list is the default for both depth lists and for the spline points, so none of them
    // supplies anything until it is filled in.
    add<doubles>(m, "depths1", doubles(), nullptr,
                 "list of depths to slice at along the first axis (overrides slice-depth)");
    add<doubles>(m, "depths2", doubles(), nullptr,
                 "list of depths to slice at along the second axis (overrides waffle-depth)");
    add<points2>(
        m, "spline_points", points2(), nullptr,
        "control points of a spline used to determine slices along the second axis (the spline is in the "
        "plane of the first axis)");
    add<bool>(m, "auto_scale_spline", true, nullptr,
              "ensure that the spline points scale when\n the scale of the model is changed");
    // The default has to be one of the listed choices, so renaming "simple" means changing it in
    // both places.
    m.add_enum_prop("layout_algorithm", {"simple", "advanced"}, "simple", true)
        ->set_info("which algorithm to use to nest parts on pages of stock");
    // Adds the layout code's own properties to the same manager, so their names share one space
    // with those registered here.
    register_layout_props(m);
    add<bool>(m, "symmetric", false, nullptr, "ensure mesh is symmetric around the slice plane");
    add<double>(
        m, "scale_search_tolerance", 0.001, nullptr,
        "relative tolerance to use when searching for the scale that fits on a given number of pages");
    add<int>(
        m, "scale_search_iterations", 30, nullptr,
        "maximum number of iterations to perform when searching for the scale that fits on a given number of "
        "pages");
    m.add_prop<strings>("flipped_parts", strings(), true);
}

part_too_small_error_t::~part_too_small_error_t() = default;
std::string part_too_small_error_t::message() const { return "part is smaller than filter area."; }

multiple_components_error_t::~multiple_components_error_t() = default;
// Lists every part name, one bracket per component: pieces {a, b} and {c} end the text with
// "components = [a,b] [c]". The part pointers are dereferenced unchecked, so none may be null.
std::string multiple_components_error_t::message() const {
    std::string s = "parts fall into multiple connected components; model will fall apart\ncomponents =";
    for (const auto& component : components) {
        s += " [";
        for (size_t i = 0; i < component.size(); ++i) {
            if (i) s += ',';
            s += component[i]->name;
        }
        s += ']';
    }
    return s;
}

// A readable form of message() that gives counts and at most three names. It measures everything
// against the largest piece; on a tie the first one counts as largest.
std::string multiple_components_error_t::summary() const {
    size_t total = 0, largest = 0;
    for (size_t g = 0; g < components.size(); ++g) {
        total += components[g].size();
        if (components[g].size() > components[largest].size()) largest = g;
    }
    const size_t pieces = components.size();
    // Must come before the next line, which indexes components and would read past the end of an
    // empty list.
    if (pieces < 2) return "model will fall apart";
    const size_t others = total - components[largest].size();
    // A few names of parts outside the largest piece, one per piece first.
    std::vector<std::string> names;
    // Round 0 takes the first part of each smaller piece, round 1 the second, and so on, so that
    // one big piece can't use up all the names. Pieces {A, B, C} and {D} beside the largest give
    // A, D, B. Three rounds are enough even when a single piece has to supply all three names.
    for (size_t round = 0; names.size() < 3 && round < 3; ++round)
        for (size_t g = 0; g < pieces && names.size() < 3; ++g)
            if (g != largest && round < components[g].size()) names.push_back(components[g][round]->name);
    std::string listed;
    // " and " goes before the last name only when the list is complete. Three names out of three
    // read "A, D and B"; three out of four read "A, D, B", and the next line adds " and 1 more".
    for (size_t i = 0; i < names.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == names.size() && others == names.size() ? " and " : ", ") + names[i];
    if (others > names.size()) listed += format(" and %zu more", others - names.size());
    std::string where;
    // The space is part of the unit, so an empty unit leaves no stray blank after a number.
    const std::string unit = units.empty() ? std::string() : " " + units;
    const size_t shown = 3;  // in full; the rest are counted
    // Each band's height is to minus from: one from 2 to 5 is reported as 3 high, 2 above the foot
    // of layer 1. The strings behind c_str() are temporaries that live until the whole statement
    // ends, so format can read them.
    for (size_t b = 0; b < bands.size() && b < shown; ++b)
        where += format(
            "; an empty band %s%s high, %s%s above the foot of layer 1, lies between layers %d and "
            "%d, which nothing joins",
            short_number(bands[b].to - bands[b].from).c_str(), unit.c_str(),
            short_number(bands[b].from).c_str(), unit.c_str(), bands[b].below, bands[b].above);
    // The comparison also keeps the unsigned subtraction from wrapping. Five bands add "(and 2
    // more empty bands)", four add "(and 1 more empty band)".
    if (bands.size() > shown)
        where += format(" (and %zu more empty band%s)", bands.size() - shown,
                        bands.size() == shown + 1 ? "" : "s");
    // The layers flag chooses the reason given. Without it and without bands, pieces of 5 and 2
    // parts read: "model will fall apart into 2 pieces that no notch joins: the largest holds 5 of
    // 7 parts, the other piece holds 2 (A and B)".
    return format(
        "model will fall apart into %zu pieces that %s: the largest holds %zu of %zu parts, the other %s "
        "%zu (%s)%s",
        pieces, layers ? "overlap no part of the layer above or below" : "no notch joins",
        components[largest].size(), total, pieces == 2 ? "piece holds" : "pieces hold", others,
        listed.c_str(), where.c_str());
}

multiple_notches_error_t::~multiple_notches_error_t() = default;
std::string multiple_notches_error_t::message() const {
    // The error doesn't keep the slice alive. While the slice exists its current number is shown;
    // once it is gone, the number stored in the error is used instead.
    const boost::shared_ptr<slice_t> s = slice.lock();
    return format("multiple notches against slice %d", s ? s->number : slice_number);
}

notch_intersects_hole_error_t::~notch_intersects_hole_error_t() = default;
std::string notch_intersects_hole_error_t::message() const { return "notch intersects hole in part"; }

two_spline_parts_intersect_t::~two_spline_parts_intersect_t() = default;
std::string two_spline_parts_intersect_t::message() const {
    return "two spline parts intersect (notching occurs only between spline parts and non-spline parts)";
}

}  // namespace slicer
}  // namespace corvel
