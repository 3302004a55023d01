/*
 * Checks the plan output from single drawing calls up to the files on disk. Sheets go through
 * plotSheets into a recording plotter, and through the PDF and EPS writers into a temporary
 * folder, where qpdf, pdfinfo, pdftoppm, Ghostscript and unzip read the results back. The tests
 * start these programs through a shell, so they must be installed. Lengths go in as inches and
 * come out as points, 72 to the inch: a 48 x 24 stock gives a page of 3456 x 1728. The zip writer
 * and the PDF error texts are also tested on their own.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAPlanOutput.h"
#include "Document/Fabrication/akDMAZipWriter.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/plotter.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "ExternalLibraries/Corvel/geom/src/slicer.h"
#include "FabObjectsSupport.h"
#include "Support/TraceCapture.h"

namespace fs = std::filesystem;
using Vec2 = corvel::vec_t<2, double>;
using Vec3 = corvel::vec_t<3, double>;
using Sheets = akDMD::FabLayout::Sheets;

namespace {

const Vec3 kRed(1, 0, 0), kGreen(0, 1, 0), kBlue(0, 0, 1);

// Standard output of a shell command and its exit status.
std::string run(const std::string& command, int* status = nullptr) {
    // Error output is merged into the result, so a failed check can print the tool's own message,
    // and tools that report on the error stream can be read too. The bytes are appended by count,
    // so binary output with zero bytes comes through whole.
    std::string out;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    const int rc = pclose(pipe);
    // A command ended by a signal has no exit code and gives -1. If the pipe cannot be opened,
    // status is left as it was, which is why callers start it at -1.
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// The value of a "Name: value" line, spaces trimmed.
std::string field(const std::string& text, const std::string& name) {
    // The leading newline ties the name to the start of a line, so a name inside another line does
    // not match; for the same reason the very first line is never found. The 2 added below skips
    // that newline and the colon.
    const std::size_t at = text.find("\n" + name + ":");
    if (at == std::string::npos) return std::string();
    std::size_t from = at + name.size() + 2;
    while (from < text.size() && text[from] == ' ') ++from;
    return text.substr(from, text.find('\n', from) - from);
}

// A w x h rectangle part with its outline in colour and a hole in green.
boost::shared_ptr<corvel::part_t> rectPart(double w, double h, const Vec3& colour = kBlue) {
    boost::shared_ptr<corvel::part_t> part(new corvel::part_t(4, 0.02));
    part->install_polygon({Vec2(0, 0), Vec2(w, 0), Vec2(w, h), Vec2(0, h)}, colour, 0);
    // The hole runs clockwise, against the outline, and sits off centre: in a 6 x 3 part it spans
    // 1.5 to 3 across and 0.75 to 1.5 up.
    part->install_polygon({Vec2(w / 4, h / 4), Vec2(w / 4, h / 2), Vec2(w / 2, h / 2), Vec2(w / 2, h / 4)},
                          kGreen, 0);
    return part;
}

corvel::LayoutInfo place(const boost::shared_ptr<corvel::part_t>& part, double x, double y,
                         double angle = 0) {
    // The placement takes the part's polygons as they are at this moment, so a test must finish
    // changing a part before placing it.
    return corvel::LayoutInfo(Vec2(x, y), angle, part, part->polygons);
}

// A document pipeline whose slice parameters and layout the test sets.
struct Plans : fabobj_test::FabDocument {
    akDMD::FabSlices* slices = nullptr;
    akDMD::FabPipeline* attribute = nullptr;
    akDMA::FabPipeline* controller = nullptr;
    fabobj_test::TempFolder out;

    Plans() {
        // Puts the default stages back first, so that nothing another test installed can run here.
        akDMA::pipelineStages() = akDMA::PipelineStages();
        slices = makeObject(&akDMD::FabSlicesClass::createSlices);
        attribute = makeObject(&akDMD::FabPipelineClass::createPipeline);
        step([&] {
            akDMD::TypedMod<akDMD::FabPipeline> m(attribute);
            attribute->setSlicesAttribute(slices);
            m.commit();
            controller = akDMA::FabPipeline::getOrCreate(attribute);
        });
        setParams(akDMD::FabSliceParams::Stacked, 48, 24);
    }
    ~Plans() { akDMA::pipelineStages() = akDMA::PipelineStages(); }

    // Looked up anew on each call instead of being kept in a field beside the controller.
    akDMD::FabSliceParams* params() { return attribute->object()->findAttribute<akDMD::FabSliceParams>(); }

    void setParams(akDMD::FabSliceParams::Mode mode, double width, double height) {
        step([&] {
            akDMD::FabSliceParams* p = params();
            akDMD::TypedMod<akDMD::FabSliceParams> m(p);
            p->setMode(mode);
            p->stockWidth.assign(width, &m);
            p->stockHeight.assign(height, &m);
            m.commit();
        });
    }

    void setSheets(Sheets sheets) {
        step([&] {
            akDMD::FabLayout* layout = controller->getLayout();
            akDMD::TypedMod<akDMD::FabLayout> m(layout);
            layout->setSheets(sheets);
            m.commit();
        });
    }

    // n sheets of one rectangle each, the second sheet's part turned.
    void setSheetCount(int n) {
        Sheets sheets{std::size_t(n)};
        // Each sheet also places a part that lost its polygons: its box is
        // infinite and must not reach the plan.
        boost::shared_ptr<corvel::part_t> empty(new corvel::part_t(4, 0.02));
        for (int i = 0; i < n; ++i) {
            // The parts start at x = 2, 3, 4 and so on, so the sheets differ from one another.
            sheets[std::size_t(i)].push_back(place(rectPart(6, 3), 2 + i, 2, i == 1 ? 90 : 0));
            sheets[std::size_t(i)].push_back(place(empty, 1, 1));
        }
        setSheets(sheets);
    }

    std::string path(const std::string& name) const { return out.path() + "/" + name; }
    int pdf(const std::string& name) {
        // The result is 1 when the plans were written and 0 when they were not; eps() follows the
        // same rule.
        return akDMA::fabPrintLayoutPDF(*controller, vnString::IString(path(name).c_str()));
    }
    int eps(const std::string& name, bool zip = false) {
        return akDMA::fabPrintLayoutEPS(*controller, vnString::IString(path(name).c_str()), zip);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out.path()))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no particular order, so the names are sorted before they are
        // compared with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }
};

// --- a plotter that records the calls ----------------------------------------------

struct Recorder : corvel::plotter_t {
    // Keeps the calls in the order they arrive, as text. Saving and restoring state, line widths,
    // path starts and strokes are left out, so the tests can address an entry by its position
    // without counting them.
    std::vector<std::string> calls;
    std::string text(const char* format, double a = 0, double b = 0, double c = 0) {
        char line[128];
        // Arguments the format does not use are ignored. Numbers are rounded to six significant
        // digits, so an expected line with computed values should be built with text() as well, to
        // round in the same way.
        std::snprintf(line, sizeof line, format, a, b, c);
        return line;
    }
    void begin_page(int i, int n, const Vec2& size, const Vec2& margin, double scale, double width) override {
        calls.push_back(text("page %g of %g", i, n) + text(" size %g %g scale %g", size[0], size[1], scale) +
                        text(" margin %g %g width %g", margin[0], margin[1], width));
    }
    void end_page(const Vec2&, double) override { calls.push_back("end"); }
    void gsave() override {}
    void grestore() override {}
    void set_line_width(int) override {}
    void set_color(const Vec3& c) override { calls.push_back(text("colour %g %g %g", c[0], c[1], c[2])); }
    void rotate(double a) override { calls.push_back(text("rotate %g", a)); }
    void translate(const Vec2& p) override { calls.push_back(text("translate %g %g", p[0], p[1])); }
    void new_path() override {}
    void add_point(const Vec2& p) override { calls.push_back(text("point %g %g", p[0], p[1])); }
    void stroke() override {}

    // Matches by prefix: "page" counts the page starts whatever their sizes are.
    int count(const std::string& prefix) const {
        return int(std::count_if(calls.begin(), calls.end(),
                                 [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    }
};

std::unique_ptr<corvel::prop_manager> planProps(double stockW, double stockH, double pageW, double pageH,
                                                bool labels = true) {
    std::unique_ptr<corvel::prop_manager> props(new corvel::prop_manager);
    corvel::slicer::register_props(*props);
    corvel::slicer::register_plan_props(*props);
    // 72 points to the inch, so a 10 x 5 stock is drawn as 720 x 360. A page width or height of -1
    // stands for the stock's own size on that axis.
    props->add_prop<double>("unit_conversion", 72.0, true);
    props->set<double>("stock_width", stockW);
    props->set<double>("stock_height", stockH);
    props->set<double>("page_width", pageW);
    props->set<double>("page_height", pageH);
    props->set<bool>("is_label_parts", labels);
    return props;
}

}  // namespace

TEST(PlanOutput, OnlyGreenAndBlueComeOutBlue) {
    // The match is exact: green at 0.999 already turns red, and so do black and the mixtures that
    // contain green or blue.
    const struct {
        Vec3 in;
        Vec3 out;
    } cases[] = {
        {kGreen, kBlue},           {kBlue, kBlue},         {kRed, kRed},
        {Vec3(1, 1, 0), kRed},     {Vec3(0, 1, 1), kRed},  {Vec3(0, 0, 0), kRed},
        {Vec3(0, 0.999, 0), kRed}, {Vec3(-1, 0, 0), kRed},
    };
    for (const auto& c : cases) {
        const Vec3 got = akDMA::plotColour(c.in);
        EXPECT_TRUE(got == c.out) << c.in[0] << ' ' << c.in[1] << ' ' << c.in[2];
    }
}

TEST(PlanOutput, PartsAreCentredOnThePageAreaOfTheStock) {
    struct Case {
        const char* name;
        double pageW, pageH;
        double dx, dy;  // shift before scaling
    };
    // The shift is half of what the stock has over the page, on each axis by itself: (48 - 40) / 2
    // = 4 and (24 - 20) / 2 = 2.
    const Case cases[] = {
        {"page is the stock", -1, -1, 0, 0},
        {"40 x 20 page on 48 x 24", 40, 20, 4, 2},
        {"only the width at -1: that axis is the stock's", -1, 20, 0, 2},
        {"only the height at -1", 40, -1, 4, 0},
    };
    for (const Case& c : cases) {
        Recorder r;
        const Sheets sheets = {{place(rectPart(2, 1), 1, 1)}};
        // The properties are a temporary that lives until the end of this statement, long enough
        // for the whole plot.
        akDMA::plotSheets(*planProps(48, 24, c.pageW, c.pageH), sheets, r);
        // The entries are read by index below, so a shorter record has to end the test here.
        ASSERT_GE(r.calls.size(), 2) << c.name;
        EXPECT_EQ(r.calls[0], "page 0 of 1 size 48 24 scale 72 margin 0 0 width 0") << c.name;
        // For the 40 x 20 page the part placed at 1, 1 moves to (1 + 4) * 72 = 360 and (1 + 2) *
        // 72 = 216. The page itself keeps the size of the stock.
        EXPECT_EQ(r.calls[1], r.text("translate %g %g", (1 + c.dx) * 72, (1 + c.dy) * 72)) << c.name;
    }
}

TEST(PlanOutput, DriverDrawsTheStockOutlineAndLeavesOutPartsWithoutPolygons) {
    Recorder r;
    boost::shared_ptr<corvel::part_t> empty(new corvel::part_t(4, 0.02));
    const Sheets sheets = {{place(empty, 1, 1), place(rectPart(2, 1, Vec3(1, 1, 0)), 3, 3, 37)}, {}};
    akDMA::plotSheets(*planProps(10, 5, -1, -1), sheets, r);
    EXPECT_EQ(r.count("page"), 2);
    EXPECT_EQ(r.count("end"), 2);
    EXPECT_EQ(r.count("translate"), 1) << "the part without polygons is not drawn";
    EXPECT_EQ(r.count("rotate 37"), 1);
    // The empty second sheet: its page holds the blue stock outline only.
    const std::vector<std::string> last(r.calls.end() - 8, r.calls.end());
    EXPECT_EQ(last, (std::vector<std::string>{"page 1 of 2 size 10 5 scale 72 margin 0 0 width 0",
                                              "colour 0 0 1", "point 0 0", "point 720 0", "point 720 360",
                                              "point 0 360", "point 0 0", "end"}));
}

TEST(PlanOutput, WithoutLabelsRedOutlinesAndLabelsAreLeftOut) {
    boost::shared_ptr<corvel::part_t> part = rectPart(2, 1, Vec3(1, 1, 0));
    // Polygons, colours and gaps are parallel lists, so a polygon added by hand needs an entry in
    // each of them.
    part->polygons.push_back({Vec2(1.2, 0.2), Vec2(1.8, 0.2), Vec2(1.8, 0.8)});
    part->colors.push_back(kRed);
    part->gaps.push_back(0);
    part->add_label("7", Vec2(1, 0.5), 0.3, Vec2(1, 0));
    for (const bool labels : {true, false}) {
        Recorder r;
        akDMA::plotSheets(*planProps(10, 5, -1, -1, labels), {{place(part, 1, 1)}}, r);
        // The recorder sees yellow and green as they were set on the part: plotSheets passes
        // colours on without mapping them to red and blue.
        EXPECT_EQ(r.count("colour 1 1 0"), 1) << "labels " << labels;
        EXPECT_EQ(r.count("colour 0 1 0"), 1) << "labels " << labels;
        // With labels there is one red for the added polygon and one for each label of the part;
        // without them both kinds must be gone.
        EXPECT_EQ(r.count("colour 1 0 0"), labels ? 1 + int(part->labels.size()) : 0) << "labels " << labels;
    }
}

// --- PDF --------------------------------------------------------------------------------

TEST(PlanOutput, PdfHasOnePageOfTheStockSizePerSheet) {
    Plans p;
    p.setSheetCount(3);
    ASSERT_EQ(p.pdf("x.pdf"), 1);
    int status = -1;
    // qpdf judges the structure of the file, while pdfinfo below reports the page count and size.
    const std::string check = run("qpdf --check '" + p.path("x.pdf") + "'", &status);
    EXPECT_EQ(status, 0) << check;
    const std::string info = run("pdfinfo '" + p.path("x.pdf") + "'");
    EXPECT_EQ(field(info, "Pages"), "3") << info;
    EXPECT_EQ(field(info, "Page size"), "3456 x 1728 pts") << info;
    EXPECT_EQ(p.files(), std::vector<std::string>{"x.pdf"}) << "no temporary file left";
    const std::string text = readFile(p.path("x.pdf"));
    // An infinite box from the part without polygons would show up as a number printed in this
    // form. The search is case sensitive, so the /Info key of a PDF does not trip it.
    EXPECT_EQ(text.find("inf"), std::string::npos);
    EXPECT_EQ(text.find("nan"), std::string::npos);
}

TEST(PlanOutput, NothingIsWrittenWithoutModeOrSheets) {
    Plans p;
    EXPECT_EQ(p.pdf("none.pdf"), 0) << "no layout";
    p.setSheets({});
    EXPECT_EQ(p.pdf("none.pdf"), 0) << "no sheets";
    EXPECT_EQ(p.eps("none.eps"), 0);
    // From here there is a sheet to draw, so the zeros below can come from the mode alone.
    p.setSheetCount(1);
    p.setParams(akDMD::FabSliceParams::None, 48, 24);
    EXPECT_EQ(p.pdf("none.pdf"), 0) << "mode 0";
    EXPECT_EQ(p.eps("none.eps", true), 0);
    EXPECT_TRUE(p.files().empty());
}

namespace {

struct Raster {
    int width = 0, height = 0;
    std::string pixels;  // RGB
    // Rows are stored one after another, three bytes to a pixel. The bytes are read as unsigned
    // because a plain char may be signed, and 255 would then compare as -1. The position is not
    // checked, so callers make sure of the size first.
    const unsigned char* at(int x, int y) const {
        return reinterpret_cast<const unsigned char*>(pixels.data()) + 3 * (std::size_t(y) * width + x);
    }
    bool isBlue(int x, int y) const { return at(x, y)[2] > 128 && at(x, y)[0] < 128 && at(x, y)[1] < 128; }
    bool isWhite(int x, int y) const { return at(x, y)[0] > 200 && at(x, y)[1] > 200 && at(x, y)[2] > 200; }
};

// A binary PPM (P6, maxval 255).
Raster readPpm(const std::string& path) {
    Raster r;
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int header[3] = {};  // width, height, maxval; "#" comments between them
    in >> magic;
    for (int k = 0; k < 3 && in; ++k) {
        while (in >> std::ws && in.peek() == '#') in.ignore(1 << 20, '\n');
        in >> header[k];
    }
    // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace in
    // general could swallow pixel bytes that happen to have the value of a space or a newline.
    in.get();
    r.width = header[0];
    r.height = header[1];
    const int maxval = header[2];
    // A file that could not be opened leaves magic empty and ends here too. The caller gets a
    // raster of size 0 x 0, which fails its size or ink checks.
    if (magic != "P6" || maxval != 255) return Raster();
    r.pixels.resize(std::size_t(r.width) * r.height * 3);
    in.read(r.pixels.data(), std::streamsize(r.pixels.size()));
    return r;
}

Raster rasterPdf(const std::string& pdf, int page, const std::string& prefix) {
    // At 36 dots to the inch one pixel covers two points. Smoothing is off so that pixels keep
    // plain colours, and -singlefile makes the output name prefix.ppm, without a page number.
    run("pdftoppm -r 36 -aa no -aaVector no -f " + std::to_string(page) + " -l " + std::to_string(page) +
        " -singlefile '" + pdf + "' '" + prefix + "'");
    return readPpm(prefix + ".ppm");
}

// An EPS sheet shows its own page.
Raster rasterEps(const std::string& eps, const std::string& out, int* status = nullptr) {
    // Same resolution as rasterPdf and no smoothing, so the two rasters can be compared pixel by
    // pixel. -dEPSCrop takes the page size from the file's bounding box.
    run("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r36 -dGraphicsAlphaBits=1 -sDEVICE=ppmraw "
        "-sOutputFile='" +
            out + "' '" + eps + "'",
        status);
    return readPpm(out);
}

}  // namespace

TEST(PlanOutput, EmptySheetPageShowsTheBlueStockOutline) {
    Plans p;
    p.setParams(akDMD::FabSliceParams::Stacked, 8, 4);
    // One sheet without parts, which is a page to print; an empty list of sheets would write
    // nothing.
    p.setSheets({{}});
    ASSERT_EQ(p.pdf("empty.pdf"), 1);
    const Raster r = rasterPdf(p.path("empty.pdf"), 1, p.path("empty"));
    ASSERT_EQ(r.width, 8 * 36);
    ASSERT_EQ(r.height, 4 * 36);
    // The 8 x 4 stock is 288 x 144 pixels here. The outline runs along the page border, so it is
    // looked for in the outermost row and column, halfway along each.
    EXPECT_TRUE(r.isBlue(r.width / 2, 0)) << "top edge";
    EXPECT_TRUE(r.isBlue(0, r.height / 2)) << "left edge";
    EXPECT_TRUE(r.isWhite(r.width / 2, r.height / 2)) << "inside";
}

TEST(PlanOutput, PdfAndEpsRasterAlikeWithTurnedParts) {
    Plans p;
    p.setParams(akDMD::FabSliceParams::Stacked, 12, 8);
    p.setSheets(
        {{place(rectPart(4, 2), 6, 1, 90), place(rectPart(3, 1.5), 7, 4, 37), place(rectPart(2, 1), 1, 5)}});
    ASSERT_EQ(p.pdf("turned.pdf"), 1);
    ASSERT_EQ(p.eps("turned.eps"), 1);
    const Raster pdf = rasterPdf(p.path("turned.pdf"), 1, p.path("turned-pdf"));
    const Raster eps = rasterEps(p.path("turned.eps"), p.path("turned-eps.ppm"));
    ASSERT_EQ(pdf.width, 12 * 36);
    ASSERT_EQ(eps.width, pdf.width);
    // Both sizes must agree before the loop, which reads the two rasters at the same positions.
    ASSERT_EQ(eps.height, pdf.height);
    int differing = 0, inked = 0;
    for (int y = 0; y < pdf.height; ++y)
        for (int x = 0; x < pdf.width; ++x) {
            // Compares drawn against blank, not colour against colour.
            differing += pdf.isWhite(x, y) != eps.isWhite(x, y);
            inked += !pdf.isWhite(x, y);
        }
    // Two blank pages would agree perfectly, so a minimum of ink is required.
    EXPECT_GT(inked, 500) << "the parts were drawn";
    // The two renderers may place edge pixels differently. Half a percent is allowed: 432 x 288 is
    // 124416 pixels, so up to 622 may differ.
    EXPECT_LE(differing, pdf.width * pdf.height / 200) << differing << " of " << pdf.width * pdf.height;
}

TEST(PlanOutput, PdfPageTooLargeFailsOnceAndKeepsTheOlderFile) {
    Plans p;
    p.setSheetCount(1);
    { std::ofstream(p.path("big.pdf")) << "older plans"; }
    p.setParams(akDMD::FabSliceParams::Stacked, 201, 24);  // 201 * 72 = 14472 points
    // The trace channel is shared, so it is switched on for this test alone and off again when the
    // scope ends.
    struct ChannelOn {
        ChannelOn() { akSupport::debugChannels().channel(0)->enable(true); }
        ~ChannelOn() { akSupport::debugChannels().channel(0)->enable(false); }
    } on;
    TraceCapture trace;
    EXPECT_EQ(p.pdf("big.pdf"), 0);
    const std::string text = trace.text();
    int traced = 0;
    for (std::size_t at = text.find("HPDF error("); at != std::string::npos;
         at = text.find("HPDF error(", at + 1))
        ++traced;
    // The one failure must be traced once, not again for each later call on the same document.
    EXPECT_EQ(traced, 1) << text;
    EXPECT_NE(text.find(") detail("), std::string::npos) << text;
    // The failed run must neither replace nor cut short the file that was there, nor leave a
    // partial one beside it.
    EXPECT_EQ(readFile(p.path("big.pdf")), "older plans");
    EXPECT_EQ(p.files(), std::vector<std::string>{"big.pdf"});
}

TEST(PlanOutput, PdfIntoAFolderThatCannotHoldItFails) {
    Plans p;
    p.setSheetCount(1);
    // A plain file used as a folder name fails in another way than a folder that does not exist,
    // so both are tried.
    std::ofstream(p.path("plain")) << "a file, not a folder";
    EXPECT_EQ(p.pdf("missing/x.pdf"), 0);
    EXPECT_EQ(p.pdf("plain/x.pdf"), 0);
}

// --- EPS and zip -------------------------------------------------------------------------

TEST(PlanOutput, EpsSheetsAreNamedByIndexAndRenderInGhostscript) {
    Plans p;
    p.setSheetCount(3);
    ASSERT_EQ(p.eps("Plans.eps"), 1);
    ASSERT_EQ(p.files(), (std::vector<std::string>{"Plans-0.eps", "Plans-1.eps", "Plans-2.eps"}));
    // One Ghostscript run over the three sheets, each showing its own page.
    std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -r72 -sDEVICE=bbox";
    for (const std::string& name : p.files()) {
        const std::string text = readFile(p.path(name));
        EXPECT_NE(text.find("%%BoundingBox: 0 0 3456 1728\n"), std::string::npos) << name;
        // 18 is the length of the two lines compared: nine characters each, newlines included.
        EXPECT_EQ(text.substr(text.size() - 18), "grestore\nshowpage\n") << name;
        EXPECT_EQ(text.find("inf"), std::string::npos) << name;
        EXPECT_EQ(text.find("nan"), std::string::npos) << name;
        command += " '" + p.path(name) + "'";
    }
    int status = -1;
    // The bbox device reports on the error stream, which run() merges into its result. Sharing one
    // interpreter also means that graphics state left behind by one sheet would move the marks of
    // the next.
    const std::string boxes = run(command, &status);
    EXPECT_EQ(status, 0) << boxes;
    // The marks of every sheet lie on it.
    std::istringstream lines(boxes);
    int pages = 0;
    for (std::string line; std::getline(lines, line);) {
        double x0 = -1, y0 = -1, x1 = 0, y1 = 0;
        // The doubled percent signs stand for the two literal ones. Lines of another form, such as
        // the high resolution boxes, do not give four numbers and are skipped.
        if (std::sscanf(line.c_str(), "%%%%BoundingBox: %lf %lf %lf %lf", &x0, &y0, &x1, &y1) != 4) continue;
        ++pages;
        EXPECT_GE(x0, 0) << line;
        EXPECT_GE(y0, 0) << line;
        // One point of slack, because the box is given in whole points and rounded outwards.
        EXPECT_LE(x1, 3456 + 1) << line;
        EXPECT_LE(y1, 1728 + 1) << line;
    }
    EXPECT_EQ(pages, 3) << boxes;
}

TEST(PlanOutput, OneEpsSheetIsThePathItself) {
    Plans p;
    p.setSheetCount(1);
    ASSERT_EQ(p.eps("one.eps"), 1);
    EXPECT_EQ(p.files(), std::vector<std::string>{"one.eps"});
}

TEST(PlanOutput, ZippedSheetsPassUnzipAndLeaveNoPageFile) {
    for (const int sheets : {3, 1}) {
        Plans p;
        p.setSheetCount(sheets);
        ASSERT_EQ(p.eps("Plans.zip", true), 1) << sheets;
        EXPECT_EQ(p.files(), std::vector<std::string>{"Plans.zip"}) << sheets;
        int status = -1;
        const std::string test = run("unzip -t '" + p.path("Plans.zip") + "'", &status);
        EXPECT_EQ(status, 0) << test;
        const std::string list = run("unzip -Z1 '" + p.path("Plans.zip") + "'");
        std::string want;
        // Entries carry an index even when there is one sheet, unlike the single EPS file, which
        // takes the given path as its name. The stem comes from the archive's name.
        for (int i = 0; i < sheets; ++i) want += "Plans-" + std::to_string(i) + ".eps\n";
        EXPECT_EQ(list, want);
        const std::string first = run("unzip -p '" + p.path("Plans.zip") + "' Plans-0.eps");
        EXPECT_EQ(first.rfind("%!PS-Adobe", 0), 0u) << first.substr(0, 40);
    }
}

TEST(PlanOutput, EpsIntoAFolderThatCannotHoldItWritesNothing) {
    for (const bool zip : {false, true}) {
        Plans p;
        p.setSheetCount(2);
        std::ofstream(p.path("plain")) << "a file, not a folder";
        EXPECT_EQ(p.eps("missing/x.eps", zip), 0) << zip;
        EXPECT_EQ(p.eps("plain/x.zip", zip), 0) << zip;
        EXPECT_EQ(p.files(), std::vector<std::string>{"plain"}) << zip;
    }
}

TEST(PlanOutput, ZipEntriesComeOutByteIdentical) {
    fabobj_test::TempFolder folder;
    std::vector<std::string> contents;
    for (const std::size_t size : {std::size_t(1500), std::size_t(4096), std::size_t(0)}) {
        std::string bytes(size, '\0');
        // Steps through all values from 0 to 250, zero bytes and newlines among them, so text
        // conversion or stopping at a zero would show. For size 1500 the bytes begin 245, 125.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = char((i * 131 + size) % 251);
        contents.push_back(bytes);
    }
    akDMA::ZipWriter zip;
    const std::string archive = folder.path() + "/files.zip";
    ASSERT_TRUE(zip.open(vnString::IString(archive.c_str())));
    for (std::size_t k = 0; k < contents.size(); ++k) {
        const std::string source = folder.path() + "/source-" + std::to_string(k);
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before addFile reads it.
        std::ofstream(source, std::ios::binary) << contents[k];
        // The last argument asks for the source to be deleted once it is added. It is false for
        // the first file alone, so both behaviours are covered.
        zip.addFile(vnString::IString(("entry-" + std::to_string(k)).c_str()),
                    vnString::IString(source.c_str()), k != 0);
        EXPECT_EQ(fs::exists(source), k == 0) << "removed only when asked";
    }
    const std::string missing = folder.path() + "/missing";
    // Added last on purpose: the failure makes close() return false, yet the archive must still
    // pass the test and give back the three entries added before it.
    zip.addFile(vnString::IString("missing"), vnString::IString(missing.c_str()), true);
    EXPECT_FALSE(zip.succeeded()) << "an unreadable source clears the flag";
    EXPECT_FALSE(zip.close());
    int status = -1;
    const std::string test = run("unzip -t '" + archive + "'", &status);
    EXPECT_EQ(status, 0) << test;
    for (std::size_t k = 0; k < contents.size(); ++k)
        EXPECT_EQ(run("unzip -p '" + archive + "' entry-" + std::to_string(k)), contents[k]) << k;
}

TEST(PlanOutput, ZipWriterFailsWithoutAnArchive) {
    akDMA::ZipWriter zip;
    EXPECT_FALSE(zip.open(vnString::IString("/nonexistent-folder/a.zip")));
    // A writer whose open failed still accepts these calls, and close() reports the failure. The
    // delete flag must stay false, since the source is a system file.
    zip.addFile(vnString::IString("x"), vnString::IString("/etc/hostname"), false);
    EXPECT_FALSE(zip.close());
}

// More pages than the PDF library keeps in one array (32767) go into a page
// tree of several levels: every sheet reaches the file, and an outside
// reader counts them and draws the last.
TEST(PlanOutput, APdfOfMoreSheetsThanOneArrayHoldsIsWritten) {
    Plans p;
    p.setParams(akDMD::FabSliceParams::Stacked, 8, 4);
    const boost::shared_ptr<corvel::prop_manager> props = p.params()->buildProps();
    // 32768 is one page more than a single array takes. The sheets go straight to the writer, not
    // through the document's layout.
    const Sheets sheets(32768, {place(rectPart(2, 1), 1, 1)});
    std::string reason;
    ASSERT_EQ(akDMA::writeSheetsPDF(*props, sheets, vnString::IString(p.path("many.pdf").c_str()), &reason),
              1)
        << reason;
    int status = -1;
    const std::string info = run("pdfinfo '" + p.path("many.pdf") + "'", &status);
    EXPECT_EQ(status, 0) << info;
    // The newlines on both sides make this match the whole line, so a longer number cannot pass.
    EXPECT_NE(info.find("\nPages:           32768\n"), std::string::npos) << info;
    // The last page is the one beyond the first array. Reaching it by number and finding ink on it
    // shows that the tree leads there.
    const Raster last = rasterPdf(p.path("many.pdf"), 32768, p.path("last"));
    int blue = 0;
    for (int y = 0; y < last.height; ++y)
        for (int x = 0; x < last.width; ++x) blue += last.isBlue(x, y);
    EXPECT_GT(blue, 0) << "the last page is blank";
}

// Every error code the PDF library defines reads as words, not as a number;
// a code it does not define is named by its number.
TEST(PlanOutput, EveryPdfLibraryErrorCodeReadsAsWords) {
    std::ifstream header("/usr/include/hpdf_error.h");
    ASSERT_TRUE(header.good());
    std::set<std::string> texts;
    int codes = 0;
    for (std::string line; std::getline(header, line);) {
        char name[128];
        unsigned long code = 0;
        // Takes just the definitions with a hexadecimal value and skips the other lines. The width
        // of 127 leaves room in name for the closing zero.
        if (std::sscanf(line.c_str(), "#define HPDF_%127s 0x%lx", name, &code) != 2) continue;
        ++codes;
        const std::string text = akDMA::pdfErrorText(code);
        EXPECT_EQ(text.find("0x"), std::string::npos) << name << ": " << text;
        // This phrase belongs to the fallback text checked at the end, so finding it means a code
        // has no words of its own.
        EXPECT_EQ(text.find("does not name"), std::string::npos) << name << ": " << text;
        texts.insert(text);
    }
    // Guards against an empty pass: if the header's layout stopped matching the pattern, the loop
    // would check nothing.
    EXPECT_GT(codes, 100);
    // Only the library's duplicate codes for a page number share their words.
    EXPECT_GE(texts.size(), std::size_t(codes - 3));
    EXPECT_EQ(akDMA::pdfErrorText(0x1FFF), "an error the library does not name (number 0x1FFF)");
}
