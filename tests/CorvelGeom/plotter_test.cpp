// The PostScript plotter, the EPS page writer, part labels, thinness, dashed
// outlines and plotting of placed parts, checked by Ghostscript end to end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "ExternalLibraries/Corvel/geom/src/layout-simple.h"
#include "ExternalLibraries/Corvel/geom/src/plotter.h"
#include "ExternalLibraries/Corvel/geom/src/stroke-font.h"

namespace plotter_test {
namespace {

using namespace corvel;

using v2 = vec_t<2, double>;
using v3 = vec_t<3, double>;

const v3 kBlue(0, 0, 1), kGreen(0, 1, 0), kRed(1, 0, 0);

// What f writes to a real temporary file.
std::string written(const std::function<void(FILE*)>& f) {
    // The stream opens for both writing and reading and has no name to clean up: the system
    // deletes it when it is closed.
    FILE* file = std::tmpfile();
    f(file);
    // Switching one stream from writing to reading needs a flush or a reposition in between; the
    // rewind also starts the reads at the first byte.
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// Returns the message of a data_error, or an empty string when f finishes normally. Callers then
// search the message for a phrase, so a call that does not throw fails their check. Any other
// exception type passes through to the test framework.
template <class F>
std::string error_of(F f) {
    try {
        f();
    } catch (const data_error& e) {
        return e.what();
    }
    return "";
}

// Corners run counter-clockwise from (x0, y0) when x0 < x1 and y0 < y1. The last corner is not a
// repeat of the first; the closing edge is implied.
polygon_t square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(PsPlotter, WritesEachOperation) {
    struct Case {
        const char* name;
        std::function<void(ps_plotter_t&)> op;
        std::string text;
    };
    // The two path cases belong together: only the first point after new_path becomes a moveto, so
    // a plotter that never saw new_path starts with a lineto.
    const Case cases[] = {
        {"colour", [](ps_plotter_t& p) { p.set_color(v3(1, 0, 0)); },
         "1.000000 0.000000 0.000000 setrgbcolor\n"},
        {"rotate", [](ps_plotter_t& p) { p.rotate(90); }, "90.000000 rotate\n"},
        {"translate", [](ps_plotter_t& p) { p.translate(v2(1.5, -2)); }, "1.500000 -2.000000 translate\n"},
        {"line width", [](ps_plotter_t& p) { p.set_line_width(3); }, "3 setlinewidth\n"},
        {"save and restore", [](ps_plotter_t& p) { p.gsave(), p.grestore(); }, "gsave\ngrestore\n"},
        {"fresh plotter draws a line", [](ps_plotter_t& p) { p.add_point(v2(1, 2)); },
         "1.000000 2.000000 lineto\n"},
        {"path",
         [](ps_plotter_t& p) { p.new_path(), p.add_point(v2(0, 0)), p.add_point(v2(1, 0)), p.stroke(); },
         "newpath\n0.000000 0.000000 moveto\n1.000000 0.000000 lineto\nstroke\n"},
        {"pages",
         [](ps_plotter_t& p) { p.begin_page(0, 2, v2(4, 4), v2(1, 1), 72, 1), p.end_page(v2(4, 4), 72); },
         ""},
    };
    for (const Case& c : cases) {
        // Each case gets its own plotter, so the pending moveto left by one operation cannot leak
        // into the next expected text.
        EXPECT_EQ(written([&](FILE* f) {
                      ps_plotter_t plotter(f);
                      c.op(plotter);
                  }),
                  c.text)
            << c.name;
        ps_plotter_t null_plotter(nullptr);  // writes nothing and does not crash
        c.op(null_plotter);
    }
}

TEST(EpsHeader, GoldenTexts) {
    // The page is 48 by 24 units at 72 points each: 48 * 72 = 3456 and 24 * 72 = 1728.
    const std::string plain =
        written([](FILE* f) { write_eps_header(f, v2(48, 24), v2(0, 0), 72, 0, false); });
    EXPECT_EQ(plain,
              "%!PS-Adobe-3.0 EPSF-3.0\n%%Pages: 1\n%%BoundingBox: 0 0 3456 1728\n"
              "%%HiResBoundingBox: 0 0 3456 1728\n%%Creator: slicer by quillenfarro\n%%EndComments\n"
              "%%BeginProlog\n%%EndProlog\n%%Page: 1 1\n"
              "0.000000 setlinewidth\ngsave\n0.000000 0.000000 translate\n");
    // Nothing in the file turns showpage off: a viewer shows the page.
    EXPECT_EQ(plain.find("/showpage"), std::string::npos);

    // The border counts on both sides, so the page grows to (48 + 2) * 72 = 3600 by (24 + 2) * 72
    // = 1872, and the origin moves in by one border, 72 points.
    const std::string border =
        written([](FILE* f) { write_eps_header(f, v2(48, 24), v2(1, 1), 72, 0.5, false); });
    EXPECT_NE(border.find("%%BoundingBox: 0 0 3600 1872\n"), std::string::npos);
    EXPECT_NE(border.find("\n0.500000 setlinewidth\ngsave\n72.000000 72.000000 translate\n"),
              std::string::npos);

    const std::string clipped =
        written([](FILE* f) { write_eps_header(f, v2(48, 24), v2(0, 0), 72, 0, true); });
    EXPECT_NE(
        clipped.find("%%Page: 1 1\n0 0 3456 1728 setbbox\n0 0 3456 1728 rectclip\n0.000000 setlinewidth\n"),
        std::string::npos);
    // The grestore closes the gsave that ends the header's setup, so header and trailer must be
    // written as a pair.
    EXPECT_EQ(written([](FILE* f) { write_eps_trailer(f); }), "grestore\nshowpage\n");
}

TEST(PartLabel, RunsAlongTheDirectionCentred) {
    part_t part(1, 0.1);
    part.install_polygon(square(0, 0, 20, 10), kBlue, 0);
    part.add_label("AB", v2(10, 5), 1, v2(0, 1));
    // Every stroke of a glyph becomes one polyline in labels with one matching entry in
    // label_colors; print_at later insists that both lists have the same length.
    const size_t strokes =
        font_letters().find('A')->second.strokes.size() + font_letters().find('B')->second.strokes.size();
    ASSERT_EQ(part.labels.size(), strokes);
    EXPECT_EQ(part.label_colors, std::vector<v3>(strokes, kRed));
    // Starting from opposite infinities lets the first point set both bounds.
    v2 lo(INFINITY), hi(-INFINITY);
    for (const auto& line : part.labels)
        for (const v2& p : line) {
            lo = vmin(lo, p);
            hi = vmax(hi, p);
        }
    // The expected numbers come from the 0.8 scale on the text: the length is 0.8 * w, so 0.4 * w
    // to either side of 5, and the capital height is 0.64, so 0.32 to either side of 10.
    const double w = get_width_of("AB", 0.3);
    EXPECT_NEAR(lo[1], 5 - 0.4 * w, 1e-3);  // lengthwise along +y, centred on 5 (glyph boxes to 1e-4)
    EXPECT_NEAR(hi[1], 5 + 0.4 * w, 1e-3);
    EXPECT_NEAR(lo[0], 10 - 0.32, 1e-3);  // capital height 0.8 * 0.8 across
    EXPECT_NEAR(hi[0], 10 + 0.32, 1e-3);
    // The first stroke of A starts at its lower right foot: glyph +y maps to sheet -x.
    EXPECT_NEAR(part.labels[0][0][0], 10 + 0.32, 1e-3);
    // A is the first letter of the word, so it lies before the centre along +y.
    EXPECT_LT(part.labels[0][0][1], 5);
    EXPECT_EQ(part.box.max, v2(20, 10));
}

TEST(DashPolygon, WalksTheOutline) {
    const polygon_t unit = square(0, 0, 1, 1);
    struct Case {
        const char* name;
        double dash, gap;
        polygons_t expected;
    };
    // Dashed walks start at the last vertex, (0, 1), and keep the corners they pass. With dash 1.5
    // and gap 0.5 the first piece goes down to (0, 0) and on to (0.5, 0), the gap ends at (1, 0),
    // and the second piece runs from there to (0.5, 1). The solid case with gap 0 starts at vertex
    // 0 instead and repeats it at the end.
    const Case cases[] = {
        {"solid", 1, 0, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}}},
        {"dash 1.5 gap 0.5", 1.5, 0.5, {{{0, 1}, {0, 0}, {0.5, 0}}, {{1, 0}, {1, 1}, {0.5, 1}}}},
        {"dash 0.5 gap 0.5",
         0.5,
         0.5,
         {{{0, 1}, {0, 0.5}}, {{0, 0}, {0.5, 0}}, {{1, 0}, {1, 0.5}}, {{1, 1}, {0.5, 1}}}},
        {"still drawing at the end", 3.5, 10, {{{0, 1}, {0, 0}, {1, 0}, {1, 1}, {0.5, 1}}}},
        {"longer than the outline", 9, 1, {{{0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}}}},
    };
    for (const Case& c : cases) {
        const polygons_t got = dash_polygon(unit, c.dash, c.gap);
        // The size checks are fatal because the loops below index both lists by the same counters.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].size(), c.expected[i].size()) << c.name << " piece " << i;
            for (size_t j = 0; j < got[i].size(); ++j) {
                EXPECT_NEAR(got[i][j][0], c.expected[i][j][0], 1e-12) << c.name;
                EXPECT_NEAR(got[i][j][1], c.expected[i][j][1], 1e-12) << c.name;
            }
        }
    }
}

TEST(ThinPoly, KeepsEndsAndSpacedPoints) {
    struct Case {
        polygon_t in, out;
    };
    // With spacing 0.02, the point at 0.01 is too close to the start and goes, 0.03 stays, 0.04
    // goes, and 0.045 stays as the end although it is only 0.015 from 0.03. A single point serves
    // as both start and end, so it comes out twice.
    const Case cases[] = {
        {{{0, 0}, {0.01, 0}, {0.03, 0}, {0.04, 0}, {0.045, 0}}, {{0, 0}, {0.03, 0}, {0.045, 0}}},
        {{{0, 0}, {0.001, 0}}, {{0, 0}, {0.001, 0}}},
        {{{2, 3}}, {{2, 3}, {2, 3}}},
    };
    for (const Case& c : cases) EXPECT_EQ(thin_poly(c.in, 0.02), c.out);
    const std::string message = error_of([] { thin_poly({}, 0.02); });
    EXPECT_NE(message.find("thin_poly"), std::string::npos);
    EXPECT_NE(message.find("condition = poly.size()"), std::string::npos);
}

TEST(PartThinness, FindsTheNarrowStrip) {
    part_t bar(1, 0.1);
    bar.install_polygon(square(0, 0, 1, 10), kBlue, 0);
    // The limit works from each side: 0.4 from both long sides still leaves 0.2 of the width of 1,
    // while 0.6 from both makes them cross.
    bar.check_thinness(0.4);
    EXPECT_TRUE(bar.errors.empty());
    bar.check_thinness(0.6);
    ASSERT_EQ(bar.errors.size(), 1u);
    // The cast only borrows the pointer; the part's error list still owns the object.
    const auto* thin = dynamic_cast<const thin_part_error_t*>(bar.errors[0].get());
    ASSERT_NE(thin, nullptr);
    ASSERT_EQ(thin->thin_areas.size(), 1u);
    // The reported area is the bar with every side moved in by 0.6. The long sides swap over,
    // giving x from 0.4 to 0.6, and y runs from 0.6 to 9.4.
    const box_t<2, double> box = bounding_box(thin->thin_areas);
    EXPECT_NEAR(box.min[0], 0.4, 1e-6);
    EXPECT_NEAR(box.max[0], 0.6, 1e-6);
    EXPECT_NEAR(box.min[1], 0.6, 1e-6);
    EXPECT_NEAR(box.max[1], 9.4, 1e-6);
    // Although its long sides have crossed, the area is reported with positive orientation.
    EXPECT_GT(signed_poly_area(thin->thin_areas), 0);
    // A search from the back limited to position 0 is a prefix test.
    EXPECT_EQ(thin->message().rfind("part is thin near [[[", 0), 0u);
}

TEST(PartPrintAt, DrawsChosenColoursRelativeToTheBox) {
    part_t part(10, 0);
    part.install_polygon(square(2, 3, 4, 5), kBlue, 0);
    part.install_polygon({{2.5, 3.5}, {2.5, 4}, {3, 4}}, v3(-1, 0, 0), 0);
    part.labels.push_back({{3, 4}, {3.5, 4}});
    part.label_colors.push_back(kRed);

    // With no colours chosen only the frame is written: position (1, 1) times scale 2, then the
    // rotation.
    EXPECT_EQ(written([&](FILE* f) {
                  ps_plotter_t plotter(f);
                  part.print_at(plotter, v2(1, 1), 30, 2, {});
              }),
              "gsave\n2.000000 2.000000 translate\n30.000000 rotate\ngrestore\n");

    // Points are taken relative to the box corner (2, 3) and then scaled, so (4, 5) becomes (4, 4)
    // and the label's (3, 4) becomes (2, 2). Polygons are closed by repeating their first point,
    // labels stay open, and angle 0 writes no rotate. The triangle coloured (-1, 0, 0) is not
    // drawn even though that colour is in the list.
    const std::string all = written([&](FILE* f) {
        ps_plotter_t plotter(f);
        part.print_at(plotter, v2(1, 1), 0, 2, {kBlue, v3(-1, 0, 0), kRed});
    });
    EXPECT_EQ(all,
              "gsave\n2.000000 2.000000 translate\n"
              "0.000000 0.000000 1.000000 setrgbcolor\n"
              "newpath\n0.000000 0.000000 moveto\n4.000000 0.000000 lineto\n4.000000 4.000000 lineto\n"
              "0.000000 4.000000 lineto\n0.000000 0.000000 lineto\nstroke\n"
              "1.000000 0.000000 0.000000 setrgbcolor\n"
              "newpath\n2.000000 2.000000 moveto\n3.000000 2.000000 lineto\nstroke\n"
              "grestore\n");

    // Breaks the pairing of labels and colours. The check fires before any output, so not even a
    // gsave is written.
    part.label_colors.clear();
    std::string message;
    EXPECT_EQ(written([&](FILE* f) {
                  ps_plotter_t plotter(f);
                  // The error is caught inside the callback so that written still reaches its read
                  // and close steps.
                  message = error_of([&] { part.print_at(plotter, v2(0, 0), 0, 1, {kRed}); });
              }),
              "");
    EXPECT_NE(message.find("condition = labels.size() == label_colors.size()"), std::string::npos);
}

// A part whose polygons were all cut away keeps its labels but has no box
// corner to draw them against: nothing of it reaches the page.
TEST(PartPrintAt, APartWithoutPolygonsDrawsNothing) {
    part_t part(10, 0);
    part.labels.push_back({{3, 4}, {3.5, 4}});
    part.label_colors.push_back(kRed);
    EXPECT_EQ(written([&](FILE* f) {
                  ps_plotter_t plotter(f);
                  part.print_at(plotter, v2(1, 1), 30, 2, {kBlue, kRed});
              }),
              "");
}

// Runs Ghostscript's bbox device on an EPS file; returns its report.
std::string ghostscript_bbox(const std::string& path) {
    // The bbox device reports on standard error, which the pipe would miss without the
    // redirection.
    const std::string command = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0) << text;
    return text;
}

TEST(EpsSheet, TwelvePartLayoutReadsBackInGhostscript) {
    part_list_t parts;
    for (int i = 0; i < 12; ++i) {
        boost::shared_ptr<part_t> part(new part_t(1, 0.1));
        part->install_polygon(square(0, 0, 190, 190), kBlue, 0);
        parts.push_back(part);
    }
    // Each part takes 190 plus 5 on every side, a 200 cell, so a 600 by 400 sheet holds three by
    // two and twelve parts need two sheets.
    const layout_t layout = layout_parts_simple(parts, 600, 400, 5);
    ASSERT_EQ(layout.size(), 2u);
    // Points per millimetre, about 2.8346: 72 points and 25.4 mm to the inch.
    const double scale = 72 / 25.4;

    char path[] = "/tmp/corvel-sheet-XXXXXX.eps";
    // The 4 is the length of the ".eps" suffix to keep. The X's are replaced in place, which is
    // why path is a writable array.
    const int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    FILE* file = fdopen(fd, "w");
    write_eps_header(file, v2(600, 400), v2(0, 0), scale, 0, false);
    ps_plotter_t plotter(file);
    for (const LayoutInfo& placement : layout[0])
        placement.part->print_at(plotter, placement.position, placement.angle, scale, {kBlue});
    write_eps_trailer(file);
    // Closing flushes the buffered text and releases the descriptor, so both readers below see the
    // whole file.
    std::fclose(file);

    FILE* in = std::fopen(path, "r");
    char line[256] = {};
    // After three reads the buffer holds the third line, the bounding box: 600 and 400 mm come to
    // 1700.8 and 1133.9 points.
    for (int i = 0; i < 3; ++i) ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    std::fclose(in);
    EXPECT_STREQ(line, "%%BoundingBox: 0 0 1701 1134\n");

    const std::string report = ghostscript_bbox(path);
    std::remove(path);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const size_t at = report.find("%%BoundingBox:");
    ASSERT_NE(at, std::string::npos) << report;
    // In a scanf format each literal percent sign is doubled, so four match the two in the report.
    ASSERT_EQ(std::sscanf(report.c_str() + at, "%%%%BoundingBox: %d %d %d %d", &x0, &y0, &x1, &y1), 4)
        << report;
    // Ink starts 5 mm in, at 14.2 points, and ends at 595 and 395 mm, which is 1686.6 and 1119.7
    // points. The slack of 1 covers the report's whole numbers.
    EXPECT_NEAR(x0, 14, 1);
    EXPECT_NEAR(y0, 14, 1);
    EXPECT_NEAR(x1, 1687, 1);
    EXPECT_NEAR(y1, 1120, 1);
}

}  // namespace
}  // namespace plotter_test
