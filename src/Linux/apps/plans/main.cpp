// plans: slices a model into flat parts and writes one EPS file per sheet.
// Without a model it uses a built-in torus.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "model.h"

namespace {

using corvel::vec_t;

const char* const kUsage =
    "usage: plans [--mode stacked|waffle|radial] [--slice-depth D] [--stock WxH] [--out DIR] [--help]\n"
    "             [MODEL.stl|MODEL.obj]\n"
    "\n"
    "Slices the model (an STL or OBJ file in inches; without one, a built-in torus 4 in across its\n"
    "centre line and 3 in thick) into flat parts, nests them on sheets of stock and writes\n"
    "DIR/sheet-<n>.eps for every sheet.\n"
    "\n"
    "  --mode M         stacked (default): parallel layers pinned by biscuits;\n"
    "                   waffle: two crossing families with interlocking notches;\n"
    "                   radial: layers crossed by 8 slices fanned about the axis\n"
    "  --slice-depth D  distance between slices in inches (slice_depth, default 0.15)\n"
    "  --stock WxH      sheet size in inches (stock_width x stock_height, default 48x24)\n"
    "  --out DIR        where the sheets go (default out)\n"
    "\n"
    "The model must be a closed triangle mesh. A file that cannot be used is refused with the\n"
    "reason. Every part with problems is listed on standard error (\"Part NAME has N errors:\" and\n"
    "its messages), among them each part larger than the material stock.\n"
    "\n"
    "Exit status: 0 when every part was placed on a sheet and written; 1 when nothing usable\n"
    "was written (a bad option, a model that cannot be used, nothing to cut, a failed step);\n"
    "2 when sheets were written but some parts had problems or did not fit on the stock.\n";

// Torus about z: 2 * slices * stacks triangles facing outward.
std::vector<corvel::triangle_t<3>> torus(double major, double minor, int slices, int stacks) {
    auto at = [&](int i, int j) {
        const double u = 2 * M_PI * i / slices, v = 2 * M_PI * j / stacks, r = major + minor * std::cos(v);
        return vec_t<3, double>(r * std::cos(u), r * std::sin(u), minor * std::sin(v));
    };
    std::vector<corvel::triangle_t<3>> out;
    for (int i = 0; i < slices; ++i)
        for (int j = 0; j < stacks; ++j) {
            out.emplace_back(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            out.emplace_back(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return out;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "plans: %s\n%s", message.c_str(), kUsage);
    std::exit(1);
}

// A whole-string number, finite.
bool parse_number(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(out);
}

}  // namespace

int main(int argc, char** argv) {
    corvel::prop_manager props;
    corvel::slicer::register_props(props);
    corvel::slicer::register_plan_props(props);

    std::string mode = "stacked", out_dir = "out", model;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg.rfind("--", 0) != 0) {
            if (!model.empty()) fail("only one model, not '" + model + "' and '" + arg + "'");
            model = arg;
            continue;
        }
        if (arg != "--mode" && arg != "--slice-depth" && arg != "--stock" && arg != "--out")
            fail("unknown option '" + arg + "'");
        if (i + 1 >= argc) fail("option " + arg + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--mode") {
            if (value != "stacked" && value != "waffle" && value != "radial")
                fail("--mode must be stacked, waffle or radial, not '" + value + "'");
            mode = value;
        } else if (arg == "--slice-depth") {
            double d = 0;
            if (!parse_number(value, d) || !(d > 0))
                fail("--slice-depth (slice_depth) must be a positive number of inches, not '" + value + "'");
            props.set<double>("slice_depth", d);
        } else if (arg == "--stock") {
            const size_t x = value.find('x');
            double w = 0, h = 0;
            if (x == std::string::npos || !parse_number(value.substr(0, x), w) ||
                !parse_number(value.substr(x + 1), h) || !(w > 0) || !(h > 0))
                fail("--stock (stock_width x stock_height) must be WxH in inches, not '" + value + "'");
            props.set<double>("stock_width", w);
            props.set<double>("stock_height", h);
        } else {
            if (value.empty()) fail("--out needs a folder name");
            out_dir = value;
        }
    }
    if (mode != "stacked") props.set<bool>("is_waffle", true);
    if (mode == "radial") props.set<int>("radial_slices", 8);

    // The slicing frame: columns u x n, u and n.
    const vec_t<3, double> n = props.get<vec_t<3, double>>("slice_normal");
    const vec_t<3, double> u = props.get<vec_t<3, double>>("slice_up");
    corvel::mat_t<3> frame;
    frame.set_column(0, corvel::cross(u, n));
    frame.set_column(1, u);
    frame.set_column(2, n);

    std::vector<corvel::triangle_t<3>> triangles;
    if (model.empty()) {
        triangles = torus(4, 1.5, 48, 24);
    } else if (std::string problem; !plans::read_model(model, triangles, problem)) {
        std::fprintf(stderr, "plans: %s\n", problem.c_str());
        return 1;
    }

    std::error_code ec;
    std::filesystem::create_directories(out_dir, ec);
    if (ec) fail("cannot create " + out_dir + ": " + ec.message());

    std::printf("model: %s (%d triangles); mode %s, slice_depth %g, stock %gx%g\n",
                model.empty() ? "built-in torus" : model.c_str(), static_cast<int>(triangles.size()),
                mode.c_str(), props.get<double>("slice_depth"), props.get<double>("stock_width"),
                props.get<double>("stock_height"));
    std::fflush(stdout);
    try {
        const corvel::slicer::plans_t plans = corvel::slicer::make_plans(triangles, props, frame, out_dir);
        std::printf("%d slices, %d parts, %d biscuits, %d sheets written\n",
                    static_cast<int>(plans.slices.size()), static_cast<int>(plans.parts.size()),
                    static_cast<int>(plans.biscuits.size()), static_cast<int>(plans.files.size()));
        std::fflush(stdout);
        corvel::slicer::report_problems(stderr, plans);
        switch (plans.outcome()) {
            case corvel::slicer::plans_t::complete:
                return 0;
            case corvel::slicer::plans_t::nothing_written:
                std::fprintf(stderr, "plans: no sheet written\n");
                return 1;
            case corvel::slicer::plans_t::with_problems:
                std::fprintf(stderr, "plans: sheets written, with the problems above\n");
                return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plans: %s\n", e.what());
        return 1;
    }
    return 0;
}
