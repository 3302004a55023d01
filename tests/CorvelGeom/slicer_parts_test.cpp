// The part-making driver, the layout step and the road from triangles to
// EPS sheets, checked with Ghostscript.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/cut-sizes.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "support/corvel_shapes.h"

namespace slicer_parts_test {
namespace {

using namespace corvel;
using namespace corvel::slicer;

using v2 = vec_t<2, double>;
using v3 = vec_t<3, double>;
using tris_t = std::vector<triangle_t<3>>;

// Test colours are compared exactly with a part's label_colors: yellow is looked for as the
// outline of the next layer, red as the stroke that each part of the default stacked run must
// carry.
const v3 kYellow(1, 1, 0), kRed(1, 0, 0);

// Scales the mesh about the origin, so the result stays centred there. With r = 5 it is 10 across,
// which at a slice depth of 0.5 gives the 20 layers the stacked test counts on.
tris_t sphere(double r) {
    tris_t t = shapes::triangles(shapes::uv_sphere(48, 24));
    for (auto& tri : t)
        for (int i = 0; i < 3; ++i) tri[i] = tri[i] * r;
    return t;
}

// Maps a cube with corners at 0 and 1 onto one centred at the origin: 0 goes to (0 * 2 - 1) * half
// = -half and 1 goes to +half. The argument is half the side, so cube(50) is 100 wide.
tris_t cube(double half) {
    tris_t t = shapes::triangles(shapes::cube());
    for (auto& tri : t)
        for (int i = 0; i < 3; ++i) tri[i] = (tri[i] * 2 - v3(1, 1, 1)) * half;
    return t;
}

// Holds one run's settings. Both registrations are needed: the layout reads part_offset, which
// register_props alone does not supply, as the last part of the layout test shows.
struct setup_t {
    prop_manager props;
    setup_t() {
        register_props(props);
        register_plan_props(props);
    }
    // Cuts the mesh with the current settings, so they must be set before the call. The tree is
    // built for this call alone, and what the slicer prints is swallowed to keep it out of the
    // output the tests compare.
    slice_list_t slice(const tris_t& t) {
        const abb_tree_t<3, 2> tree(t);
        testing::internal::CaptureStdout();
        slice_list_t s;
        try {
            s = make_slices(tree, props, mat_t<3>::identity());
        } catch (...) {
            // GoogleTest allows one stdout capture at a time. Without ending it here, an exception
            // would leave it open and the next CaptureStdout would abort the whole test program.
            testing::internal::GetCapturedStdout();
            throw;
        }
        testing::internal::GetCapturedStdout();
        return s;
    }
};

// A rectangle with one corner at the origin and its points in counter-clockwise order. Its area is
// w * h and its extent (w, h), so the tests can work out sheet use by hand.
boost::shared_ptr<part_t> rect_part(double w, double h) {
    boost::shared_ptr<part_t> p(new part_t(4, 0.02));
    p->install_polygon({v2(0, 0), v2(w, 0), v2(w, h), v2(0, h)}, v3(0, 0, 1), 0);
    return p;
}

// Wraps parts into a slice without cutting a mesh. The value after the number rises by 0.5 per
// slice, so slices made with different numbers do not share it.
boost::shared_ptr<slice_t> slice_of(int number, const part_list_t& parts) {
    return boost::shared_ptr<slice_t>(new slice_t("", mat_t<3>::identity(), number, number * 0.5, parts));
}

// Tells whether at least one stroke has exactly this colour. Equality without a tolerance is
// enough because the colours looked for are made of 0 and 1, which doubles hold exactly.
bool has_stroke(const part_t& p, const v3& color) {
    for (const v3& c : p.label_colors)
        if (c == color) return true;
    return false;
}

TEST(MakeParts, StackedSphereWithTheDefaults) {
    setup_t s;
    s.props.set<double>("slice_depth", 0.5);
    slice_list_t slices = s.slice(sphere(5));
    // A sphere 10 across cut every 0.5 gives 10 / 0.5 = 20 layers.
    ASSERT_EQ(slices.size(), 20u);
    part_list_t biscuits, parts;
    error_list_t errors;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(make_parts(s.props, slices, biscuits, parts, errors, 0));
    // The whole output is compared, so it fixes the order of the steps too: filtering comes before
    // outlining, and a filter area of 0 removes nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "filtering\nFILTERED OUT 0 PARTS with area < 0.000000\noutlining\n");
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(parts.size(), 20u);
    bool upper_outline = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        // Names count from 1 in slice order, so parts[i] is also the part of slices[i]. The depth
        // check below relies on that pairing.
        EXPECT_EQ(parts[i]->name, std::to_string(i + 1));
        EXPECT_TRUE(has_stroke(*parts[i], kRed)) << i;
        // Below the middle the next layer up is larger, so its outline would fall outside this
        // part and none is drawn. Above the middle the next layer is smaller and its outline can
        // lie on the part.
        if (slices[i]->depth < 0) {
            EXPECT_FALSE(has_stroke(*parts[i], kYellow)) << i;
        }
        upper_outline = upper_outline || has_stroke(*parts[i], kYellow);
    }
    // One outlined part is enough here: the topmost layer has nothing above it, so asking for
    // yellow on each upper part would fail.
    EXPECT_TRUE(upper_outline);
    // A set, because several pins may join the same two layers and share a name. Twenty layers
    // have 19 joints, from L1P0-L2P0 to L19P0-L20P0.
    std::set<std::string> names;
    for (const auto& b : biscuits) names.insert(b->name);
    for (int layer = 1; layer < 20; ++layer)
        EXPECT_TRUE(names.count("L" + std::to_string(layer) + "P0-L" + std::to_string(layer + 1) + "P0"))
            << layer;
}

// A cube far larger than the sheet: its identical layers are split into
// pieces that leave the layout's spacing free and pinned by marks that need
// more than 255 numbers per pair of layers; a sheet too small for the
// dovetails is refused before any part is split, naming part and stock.
TEST(MakeParts, PartsFarLargerThanTheSheetSplitIntoPiecesThatFit) {
    setup_t s;
    s.props.set<double>("stock_width", 16);
    s.props.set<double>("stock_height", 12);
    s.props.set<double>("slice_depth", 25);
    s.props.set<bool>("split_large_parts", true);
    s.props.set<bool>("is_outline", false);
    slice_list_t slices = s.slice(cube(50));
    // The cube is 100 high, so a spacing of 25 gives four layers, each a 100 x 100 square.
    ASSERT_EQ(slices.size(), 4u);
    part_list_t biscuits, parts;
    error_list_t errors;
    testing::internal::CaptureStdout();
    const bool made = make_parts(s.props, slices, biscuits, parts, errors, 0);
    testing::internal::GetCapturedStdout();
    // The streamed text is evaluated only when the assertion fails, so errors.at(0) is not reached
    // on success, when the list is empty.
    ASSERT_TRUE(made) << errors.at(0)->message();
    EXPECT_TRUE(errors.empty());
    // With an offset of 0.125 a piece can be at most 15.75 x 11.75, about 185 square inches. A
    // layer of 10000 therefore needs at least 55 pieces, and 50 per layer is a bound that does not
    // depend on how the cuts are placed.
    EXPECT_GT(parts.size(), 4u * 50u);
    EXPECT_GT(biscuits.size(), parts.size());
    // Read from the settings instead of written out, so the limits follow the default. The offset
    // is taken off twice because both edges of the sheet need it.
    const double offset = s.props.get<double>("part_offset");
    for (const auto& part : parts) {
        EXPECT_LE(part->extent()[0], 16 - 2 * offset) << part->name;
        EXPECT_LE(part->extent()[1], 12 - 2 * offset) << part->name;
    }

    // On this sheet a part may be only 1.5 - 2 * 0.125 = 1.25 wide. Fresh settings and lists keep
    // the first run's results out of the checks.
    setup_t tiny;
    tiny.props.set<double>("stock_width", 1.5);
    tiny.props.set<double>("stock_height", 1.5);
    tiny.props.set<double>("slice_depth", 25);
    tiny.props.set<bool>("split_large_parts", true);
    slice_list_t small = tiny.slice(cube(50));
    part_list_t none, kept;
    error_list_t refused;
    testing::internal::CaptureStdout();
    const bool split_anyway = make_parts(tiny.props, small, none, kept, refused, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(split_anyway);
    ASSERT_EQ(refused.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The message goes on after the prefix, and the next check looks only for the words that
    // introduce the estimate, not its number.
    EXPECT_EQ(
        refused[0]->message().rfind("splitting error: part 1 (100 x 100) cannot be cut into pieces that fit "
                                    "the 1.5 x 1.5 stock: a part gets 1.25 x 1.25 (the stock less 0.125 of "
                                    "spacing at each edge)",
                                    0),
        0u)
        << refused[0]->message();
    EXPECT_NE(refused[0]->message().find(": it would take "), std::string::npos) << refused[0]->message();
    // A set split_from would mean that a part had already been replaced by pieces. Looking through
    // the input slices shows that the refusal left them whole.
    for (const auto& slice : small)
        for (const auto& part : slice->parts) EXPECT_FALSE(part->split_from) << part->name;
}

// The cube is 20 wide and the spacing 5, so each of the two directions gets four slices, eight
// parts in all. Each part crosses the four of the other direction, hence four joined parts.
TEST(MakeParts, WaffleCubeNotchesButNeverOutlinesOrPins) {
    setup_t s;
    s.props.set<bool>("is_waffle", true);
    s.props.set<double>("slice_depth", 5);
    slice_list_t slices = s.slice(cube(10));
    part_list_t biscuits, parts;
    error_list_t errors;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(make_parts(s.props, slices, biscuits, parts, errors, 0));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("notching\n"), std::string::npos);
    // Outlining and pins are both on by default, so their absence here comes from the waffle mode
    // and not from a setting of this test.
    EXPECT_EQ(out.find("outlining"), std::string::npos);
    EXPECT_TRUE(biscuits.empty());
    EXPECT_EQ(parts.size(), 8u);
    for (const auto& p : parts) {
        EXPECT_FALSE(has_stroke(*p, kYellow));
        EXPECT_EQ(p->joined_parts.size(), 4u);
    }
}

TEST(MakeParts, PageBudget) {
    // The areas are totals for two parts of 40 x area / 80 each. 4000 gives two of 40 x 50, more
    // than the 3456 available; 3000 gives two of 40 x 37.5, which is within it. Both are taller
    // than the 24 inch sheet, so the budget compares areas and not fit.
    struct {
        double area;
        bool throws;
    } cases[] = {{4000, true}, {3000, false}};
    for (const auto& c : cases) {
        setup_t s;
        // Three 48 x 24 sheets hold 3456 square inches.
        s.props.set<double>("stock_width", 48);
        s.props.set<double>("stock_height", 24);
        slice_list_t slices = {slice_of(1, {rect_part(40, c.area / 80)}),
                               slice_of(2, {rect_part(40, c.area / 80)})};
        // The biscuit list starts with a leftover entry so that the check below can tell whether
        // make_parts empties it, both when it throws and when it returns.
        part_list_t biscuits = {rect_part(1, 1)}, parts;
        error_list_t errors;
        testing::internal::CaptureStdout();
        if (c.throws) {
            EXPECT_THROW(make_parts(s.props, slices, biscuits, parts, errors, 3), too_many_pages_t);
        } else {
            EXPECT_TRUE(make_parts(s.props, slices, biscuits, parts, errors, 3));
        }
        // With a page limit the run ends after the area comparison even when it succeeds: no
        // filtering or outlining is announced, and the parts come back without labels.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(biscuits.empty());
        // On a throw the output list is still empty; otherwise it holds both parts.
        EXPECT_EQ(parts.size(), c.throws ? 0u : 2u);
        for (const auto& p : parts) EXPECT_TRUE(p->labels.empty());  // no labels either
    }
}

TEST(MakeParts, AFailingStepStopsTheRun) {
    setup_t s;
    // With pins and outlines off, labelling is the step that meets the infinite box, and the
    // error's prefix below confirms it.
    s.props.set<bool>("biscuit", false);
    s.props.set<bool>("is_outline", false);
    slice_list_t slices = {slice_of(1, {rect_part(2, 2)}), slice_of(2, {rect_part(2, 2)}),
                           slice_of(3, {rect_part(2, 2)})};
    slices[1]->parts[0]->box.max[0] = HUGE_VAL;  // no label map can be built over it
    part_list_t biscuits, parts;
    // The list already holds an error from before the call, to show that make_parts appends and
    // does not clear.
    error_list_t errors = {boost::shared_ptr<corvel::error_t>(new part_too_small_error_t)};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(make_parts(s.props, slices, biscuits, parts, errors, 0));
    testing::internal::GetCapturedStdout();
    // Only the first slice's part gets through. The failing part is not handed over and the third
    // slice is not reached, though its part is sound.
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0], slices[0]->parts[0]);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors.back()->message().rfind("labeling error: ", 0), 0u) << errors.back()->message();
}

TEST(LayoutSlices, SimpleLayoutCoverageAndBudget) {
    setup_t s;
    // Without spacing, a part as high as the sheet still fits exactly.
    s.props.set<double>("part_offset", 0);
    // A 24 x 24 part covers half of a 48 x 24 sheet.
    s.props.set<double>("stock_width", 48);
    s.props.set<double>("stock_height", 24);
    std::vector<layout_t> layouts;
    error_list_t errors;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(layout_slices(s.props, layouts, {rect_part(24, 24)}, errors, 0));
    // 24 * 24 = 576 square inches of the sheet's 48 * 24 = 1152, which is 0.5.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "layout coverage fractions = [0.5]\n");
    ASSERT_EQ(layouts.size(), 1u);
    EXPECT_EQ(layouts[0].size(), 1u);

    // Only one such part fits a 48 x 24 sheet: two side by side need 80 of width and two stacked
    // need 40 of height. Three parts thus take three sheets, one over the budget of 2.
    const part_list_t three = {rect_part(40, 20), rect_part(40, 20), rect_part(40, 20)};
    EXPECT_THROW(layout_slices(s.props, layouts, three, errors, 2), too_many_pages_t);
    // The layout is stored before the page limit is tested, so the three sheets can be read after
    // the exception. Exceeding the budget is reported by the throw alone and adds nothing to the
    // error list.
    EXPECT_EQ(layouts.back().size(), 3u);
    EXPECT_TRUE(errors.empty());

    // A page size of its own instead of the stock.
    s.props.set<double>("page_width", 100);
    s.props.set<double>("page_height", 50);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(layout_slices(s.props, layouts, three, errors, 0));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(layouts.back().size(), 1u);

    // The physics-driven packer: its frames become the list, the last is the result.
    s.props.set<std::string>("layout_algorithm", "advanced");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(layout_slices(s.props, layouts, {rect_part(10, 5), rect_part(8, 4)}, errors, 0));
    const std::string advanced = testing::internal::GetCapturedStdout();
    // The leading newline requires that the packer has printed something before the coverage line,
    // unlike the simple layout, whose output is that line alone.
    EXPECT_NE(advanced.find("\nlayout coverage fractions = ["), std::string::npos) << advanced;
    ASSERT_FALSE(layouts.empty());
    // Parts are counted over all sheets because the packer may spread them; what matters is that
    // neither is lost or placed twice.
    size_t placed = 0;
    for (const auto& sheet : layouts.back()) placed += sheet.size();
    EXPECT_EQ(placed, 2u);
    EXPECT_TRUE(errors.empty());

    // Registers the slicer's settings only, and adds the page sizes by hand so that part_offset is
    // the property found missing. The lookup's exception must come back as false and one error
    // prefixed with the step's name.
    prop_manager bare;
    register_props(bare);
    bare.add_prop<double>("page_width", -1, true);
    bare.add_prop<double>("page_height", -1, true);
    EXPECT_FALSE(layout_slices(bare, layouts, three, errors, 0));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0]->message(), "part layout: prop_manager::get_prop: property 'part_offset' not found");
}

// Ghostscript's bbox of an EPS file, and the file's own bounding box.
void check_with_ghostscript(const std::string& path) {
    // The bbox device writes its report to stderr, so stderr is merged into the pipe. The quotes
    // keep the shell from splitting the path.
    const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // A failed ASSERT returns from this helper only, which is why it returns void; the test that
    // called it goes on with its next file.
    ASSERT_NE(pipe, nullptr);
    std::string report;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) report.append(buffer, n);
    // pclose gives the wait status, so 0 means a normal exit with code 0. The pipe has been read
    // to its end by now, and the report says what went wrong.
    ASSERT_EQ(pclose(pipe), 0) << report;
    double x0, y0, x1, y1, fx0, fy0, fx1, fy1;
    const size_t at = report.find("%%HiResBoundingBox:");
    ASSERT_NE(at, std::string::npos) << report;
    // In a scanf format %% stands for one percent sign, so four are needed to match the two in the
    // report.
    ASSERT_EQ(std::sscanf(report.c_str() + at, "%%%%HiResBoundingBox: %lf %lf %lf %lf", &x0, &y0, &x1, &y1),
              4);
    FILE* in = std::fopen(path.c_str(), "r");
    ASSERT_NE(in, nullptr);
    char line[256];
    bool found = false;
    // Stops at the first bounding box line that yields four numbers. A line with the right keyword
    // but other text after it converts fewer and is passed over.
    while (std::fgets(line, sizeof line, in))
        if (std::sscanf(line, "%%%%BoundingBox: %lf %lf %lf %lf", &fx0, &fy0, &fx1, &fy1) == 4) {
            found = true;
            break;
        }
    std::fclose(in);
    ASSERT_TRUE(found);
    EXPECT_GT(x1, x0);  // some ink
    // One point, 1/72 inch, of slack on each side covers rounding and line width without hiding
    // ink that really leaves the declared box.
    EXPECT_GE(x0, fx0 - 1);
    EXPECT_GE(y0, fy0 - 1);
    EXPECT_LE(x1, fx1 + 1);
    EXPECT_LE(y1, fy1 + 1);
}

TEST(Plans, TrianglesToSheetsReadBackInGhostscript) {
    // Both shapes give parts that fit a 24 x 18 sheet unsplit: the sphere's are at most 10 across
    // and the cube's 16.
    struct {
        const char* mode;
        tris_t triangles;
        double slice_depth;
    } cases[] = {{"stacked", sphere(5), 0.5}, {"waffle", cube(8), 2}};
    for (const auto& c : cases) {
        setup_t s;
        s.props.set<double>("slice_depth", c.slice_depth);
        s.props.set<bool>("is_waffle", std::string(c.mode) == "waffle");
        s.props.set<double>("stock_width", 24);
        s.props.set<double>("stock_height", 18);
        // An array and not a pointer to a literal, because mkdtemp replaces the six X characters
        // in place.
        char dir[] = "/tmp/corvel-plans-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        testing::internal::CaptureStdout();
        const plans_t plans = make_plans(c.triangles, s.props, mat_t<3>::identity(), dir);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(plans.parts_ok && plans.layout_ok) << out;
        ASSERT_FALSE(plans.layouts.empty());
        // The last layout in the list is the result, and one file is written for each of its
        // sheets.
        const layout_t& layout = plans.layouts.back();
        EXPECT_EQ(plans.files.size(), layout.size());
        EXPECT_GE(layout.size(), 1u);
        // A multiset keeps repeated pointers, so a part placed twice would count as 2. Together
        // with the size check below, this shows that parts and biscuits are each placed once and
        // nothing else is on the sheets.
        std::multiset<part_t*> placed;
        for (const auto& sheet : layout)
            for (const auto& placement : sheet) placed.insert(placement.part.get());
        for (const auto& p : plans.parts) EXPECT_EQ(placed.count(p.get()), 1u);
        for (const auto& p : plans.biscuits) EXPECT_EQ(placed.count(p.get()), 1u);
        EXPECT_EQ(placed.size(), plans.parts.size() + plans.biscuits.size());
        for (const std::string& f : plans.files) {
            EXPECT_NE(out.find("wrote " + f + "\n"), std::string::npos);
            check_with_ghostscript(f);
        }
        std::filesystem::remove_all(dir);
    }
}

TEST(Plans, ProgramRefusesABadSettingByName) {
    // plans is built beside this test program.
    const std::string plans = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "plans";
    struct {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"--mode waffle --slice-depth 0", 1, "--slice-depth"},
        {"--mode sideways", 1, "--mode"},
        {"--stock 10by5", 1, "--stock"},
        {"--frobnicate", 1, "unknown option"},
        {"--help", 0, "usage: plans"},
    };
    for (const auto& c : cases) {
        // Only the program's path is quoted; the arguments are left for the shell to split into
        // separate words. Merging stderr lets the text be checked whichever stream carries it.
        const std::string command = "'" + plans + "' " + c.args + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string text;
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        const int status = pclose(pipe);
        // The exit code has to be taken out of the wait status. A program that could not be
        // started also fails here, since the shell then exits with 127.
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args << '\n' << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << c.args << '\n' << text;
    }
}

// A 2 x 1 rectangle with its box min corner at (5, 7), so the test also sees
// that points are taken relative to that corner.
boost::shared_ptr<part_t> offset_rect() {
    boost::shared_ptr<part_t> p(new part_t(4, 0.02));
    // Taken from the corner (5, 7), the points run from (0, 0) to (2, 1). Without that subtraction
    // even the case of an exact fit would lie far outside its sheet.
    p->install_polygon({v2(5, 7), v2(7, 7), v2(7, 8), v2(5, 8)}, v3(0, 0, 1), 0);
    return p;
}

TEST(StockFit, EachPlacementAgainstItsSheet) {
    // Comparisons with NaN are false, so a check that only asked whether a corner is outside would
    // accept such a position. The last case requires a misfit.
    const double nan = std::nan("");
    struct {
        const char* what;
        // Where the part's corner lands on the sheet. The cases bracket the tolerance: 1e-13
        // outside still fits, 1e-11 does not.
        v2 position;
        // In degrees. Turned by 90 about (1, 0), the far corner (2, 1) becomes (-1, 2) and lands
        // at (0, 2), so the part covers 1 x 2 exactly. By -90 the corner (2, 0) lands at (1, -2),
        // below the sheet.
        double angle;
        v2 sheet;
        bool fits;
    } cases[] = {
        {"exactly the sheet", v2(0, 0), 0, v2(2, 1), true},
        {"inside by a margin", v2(1, 1), 0, v2(4, 3), true},
        {"outside by 1e-13 counts as inside", v2(-1e-13, 0), 0, v2(2, 1), true},
        {"outside by 1e-11", v2(-1e-11, 0), 0, v2(2, 1), false},
        {"past the right edge", v2(1, 0), 0, v2(2, 1), false},
        {"larger than the sheet", v2(0, 0), 0, v2(1, 1), false},
        // Turned as PostScript turns: counter-clockwise about the position.
        {"turned 90 degrees into the sheet", v2(1, 0), 90, v2(1, 2), true},
        {"turned -90 degrees out of it", v2(1, 0), -90, v2(1, 2), false},
        {"a position that is not a number", v2(nan, 0), 0, v2(4, 4), false},
    };
    for (const auto& c : cases) {
        // A new part for each case, since the check records its error on the part itself and one
        // case would otherwise show up in the next.
        const boost::shared_ptr<part_t> part = offset_rect();
        const layout_t layout{{LayoutInfo(c.position, c.angle, part, part->polygons)}};
        const part_list_t misfits = check_stock_fit(layout, c.sheet);
        EXPECT_EQ(misfits.size(), c.fits ? 0u : 1u) << c.what;
        // One error however many corners are outside.
        ASSERT_EQ(part->errors.size(), c.fits ? 0u : 1u) << c.what;
        if (!c.fits) {
            EXPECT_EQ(part->errors[0]->message(), "part is larger than the material stock.");
        }
    }
}

TEST(StockFit, PartsWithoutPolygonsAreNotTested) {
    const boost::shared_ptr<part_t> empty(new part_t(4, 0.02)), fits = offset_rect(), big = offset_rect();
    // The part at x = 3 reaches to 5 on a sheet 4 wide, while the one at 0 ends at 2. The misfit
    // sits on the second sheet, so a check of the first alone would miss it.
    const layout_t layout{{LayoutInfo(v2(0, 0), 0, empty, {}), LayoutInfo(v2(0, 0), 0, fits, fits->polygons)},
                          {LayoutInfo(v2(3, 0), 0, big, big->polygons)}};
    const part_list_t misfits = check_stock_fit(layout, v2(4, 4));
    ASSERT_EQ(misfits.size(), 1u);
    EXPECT_EQ(misfits[0], big);
    EXPECT_TRUE(empty->errors.empty());
    EXPECT_TRUE(fits->errors.empty());
}

// Problems as the user reads them, and the outcome that sets the exit status.
TEST(Plans, ReportNamesEveryPartWithErrorsAndCounts) {
    plans_t plans;
    plans.parts = {rect_part(1, 1), rect_part(1, 1), rect_part(1, 1)};
    plans.parts[0]->name = "A-1";
    plans.parts[1]->name = "A-2";
    plans.parts[1]->errors.push_back(boost::shared_ptr<corvel::error_t>(new part_too_small_error_t));
    plans.parts[1]->errors.push_back(boost::shared_ptr<corvel::error_t>(new part_too_large_error_t));
    // Both steps count as successful and a file exists, so the outcome below can come only from
    // the errors and the misfit.
    plans.parts_ok = plans.layout_ok = true;
    plans.files = {"sheet-1.eps"};
    plans.misfits = {plans.parts[1]};
    EXPECT_EQ(plans.outcome(), plans_t::with_problems);

    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    report_problems(out, plans);
    // The stream sets text and size when it is flushed or closed, so they must not be read
    // earlier. The buffer then belongs to the caller, who frees it.
    std::fclose(out);
    // Parts without errors are not listed, and the summary uses the singular for a count of one.
    EXPECT_EQ(std::string(text, size),
              "Part A-2 has 2 errors:\n"
              "  part is smaller than filter area.\n"
              "  part is larger than the material stock.\n"
              "2 errors on 1 part, 0 errors of the whole run; 1 part larger than the material stock\n");
    std::free(text);

    plans.parts[1]->errors.clear();
    plans.misfits.clear();
    EXPECT_EQ(plans.outcome(), plans_t::complete);
    // With no file the outcome is nothing_written, even though both steps still count as
    // successful.
    plans.files.clear();
    EXPECT_EQ(plans.outcome(), plans_t::nothing_written);
}

// The box of a text's strokes on its part.
box_t<2, double> text_box(const part_t& p, const label_text_t& t) {
    // A text names its strokes as a run of p.labels, from first for count entries. The second
    // bound in the loop keeps a run that reaches past the end from reading beyond the list.
    box_t<2, double> box;
    for (size_t k = t.first; k < t.first + t.count && k < p.labels.size(); ++k)
        for (const v2& q : p.labels[k]) box.enlarge(q);
    return box;
}

// Names and the numbers at the notches are drawn clear of each other and of
// the part's outline, whatever the crossing mode and the parts' size: a text
// that finds no room is left off in words.
TEST(MakeParts, LabelsAndNotchNumbersNeitherOverlapNorLeaveTheirPart) {
    struct {
        const char* name;
        // The torus is 2 * (4 + 1.5) = 11 across, so 0.3 makes it 3.3 and 0.25 makes it 2.75,
        // small enough to leave little room for text.
        double scale;  // of the 11-unit torus
        int radial;    // slices about the axis; 0 interlocked
        double depth;  // slice spacing
    } cases[] = {
        {"interlocked torus", 1, 0, 0.6},
        {"radial torus, 8 slices", 1, 8, 0.6},
        {"radial torus, 16 slices", 1, 16, 0.6},
        {"small radial torus", 0.3, 8, 0.3},
        // The top layer's plane runs through the ring of vertices along the
        // top of the tube: the section's loops there nearly coincide and
        // cross each other at grazing angles.
        {"small interlocked torus", 0.25, 0, 0.3},
    };
    for (const auto& c : cases) {
        setup_t s;
        s.props.set<bool>("is_waffle", true);
        s.props.set<double>("slice_depth", c.depth);
        s.props.set<int>("radial_slices", c.radial);
        tris_t torus = shapes::triangles(shapes::torus(4, 1.5, 48, 24));
        for (auto& t : torus)
            for (int i = 0; i < 3; ++i) t[i] = t[i] * c.scale;
        slice_list_t slices;
        ASSERT_NO_THROW(slices = s.slice(torus)) << c.name;
        part_list_t biscuits, parts;
        error_list_t errors;
        testing::internal::CaptureStdout();
        make_parts(s.props, slices, biscuits, parts, errors, 0);
        testing::internal::GetCapturedStdout();
        // The result of make_parts is not asserted here, but an empty list would let the loops
        // below pass without checking anything.
        ASSERT_FALSE(parts.empty()) << c.name;
        int texts = 0;
        for (const auto& p : parts) {
            EXPECT_TRUE(p->labels_inside(0)) << c.name << ": a label of part " << p->name << " leaves it";
            for (size_t a = 0; a < p->label_texts.size(); ++a) {
                ++texts;
                const box_t<2, double> A = text_box(*p, p->label_texts[a]);
                // Starting at a + 1 compares each pair once and no text with itself.
                for (size_t b = a + 1; b < p->label_texts.size(); ++b) {
                    const box_t<2, double> B = text_box(*p, p->label_texts[b]);
                    // Two boxes are clear of each other if a gap separates them along x or y. The
                    // strict comparison makes boxes that merely touch count as overlapping.
                    const bool apart = A.max[0] < B.min[0] || B.max[0] < A.min[0] || A.max[1] < B.min[1] ||
                                       B.max[1] < A.min[1];
                    EXPECT_TRUE(apart) << c.name << ": on part " << p->name << " \"" << p->label_texts[a].text
                                       << "\" and \"" << p->label_texts[b].text << "\" overlap";
                }
            }
        }
        // More texts than parts means that numbers were written besides the names; otherwise texts
        // left off everywhere would pass the overlap check.
        EXPECT_GT(texts, int(parts.size())) << c.name << ": names and notch numbers were written";
    }
}

// A part's name is drawn clear of the tick code of its registration marks:
// over the ticks it would hide the mark's number.
TEST(MakeParts, NamesKeepClearOfTheMarksTicks) {
    setup_t s;
    s.props.set<double>("stock_width", 16);
    s.props.set<double>("stock_height", 12);
    s.props.set<double>("slice_depth", 5);
    s.props.set<bool>("split_large_parts", true);
    s.props.set<bool>("is_outline", false);
    // The sphere is 50 across, so its larger layers exceed the 16 x 12 sheet and are split, which
    // produces the registration marks this test needs.
    slice_list_t slices = s.slice(sphere(25));
    part_list_t biscuits, parts;
    error_list_t errors;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(make_parts(s.props, slices, biscuits, parts, errors, 0));
    testing::internal::GetCapturedStdout();
    // Ticks are recognised by their colour alone, compared exactly. A change of colour in the
    // library would leave none found, which the final count reports.
    const v3 tick(0.6, 0.2, 1.0);
    int ticks = 0;
    for (const auto& p : parts)
        for (size_t k = 0; k < p->labels.size(); ++k) {
            // Strokes and colours are parallel lists: label_colors[k] belongs to labels[k].
            if (!(p->label_colors[k] == tick)) continue;
            ++ticks;
            box_t<2, double> T;
            for (const v2& q : p->labels[k]) T.enlarge(q);
            for (const label_text_t& t : p->label_texts) {
                // Other texts on the part are skipped; only the part's own name is held to this
                // rule.
                if (t.text != p->name) continue;
                const box_t<2, double> B = text_box(*p, t);
                const bool apart =
                    T.max[0] < B.min[0] || B.max[0] < T.min[0] || T.max[1] < B.min[1] || B.max[1] < T.min[1];
                EXPECT_TRUE(apart) << "on part " << p->name << " \"" << t.text << "\" covers a tick";
            }
        }
    EXPECT_GT(ticks, 0);
}

// The least sizes of a cut are physical: fixed in inches and converted by
// the run's unit, the kerf standing in where it is wider; a unit that is no
// length is refused, from the settings too (issue 179).
TEST(CutSizes, AreTheSameLengthsInEveryUnit) {
    // Units per inch for inches, feet, millimetres and centimetres.
    for (const double per_inch : {1.0, 1 / 12.0, 25.4, 2.54}) {
        SCOPED_TRACE(per_inch);
        const cut_sizes_t s = cut_sizes(per_inch, 0);
        // Areas scale with the square of the unit: 0.01 square inch is 0.01 * 25.4 * 25.4 = 6.4516
        // in millimetres.
        EXPECT_DOUBLE_EQ(s.speck_area / (per_inch * per_inch), 0.01);
        EXPECT_DOUBLE_EQ(s.crumb_area / (per_inch * per_inch), 1e-4);
        // Must keep the order of the expected values below, as the two lists are matched by index.
        // The margin is 5 mm, written in inches.
        const double inches[] = {s.least_width,   s.least_text,   s.text_clearance, s.dovetail,
                                 s.point_spacing, s.part_spacing, s.sheet_margin};
        const double expected[] = {0.02, 0.02, 0.005, 1, 0.02, 0.0625, 5 / 25.4};
        for (size_t k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(inches[k] / per_inch, expected[k]) << k;
    }
    // In millimetres the least width is 0.02 * 25.4 = 0.508 and the clearance 0.127, both narrower
    // than a kerf of 1, so the kerf replaces them. The least text size does not depend on the kerf
    // and stays 0.508.
    const cut_sizes_t kerfed = cut_sizes(25.4, 1);
    EXPECT_EQ(kerfed.least_width, 1);
    EXPECT_EQ(kerfed.text_clearance, 1);
    EXPECT_DOUBLE_EQ(kerfed.least_text, 0.508);
    for (const double bad : {0.0, -25.4, double(NAN), double(INFINITY)})
        EXPECT_THROW(cut_sizes(bad, 0), data_error) << bad;
    EXPECT_THROW(cut_sizes(1, NAN), data_error);

    setup_t s;
    EXPECT_DOUBLE_EQ(cut_sizes(s.props).dovetail, 1);  // the library's own settings are in inches
    s.props.add_prop<double>("unit_conversion", 72, true);
    // The setting counts points per unit, 72 for an inch. For millimetres it is 72 / 25.4, and
    // dividing 72 by it gives back 25.4 units per inch.
    s.props.set<double>("unit_conversion", 72 / 25.4);
    EXPECT_DOUBLE_EQ(cut_sizes(s.props).dovetail, 25.4);
    s.props.set<double>("unit_conversion", 0);
    EXPECT_THROW(cut_sizes(s.props), data_error);
}

// A sliver beside a sliver of the next layer is a thin wall, which no other
// spacing cuts whole; one over a wide part, far from the next layer's or
// across an empty band is where a layer runs along a thin stretch (issue 179).
TEST(MakeParts, ASliverBesideOneInTheNextLayerIsAThinWall) {
    const auto rect_at = [](double x, double w, double h) {
        boost::shared_ptr<part_t> p(new part_t(4, 0.02));
        p->install_polygon({v2(x, 0), v2(x + w, 0), v2(x + w, h), v2(x, h)}, v3(0, 0, 1), 0);
        return p;
    };
    // Layer 1's sliver is 0.01 high, below the least width of 0.02, so it is reported in each
    // case. What varies is whether the report calls it a wall, and that depends on layer 2.
    struct Case {
        const char* name;
        double second_x, second_height;  // of layer 2's part; layer 1 holds a 3 x 0.01 sliver at 0
        int empty_planes_before;         // of layer 2
        bool wall;
    };
    const Case cases[] = {
        {"a wall", 0.2, 0.01, 0, true},
        {"a sliver over a wide part", 0, 1, 0, false},
        {"slivers far apart", 10, 0.01, 0, false},
        {"across an empty band", 0, 0.01, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup_t s;
        // Labels are off so that a name with no room on such a thin part cannot add a second
        // error.
        s.props.set<bool>("is_label_parts", false);
        slice_list_t slices = {slice_of(1, {rect_at(0, 3, 0.01)}),
                               slice_of(2, {rect_at(c.second_x, 3, c.second_height)})};
        slices[1]->empty_planes_before = c.empty_planes_before;
        part_list_t biscuits, parts;
        error_list_t errors;
        testing::internal::CaptureStdout();
        make_parts(s.props, slices, biscuits, parts, errors, 0);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(parts.size(), 2u);
        ASSERT_EQ(parts[0]->errors.size(), 1u);
        // The cast gives null for any other kind of error, so the next line stops the test with
        // that error's message before the pointer is used.
        const auto* sliver = dynamic_cast<const sliver_part_error_t*>(parts[0]->errors[0].get());
        ASSERT_NE(sliver, nullptr) << parts[0]->errors[0]->message();
        EXPECT_EQ(sliver->through_slices, c.wall);
    }
}

}  // namespace
}  // namespace slicer_parts_test
