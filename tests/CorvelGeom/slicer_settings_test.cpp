// Slicer settings: every row's type, default, units, bounds and help text,
// and how assignments are clamped or refused.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "ExternalLibraries/Corvel/geom/src/slicer.h"

using namespace corvel;

namespace {

// The default of the waffle settings that follow another setting until they are given a value of
// their own.
constexpr double kInf = std::numeric_limits<double>::infinity();

// What one setting must look like. Values and bounds are kept as text so that settings of
// different types share one table, and so that having no bound differs from having an infinite
// one: "" against "inf".
struct row_t {
    const char* name;
    const char* type;
    std::string value;  // default, printed by value_text
    const char* units;
    const char* min;  // "" for none
    const char* max;
    const char* info;
};

// Uses the stream's default format of six significant digits, and the table is written to match:
// 0.000001 becomes 1e-06, -1000 stays -1000 and infinity becomes inf.
std::string num(double v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// Prints a setting in the table's notation, reading it with the type the manager reports because
// get needs the exact type. A type that has no branch here gives an empty string, which no row
// expects, so the comparison fails instead of passing unnoticed.
std::string value_text(const prop_manager& m, const std::string& name) {
    const char* n = name.c_str();
    const std::type_info& t = m.get_type_of(n);
    std::ostringstream os;
    if (t == typeid(bool)) os << (m.get<bool>(n) ? "true" : "false");
    if (t == typeid(int)) os << m.get<int>(n);
    if (t == typeid(double)) os << num(m.get<double>(n));
    if (t == typeid(std::string)) os << m.get<std::string>(n);
    if (t == typeid(prop_types::vec3)) {
        const auto& v = m.get<prop_types::vec3>(n);
        os << '(' << v[0] << ',' << v[1] << ',' << v[2] << ')';
    }
    // Lists are shown by their length only, which is enough because their defaults are empty.
    if (t == typeid(prop_types::doubles)) os << "size " << m.get<prop_types::doubles>(n).size();
    if (t == typeid(prop_types::points2)) os << "size " << m.get<prop_types::points2>(n).size();
    if (t == typeid(prop_types::strings)) os << "size " << m.get<prop_types::strings>(n).size();
    return os.str();
}

// The lower or upper bound as text. The manager returns a null pointer where a bound was not set,
// which becomes "". The pointer refers into the property, so p has to stay alive until the value
// is printed.
template <class T>
std::string bound(const prop_manager& m, const char* name, bool lower) {
    auto p = m.get_prop<T>(name);
    const T* b = lower ? p->get_min() : p->get_max();
    return b ? num(*b) : "";
}

// Help texts are compared character by character, including line breaks and spelling, and
// neighbouring string pieces are joined without a space between them. The test walks this table,
// so a new setting is checked only once it has a row here.
const row_t kRows[] = {
    {"is_check_thinness", "bool", "false", "", "", "",
     "boolean for checking and visualizing areas of parts that are\nvery thin and may break easily or have "
     "weak "
     "structural \nstability when built"},
    {"is_waffle", "bool", "false", "", "", "", "enable two-axis waffled slicing"},
    {"is_outline", "bool", "true", "", "", "",
     "create outlines of adjoining smaller part on the part that\npreceeds it as a visual cue for assembly"},
    {"is_label_parts", "bool", "true", "", "", "", "label parts with part numbers in output"},
    {"split_large_parts", "bool", "false", "", "", "",
     "split parts and create joinery if a part will\nnot fit in the given stock dimensions"},
    {"min_point_spacing", "double", "0.02", "in", "", "",
     "merge polygon points closer than this while printing"},
    {"biscuit_gap_size", "double", "0.025", "in", "", "",
     "spacing for small gaps in vector outlines\nfor the biscuit output"},
    {"filter_area", "double", "0", "in", "", "",
     "minimum area specifying whether a part is too small for\nconstruction standards; visualized as "
     "transparent "
     "in\n3d and highlighted in red in part layout"},
    {"slice_depth", "double", "0.15", "in", "", "",
     "distance between two slices; in 1d, hard linked\nto stock depth, but sets spacing in waffle "
     "independent\nof "
     "stock depth"},
    {"waffle_depth", "double", "inf", "in", "", "inf",
     "distance between two slices in the waffle dimension;\ndefaulted to slice depth unless specified.\nDoes "
     "nothing for radial, which is determined by\n number of radial slices."},
    {"slice_offset", "double", "0", "in", "-1000", "",
     "offset along the slice axis;\nif no waffle offset specified, determines offset\non both axes"},
    {"waffle_offset", "double", "inf", "in", "-1000", "inf",
     "defaulted to slice_offset;\nwhen specified, independent offset along secondary waffle axis"},
    {"slice_normal", "vec_t<3>", "(0,0,1)", "", "", "",
     "3d vector property specifying the slice plane normal;\nlinked in a perpendicular frame relation to "
     "slice up"},
    {"slice_up", "vec_t<3>", "(0,1,0)", "", "", "",
     "3d vector property specifying the slice plane up-vector;\nlinked in a perpendicular frame relation to "
     "slice "
     "normal"},
    {"radial_slices", "int", "0", "", "", "",
     "determines number of radial slices; 0 indicates\nstandard non-radial waffle (is_waffle must be "
     "selected to "
     "use)"},
    {"radial_offset", "double", "0", "rad", "", "", "slice offset in radians about the radial axis"},
    {"radial_center", "vec_t<3>", "(0,0,0)", "", "", "",
     "initializing point for the radial axis ray\n(which propogates along slice_normal)"},
    {"biscuit", "bool", "true", "", "", "",
     "whether to add registration holes (biscuits) to allow aligning adjacent parts"},
    {"biscuit_diameter", "double", "0.045", "in", "0", "",
     "diameter of biscuits, which join two adjacent slices like pins"},
    {"kerf", "double", "0", "in", "0", "",
     "full width of the cutting tool;\nall outputs are adjusted to accomodate"},
    {"max_label_size", "double", "0", "in", "0", "", "grow labels to this size if nonzero"},
    {"stock_width", "double", "16", "in", "0", "",
     "width of each piece of stock out of which the parts will be cut"},
    {"stock_height", "double", "12", "in", "0", "",
     "height of each piece of stock out of which the parts will be cut"},
    {"stock_depth", "double", "0.155", "in", "0", "",
     "depth of each piece of stock out of which the parts will be cut;\nmajor determining property for "
     "determination of slices"},
    {"gap_size", "double", "0", "in", "0", "",
     "size of the small gaps in the vector output;\nuseful to ensure parts don't fall out of the sheet of "
     "stock"},
    {"gap_spacing", "double", "4", "in", "", "", "spacing between the small gaps in cut file output"},
    {"max_connector_size", "double", "0.5", "in", "", "",
     "largest allowable size of joins that connect large parts that have been split\n(due to exceeding stock "
     "size)"},
    {"depths1", "vector<double>", "size 0", "", "", "",
     "list of depths to slice at along the first axis (overrides slice-depth)"},
    {"depths2", "vector<double>", "size 0", "", "", "",
     "list of depths to slice at along the second axis (overrides waffle-depth)"},
    {"spline_points", "vector<vec_t<2> >", "size 0", "", "", "",
     "control points of a spline used to determine slices along the second axis (the spline is in the plane "
     "of "
     "the first axis)"},
    {"auto_scale_spline", "bool", "true", "", "", "",
     "ensure that the spline points scale when\n the scale of the model is changed"},
    {"layout_algorithm", "string", "simple", "", "", "",
     "which algorithm to use to nest parts on pages of stock"},
    {"symmetric", "bool", "false", "", "", "", "ensure mesh is symmetric around the slice plane"},
    {"scale_search_tolerance", "double", "0.001", "", "", "",
     "relative tolerance to use when searching for the scale that fits on a given number of pages"},
    {"scale_search_iterations", "int", "30", "", "", "",
     "maximum number of iterations to perform when searching for the scale that fits on a given number of "
     "pages"},
    {"flipped_parts", "vector<string>", "size 0", "", "", "", ""},
    // The physics-driven layout's settings.
    {"layout_slow_threshold", "double", "0.01", "", "", "",
     "in physics-based layout, speed threshold for when a body should be frozen"},
    {"layout_slow_angular_threshold", "double", "0.01", "", "", "",
     "in physics-based layout, angular speed threshold for when a body should be frozen"},
    {"layout_slow_count", "int", "10", "", "", "",
     "in physics-based layout, number of steps an object has to be slow before it is frozen"},
    {"layout_offset", "double", "0.005", "", "", "",
     "in physics-based layout, amount to expand each polygon in the convex decomposition"},
    {"layout_steps_per_frame", "int", "20", "", "", "",
     "in physics-based layout, number of simulation steps to take between exporting a visualization frame"},
    {"overlap_threshold", "double", "1e-06", "", "", "", "area threshold for which to count overlaps."},
};

// The settings of the physics-driven layout, which are expected to be advanced and in group 3. The
// prefix alone does not decide: layout_algorithm has it but is an ordinary setting, and
// overlap_threshold belongs here without it.
bool is_layout_row(const std::string& name) {
    return (name.rfind("layout_", 0) == 0 && name != "layout_algorithm") || name == "overlap_threshold";
}

TEST(SlicerSettings, EveryRowHasItsTypeDefaultUnitsBoundsAndHelp) {
    prop_manager m;
    slicer::register_props(m);
    for (const row_t& r : kRows) {
        SCOPED_TRACE(r.name);
        // Properties can be fetched only by their exact type, so the reported type selects the
        // call and the result is held through the common base for the checks that are the same for
        // all types.
        boost::shared_ptr<base_prop> p;
        const std::type_info& t = m.get_type_of(r.name);
        if (t == typeid(int)) p = m.get_prop<int>(r.name);
        if (t == typeid(double)) p = m.get_prop<double>(r.name);
        if (t == typeid(bool)) p = m.get_prop<bool>(r.name);
        if (t == typeid(std::string)) p = m.get_prop<std::string>(r.name);
        if (t == typeid(prop_types::vec3)) p = m.get_prop<prop_types::vec3>(r.name);
        if (t == typeid(prop_types::doubles)) p = m.get_prop<prop_types::doubles>(r.name);
        if (t == typeid(prop_types::points2)) p = m.get_prop<prop_types::points2>(r.name);
        if (t == typeid(prop_types::strings)) p = m.get_prop<prop_types::strings>(r.name);
        // A type not covered above leaves the pointer null, and the test must stop before using
        // it.
        ASSERT_TRUE(p);
        EXPECT_STREQ(p->get_type_name(), r.type);
        EXPECT_EQ(value_text(m, r.name), r.value);
        EXPECT_EQ(p->units, r.units);
        EXPECT_EQ(p->info, r.info);
        EXPECT_EQ(p->advanced, is_layout_row(r.name));
        EXPECT_EQ(p->group, is_layout_row(r.name) ? 3 : 0);
        // Only numbers have bounds to compare; the bound columns of other rows are left empty and
        // are not looked at.
        if (t == typeid(double)) {
            EXPECT_EQ(bound<double>(m, r.name, true), r.min);
            EXPECT_EQ(bound<double>(m, r.name, false), r.max);
        }
        if (t == typeid(int)) {
            EXPECT_EQ(bound<int>(m, r.name, true), r.min);
            EXPECT_EQ(bound<int>(m, r.name, false), r.max);
        }
    }
    // The table compares only the printed text, so these two check the stored value itself.
    EXPECT_EQ(m.get<double>("waffle_depth"), kInf);
    EXPECT_EQ(m.get<double>("waffle_offset"), kInf);
}

TEST(SlicerSettings, AssignmentsAreClampedOrRefused) {
    prop_manager m;
    slicer::register_props(m);
    // A value below the minimum is raised to it without an error: -5000 becomes -1000 and a kerf
    // of -1 becomes 0. The last two rows have no minimum, so -3 is kept even though it makes no
    // sense as a distance.
    struct {
        const char* name;
        double set, read;
    } cases[] = {
        {"slice_offset", -5000, -1000},
        {"waffle_offset", -5000, -1000},
        {"kerf", -1, 0},
        {"gap_size", -1, 0},
        {"stock_width", -1, 0},
        {"stock_height", -1, 0},
        {"stock_depth", -1, 0},
        {"slice_depth", -3, -3},
        {"gap_spacing", -3, -3},
    };
    for (const auto& c : cases) {
        m.set<double>(c.name, c.set);
        EXPECT_EQ(m.get<double>(c.name), c.read) << c.name;
    }
    // An assignment also marks the setting as changed.
    EXPECT_TRUE(m.get_changed_props().count("slice_depth"));

    testing::internal::CaptureStdout();
    // A word outside the list of choices is answered with a printed message, not an exception, and
    // the earlier value stays.
    m.set<std::string>("layout_algorithm", "fast");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fast is not a valid choice for layout_algorithm\n");
    EXPECT_EQ(m.get<std::string>("layout_algorithm"), "simple");

    // Written as try and catch because the message is checked too, which EXPECT_THROW cannot do.
    // page_width is not among the slicer's own settings, so reading it must fail by name.
    try {
        (void)m.get<double>("page_width");
        // Reached only if the lookup did not throw.
        ADD_FAILURE() << "no error";
    } catch (const data_error& e) {
        EXPECT_STREQ(e.what(), "prop_manager::get_prop: property 'page_width' not found");
    }
}

TEST(SlicerSettings, RegisteringTwiceKeepsTypedValuesAndResetsTheChoice) {
    prop_manager m;
    slicer::register_props(m);
    m.set<double>("slice_depth", 2.5);
    m.set<int>("layout_slow_count", 7);
    m.set<std::string>("layout_algorithm", "advanced");
    // Kept across the second registration on purpose: it must still refer to the live value, so
    // registering again has to keep the existing property and not put a new one in its place.
    const double& depth = m.get<double>("slice_depth");
    slicer::register_props(m);
    EXPECT_EQ(depth, 2.5);
    EXPECT_EQ(m.get<double>("slice_depth"), 2.5);
    EXPECT_EQ(m.get<int>("layout_slow_count"), 7);
    // Unlike the typed values above, the choice goes back to its default, so it has to be set
    // again after registering.
    EXPECT_EQ(m.get<std::string>("layout_algorithm"), "simple");
}

TEST(SlicerSettings, AClashingPropertyStopsRegistration) {
    prop_manager m;
    // Takes the name with another type before the slicer can register it as a double.
    m.add_prop<int>("kerf", 1, true);
    try {
        slicer::register_props(m);
        ADD_FAILURE() << "no error";
    } catch (const data_error& e) {
        EXPECT_STREQ(e.what(), "while adding property kerf: type differs from existing type.");
    }
    // max_label_size comes after kerf in the table, and its absence shows that registration
    // stopped at the clash and did not skip over it.
    EXPECT_THROW((void)m.get<double>("max_label_size"), data_error);
}

}  // namespace
