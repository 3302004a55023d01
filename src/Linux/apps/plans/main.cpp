// plans: slices a model into flat parts through the fabrication pipeline and
// writes the cutting plans. Without a model it uses a built-in torus.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIDocument.h"
#include "Base/vnLinear.h"
#include "Base/vnString.h"
#include "Base/vnThreadedAlg.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAMeshConversion.h"
#include "Document/Fabrication/akDMAPartTessellator.h"
#include "Document/Fabrication/akDMAPlanOutput.h"
#include "Document/Fabrication/akDMAPrepareMesh.h"
#include "Document/Fabrication/akDMARunCheck.h"
#include "Document/Fabrication/akDMASliceDistributions.h"
#include "Document/Fabrication/akDMASlicingStages.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDModification.h"
#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/slice.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "ExternalLibraries/Corvel/geom/src/slicer.h"
#include "Geom/vnGeomMeshCharacteristics.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Host/GL/akHeadlessGLView.h"
#include "Host/akHostMemory.h"
#include "Host/akHostModel.h"
#include "Host/akHostSession.h"
#include "Host/akImageIO.h"
#include "PacketFile/akPFHeader.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"
#include "Support/akLimits.h"
#include "Support/akTask.h"
#include "Support/akUnits.h"

namespace {

namespace fs = std::filesystem;
using akDMA::FabPipeline;
using akDMD::FabSliceParams;

const char* const kUsage =
    "usage: plans [--mode stacked|interlocked|radial|spline] [--slices N] [--slice-depth D]\n"
    "             [--stock WxH[xD]] [--units in|ft|mm|cm] [--shrinkwrap] [--repair]\n"
    "             [--layout simple|advanced] [--out PATH] [--save PROJECT.plyx]\n"
    "             [--help] [MODEL.stl|MODEL.obj]\n"
    "       plans --open PROJECT.plyx [--layout simple|advanced] [--out PATH] [--save PROJECT.plyx]\n"
    "\n"
    "Slices the model (an STL or OBJ file; without one, a built-in torus 11 units across and 3\n"
    "thick) into flat parts, nests them on sheets of stock and writes the cutting plans.\n"
    "\n"
    "  --mode M         stacked (default): parallel layers, each one stock depth thick, large\n"
    "                   parts split; interlocked (or waffle): two crossing families notched\n"
    "                   into each other; radial: layers crossed by slices fanned about the axis;\n"
    "                   spline: layers crossed by slices along a gentle S over the model; the\n"
    "                   crossing modes cannot join a ring or a hollow that one slice crosses\n"
    "                   twice (its parts get notching errors): stacked cuts such a model cleanly\n"
    "  --slices N       the crossing modes: N slices along the model's longer axis, the\n"
    "                   other axis in proportion (default: every slice depth)\n"
    "  --slice-depth D  the crossing modes: the least distance between slices, at least the\n"
    "                   stock depth (default 0.6 inches, or the stock depth when deeper);\n"
    "                   stacked: the layer thickness, which is the stock depth (default\n"
    "                   0.155 inches)\n"
    "  --stock WxH[xD]  stock sheet width, height and depth (default 16x12x0.155 inches)\n"
    "  --units U        unit of the model and of every length: in (inches, default), ft, mm\n"
    "                   or cm; the defaults keep their size (16x12x0.155 in is\n"
    "                   406.4x304.8x3.937 mm)\n"
    "  --shrinkwrap     rebuild the model as a closed surface before slicing\n"
    "  --repair         hand the model to the repair even when it looks closed and consistent;\n"
    "                   a model the repair finds nothing to mend in is cut as it is\n"
    "  --layout L       simple (default): parts packed by their boxes; advanced: parts\n"
    "                   pushed together by their outlines, fewer sheets, slower; it nests for\n"
    "                   20 to 30 s of processor time at most and packs the parts still left\n"
    "                   by their boxes on the last sheets, saying how many\n"
    "  --out PATH       where the plans go (default out/plans.pdf): a path ending in .eps gives\n"
    "                   one EPS file per sheet (PATH-0.eps ... for several), .zip those files in\n"
    "                   one archive, an existing folder or a path without an extension\n"
    "                   sheet-0.eps, sheet-1.eps ... in that folder, anything else one PDF\n"
    "                   (pages at most 200 inches a side); sheets of an earlier run that this\n"
    "                   run did not write (NAME-N.eps, sheet-N.eps) are removed\n"
    "  --save PROJECT   after a run that wrote its plans, save the project (model, settings\n"
    "                   and a 256 x 256 picture of the sliced model) as PROJECT\n"
    "  --open PROJECT   take model and settings from a saved project instead; the plans are\n"
    "                   rebuilt from them, so no model or slicing option goes with it\n"
    "  --help           this text\n"
    "\n"
    "Parts stay 5 mm clear of every sheet edge and 1/16 in more, the spacing kept about\n"
    "every part: a part gets the stock less 0.2594 in at each edge (1.481 x 1.481 in on a\n"
    "2 x 2 in stock). An open, non-manifold, inconsistently oriented or self-intersecting\n"
    "model is repaired first, and the repair is reported. A model far from the origin is\n"
    "sliced as if it lay at the origin. A run that would make more than 10000 slices or\n"
    "100000 crossings of them is refused before slicing; one whose slices hold more than\n"
    "10000 parts (the pieces a part is split into among them) is refused as they are cut,\n"
    "at the slice that passes the limit. --slices takes 1 to 10000; each side of the stock\n"
    "and --slice-depth more than 0 and at most 1000 inches (25400 mm), the limits lumetra's\n"
    "core keeps too. Every problem is listed on standard error: the pipeline's errors, then each\n"
    "part with problems (\"Part NAME has N errors:\" and its messages), among them each part\n"
    "larger than the material stock, then each part that reached no sheet. A long run says how\n"
    "far it got on standard error when that is a terminal (or PLANS_PROGRESS_SECONDS is set).\n"
    "AK_DEBUG=1 in the environment adds the geometry library's progress lines to standard error.\n"
    "\n"
    "Exit status: 0 when every part was placed on a sheet and written and no part has errors;\n"
    "1 when nothing usable was written (a bad option, a model that cannot be used, a run too\n"
    "large, nothing to cut, a failed export); 2 when sheets were written but some part has\n"
    "errors or reached no sheet, the spline path cut fewer slices than --slices asked for, the\n"
    "model gave fewer than two slices or only specks (read in the wrong unit, it seems), or the\n"
    "project could not be saved.\n";

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "plans: %s\n%s", message.c_str(), kUsage);
    std::exit(1);
}

// A whole-string number, finite.
bool parseNumber(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(out);
}

struct Options {
    FabSliceParams::Mode mode = FabSliceParams::Stacked;
    int slices = 0;         // 0: by spacing
    double sliceDepth = 0;  // 0: the parameters' own
    double stock[3] = {0, 0, 0};
    std::string units = "in";
    bool shrinkwrap = false;
    bool repair = false;
    bool advancedLayout = false;
    std::string out = "out/plans.pdf";
    std::string model;
    std::string save;
    std::string open;
    bool slicingOptions = false;  // any option the project would override
};

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (arg == "--shrinkwrap" || arg == "--repair") {
            (arg == "--shrinkwrap" ? o.shrinkwrap : o.repair) = true;
            o.slicingOptions = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            if (!o.model.empty()) fail("only one model, not '" + o.model + "' and '" + arg + "'");
            o.model = arg;
            continue;
        }
        if (arg != "--mode" && arg != "--slices" && arg != "--slice-depth" && arg != "--stock" &&
            arg != "--units" && arg != "--layout" && arg != "--out" && arg != "--save" && arg != "--open")
            fail("unknown option '" + arg + "'");
        if (i + 1 >= argc) fail("option " + arg + " needs a value");
        const std::string value = argv[++i];
        double number = 0;
        if (arg != "--layout" && arg != "--out" && arg != "--save" && arg != "--open")
            o.slicingOptions = true;
        if (arg == "--save" || arg == "--open") {
            if (value.empty()) fail(arg + " needs a path");
            (arg == "--save" ? o.save : o.open) = value;
        } else if (arg == "--mode") {
            if (value == "stacked")
                o.mode = FabSliceParams::Stacked;
            else if (value == "interlocked" || value == "waffle")
                o.mode = FabSliceParams::Interlocked;
            else if (value == "radial")
                o.mode = FabSliceParams::Radial;
            else if (value == "spline")
                o.mode = FabSliceParams::Spline;
            else
                fail("--mode must be stacked, interlocked (waffle), radial or spline, not '" + value + "'");
        } else if (arg == "--slices") {
            if (!parseNumber(value, number)) number = std::nan("");
            if (const auto refused = akSupport::checkLimit("--slices", akSupport::kSliceCount, number, value);
                !refused.empty())
                fail(refused.text());
            o.slices = int(number);
        } else if (arg == "--slice-depth") {
            if (!parseNumber(value, number) || !(number > 0))
                fail("--slice-depth must be a positive number, not '" + value + "'");
            o.sliceDepth = number;
        } else if (arg == "--stock") {
            std::vector<double> sizes;
            std::size_t from = 0;
            for (std::size_t x; sizes.size() < 4; from = x + 1) {
                x = value.find('x', from);
                if (!parseNumber(value.substr(from, x == std::string::npos ? x : x - from), number) ||
                    !(number > 0))
                    fail("--stock must be WxH or WxHxD with positive numbers, not '" + value + "'");
                sizes.push_back(number);
                if (x == std::string::npos) break;
            }
            if (sizes.size() < 2 || sizes.size() > 3)
                fail("--stock must be WxH or WxHxD with positive numbers, not '" + value + "'");
            for (std::size_t k = 0; k < sizes.size(); ++k) o.stock[k] = sizes[k];
        } else if (arg == "--layout") {
            if (value != "simple" && value != "advanced")
                fail("--layout must be simple or advanced, not '" + value + "'");
            o.advancedLayout = value == "advanced";
        } else if (arg == "--units") {
            if (akSupport::Unit unit; !akSupport::unitFromText(value.c_str(), unit))
                fail("--units must be in, ft, mm or cm, not '" + value + "'");
            o.units = value;
        } else {
            if (value.empty()) fail("--out needs a path");
            o.out = value;
        }
    }
    // Lengths within the core's limits, said in the run's unit.
    akSupport::Unit unit = akSupport::Inch;
    akSupport::unitFromText(o.units.c_str(), unit);
    const double perInch = akSupport::UnitValue(1.0, akSupport::Inch).convertTo(unit).value;
    const struct {
        const char* name;
        const akSupport::Limit& limit;
        double value;
    } lengths[] = {{"--stock's width", akSupport::kStockLength, o.stock[0]},
                   {"--stock's height", akSupport::kStockLength, o.stock[1]},
                   {"--stock's depth", akSupport::kStockLength, o.stock[2]},
                   {"--slice-depth", akSupport::kSliceSpacing, o.sliceDepth}};
    // 0: not given.
    for (const auto& length : lengths)
        if (const auto refused =
                akSupport::checkLimit(length.name, length.limit, length.value, {}, o.units.c_str(), perInch);
            length.value > 0 && !refused.empty())
            fail(refused.text());
    if (!o.open.empty() && (!o.model.empty() || o.slicingOptions))
        fail(
            "--open takes the model and settings saved in the project; give no model or slicing option with "
            "it");
    if (o.slices > 0 && o.mode == FabSliceParams::Stacked)
        fail("--slices applies to the crossing modes; stacked layers are one stock depth apart");
    return o;
}

// Torus about z, 11 across and 3 thick: 2 * slices * stacks triangles facing outward.
vn::Reference<vnGeom::CompactMesh> torus(double major, double minor, int slices, int stacks) {
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(slices * stacks));
    float* v = mesh->getVertices();
    for (int i = 0; i < slices; ++i)
        for (int j = 0; j < stacks; ++j) {
            const double u = 2 * M_PI * i / slices, w = 2 * M_PI * j / stacks,
                         r = major + minor * std::cos(w);
            float* p = v + 3 * (i * stacks + j);
            p[0] = float(r * std::cos(u));
            p[1] = float(r * std::sin(u));
            p[2] = float(minor * std::sin(w));
        }
    mesh->setNumTriangles(2 * slices * stacks);
    vnGeom::MeshTriangle* t = mesh->getTriangles();
    for (int i = 0; i < slices; ++i)
        for (int j = 0; j < stacks; ++j) {
            const int a = i * stacks + j, b = ((i + 1) % slices) * stacks + j;
            const int c = ((i + 1) % slices) * stacks + (j + 1) % stacks, d = i * stacks + (j + 1) % stacks;
            *t++ = vnGeom::MeshTriangle(a, b, c);
            *t++ = vnGeom::MeshTriangle(a, c, d);
        }
    return mesh;
}

// The folder of the running program.
std::string programFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

// Seconds spent in each stage, not counting the stages that ran inside it.
struct StageClock {
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<double*, Clock::time_point>> running;
    double prepare = 0, slicing = 0, layout = 0, assembly = 0;

    void wrap(std::function<void(FabPipeline&)>& stage, double& total) {
        if (!stage) return;
        stage = [this, body = stage, slot = &total](FabPipeline& p) {
            enter(slot);
            try {
                body(p);
            } catch (...) {
                leave();
                throw;
            }
            leave();
        };
    }
    void enter(double* slot) {
        const Clock::time_point now = Clock::now();
        if (!running.empty()) *running.back().first += seconds(running.back().second, now);
        running.emplace_back(slot, now);
    }
    void leave() {
        const Clock::time_point now = Clock::now();
        *running.back().first += seconds(running.back().second, now);
        running.pop_back();
        if (!running.empty()) running.back().second = now;
    }
    static double seconds(Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    }
};

// One change as a host hands work to the core: a task of the document's
// queue that opens an undo transaction (mode 0). The queue is idle, so the
// task runs before addTask returns and the change is one undo step. The
// session's call information is set aside meanwhile and comes back after.
template <class F>
class StepTask : public akSupport::Task {
public:
    explicit StepTask(F& body) : akSupport::Task(0), mBody(body) {}

protected:
    void run() override { mBody(); }

private:
    F& mBody;
};

template <class F>
void step(akHost::Session& session, F body) {
    akUI::CallInfoGuard guard(&session.application());
    guard.enter();
    session.application().addTask(vn::Reference<akSupport::Task>(new StepTask<F>(body)));
}

// Lengths of the unit per inch (in, ft, mm or cm; inches for another text),
// from the support core's table of units.
double unitsPerInch(const std::string& units) {
    akSupport::Unit unit = akSupport::Inch;
    akSupport::unitFromText(units.c_str(), unit);
    return akSupport::UnitValue(1.0, akSupport::Inch).convertTo(unit).value;
}

// Progress of a long run on standard error, when it is a terminal or
// PLANS_PROGRESS_SECONDS is set: the first line once the run has taken that
// many seconds (default 3), then one every as many seconds, each naming the
// step and how far it got.
struct ProgressLines {
    using Clock = std::chrono::steady_clock;
    static inline Clock::time_point start, last;
    static inline double every = 3;
    static inline bool shown = false;

    static void install() {
        const char* seconds = std::getenv("PLANS_PROGRESS_SECONDS");
        double value = 0;
        if (seconds && *seconds && parseNumber(seconds, value) && value >= 0)
            every = value;
        else if (!isatty(STDERR_FILENO))
            return;
        start = Clock::now();
        corvel::set_progress_sink(&report);
    }
    static void report(const char* step, const char* item, long done, long total) {
        const Clock::time_point now = Clock::now();
        const double since = std::chrono::duration<double>(now - (shown ? last : start)).count();
        if (since < every) return;
        shown = true;
        last = now;
        std::fprintf(stderr, "plans: %s: %s %ld of %ld\n", step, item, done + 1, total);
    }
};

// Sets every slice parameter the options name in one modification.
void applyOptions(akHost::Session& session, FabPipeline* pipeline, const Options& o) {
    step(session, [&] {
        FabSliceParams* params = pipeline->getSliceParams();
        akDMD::TypedMod<FabSliceParams> m(params);
        params->setMode(o.mode);
        params->units.assign(vnString::CString(o.units.c_str()), &m);
        // The defaults are physical sizes given in inches: in another unit they
        // keep their size, not their numbers (16 x 12 x 0.155 in is
        // 406.4 x 304.8 x 3.937 mm).
        const double perInch = unitsPerInch(o.units);
        if (perInch != 1)
            for (akDMD::Value<double>* length :
                 {&params->stockWidth, &params->stockHeight, &params->stockDepth, &params->sliceDepth,
                  &params->partDiameter})
                length->assign(length->get() * perInch, &m);
        if (o.stock[0] > 0) params->stockWidth.assign(o.stock[0], &m);
        if (o.stock[1] > 0) params->stockHeight.assign(o.stock[1], &m);
        if (o.stock[2] > 0) params->stockDepth.assign(o.stock[2], &m);
        if (o.sliceDepth > 0) {
            if (o.mode == FabSliceParams::Stacked)
                params->stockDepth.assign(o.sliceDepth, &m);
            else
                params->sliceDepth.assign(std::max(o.sliceDepth, params->stockDepth.get()), &m);
        }
        m.commit();
    });
    // The project shows its lengths in lumetra in the unit they are in.
    if (o.units != "in")
        step(session, [&] {
            akSupport::Unit unit = akSupport::Inch;
            akSupport::unitFromText(o.units.c_str(), unit);
            akDMD::FabPipeline* attribute = pipeline->getPipelineAttribute();
            for (akDMD::Value<int>* setting :
                 {&attribute->getModelUnits(), &attribute->getStockUnits(), &attribute->getThirdUnits()})
                setting->assign(unit);
        });
    if (o.shrinkwrap)
        step(session, [&] {
            akDMD::FabPrepParams* prep = pipeline->getPrepParams();
            akDMD::TypedMod<akDMD::FabPrepParams> m(prep);
            prep->shrinkwrap.assign(true, &m);
            m.commit();
        });
    if (o.mode == FabSliceParams::Stacked) return;
    // The model was prepared before the mode was set: lay the default path now.
    if (o.mode == FabSliceParams::Spline) step(session, [&] { akDMA::refreshSplinePoints(pipeline); });
    step(session, [&] {
        if (o.slices > 0) {
            akDMA::distributeSlicesProportionally(pipeline, o.slices);
            return;
        }
        // The slice depth is the least distance between slices: as many as
        // fit in equal cells no narrower, by count, which the refresh after
        // preparation keeps (positions by spacing it would lay again in
        // cells, closer than asked).
        FabSliceParams* params = pipeline->getSliceParams();
        const double spacing = params->sliceDepth.get();
        akDMD::TypedMod<FabSliceParams> m(params);
        akDMA::distributeDepthsApart(pipeline, &m, 1, spacing);
        if (o.mode == FabSliceParams::Radial)
            akDMA::distributeSecondDepths(pipeline, &m, 8);
        else
            akDMA::distributeDepthsApart(pipeline, &m, 2, spacing);
        m.commit();
    });
}

// What the problem report found.
struct Problems {
    int tooLarge = 0;         // parts larger than the stock
    int partsWithErrors = 0;  // parts with errors of their own
    int unplaced = 0;         // parts announced that reached no sheet
    // Parts by the cause of their errors, each counted once per cause.
    int ringed = 0;    // a slice crosses a ring or a hollow of theirs twice
    int bent = 0;      // a slice crosses them twice where their outline bends back
    int split = 0;     // their notches cut them in pieces
    int crossed = 0;   // spline slices that cross each other
    int slivers = 0;   // thinner than the stock can be cut where a slice runs along a thin stretch
    int walls = 0;     // as thin in the next slice: the model is that thin through its slices
    int filtered = 0;  // smaller than the area filter
    double sliverWidth = 0;
    std::string units;
    bool stacked = false;  // the run's mode, whose options the advice names
    // The advice in this door's words. The crossing modes: what moves both
    // families of slices apart ("a larger --slice-depth"), the slices along
    // the path apart, and both elsewhere ("other --slices"); stacked mode:
    // what moves the layers. And the stacked mode by name.
    std::string moveSlices, movePath, otherSlices, moveLayers, stackedMode;
};

// "1 part", "3 parts".
std::string counted(long n, const char* noun) { return std::to_string(n) + " " + noun + (n == 1 ? "" : "s"); }

// Whether the point lies in a hole of the part.
bool inHole(const corvel::part_t& part, const corvel::vec_t<2, double>& p) {
    for (std::size_t h = 1; h < part.polygons.size(); ++h)
        if (corvel::inside_polygon({p}, part.polygons[h])) return true;
    return false;
}

// Whether the line a slice's notch follows across the part leaves the
// material through a ring or a hollow of the model between the stretches it
// crosses, rather than round the outside of an outline that bends back: a
// hole of the part, or a hole of the crossing slice (a ring seen edge-on
// from its side). points: two per stretch, in order along the line, on the
// part's own slice.
bool gapsInHoles(const corvel::part_t& part, const corvel::slice_t* own, const corvel::slice_t* crossing,
                 const std::vector<corvel::vec_t<2, double>>& points) {
    for (std::size_t k = 1; k + 1 < points.size(); k += 2) {
        const corvel::vec_t<2, double> gap = (points[k] + points[k + 1]) * 0.5;
        if (inHole(part, gap)) return true;
        if (!own || !crossing) continue;
        const corvel::vec_t<3, double> point =
            gap[0] * own->frame.column(0) + gap[1] * own->frame.column(1) + own->depth * own->normal();
        const corvel::vec_t<2, double> there(corvel::dot(point, crossing->frame.column(0)),
                                             corvel::dot(point, crossing->frame.column(1)));
        for (const boost::shared_ptr<corvel::part_t>& other : crossing->parts)
            if (inHole(*other, there)) return true;
    }
    return false;
}

// Counts the part under each cause its errors come from. own: the part's
// slice, when known.
void countCauses(const corvel::part_t& part, const corvel::slice_t* own, Problems& found) {
    bool ringed = false, bent = false, split = false, crossed = false, sliver = false, wall = false,
         filtered = false;
    for (const boost::shared_ptr<corvel::error_t>& e : part.errors) {
        if (dynamic_cast<const corvel::slicer::notch_intersects_hole_error_t*>(e.get()))
            ringed = true;
        else if (const auto* twice = dynamic_cast<const corvel::slicer::multiple_notches_error_t*>(e.get()))
            (gapsInHoles(part, own, twice->slice.lock().get(), twice->points) ? ringed : bent) = true;
        else if (dynamic_cast<const corvel::slicer::two_spline_parts_intersect_t*>(e.get()))
            crossed = true;
        else if (dynamic_cast<const corvel::split_part_error_t*>(e.get()))
            split = true;
        else if (const auto* thin = dynamic_cast<const corvel::sliver_part_error_t*>(e.get())) {
            (thin->through_slices ? wall : sliver) = true;
            found.sliverWidth = thin->width;
        } else if (dynamic_cast<const corvel::slicer::part_too_small_error_t*>(e.get()))
            filtered = true;
    }
    found.ringed += ringed;
    found.bent += bent && !ringed;
    found.split += split;
    found.crossed += crossed;
    found.slivers += sliver;
    found.walls += wall;
    found.filtered += filtered;
}

// Parts smaller than this, in square units of the run, are specks: too
// small to cut.
double speckArea(FabPipeline* pipeline) { return pipeline->getSliceParams()->cutSizes().speck_area; }

// Lists the pipeline's errors and every part's, then each part that reached
// no sheet (left out of the layout, or drawn as nothing). A speck, which the
// kept line counts, is neither: the cut goes ahead without it.
Problems reportProblems(FabPipeline* pipeline) {
    Problems found;
    found.units = pipeline->getSliceParams()->units.get().c_str();
    found.stacked = pipeline->getSliceParams()->getMode() == FabSliceParams::Stacked;
    const akDMD::FabSlices* slices = pipeline->getSlices();
    const double speck = speckArea(pipeline);
    const auto isSpeck = [&](const corvel::part_t& part) { return akDMA::isSpeck(part, speck); };
    const akDMD::FabPipeline* attribute = pipeline->getPipelineAttribute();
    for (int k = 0; k < attribute->numErrors(); ++k) {
        const corvel::error_t& e = *attribute->getError(k);
        // Which parts fall apart is a list as long as the model: one line
        // says how many pieces and names a few. Specks are no pieces of it.
        if (const auto* apart = dynamic_cast<const corvel::slicer::multiple_components_error_t*>(&e)) {
            corvel::slicer::multiple_components_error_t pieces = *apart;
            pieces.components.clear();
            for (const auto& component : apart->components) {
                std::vector<boost::shared_ptr<corvel::part_t>> kept;
                for (const boost::shared_ptr<corvel::part_t>& part : component)
                    if (!isSpeck(*part)) kept.push_back(part);
                if (!kept.empty()) pieces.components.push_back(kept);
            }
            if (pieces.components.size() >= 2) std::fprintf(stderr, "%s\n", pieces.summary().c_str());
            continue;
        }
        std::fprintf(stderr, "%s\n", akHost::plainWords(e.message()).c_str());
    }
    int errors = 0;
    std::map<const corvel::part_t*, const corvel::slice_t*> sliceOf;
    for (int i = 0; i < slices->numSlices(); ++i)
        for (const boost::shared_ptr<corvel::part_t>& part : slices->getSlice(i)->parts)
            sliceOf[part.get()] = slices->getSlice(i).get();
    for (const akDMD::FabSlices::PartList* list : {&slices->getParts(), &slices->getBiscuits()})
        for (const boost::shared_ptr<corvel::part_t>& part : *list) {
            if (part->errors.empty() || (list == &slices->getParts() && isSpeck(*part))) continue;
            std::fprintf(stderr, "Part %s has %s:\n", part->name.c_str(),
                         counted(long(part->errors.size()), "error").c_str());
            const auto own = sliceOf.find(part.get());
            countCauses(*part, own == sliceOf.end() ? nullptr : own->second, found);
            for (const boost::shared_ptr<corvel::error_t>& e : part->errors) {
                std::fprintf(stderr, "  %s\n", akHost::plainWords(e->message()).c_str());
                if (dynamic_cast<const akDMD::part_too_large_error_t*>(e.get())) ++found.tooLarge;
            }
            errors += int(part->errors.size());
            ++found.partsWithErrors;
        }
    if (found.partsWithErrors > 0)
        std::fprintf(stderr, "%s on %s\n", counted(errors, "error").c_str(),
                     counted(found.partsWithErrors, "part").c_str());
    if (found.tooLarge > 0)
        std::fprintf(stderr, "%d part%s larger than the material stock\n", found.tooLarge,
                     found.tooLarge == 1 ? "" : "s");

    // The parts the plans draw.
    std::set<const corvel::part_t*> drawn;
    if (const akDMD::FabLayout::Sheets* sheets = pipeline->getLayout()->getSheets())
        for (const std::vector<corvel::LayoutInfo>& sheet : *sheets)
            for (const corvel::LayoutInfo& placement : sheet)
                if (placement.part && akDMA::isDrawable(*placement.part)) drawn.insert(placement.part.get());
    int parts = 0;
    for (const boost::shared_ptr<corvel::part_t>& part : slices->getParts()) {
        if (isSpeck(*part)) continue;
        ++parts;
        if (drawn.count(part.get())) continue;
        std::fprintf(stderr, "Part %s reached no sheet: %s\n", part->name.c_str(),
                     akDMA::isDrawable(*part) ? "the layout left it out" : "it has no outline to cut");
        ++found.unplaced;
    }
    if (found.unplaced > 0) std::fprintf(stderr, "%d of %d parts reached no sheet\n", found.unplaced, parts);
    return found;
}

std::string printedArea(double area, const std::string& units) {
    return corvel::short_number(area) + " square " + units;
}

// What the run left off its parts, each by part name, and the specks it
// kept: the cut goes ahead without them, so these are no errors. A speck is
// told in the count alone, not by what no room on it left off.
// Returns how many labels were left off.
int reportPartNotes(FabPipeline* pipeline) {
    const akDMD::FabSlices* slices = pipeline->getSlices();
    const double speck = speckArea(pipeline);
    int leftOff = 0, boxed = 0;
    for (const akDMD::FabSlices::PartList* list : {&slices->getParts(), &slices->getBiscuits()})
        for (const boost::shared_ptr<corvel::part_t>& part : *list) {
            if (list == &slices->getParts() && akDMA::isSpeck(*part, speck)) continue;
            for (const std::string& warning : part->warnings) {
                // Told once for them all, below.
                if (warning == corvel::slicer::packed_by_box_warning) {
                    ++boxed;
                    continue;
                }
                std::fprintf(stderr, "Part %s: %s\n", part->name.c_str(), warning.c_str());
                leftOff += warning.rfind("label ", 0) == 0 && warning.find(" left off") != std::string::npos;
            }
        }
    if (boxed > 0)
        std::fprintf(stderr,
                     "%s packed by their boxes on the last sheets: the advanced layout nests parts for "
                     "20 to 30 s of processor time a run, and had spent it before them\n",
                     counted(boxed, "part").c_str());
    const FabSliceParams* params = pipeline->getSliceParams();
    if (const int specks = akDMA::keptSpecks(*slices, speck); specks > 0)
        std::printf("kept %s smaller than %s (area filter %s)\n", counted(specks, "part").c_str(),
                    printedArea(speck, params->units.get().c_str()).c_str(),
                    corvel::short_number(params->minArea.get()).c_str());
    return leftOff;
}

// After a spline run given a slice count, names a path that cut fewer of
// the slices placed along it than that count asked for (planes that miss
// the model cut nothing); true when it did. Slices placed by spacing run
// the path's whole length, and where the model leaves a corner empty their
// planes miss it by design.
bool reportSplineShortfall(FabPipeline* pipeline, const Options& o, const std::string& name) {
    const FabSliceParams* params = pipeline->getSliceParams();
    if (!params->isSplineMode() || o.slices <= 0) return false;
    const int asked = int(params->depths2.get().size());
    int cut = 0;
    const akDMD::FabSlices* slices = pipeline->getSlices();
    for (int i = 0; i < slices->numSlices(); ++i) cut += slices->getSlice(i)->label == "Y";
    if (cut >= asked) return false;
    std::fprintf(stderr,
                 "plans: %s: the spline path cut %d of the %d slices asked; the others miss the model\n",
                 name.c_str(), cut, asked);
    return true;
}

// Says the model's size when it looks read in the wrong unit: it gave fewer
// than two slices, or only parts too small to cut (each under the speck
// size). True when it did.
bool reportScale(FabPipeline* pipeline, const vnGeom::CompactMesh* mesh, const std::string& name,
                 bool project) {
    const akDMD::FabSlices* slices = pipeline->getSlices();
    const int parts = int(slices->getParts().size());
    // A slicing that failed is told by its failure, not by the model's size.
    if (parts == 0 && pipeline->getPipelineAttribute()->numErrors() > 0) return false;
    const double speck = speckArea(pipeline);
    const bool specks = parts > 0 && akDMA::keptSpecks(*slices, speck) == parts;
    if (slices->numSlices() >= 2 && !specks) return false;
    // A project's model at its size as placed, after its transform.
    vnGeom::BoundingBox box;
    if (mesh)
        box.extend(mesh->getBoundingBox());
    else if (const akDMD::Mesh* prepared = pipeline->getPreparedMesh())
        for (int k = 0; k < prepared->numMeshes(); ++k) box.extend(prepared->getMesh(k)->getBoundingBox());
    if (!box.isValid()) return false;
    double size[3];
    for (int a = 0; a < 3; ++a) size[a] = double(box.getMax()[a]) - double(box.getMin()[a]);
    const std::string units = pipeline->getSliceParams()->units.get().c_str();
    bool flat = false;
    const std::string sizes = akDMA::modelSizeText(size, units, &flat);
    const double largest = std::max({size[0], size[1], size[2]});
    if (flat) {
        std::fprintf(stderr, "plans: %s: the model is flat (%s): it has no thickness to cut into slices\n",
                     name.c_str(), sizes.c_str());
        return true;
    }
    // Another unit helps only a model read too small: one at least two
    // layers thick is missed by its slice positions, not by its unit (issue
    // 192).
    const akDMD::FabSliceParams* params = pipeline->getSliceParams();
    const double spacing = params->getMode() == akDMD::FabSliceParams::Stacked ? params->stockDepth.get()
                                                                               : params->sliceDepth.get();
    const std::string advice =
        specks || !(largest >= 2 * spacing)
            ? project ? "; if its numbers are in another unit, lumetra's modelUnits reads them in it"
                      : "; if its numbers are in another unit, --units reads them in it (in, ft, mm or cm)"
            : ": fewer than two of its slice positions lie on it";
    std::fprintf(stderr, "plans: %s: the model is %s and gives %s%s%s\n", name.c_str(), sizes.c_str(),
                 counted(slices->numSlices(), "slice").c_str(),
                 specks ? (" whose parts are all smaller than " + printedArea(speck, units)).c_str() : "",
                 advice.c_str());
    return true;
}

// The files a run writes for its sheets, by the output path's form, and the
// pattern an earlier run's sheets of the same name match: <folder>/<base>-N.eps
// beside an EPS path, <folder>/sheet-N.eps in a folder (N from 0).
struct PlanFiles {
    enum Form { Pdf, Eps, Zip, Folder } form = Pdf;
    std::vector<std::string> files;
    fs::path folder;
    std::string base;  // of the numbered sheet files
};

PlanFiles planFiles(const std::string& out, int sheets) {
    PlanFiles plan;
    const fs::path path(out);
    std::error_code ec;
    const std::string extension = path.has_extension() ? path.extension().string().substr(1) : std::string();
    if (fs::is_directory(path, ec) || extension.empty()) {
        plan.form = PlanFiles::Folder;
        plan.folder = path;
        plan.base = "sheet";
        for (int i = 0; i < sheets; ++i)
            plan.files.push_back((path / ("sheet-" + std::to_string(i) + ".eps")).string());
        return plan;
    }
    plan.form = extension == "eps" ? PlanFiles::Eps : extension == "zip" ? PlanFiles::Zip : PlanFiles::Pdf;
    if (plan.form != PlanFiles::Eps || sheets < 2) {
        plan.files.push_back(out);
    } else {
        // As the EPS export names them: the folder of the path, its name
        // without the extension, "-i.eps".
        const std::size_t slash = out.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string() : out.substr(0, slash + 1);
        std::string base = out.substr(folder.size());
        if (const std::size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.erase(dot);
        for (int i = 0; i < sheets; ++i)
            plan.files.push_back(folder + base + "-" + std::to_string(i) + ".eps");
    }
    if (plan.form == PlanFiles::Eps) {
        plan.folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
        plan.base = path.stem().string();
    }
    return plan;
}

// Writes the plans by the output path's form; false, with the file and the
// reason in reason, when anything failed.
bool writePlans(FabPipeline* pipeline, const std::string& out, const PlanFiles& plan, std::string& reason) {
    const fs::path path(out);
    std::error_code ec;
    const boost::shared_ptr<corvel::prop_manager> props = pipeline->getSliceParams()->buildProps();
    const akDMD::FabLayout::Sheets& sheets = *pipeline->getLayout()->getSheets();
    const fs::path folder = plan.form == PlanFiles::Folder ? path : path.parent_path();
    if (!folder.empty() && !fs::is_directory(folder, ec) && !fs::create_directories(folder, ec) && ec) {
        reason = folder.string() + ": cannot make the folder: " + ec.message();
        return false;
    }
    std::string why;
    if (plan.form == PlanFiles::Folder) {
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            const std::string& file = plan.files[i];
            if (akDMA::writeSheetsEPS(*props, {sheets[i]}, vnString::IString(file.c_str()), false, &why) !=
                1) {
                reason = why.rfind(file, 0) == 0 ? why : file + ": " + why;  // a sheet file names itself
                return false;
            }
        }
        return true;
    }
    const vnString::IString target(out.c_str());
    const bool written =
        plan.form == PlanFiles::Pdf
            ? akDMA::writeSheetsPDF(*props, sheets, target, &why) == 1
            : akDMA::writeSheetsEPS(*props, sheets, target, plan.form == PlanFiles::Zip, &why) == 1;
    // The EPS export names the file that failed; the PDF export has one.
    if (!written)
        reason = why.rfind(out, 0) == 0 || why.find(".eps: ") != std::string::npos ? why : out + ": " + why;
    return written;
}

// Removes the sheets of an earlier run of the same name that this run did not
// write: regular files named <base>-N.eps in the plan's folder (and, when
// several sheets were written beside an EPS path, the single-sheet file at
// the path itself). Nothing else is touched.
void removeStaleSheets(const PlanFiles& plan, const std::string& out) {
    if (plan.form != PlanFiles::Eps && plan.form != PlanFiles::Folder) return;
    std::set<std::string> written;
    for (const std::string& file : plan.files) written.insert(fs::path(file).filename().string());
    std::error_code ec;
    std::vector<fs::path> stale;
    for (fs::directory_iterator it(plan.folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string head = plan.base + "-";
        if (name.size() <= head.size() + 4 || name.compare(0, head.size(), head) != 0 ||
            name.compare(name.size() - 4, 4, ".eps") != 0 || written.count(name))
            continue;
        const std::string number = name.substr(head.size(), name.size() - head.size() - 4);
        const bool digits = number.find_first_not_of("0123456789") == std::string::npos &&
                            (number == "0" || number[0] != '0');
        std::error_code kind;
        if (digits && it->is_regular_file(kind)) stale.push_back(it->path());
    }
    if (plan.form == PlanFiles::Eps && plan.files.size() > 1 && fs::is_regular_file(out, ec))
        stale.push_back(out);
    std::sort(stale.begin(), stale.end());
    for (const fs::path& file : stale) {
        if (fs::remove(file, ec))
            std::printf("removed %s, a sheet of an earlier run\n", file.string().c_str());
        else if (ec)
            std::fprintf(stderr, "plans: %s: a sheet of an earlier run, could not be removed: %s\n",
                         file.string().c_str(), ec.message().c_str());
    }
}

// Why a file cannot be made at path, from the system, or empty when a file
// could be made there.
std::string systemReasonAt(const std::string& path) {
    const fs::path target(path);
    std::string probe = (target.has_parent_path() ? target.parent_path().string() + "/" : std::string()) +
                        ".plans-probe-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    std::error_code ec;
    if (fs::is_directory(target, ec)) return std::strerror(EISDIR);
    return std::string();
}

// The side of the project's thumbnail, a picture of the model.
constexpr int kThumbnailSide = 256;

// Counts the document's file-name changes: a save-as that wrote its file
// names the document after it.
struct Renamed {
    void onChanged(akUI::Document*) { ++count; }
    int count = 0;
    vnRTB::Client client;
};

// Saves the project as a host does: the view framed on the model, then a
// save-as task of the document's queue, which draws the thumbnail in view's
// GL context. False, with the reason in problem, when the document reports
// no file written.
bool saveProject(akHost::Session& session, akHost::HeadlessGLView& view, FabPipeline* pipeline,
                 const std::string& path, std::string& problem) {
    if (!view.isCreated() && !view.create(kThumbnailSide, kThumbnailSide)) {
        problem = "its thumbnail, a picture of the model, cannot be drawn: " + view.getError();
        return false;
    }
    view.makeCurrent();
    vnGeom::BoundingBox box;
    const akDMD::Mesh* input = pipeline->getInputMesh();
    for (int k = 0; input && k < input->numMeshes(); ++k) box.extend(input->getMesh(k)->getBoundingBox());
    if (box.isValid())
        step(session, [&] {
            akDMD::Camera* camera = akSupport::CallInfo::current().get<akDMD::Document>()->getCamera();
            if (!camera) return;
            akDMD::TypedMod<akDMD::Camera> m(camera);
            camera->setCamera(akHost::frameModel(box, kThumbnailSide, kThumbnailSide));
            m.commit();
        });

    akUI::Document* document = session.application().getCurrentDocument();
    Renamed renamed;
    vnRTB::connectMember(
        document->filenameChanged,
        new vnRTB::FunctionArgMember<akUI::Document*, Renamed>(&renamed, &Renamed::onChanged),
        renamed.client);
    vn::Reference<akSupport::Task> task;
    akUI::BuiltinTask::createSaveAsTask(task, vnString::CString(path.c_str()), kThumbnailSide,
                                        kThumbnailSide);
    {
        akUI::CallInfoGuard guard(&session.application());
        guard.enter();
        session.application().addTask(task);
    }
    if (renamed.count > 0 && document->getFilename() == vnString::IString(path.c_str())) return true;
    problem = systemReasonAt(path);
    if (problem.empty()) problem = "the project file could not be written";
    return false;
}

int inputTriangles(FabPipeline* pipeline) {
    const akDMD::Mesh* input = pipeline->getInputMesh();
    int n = 0;
    for (int k = 0; input && k < input->numMeshes(); ++k) n += input->getMesh(k)->getNumTriangles();
    return n;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The slicer works in single precision: a small model far from the origin
// (a 4 x 3 x 2 box at 1e7) keeps too few bits for its own shape. Such a
// model is moved so that its box is centred on the origin, where it slices
// as the same model made there; the plans hold no absolute position. True
// when it was moved.
bool centreFarModel(vnGeom::CompactMesh& mesh) {
    const int n = mesh.getNumVertices();
    float* v = mesh.getVertices();
    if (n == 0) return false;
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) lo[a] = hi[a] = v[a];
    for (int i = 1; i < n; ++i)
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], double(v[3 * i + a]));
            hi[a] = std::max(hi[a], double(v[3 * i + a]));
        }
    double centre[3];
    if (!akDMA::farFromOrigin(lo, hi, centre)) return false;
    for (int i = 0; i < 3 * n; ++i) v[i] = float(double(v[i]) - centre[i % 3]);
    return true;
}

// What the steps of a run hand on to each other.
struct Run {
    Options o;
    // The model as the messages name it.
    std::string name;
    // None when a project holds the model.
    vn::Reference<vnGeom::CompactMesh> mesh;
    double reading = 0, checking = 0, repairing = 0;
};

// What the report of the slicing found that makes the run's status 2.
struct Findings {
    Problems problems;
    bool shortfall = false;
    bool scale = false;
    int labelsLeftOff = 0;
};

// The options, and the libraries' messages routed: their progress lines and
// warnings are for their developers.
Run readOptions(int argc, char** argv) {
    Run run;
    run.o = parseOptions(argc, argv);
    const Options& o = run.o;
    run.name = !o.open.empty() ? o.open : (o.model.empty() ? std::string("built-in torus") : o.model);
    if (const char* debug = std::getenv("AK_DEBUG"); debug && *debug && std::strcmp(debug, "0") != 0)
        akSupport::debugChannels().channel(0)->enable(true);
    akDMA::routeLibraryMessages();
    return run;
}

bool resourcesPresent() {
    const std::string resources = programFolder() + "/Data/Resources";
    if (fs::is_directory(resources)) return true;
    std::fprintf(stderr, "plans: the resource folder %s is missing\n", resources.c_str());
    return false;
}

// A PDF page has a largest size: a larger stock is refused before the work,
// not after it.
bool stockFitsPage(const Options& o) {
    const PlanFiles form = planFiles(o.out, 1);
    if (form.form != PlanFiles::Pdf || o.stock[0] <= 0) return true;
    const double points = std::max(o.stock[0], o.stock[1]) * 72 / unitsPerInch(o.units);
    if (points <= akDMA::kMaxPdfPagePoints) return true;
    using corvel::short_number;
    std::fprintf(stderr,
                 "plans: %s: a PDF page is at most %s inches (%s points) a side, and the %s x %s %s stock "
                 "is larger; write EPS sheets (--out NAME.eps, NAME.zip or a folder) or give a smaller "
                 "--stock\n",
                 o.out.c_str(), short_number(akDMA::kMaxPdfPagePoints / 72).c_str(),
                 short_number(akDMA::kMaxPdfPagePoints).c_str(), short_number(o.stock[0]).c_str(),
                 short_number(o.stock[1]).c_str(), o.units.c_str());
    return false;
}

// The model file, or the built-in torus; a project is read when it is opened.
bool readModel(Run& run) {
    const auto start = std::chrono::steady_clock::now();
    if (!run.o.open.empty()) {
        // The project holds the model.
    } else if (run.o.model.empty()) {
        run.mesh = torus(4, 1.5, 48, 24);
    } else {
        std::string problem;
        std::vector<std::string> warnings;
        if (!akHost::readModel(run.o.model, run.mesh, problem, &warnings) ||
            !akHost::withinModelLimits(*run.mesh, run.o.model, problem)) {
            std::fprintf(stderr, "plans: %s\n", problem.c_str());
            return false;
        }
        for (const std::string& warning : warnings) std::fprintf(stderr, "plans: %s\n", warning.c_str());
    }
    run.reading = secondsSince(start);
    return true;
}

// An open, non-manifold, inconsistently oriented or self-intersecting
// surface is repaired before it reaches the pipeline, and the user told.
// Meanwhile, with processors to spare, the model's half-edge form and box
// tree are made ahead for the fabrication objects; a repair drops them.
bool judgeModel(Run& run, std::unique_ptr<akDMA::ConversionAhead>& ahead) {
    if (!run.mesh) return true;
    vnGeom::CompactMesh& mesh = *run.mesh;
    const bool moved = centreFarModel(mesh);
    // Closed up to rounding is closed: the slicer pairs such corners itself.
    akHost::weldWithinRounding(mesh);
    if (!run.o.repair && vnUtil::getThreadPool()->numThreads > 1)
        ahead = std::make_unique<akDMA::ConversionAhead>(run.mesh);
    auto start = std::chrono::steady_clock::now();
    const int triangles = mesh.getNumTriangles();
    // Overlapping solids would slice with holes where they overlap. The box
    // tree made ahead for slicing clears a sound model without a search
    // index of its own; the full search names what it finds.
    const akDMD::FabMesh::Tree* tree = ahead ? ahead->tree() : nullptr;
    const akHost::ModelFaults faults =
        akHost::findModelFaults(mesh, tree && akDMA::treeShowsNoCrossings(mesh, *tree));
    run.checking = secondsSince(start);
    if (moved)
        std::printf("model: %s lies far from the origin; it is sliced as if centred there\n",
                    run.name.c_str());
    if (faults.sound() && !run.o.repair) return true;
    ahead.reset();
    start = std::chrono::steady_clock::now();
    std::string problem;
    bool mended = false;
    if (!akHost::repairModel(mesh, faults, run.name, problem, &mended)) {
        std::fprintf(stderr, "plans: %s\n", problem.c_str());
        return false;
    }
    run.repairing = secondsSince(start);
    if (!mended) {
        std::printf("repair: %s: asked for with --repair; nothing to mend, %d triangles kept as they are\n",
                    run.name.c_str(), triangles);
        return true;
    }
    const std::string found = faults.sound() ? "asked for with --repair" : faults.describe();
    std::printf("repaired: %s: %s; %d triangles before, %d after, %d boundary edges after\n",
                run.name.c_str(), found.c_str(), triangles, mesh.getNumTriangles(),
                akHost::boundaryEdges(mesh));
    return true;
}

// The layout the options ask for, progress lines and each stage timed.
void installStages(const Options& o, StageClock& clock) {
    akDMA::PipelineStages& stages = akDMA::pipelineStages();
    if (o.advancedLayout) akDMA::installLayoutStage(stages, akDMA::LayoutKind::PhysicsDriven);
    clock.wrap(stages.prepareMesh, clock.prepare);
    clock.wrap(stages.updateSlices, clock.slicing);
    clock.wrap(stages.updateLayout, clock.layout);
    clock.wrap(stages.buildAssembly, clock.assembly);
}

// The words of this door: a project's values are changed in it, not by the
// options --open refuses; slices laid by count come from --slices where it
// is given, else from --slice-depth.
akDMA::RunWords doorWords(const Run& run) {
    akDMA::RunWords words = run.o.open.empty() ? akDMA::kPlansWords : akDMA::kProjectWords;
    if (run.o.open.empty() && run.o.slices > 0) words.counted = "--slices";
    return words;
}

// What moves the crossing slices of the families (bit 0 the layers, bit 1
// the slices across them) in this door, as "give" takes it, the change to
// a count after count and to a spacing after spacing: "a larger
// --slice-depth", "fewer --slices", "the project (in lumetra) fewer
// numDepths1 and numDepths2".
std::string slicesChange(const Run& run, const FabSliceParams& params, int families,
                         const char* count = "fewer ", const char* spacing = "a larger ") {
    akDMA::RunRefusal moved;
    moved.moves(params, families);
    return moved.slicesChange(doorWords(run), count, spacing);
}

// Whether the slicing stage refused the run as past the limits (before
// slicing, or as the slices were cut); the refusal is told in plans' words.
bool refused(const Run& run, FabPipeline* pipeline) {
    const auto refusal = akDMA::runRefused(*pipeline->getPipelineAttribute());
    if (!refusal) return false;
    std::fprintf(stderr, "plans: %s\n", refusal->refusal().told(run.name, doorWords(run)).c_str());
    return true;
}

// Opening a project runs the stages on its model and settings; null, said
// why, when it holds nothing to slice or its run is refused.
FabPipeline* openProject(Run& run, akHost::Session& session, const StageClock& clock) {
    akPF::Header header;
    bool opened = false;
    const auto start = std::chrono::steady_clock::now();
    (void)akSupport::takeRefusal();
    try {
        opened = session.openDocument(vnString::IString(run.o.open.c_str()), header);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plans: %s: slicing failed: %s\n", run.name.c_str(),
                     akHost::plainWords(e.what()).c_str());
        return nullptr;
    }
    if (!opened) {
        // A value the reader refused is told by name.
        const std::string refused = akSupport::takeRefusal();
        std::fprintf(stderr, "plans: %s: %s\n", run.name.c_str(),
                     refused.empty() ? "not a project plans can read (missing, damaged or of another kind)"
                                     : refused.c_str());
        return nullptr;
    }
    FabPipeline* pipeline = akDMA::findPipeline();
    // A damaged project may link no model: its mesh went with an object the
    // project no longer lists.
    if (!pipeline || !pipeline->getInputMesh() || !pipeline->getSlices() || !pipeline->getLayout()) {
        std::fprintf(stderr, "plans: %s: the project holds no model to slice\n", run.name.c_str());
        return nullptr;
    }
    // Told as a far model file is: the project's positions moved with it.
    if (const vnLinear::Vector shift = akDMA::placementShift(*pipeline);
        shift.x != 0 || shift.y != 0 || shift.z != 0)
        std::printf("model: %s lies far from the origin; it is sliced as if centred there\n",
                    run.name.c_str());
    if (refused(run, pipeline)) return nullptr;
    // Opening ran the stages; reading is what they did not take.
    run.reading =
        std::max(0.0, secondsSince(start) - clock.prepare - clock.slicing - clock.layout - clock.assembly);
    return pipeline;
}

// The fabrication objects of the model, set as the options say, then run
// through every stage; null, said why, when the model cannot be sliced.
FabPipeline* slice(Run& run, akHost::Session& session, akDMA::ConversionAhead* ahead) {
    FabPipeline* pipeline = nullptr;
    try {
        step(session, [&] { pipeline = akDMA::createFabObjects(run.mesh, ahead); });
        if (!pipeline) {
            std::fprintf(stderr, "plans: %s: the model could not be set up for slicing\n", run.name.c_str());
            return nullptr;
        }
        applyOptions(session, pipeline, run.o);
        step(session, [&] { pipeline->setAutoRun(true); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plans: %s: slicing failed: %s\n", run.name.c_str(),
                     akHost::plainWords(e.what()).c_str());
        return nullptr;
    }
    return refused(run, pipeline) ? nullptr : pipeline;
}

// What was made and how long each step took, then every problem.
Findings reportSlicing(const Run& run, FabPipeline* pipeline, const StageClock& clock) {
    const akDMD::FabSlices* slices = pipeline->getSlices();
    std::printf("model: %s (%d triangles); %s, %s, %s\n", run.name.c_str(),
                run.mesh ? run.mesh->getNumTriangles() : inputTriangles(pipeline),
                counted(slices->numSlices(), "slice").c_str(),
                counted(long(slices->getParts().size()), "part").c_str(),
                counted(pipeline->getLayout()->numSheets(), "sheet").c_str());
    std::printf(
        "time: reading %.3f s, checking %.3f s, repair %.3f s, preparation %.3f s, slicing %.3f s, layout "
        "%.3f "
        "s, assembly %.3f s\n",
        run.reading, run.checking, run.repairing, clock.prepare, clock.slicing, clock.layout, clock.assembly);
    std::fflush(stdout);

    Findings found;
    found.problems = reportProblems(pipeline);
    const bool project = !run.o.open.empty();
    Problems& problems = found.problems;
    if (!problems.stacked) {
        problems.moveSlices = slicesChange(run, *pipeline->getSliceParams(), 3);
        problems.movePath = slicesChange(run, *pipeline->getSliceParams(), 2);
        problems.otherSlices = slicesChange(run, *pipeline->getSliceParams(), 3, "other ", "another ");
    }
    // Stacked layers are as thick as the stock: --slice-depth sets both.
    problems.moveLayers = project ? "the project (in lumetra) another stockDepth" : "another --slice-depth";
    problems.stackedMode = project ? "sliceMode 1 (stacked) in lumetra" : "--mode stacked";
    found.labelsLeftOff = reportPartNotes(pipeline);
    found.shortfall = reportSplineShortfall(pipeline, run.o, run.name);
    found.scale = reportScale(pipeline, run.mesh.get(), run.name, !run.o.open.empty());
    return found;
}

// A run that ends before its plans are written replaces no project.
void reportNotSaved(const Options& o) {
    if (!o.save.empty()) std::fprintf(stderr, "plans: the project was not saved to %s\n", o.save.c_str());
}

// Whether the layout put anything on a sheet; when not, says why.
bool laidOut(const Run& run, FabPipeline* pipeline) {
    if (pipeline->getLayout()->numSheets() >= 1) return true;
    const akDMD::FabPipeline* attribute = pipeline->getPipelineAttribute();
    if (attribute->numErrors() > 0)
        std::fprintf(stderr, "plans: %s: slicing failed: %s\n", run.name.c_str(),
                     akHost::plainWords(attribute->getError(0)->message()).c_str());
    else
        std::fprintf(stderr, "plans: %s: nothing to cut: no slice holds a part\n", run.name.c_str());
    reportNotSaved(run.o);
    return false;
}

// The sheets in the form the output path asks for, then the earlier run's
// sheets this one did not replace removed.
bool writeSheets(const Run& run, FabPipeline* pipeline) {
    const int sheets = pipeline->getLayout()->numSheets();
    const PlanFiles plan = planFiles(run.o.out, sheets);
    if (std::string reason; !writePlans(pipeline, run.o.out, plan, reason)) {
        std::fprintf(stderr, "plans: cannot write %s\n", reason.c_str());
        reportNotSaved(run.o);
        return false;
    }
    if (plan.files.size() == 1)
        std::printf("%s written to %s\n", counted(sheets, "sheet").c_str(), plan.files.front().c_str());
    else {
        std::printf("%s written, one file each:\n", counted(sheets, "sheet").c_str());
        for (const std::string& file : plan.files) std::printf("  %s\n", file.c_str());
    }
    removeStaleSheets(plan, run.o.out);
    return true;
}

// Saves the project when asked; false when that failed. The plans stay
// usable when the project cannot be saved.
bool save(const Run& run, akHost::Session& session, akHost::HeadlessGLView& view, FabPipeline* pipeline) {
    if (run.o.save.empty()) return true;
    // The picture draws the parts' display meshes: made now, so that the
    // sheets were written while none was held.
    step(session, [&] { akDMA::buildDisplayMeshes(pipeline); });
    if (std::string why; !saveProject(session, view, pipeline, run.o.save, why)) {
        std::fprintf(stderr, "plans: cannot save the project to %s: %s\n", run.o.save.c_str(), why.c_str());
        return false;
    }
    std::printf("project saved to %s\n", run.o.save.c_str());
    return true;
}

// Sums up what went wrong with the written sheets; the exit status.
int report(const Findings& found, bool saved) {
    const Problems& problems = found.problems;
    const bool partProblems = problems.partsWithErrors > 0 || problems.unplaced > 0;
    if (partProblems)
        std::fprintf(stderr, "plans: sheets written, but %s\n",
                     problems.tooLarge > 0 ? "parts are larger than the material stock"
                     : problems.unplaced > 0 && problems.partsWithErrors > 0
                         ? "parts have errors and parts reached no sheet"
                     : problems.unplaced > 0 ? "parts reached no sheet"
                                             : "parts have errors");
    // The cause of each kind of error, one line each, with what to change.
    const auto cause = [](int parts, const std::string& what) {
        if (parts > 0) std::fprintf(stderr, "plans: %s %s\n", counted(parts, "part").c_str(), what.c_str());
    };
    const auto verb = [](int parts, const char* one, const char* many) { return parts == 1 ? one : many; };
    // Stacked layers join what crossing slices cannot, but cut a model too
    // thin to cut no better: stacked is advised as the remedy only for a
    // model thick enough, else after the thickening that the lines below ask.
    const std::string stacked = problems.slivers + problems.walls > 0
                                    ? "once the model is thicker where its parts are too thin (below), " +
                                          problems.stackedMode + " cuts it cleanly"
                                    : problems.stackedMode + " cuts such a model cleanly";
    cause(problems.ringed,
          "could not be notched cleanly: one slice crosses a ring or a hollow of the model twice, which the "
          "crossing modes cannot join; " +
              stacked);
    cause(
        problems.bent,
        "could not be notched cleanly: a slice crosses such a part twice where its outline bends back round "
        "a gap (a fork or a hook of the model); give " +
            problems.otherSlices + " to move the slices, and " + stacked);
    cause(problems.split,
          "fell apart where the notches cut through: the slices lie too close together for the parts between "
          "them; give " +
              problems.moveSlices + " to keep them whole");
    cause(problems.crossed, std::string(verb(problems.crossed, "crosses", "cross")) +
                                " another slice along the spline path: the path bends too sharply for slices "
                                "so close; give " +
                                problems.movePath + " to keep them apart");
    const auto thinner = [&](int parts) {
        return std::string(verb(parts, "is", "are")) + " thinner than the stock can cut (under " +
               corvel::short_number(problems.sliverWidth) + " " + problems.units + " wide): ";
    };
    cause(
        problems.slivers,
        thinner(problems.slivers) +
            (problems.stacked ? "a layer cuts the model where it is that thin; give " + problems.moveLayers +
                                    " to move the layers, and a model thicker there cuts whole"
                              : "a slice runs along a thin stretch of the model; give " +
                                    problems.otherSlices + " to move the slices off it"));
    // Thin in layer after layer (a thin wall), no other spacing helps.
    cause(problems.walls, thinner(problems.walls) + "the model is that thin through " +
                              (problems.stacked ? "layer after layer" : "slice after slice") +
                              " (a thin wall); a model thicker there cuts whole");
    cause(problems.filtered, std::string(verb(problems.filtered, "is", "are")) +
                                 " smaller than the area filter: a smaller area filter in the project keeps "
                                 "them");
    // The lines of labels left off, each by part, may be many: one line counts them.
    if (found.labelsLeftOff > 1)
        std::fprintf(stderr, "%d labels left off for lack of room\n", found.labelsLeftOff);
    return partProblems || found.shortfall || found.scale || !saved ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    akHost::mapLargeBlocksAlone();
    // Where the picture is drawn in software (no GPU), by the drawing thread
    // alone: the rasterizer's own threads let the parts' draws queue up in
    // batches it keeps, some 80 MB more for the largest runs. Before any
    // thread starts; a value the user set stays.
    setenv("LP_NUM_THREADS", "0", 0);
    Run run = readOptions(argc, argv);
    if (!resourcesPresent() || !stockFitsPage(run.o) || !readModel(run)) return 1;
    // The parts' display meshes are drawn only in a saved project's picture:
    // made once the plans are written (save), not by the slicing.
    akDMA::setSlicingBuildsDisplayMeshes(false);
    // The picture is one frame: no mesh's indices are kept for another.
    akGR::setCompactMeshIndicesKept(false);

    // The session first: its start-up records the processors' thread pool,
    // which the checks below spread their work over.
    // The GL view outlives the session: the document's draw system lets its
    // GL objects go with the view's context current. It is made only to
    // draw a saved project's thumbnail, and kept to the end of the process:
    // terminating EGL unloads the driver, whose own allocations would then
    // show up as leaks.
    static akHost::HeadlessGLView* const glView = new akHost::HeadlessGLView;
    akHost::akImageIO images;
    akHost::Session session(&images);
    // Both go before the session: the work ahead runs on its threads, and
    // the clock times the stages its document runs.
    std::unique_ptr<akDMA::ConversionAhead> ahead;
    // Before the repair, which a large model makes long.
    ProgressLines::install();
    if (!judgeModel(run, ahead)) return 1;
    StageClock clock;
    installStages(run.o, clock);

    FabPipeline* const pipeline =
        run.o.open.empty() ? slice(run, session, ahead.get()) : openProject(run, session, clock);
    if (!pipeline) return 1;
    const Findings found = reportSlicing(run, pipeline, clock);
    if (!laidOut(run, pipeline) || !writeSheets(run, pipeline)) return 1;
    const bool saved = save(run, session, *glView, pipeline);
    return report(found, saved);
}
