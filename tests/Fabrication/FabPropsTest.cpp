/*
 * Checks the named properties that the slicing parameters hand to the slicer. A test makes a
 * Pipeline, assigns fields on its params, and calls buildProps, then reads the resulting manager
 * by name and type. The last test instead registers and declares the properties itself, so it sees
 * the defaults before field values are applied. The helpers in the unnamed namespace turn
 * properties of differing types into text and flags, so that one table can describe them.
 */
#include <gtest/gtest.h>

#include <functional>

#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/geom/src/slicer.h"
#include "FabTestSupport.h"

using namespace fab_test;
using corvel::prop_manager;
using Vec3 = corvel::vec_t<3, double>;
using Props = boost::shared_ptr<prop_manager>;

namespace {

// The mode is set between opening a TypedMod on the parameters and committing it, while the tests
// assign the other fields directly.
void setMode(FabSliceParams& p, FabSliceParams::Mode mode) {
    akDMD::TypedMod<FabSliceParams> m(&p);
    p.setMode(mode);
    m.commit();
}

std::vector<double> doubles(const Props& props, const char* name) {
    return props->get<std::vector<double>>(name);
}

// A property's value as text, doubles exactly; "?" for other types.
std::string valueText(const corvel::base_prop& p) {
    if (auto* d = dynamic_cast<const corvel::prop_t<double>*>(&p)) return number(d->get_value());
    if (auto* b = dynamic_cast<const corvel::prop_t<bool>*>(&p)) return b->get_value() ? "true" : "false";
    // The quotes make an empty string show as "" in the table, distinct from a missing value.
    if (auto* s = dynamic_cast<const corvel::prop_t<std::string>*>(&p)) return '"' + s->get_value() + '"';
    if (auto* v = dynamic_cast<const corvel::prop_t<Vec3>*>(&p)) {
        const Vec3& x = v->get_value();
        return "(" + number(x[0]) + ", " + number(x[1]) + ", " + number(x[2]) + ")";
    }
    return "?";
}

// The flag is read through the typed property, so the same four types are tried as in valueText.
// Another type gives false, the same answer as a property that does not emit; valueText's "?" is
// what tells the two apart in the table.
bool emits(const corvel::base_prop& p) {
    if (auto* d = dynamic_cast<const corvel::prop_t<double>*>(&p)) return d->emits();
    if (auto* b = dynamic_cast<const corvel::prop_t<bool>*>(&p)) return b->emits();
    if (auto* s = dynamic_cast<const corvel::prop_t<std::string>*>(&p)) return s->emits();
    if (auto* v = dynamic_cast<const corvel::prop_t<Vec3>*>(&p)) return v->emits();
    return false;
}

// A null pointer means the property has no limit on that side, which the table writes as "-".
std::string bound(const double* v) { return v ? number(*v) : "-"; }

// The property of that name whatever its type among the declared ones, or null.
const corvel::base_prop* find(const Props& props, const char* name) {
    const corvel::base_prop* found = nullptr;
    // The argument's value is unused; it only carries the type to look up. A data_error counts as
    // "not this type" and lets the next attempt run, and once something is found the remaining
    // attempts return at once.
    auto attempt = [&](auto typed) {
        using T = decltype(typed);
        if (found) return;
        try {
            // Only a raw pointer is kept, so the result is good for as long as the manager goes on
            // holding the property. Callers must keep props alive while they use it.
            found = props->get_prop<T>(name).get();
        } catch (const corvel::data_error&) {}
    };
    attempt(double());
    attempt(bool());
    attempt(std::string());
    attempt(Vec3());
    return found;
}

}  // namespace

// The page is the stock less 5 mm on both sides, that is 10 mm per dimension expressed in the
// chosen unit. For 600 x 300 mm this gives 590 x 290, and for 16 in it gives 16 - 10 / 25.4. The
// conversion scales from 72 for an inch: a foot gives 12 * 72 = 864 and a centimetre 72 / 2.54 =
// 28.346.
TEST(FabProps, UnitsGiveTheConversionAndAPageFiveMillimetresInside) {
    struct Case {
        const char* units;
        double width, height;
        // A tolerance of 0 asks for exact equality below; the others allow for rounding in the
        // conversion.
        double conversion, tolerance;
        double pageWidth, pageHeight;
        const char* message;  // on standard output
    };
    const Case cases[] = {
        {"in", 16, 12, 72, 0, 16 - 10 / 25.4, 12 - 10 / 25.4, ""},
        {"mm", 600, 300, 0.001 / 0.00035277777777777776, 0, 590, 290, ""},
        {"ft", 16, 12, 864, 1e-12, 16 - 10 / 304.8, 12 - 10 / 304.8, ""},
        {"cm", 60, 30, 28.346456692913385, 1e-12, 59, 29, ""},
        // An unknown text counts as inches; the choice refuses it.
        {"xx", 16, 12, 72, 0, 16 - 10 / 25.4, 12 - 10 / 25.4, "xx is not a valid choice for units\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        Pipeline f;
        f.params->units.assign(c.units);
        f.params->stockWidth.assign(c.width);
        f.params->stockHeight.assign(c.height);
        // Capturing has to start before buildProps, because the message about a refused unit is
        // printed while the properties are built.
        testing::internal::CaptureStdout();
        const Props props = f.params->buildProps();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        if (c.tolerance == 0)
            EXPECT_EQ(props->get<double>("unit_conversion"), c.conversion);
        else
            EXPECT_NEAR(props->get<double>("unit_conversion"), c.conversion, c.tolerance);
        // The page sizes come from a subtraction, so they are compared within a few units in the
        // last place; the stock size passes through untouched and must match exactly.
        EXPECT_DOUBLE_EQ(props->get<double>("page_width"), c.pageWidth);
        EXPECT_DOUBLE_EQ(props->get<double>("page_height"), c.pageHeight);
        EXPECT_EQ(props->get<double>("stock_width"), c.width);
        // The text is kept as given, even the "xx" that was reported as invalid.
        EXPECT_EQ(props->get<std::string>("units"), c.units);
        // The caller is the sole owner of the result: the parameters hold on to no reference, so a
        // later change to the manager cannot leak back into them.
        EXPECT_EQ(props.use_count(), 1);
    }
}

// The least sizes of a cut are lengths, not numbers: dovetails an inch
// long, parts 1/8 in apart, outline points merged within 0.02 in, in every
// unit (issue 179; a millimetre run had 1-mm dovetails).
TEST(FabProps, SizesOfTheCutAreTheSameLengthsInEveryUnit) {
    // perInch is how many of the unit make one inch, so each expected size is its inch value times
    // perInch. In millimetres the point spacing is 0.02 * 25.4 = 0.508.
    for (const auto& [units, perInch] :
         {std::pair<const char*, double>{"in", 1}, {"ft", 1 / 12.0}, {"mm", 25.4}, {"cm", 2.54}}) {
        SCOPED_TRACE(units);
        Pipeline f;
        f.params->units.assign(units);
        const Props props = f.params->buildProps();
        EXPECT_DOUBLE_EQ(props->get<double>("max_connector_size"), perInch);
        // The property is half the distance between two parts, hence 0.0625 for parts 1/8 in
        // apart.
        EXPECT_DOUBLE_EQ(props->get<double>("part_offset"), 0.0625 * perInch);
        EXPECT_DOUBLE_EQ(props->get<double>("min_point_spacing"), 0.02 * perInch);
        // An area scales with the square of the unit: 0.01 square inch is 0.01 * 25.4 * 25.4 =
        // 6.4516 square millimetres.
        EXPECT_DOUBLE_EQ(f.params->cutSizes().speck_area, 0.01 * perInch * perInch);
    }
}

TEST(FabProps, TheModeChoosesSpacingSplittingAndTheSecondFamily) {
    struct Case {
        const char* name;
        FabSliceParams::Mode mode;
        bool split;
        bool waffle, expectedSplit;
        double sliceDepth;  // NaN: the slicer's default stays
        std::vector<double> depths1;
        int radialSlices;
        int splinePoints;
    };
    // Read from a fresh manager that holds just the slicer's registration, so the "none" row
    // follows whatever default the slicer declares instead of repeating a number here.
    const double slicerDefault = [] {
        prop_manager m;
        corvel::slicer::register_props(m);
        return m.get<double>("slice_depth");
    }();
    // The split column is the switch as set and expectedSplit is what the slicer must get. None
    // and Stacked split even with the switch off, while Interlocked passes the switch on.
    const Case cases[] = {
        {"none", FabSliceParams::None, false, false, true, slicerDefault, {}, 0, 0},
        {"stacked splits always, spaced by the stock",
         FabSliceParams::Stacked,
         false,
         false,
         true,
         0.2,
         {},
         0,
         0},
        {"interlocked follows the switch (off)",
         FabSliceParams::Interlocked,
         false,
         true,
         false,
         0.75,
         {0.5, 1, 2},
         0,
         0},
        {"interlocked follows the switch (on)",
         FabSliceParams::Interlocked,
         true,
         true,
         true,
         0.75,
         {0.5, 1, 2},
         0,
         0},
        // Issue 192: the spline and radial modes cut a family without
        // positions at sliceDepth too, not at the slicer's 0.15 of any unit.
        {"spline", FabSliceParams::Spline, false, true, false, 0.75, {0.5, 1, 2}, 0, 2},
        {"radial", FabSliceParams::Radial, false, true, false, 0.75, {0.5, 1, 2}, 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline f;
        FabSliceParams& p = *f.params;
        setMode(p, c.mode);
        // Every case gets the same field values apart from the mode and the switch, so a
        // difference in the result comes from those two. Stock depth 0.2 and slice depth 0.75
        // differ so that the spacing shows which one was used.
        p.splitLargeParts.assign(c.split);
        p.stockDepth.assign(0.2);
        p.sliceDepth.assign(0.75);
        p.depths1.assign(list({2, 0.5, 1}));
        // The 0.0 is a real position: all five entries must arrive in the waffle modes, so a zero
        // must not be dropped as if unset.
        p.depths2.assign(list({0.4, 0.1, 0.3, 0.2, 0.0}));
        vn::vector<vnLinear::Point2> points;
        points.push_back({1, 2});
        points.push_back({3, -4});
        p.splinePoints.assign(points);
        vnLinear::AffineMatrix frame;
        // The three axes point in different directions so that a mix-up shows. The slicer's normal
        // is the frame's third axis, (1, 0, 0), and its up direction the second, (0, 1, 0).
        frame.setAxes(vnLinear::Point(7, 8, 9), vnLinear::Vector(0, 0, -1), vnLinear::Vector(0, 1, 0),
                      vnLinear::Vector(1, 0, 0));
        p.sliceFrame.assign(frame);

        const Props props = p.buildProps();
        EXPECT_EQ(props->get<bool>("is_waffle"), c.waffle);
        EXPECT_EQ(props->get<bool>("split_large_parts"), c.expectedSplit);
        EXPECT_EQ(props->get<double>("slice_depth"), c.sliceDepth);
        // The list was assigned as 2, 0.5, 1 and must arrive ascending as 0.5, 1, 2. Modes that
        // are not a waffle get empty lists although both attributes are filled.
        EXPECT_EQ(doubles(props, "depths1"), c.depths1);
        EXPECT_EQ(doubles(props, "depths2").size(), c.waffle ? 5u : 0u);
        EXPECT_EQ(props->get<double>("max_connector_size"), 1.0);
        EXPECT_EQ(props->get<Vec3>("slice_normal"), Vec3(1, 0, 0));
        EXPECT_EQ(props->get<Vec3>("slice_up"), Vec3(0, 1, 0));
        // The test does not set the count, so the 5 in the radial row is the pipeline's own value;
        // the other modes must pass 0.
        EXPECT_EQ(props->get<int>("radial_slices"), c.radialSlices);
        using Points = std::vector<corvel::vec_t<2, double>>;
        EXPECT_EQ(props->get<Points>("spline_points").size(), std::size_t(c.splinePoints));
        if (c.mode == FabSliceParams::Radial) {
            // The centre of the radial slices is the origin of the slice frame.
            EXPECT_EQ(props->get<Vec3>("radial_center"), Vec3(7, 8, 9));
            EXPECT_EQ(props->get<double>("radial_offset"), 0.0);
        }
        // The attribute keeps its own order.
        EXPECT_EQ(p.depths1.get()[0], 2);
        // Sorting must work on a copy: the first entries are still the unsorted 2 and 0.4.
        EXPECT_EQ(p.depths2.get()[0], 0.4);
    }
}

// Several settings go by another name on the slicer's side, such as minArea for filter_area and
// partDiameter for biscuit_diameter. The negative offset must arrive with its sign.
TEST(FabProps, TheFieldsReachTheSlicersSettings) {
    Pipeline f;
    FabSliceParams& p = *f.params;
    p.checkThinness.assign(true);
    p.outline.assign(false);
    p.minArea.assign(0.5);
    p.kerf.assign(0.01);
    p.sliceOffset.assign(-0.25);
    p.partDiameter.assign(0.125);
    const Props props = p.buildProps();
    EXPECT_TRUE(props->get<bool>("is_check_thinness"));
    EXPECT_FALSE(props->get<bool>("is_outline"));
    EXPECT_EQ(props->get<double>("filter_area"), 0.5);
    EXPECT_EQ(props->get<double>("kerf"), 0.01);
    EXPECT_EQ(props->get<double>("slice_offset"), -0.25);
    // Not assigned above, so this is the stock depth the pipeline starts with.
    EXPECT_EQ(props->get<double>("stock_depth"), 0.155);
    EXPECT_EQ(props->get<double>("biscuit_diameter"), 0.125);
}

TEST(FabProps, TheTwentyDeclarations) {
    struct Row {
        const char* name;
        const char* type;
        const char* value;
        bool emit;
        int group;
        bool advanced;
        const char* units;
        const char* min;
        const char* max;
        const char* info;
    };
    const char* page =
        "if specified, sets the %s of a 'page,' a smaller unit into\nwhich parts will be arranged, that will "
        "be "
        "tiled\nonto a piece of stock";
    auto pageHelp = [&](const char* side) {
        char text[256];
        std::snprintf(text, sizeof text, page, side);
        return std::string(text);
    };
    // The rows keep only the c_str() pointers, so these strings must outlive the table.
    const std::string widthHelp = pageHelp("width"), heightHelp = pageHelp("height");
    // Values are compared as text with enough digits to tell doubles apart, so 0.025 reads
    // 0.025000000000000001. The conversion of 72 and page size of -1 are declared defaults:
    // although the units are "mm", nothing has been converted yet.
    const Row rows[] = {
        {"prograname", "string", "\"PyxoLumetra\"", true, 0, false, "", "-", "-", ""},
        {"output_dir", "string", "\"\"", false, 0, false, "", "-", "-", ""},
        {"filename", "string", "\"\"", false, 1, false, "", "-", "-", ""},
        {"scale", "double", "1", true, 2, false, "", "-", "-", ""},
        {"dims", "vec_t<3>", "(0, 0, 0)", true, 2, false, "mm", "-", "-", ""},
        {"decimation", "double", "0", true, 1, false, "", "0", "1", ""},
        {"units", "string", "\"mm\"", true, 2, false, "", "-", "-", ""},
        {"unit_conversion", "double", "72", true, 1, false, "", "-", "-", ""},
        {"set_dims", "vec_t<3>", "(-1, -1, -1)", true, 0, false, "", "-", "-", ""},
        {"format", "string", "\"eps\"", false, 4, false, "", "-", "-", ""},
        {"is_save_biscuits", "bool", "false", false, 4, false, "", "-", "-", "export biscuits with output"},
        {"is_fine_split", "bool", "false", true, 4, true, "", "-", "-", ""},
        {"biscuit_tab_size", "double", "0.025000000000000001", true, 4, true, "mm", "-", "-", ""},
        {"page_width", "double", "-1", true, 4, true, "mm", "-", "-", widthHelp.c_str()},
        {"page_height", "double", "-1", true, 4, true, "mm", "-", "-", heightHelp.c_str()},
        {"part_offset", "double", "0.0625", true, 4, true, "in", "-", "-",
         "sets the minimum distance of any part to the stock boundary, and half the minimum distance between "
         "parts"},
        {"biscuit_stock_width", "double", "6", true, 3, true, "mm", "0", "-",
         "width of the stock for biscuits to be printed on,\nif is_save_biscuits is selected"},
        {"biscuit_stock_height", "double", "6", true, 3, true, "mm", "0", "-",
         "height of the stock for biscuits to be printed on,\nif is_save_biscuits is selected"},
        {"biscuit_stock_depth", "double", "0.057000000000000002", true, 3, true, "mm", "0", "-",
         "depth of the stock for biscuits to be printed on,\nif is_save_biscuits is selected"},
        {"biscuit_diameter", "double", "0.044999999999999998", true, 3, true, "mm", "0", "-",
         "diameter of biscuits, which join two adjacent slices like pins"},
    };
    Pipeline f;
    f.params->units.assign("mm");
    // The declarations alone: the slicer's registration, then declareProps.
    const Props props(new prop_manager);
    corvel::slicer::register_props(*props);
    f.params->declareProps(props);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const corvel::base_prop* p = find(props, r.name);
        // Stops the test here, since the checks below dereference the pointer.
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->get_type_name(), r.type);
        EXPECT_EQ(valueText(*p), r.value);
        EXPECT_EQ(emits(*p), r.emit);
        EXPECT_EQ(p->group, r.group);
        EXPECT_EQ(p->advanced, r.advanced);
        EXPECT_EQ(p->units, r.units);
        EXPECT_EQ(p->info, r.info);
        // Limits are read from double properties alone; other types show "-" for both.
        const auto* d = dynamic_cast<const corvel::prop_t<double>*>(p);
        EXPECT_EQ(d ? bound(d->get_min()) : "-", r.min);
        EXPECT_EQ(d ? bound(d->get_max()) : "-", r.max);
    }
    auto choices = [&](const char* name) {
        // A property that is not an enumeration yields an empty list, which fails the comparison
        // below instead of crashing.
        const auto e = boost::dynamic_pointer_cast<corvel::enum_prop_t>(props->get_prop<std::string>(name));
        return e ? std::vector<std::string>(e->get_choices().begin(), e->get_choices().end())
                 : std::vector<std::string>();
    };
    EXPECT_EQ(choices("units"), (std::vector<std::string>{"cm", "ft", "in", "mm"}));
    EXPECT_EQ(choices("format"), (std::vector<std::string>{"dxf", "eps", "none", "pdf"}));
}
