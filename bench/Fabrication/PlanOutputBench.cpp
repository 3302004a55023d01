// The cutting-plan writers on 50 sheets of 12 placed parts (a 240-point
// outline and a 60-point hole each, every other part turned) beside peers
// that write the same polylines: a minimal libharu program (pages, moveto /
// lineto, stroke, save) for the PDF, and fprintf of the same PostScript
// lines for the EPS sheets. Same sheets, same run; "ratio" is ours over the
// peer's time (goal: at most 1.3).

#include <benchmark/benchmark.h>
#include <hpdf.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/vnString.h"
#include "Document/Fabrication/akDMAPlanOutput.h"
#include "ExternalLibraries/Corvel/base/src/colors.h"
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/plotter.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "ExternalLibraries/Corvel/geom/src/slicer.h"

namespace {

using Vec2 = corvel::vec_t<2, double>;
using Vec3 = corvel::vec_t<3, double>;
using Sheets = std::vector<std::vector<corvel::LayoutInfo>>;
using clock_type = std::chrono::steady_clock;

double secondsSince(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

// Returns the n points without repeating the first. A clockwise circle uses negative angles: with
// 60 points, the second lies at -6 degrees.
corvel::polygon_t circle(double cx, double cy, double r, int n, bool clockwise) {
    corvel::polygon_t out;
    for (int k = 0; k < n; ++k) {
        const double a = (clockwise ? -2 : 2) * M_PI * k / n;
        out.push_back(Vec2(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    return out;
}

// Fills each sheet with two rows of six parts; every placement gets a part of its own, so none is
// shared between sheets.
Sheets makeSheets() {
    Sheets sheets(50);
    for (std::size_t s = 0; s < sheets.size(); ++s)
        for (int i = 0; i < 12; ++i) {
            boost::shared_ptr<corvel::part_t> part(new corvel::part_t(4, 0.02));
            // The outline has radius 3 about the origin, so the part's box reaches from -3 to 3, a
            // square of side 6. The hole runs the other way round, opposite to the outline.
            part->install_polygon(circle(0, 0, 3, 240, false), Vec3(0, 0, 1), 0);
            part->install_polygon(circle(0, 0, 1, 60, true), Vec3(0, 1, 0), 0);
            // A quarter turn about the placement point swings the box to the left of it, so turned
            // parts start 6 further right. Part 1 sits at x = 14.5 and covers 8.5 to 14.5, clear
            // of part 2, which starts at 16. The last column ends at 44.5 and the upper row at 15,
            // inside the 48 by 24 stock.
            const Vec2 at(1 + 7.5 * (i % 6) + (i % 2 ? 6 : 0), 1 + 8 * (i / 6));
            sheets[s].push_back(corvel::LayoutInfo(at, i % 2 ? 90 : 0, part, part->polygons));
        }
    return sheets;
}

std::unique_ptr<corvel::prop_manager> planProps() {
    std::unique_ptr<corvel::prop_manager> props(new corvel::prop_manager);
    // The properties are registered before any is set, as the set calls below refer to them by
    // name.
    corvel::slicer::register_props(*props);
    corvel::slicer::register_plan_props(*props);
    // The same 72 points per unit that the peers apply to their lines.
    props->add_prop<double>("unit_conversion", 72.0, true);
    props->set<double>("stock_width", 48);
    props->set<double>("stock_height", 24);
    props->set<double>("page_width", -1);
    props->set<double>("page_height", -1);
    return props;
}

// What both peers draw: per placement its offset, angle and the scaled
// polylines (outline and hole closed), then the stock outline.
struct Placed {
    // Already scaled to points, as are the lines; the angle stays in degrees. The lines are
    // measured from the lower corner of the part's box, so offset and angle are all that is left
    // to apply.
    Vec2 offset;
    double angle;
    std::vector<std::vector<Vec2>> lines;
};

// Does the scaling and closing for the peers ahead of time, so their timed part only walks over
// finished points.
std::vector<std::vector<Placed>> peerLines(const Sheets& sheets) {
    std::vector<std::vector<Placed>> out(sheets.size());
    for (std::size_t s = 0; s < sheets.size(); ++s)
        for (const corvel::LayoutInfo& p : sheets[s]) {
            Placed placed{p.position * 72.0, p.angle, {}};
            for (const corvel::polygon_t& poly : p.part->polygons) {
                std::vector<Vec2> line;
                // Moves the box corner to the origin before scaling: x = -3 becomes 0 and x = 3
                // becomes 6 * 72 = 432.
                for (const Vec2& q : poly) line.push_back((q - p.part->box.min) * 72.0);
                // Repeating the first point closes the line, so the 240-point outline is drawn
                // with 241 points.
                line.push_back(line.front());
                placed.lines.push_back(line);
            }
            out[s].push_back(placed);
        }
    return out;
}

void peerPdf(const std::vector<std::vector<Placed>>& sheets, const std::string& path) {
    HPDF_Doc pdf = HPDF_New(nullptr, nullptr);
    for (const auto& sheet : sheets) {
        HPDF_Page page = HPDF_AddPage(pdf);
        HPDF_Page_SetHeight(page, 24 * 72);
        HPDF_Page_SetWidth(page, 48 * 72);
        HPDF_Page_SetLineWidth(page, 0);
        for (const Placed& p : sheet) {
            // Matrices accumulate on the page, so each part is wrapped in a save and restore;
            // without that, its offset and turn would carry over to the next part.
            HPDF_Page_GSave(page);
            // The shift is applied before the turn, which makes the part rotate about its own box
            // corner and not about the page origin.
            HPDF_Page_Concat(page, 1, 0, 0, 1, float(p.offset[0]), float(p.offset[1]));
            const double a = p.angle * M_PI / 180;
            // Unturned parts skip the second matrix, as they skip the rotate line in the EPS peer.
            if (p.angle != 0)
                HPDF_Page_Concat(page, float(std::cos(a)), float(std::sin(a)), float(-std::sin(a)),
                                 float(std::cos(a)), 0, 0);
            HPDF_Page_SetRGBStroke(page, 0, 0, 1);
            for (const auto& line : p.lines) {
                HPDF_Page_MoveTo(page, float(line[0][0]), float(line[0][1]));
                for (std::size_t k = 1; k < line.size(); ++k)
                    HPDF_Page_LineTo(page, float(line[k][0]), float(line[k][1]));
                HPDF_Page_Stroke(page);
            }
            HPDF_Page_GRestore(page);
        }
        // The restore also brought back the earlier stroke colour, so it is set again for the
        // stock outline, which is drawn in plain page coordinates.
        HPDF_Page_SetRGBStroke(page, 0, 0, 1);
        HPDF_Page_MoveTo(page, 0, 0);
        HPDF_Page_LineTo(page, 48 * 72, 0);
        HPDF_Page_LineTo(page, 48 * 72, 24 * 72);
        HPDF_Page_LineTo(page, 0, 24 * 72);
        HPDF_Page_LineTo(page, 0, 0);
        HPDF_Page_Stroke(page);
    }
    HPDF_SaveToFile(pdf, path.c_str());
    HPDF_Free(pdf);
}

// Writes one file per sheet, numbered from 0, so the 50 sheets end in -0.eps to -49.eps. The
// drawing follows the PDF peer step by step: shift, optional turn, colour, lines, then the stock
// outline.
void peerEps(const std::vector<std::vector<Placed>>& sheets, const std::string& base) {
    for (std::size_t s = 0; s < sheets.size(); ++s) {
        FILE* f = std::fopen((base + "-" + std::to_string(s) + ".eps").c_str(), "w");
        // Header and trailer come from the library itself, so the peer differs only in how the
        // drawing between them is written.
        corvel::write_eps_header(f, Vec2(48, 24), Vec2(0, 0), 72, 0, false);
        for (const Placed& p : sheets[s]) {
            std::fprintf(f, "gsave\n%f %f translate\n", p.offset[0], p.offset[1]);
            if (p.angle != 0) std::fprintf(f, "%f rotate\n", p.angle);
            std::fprintf(f, "%f %f %f setrgbcolor\n", 0.0, 0.0, 1.0);
            for (const auto& line : p.lines) {
                std::fprintf(f, "newpath\n");
                // The first point starts the path and the others extend it; the closing point is
                // already in the line.
                for (std::size_t k = 0; k < line.size(); ++k)
                    std::fprintf(f, "%f %f %s\n", line[k][0], line[k][1], k == 0 ? "moveto" : "lineto");
                std::fprintf(f, "stroke\n");
            }
            std::fprintf(f, "grestore\n");
        }
        std::fprintf(f, "%f %f %f setrgbcolor\nnewpath\n", 0.0, 0.0, 1.0);
        // The stock of 48 by 24 units in points: 48 * 72 = 3456 and 24 * 72 = 1728, with the first
        // corner repeated to close it.
        const double box[5][2] = {{0, 0}, {3456, 0}, {3456, 1728}, {0, 1728}, {0, 0}};
        for (int k = 0; k < 5; ++k)
            std::fprintf(f, "%f %f %s\n", box[k][0], box[k][1], k ? "lineto" : "moveto");
        std::fprintf(f, "stroke\n");
        corvel::write_eps_trailer(f);
        std::fclose(f);
    }
}

std::string benchFolder() {
    // The process id in the name keeps benchmarks running at the same time out of each other's
    // files.
    const std::string folder =
        (std::filesystem::temp_directory_path() / ("plan-bench-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(folder);
    return folder;
}

// range(0): 0 PDF, 1 EPS.
void BM_PlanExportBesidePeer(benchmark::State& state) {
    const bool eps = state.range(0) == 1;
    const Sheets sheets = makeSheets();
    const std::unique_ptr<corvel::prop_manager> props = planProps();
    // Prepared once outside the loop. Our writers get the unscaled sheets and do their placing and
    // scaling within the timed call.
    const std::vector<std::vector<Placed>> lines = peerLines(sheets);
    const std::string folder = benchFolder();
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto at = clock_type::now();
        const int written =
            eps ? akDMA::writeSheetsEPS(*props, sheets, vnString::IString((folder + "/ours.eps").c_str()),
                                        false)
                : akDMA::writeSheetsPDF(*props, sheets, vnString::IString((folder + "/ours.pdf").c_str()));
        ours += secondsSince(at);
        // Checked after the clock has been read. Any result other than 1 marks the run as failed,
        // for both formats.
        if (written != 1) state.SkipWithError("export failed");
        at = clock_type::now();
        // The peer is chosen by the same flag as our writer, so the two sides write the same kind
        // of file in a pass.
        if (eps)
            peerEps(lines, folder + "/peer");
        else
            peerPdf(lines, folder + "/peer.pdf");
        peer += secondsSince(at);
    }
    // Only our own folder is removed, after the last pass; until then the passes write to the same
    // file names again.
    std::filesystem::remove_all(folder);
    state.SetLabel(eps ? "EPS vs fprintf" : "PDF vs libharu");
    state.counters["ours_s"] = ours / double(state.iterations());
    state.counters["peer_s"] = peer / double(state.iterations());
    // A quotient of totals over the same passes, so it needs no division by the iterations.
    state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_PlanExportBesidePeer)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
