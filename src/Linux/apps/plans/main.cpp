// plans: slices a model into flat parts through the fabrication pipeline and
// writes the cutting plans. Without a model it uses a built-in torus.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICallStack.h"
#include "Base/vnImage.h"
#include "Base/vnString.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAMeshConversion.h"
#include "Document/Fabrication/akDMAPlanOutput.h"
#include "Document/Fabrication/akDMASliceDistributions.h"
#include "Document/Fabrication/akDMASlicingStages.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Document/Model/akDMDMesh.h"
#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"
#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/slice.h"
#include "Geom/vnGeomMeshCharacteristics.h"
#include "Host/akHostImageIO.h"
#include "Host/akHostModel.h"
#include "Host/akHostSession.h"
#include "PacketFile/akPFHeader.h"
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
    "                   spline: layers crossed by slices along a gentle S over the model\n"
    "  --slices N       the crossing modes: N slices along the model's longer axis, the\n"
    "                   other axis in proportion (default: every slice depth)\n"
    "  --slice-depth D  the crossing modes: distance between slices (default 0.6 inches);\n"
    "                   stacked: the layer thickness, which is the stock depth\n"
    "  --stock WxH[xD]  stock sheet width, height and depth (default 16x12x0.155 inches)\n"
    "  --units U        unit of the model and of every length: in (inches, default), ft, mm\n"
    "                   or cm; the defaults keep their size (16x12x0.155 in is\n"
    "                   406.4x304.8x3.937 mm)\n"
    "  --shrinkwrap     rebuild the model as a closed surface before slicing\n"
    "  --repair         repair the model even when it looks closed and consistent\n"
    "  --layout L       simple (default): parts packed by their boxes; advanced: parts\n"
    "                   pushed together by their outlines, fewer sheets, slower\n"
    "  --out PATH       where the plans go (default out/plans.pdf): a path ending in .eps gives\n"
    "                   one EPS file per sheet (PATH-0.eps ... for several), .zip those files in\n"
    "                   one archive, an existing folder or a path without an extension\n"
    "                   sheet-1.eps, sheet-2.eps ... in that folder, anything else one PDF\n"
    "  --save PROJECT   after the run, save the project (model and settings) as PROJECT\n"
    "  --open PROJECT   take model and settings from a saved project instead; the plans are\n"
    "                   rebuilt from them, so no model or slicing option goes with it\n"
    "  --help           this text\n"
    "\n"
    "Parts stay 5 mm clear of every sheet edge. An open, non-manifold, inconsistently\n"
    "oriented or self-intersecting model is repaired first. Every problem is listed on\n"
    "standard error: the pipeline's errors, then each part with problems (\"Part NAME has\n"
    "N errors:\" and its messages), among them each part larger than the material stock.\n"
    "\n"
    "Exit status: 0 when every part was placed on a sheet and written; 1 when nothing usable\n"
    "was written (a bad option, a model that cannot be used, nothing to cut, a failed export);\n"
    "2 when sheets were written but some part is larger than the material stock, or the spline\n"
    "path cut fewer slices than --slices asked for.\n";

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
            if (!parseNumber(value, number) || number < 1 || number > 10000 || number != std::floor(number))
                fail("--slices must be a whole number from 1 to 10000, not '" + value + "'");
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

// Lengths of the unit per inch: in, ft, mm or cm.
double unitsPerInch(const std::string& units) {
    if (units == "mm") return 25.4;
    if (units == "cm") return 2.54;
    if (units == "ft") return 1.0 / 12;
    return 1;
}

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
        FabSliceParams* params = pipeline->getSliceParams();
        const double spacing = params->sliceDepth.get();
        akDMD::TypedMod<FabSliceParams> m(params);
        akDMA::distributeDepthsBySpacing(pipeline, &m, spacing);
        if (o.mode == FabSliceParams::Radial)
            akDMA::distributeSecondDepths(pipeline, &m, 8);
        else
            akDMA::distributeDepthsForMode(pipeline, &m, spacing);
        m.commit();
    });
}

// An internal check of the geometry library ("file:function:line: assertion
// failed, condition = ...") means nothing to the user: name the step that
// gave up instead.
std::string plainWords(const std::string& message) {
    const std::size_t check = message.find("assertion failed, condition = ");
    if (check == std::string::npos) return message;
    const std::size_t colon = message.find(": ");
    const bool labelled = colon < check && message.find_first_of("/:.") >= colon;
    return (labelled ? message.substr(0, colon) : std::string("slicing error")) +
           ": the geometry library could not finish this step on this model";
}

// Lists the pipeline's errors and every part's; answers the number of
// parts larger than the stock.
int reportProblems(FabPipeline* pipeline) {
    const akDMD::FabPipeline* attribute = pipeline->getPipelineAttribute();
    for (int k = 0; k < attribute->numErrors(); ++k)
        std::fprintf(stderr, "%s\n", plainWords(attribute->getError(k)->message()).c_str());
    int errors = 0, parts = 0, tooLarge = 0;
    const akDMD::FabSlices* slices = pipeline->getSlices();
    for (const akDMD::FabSlices::PartList* list : {&slices->getParts(), &slices->getBiscuits()})
        for (const boost::shared_ptr<corvel::part_t>& part : *list) {
            if (part->errors.empty()) continue;
            std::fprintf(stderr, "Part %s has %d errors:\n", part->name.c_str(), int(part->errors.size()));
            for (const boost::shared_ptr<corvel::error_t>& e : part->errors) {
                std::fprintf(stderr, "  %s\n", plainWords(e->message()).c_str());
                if (dynamic_cast<const akDMD::part_too_large_error_t*>(e.get())) ++tooLarge;
            }
            errors += int(part->errors.size());
            ++parts;
        }
    if (parts > 0) std::fprintf(stderr, "%d errors on %d parts\n", errors, parts);
    if (tooLarge > 0)
        std::fprintf(stderr, "%d part%s larger than the material stock\n", tooLarge,
                     tooLarge == 1 ? "" : "s");
    return tooLarge;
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

// Writes the plans by the output path's form; false when anything failed.
bool writePlans(FabPipeline* pipeline, const std::string& out) {
    const fs::path path(out);
    std::error_code ec;
    const std::string extension = path.has_extension() ? path.extension().string().substr(1) : std::string();
    if (fs::is_directory(path, ec) || extension.empty()) {
        fs::create_directories(path, ec);
        const boost::shared_ptr<corvel::prop_manager> props = pipeline->getSliceParams()->buildProps();
        const akDMD::FabLayout::Sheets& sheets = *pipeline->getLayout()->getSheets();
        for (std::size_t i = 0; i < sheets.size(); ++i) {
            const std::string file = (path / ("sheet-" + std::to_string(i + 1) + ".eps")).string();
            if (akDMA::writeSheetsEPS(*props, {sheets[i]}, vnString::IString(file.c_str()), false) != 1)
                return false;
        }
        return true;
    }
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    const vnString::IString target(out.c_str());
    if (extension == "eps") return akDMA::fabPrintLayoutEPS(*pipeline, target, false) == 1;
    if (extension == "zip") return akDMA::fabPrintLayoutEPS(*pipeline, target, true) == 1;
    return akDMA::fabPrintLayoutPDF(*pipeline, target) == 1;
}

// The project's thumbnail: a fixed small picture, a grey sheet with a dark
// frame, as plans draws no view of the model.
vn::Reference<vnImage::Image> thumbnail() {
    constexpr int kSide = 32;
    auto* image = new vnImage::TypedImage<vnImage::Byte4>;
    vn::Reference<vnImage::Image> result(image);
    image->resize(kSide, kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const bool frame = x < 2 || y < 2 || x >= kSide - 2 || y >= kSide - 2;
            const unsigned char v = frame ? 60 : 200;
            image->pixels()[y * kSide + x] = {v, v, v, 255};
        }
    return result;
}

int inputTriangles(FabPipeline* pipeline) {
    const akDMD::Mesh* input = pipeline->getInputMesh();
    int n = 0;
    for (int k = 0; input && k < input->numMeshes(); ++k) n += input->getMesh(k)->getNumTriangles();
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parseOptions(argc, argv);
    const std::string name =
        !o.open.empty() ? o.open : (o.model.empty() ? std::string("built-in torus") : o.model);

    const std::string resources = programFolder() + "/Data/Resources";
    if (!fs::is_directory(resources)) {
        std::fprintf(stderr, "plans: the resource folder %s is missing\n", resources.c_str());
        return 1;
    }

    vn::Reference<vnGeom::CompactMesh> mesh;
    if (!o.open.empty()) {
        // The project holds the model.
    } else if (o.model.empty()) {
        mesh = torus(4, 1.5, 48, 24);
    } else if (std::string problem; !akHost::readModel(o.model, mesh, problem)) {
        std::fprintf(stderr, "plans: %s\n", problem.c_str());
        return 1;
    }
    // An open, non-manifold, inconsistently oriented or self-intersecting
    // surface is repaired before it reaches the pipeline.
    if (mesh) {
        const int open = akHost::boundaryEdges(*mesh);
        vnGeom::MeshCharacteristics facts(mesh.get());
        // Overlapping solids would slice with holes where they overlap.
        const bool sound =
            open == 0 && facts.isManifold() && facts.isOriented() && facts.hasNoSelfIntersections();
        if ((!sound || o.repair) && !akDMA::repairImportedMesh(mesh.get())) {
            std::fprintf(stderr, "plans: %s: the model could not be repaired", name.c_str());
            if (open > 0) std::fprintf(stderr, " (an open surface with %d boundary edges)", open);
            std::fprintf(stderr, "\n");
            return 1;
        }
    }

    akHost::ImageIO images;
    akHost::Session session(&images);
    StageClock clock;
    akDMA::PipelineStages& stages = akDMA::pipelineStages();
    if (o.advancedLayout) akDMA::installLayoutStage(stages, akDMA::LayoutKind::PhysicsDriven);
    clock.wrap(stages.prepareMesh, clock.prepare);
    clock.wrap(stages.updateSlices, clock.slicing);
    clock.wrap(stages.updateLayout, clock.layout);
    clock.wrap(stages.buildAssembly, clock.assembly);

    FabPipeline* pipeline = nullptr;
    if (!o.open.empty()) {
        akPF::Header header;
        bool opened = false;
        try {
            opened = session.openDocument(vnString::IString(o.open.c_str()), header);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "plans: %s: slicing failed: %s\n", name.c_str(),
                         plainWords(e.what()).c_str());
            return 1;
        }
        if (!opened) {
            std::fprintf(stderr,
                         "plans: %s: not a project plans can read (missing, damaged or of another kind)\n",
                         name.c_str());
            return 1;
        }
        pipeline = akDMA::findPipeline();
        // A damaged project may link no model: its mesh went with an object
        // the project no longer lists.
        if (!pipeline || !pipeline->getInputMesh() || !pipeline->getSlices() || !pipeline->getLayout()) {
            std::fprintf(stderr, "plans: %s: the project holds no model to slice\n", name.c_str());
            return 1;
        }
    } else
        try {
            step(session, [&] { pipeline = akDMA::createFabObjects(mesh); });
            if (!pipeline) {
                std::fprintf(stderr, "plans: %s: the model could not be set up for slicing\n", name.c_str());
                return 1;
            }
            applyOptions(session, pipeline, o);
            step(session, [&] { pipeline->setAutoRun(true); });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "plans: %s: slicing failed: %s\n", name.c_str(),
                         plainWords(e.what()).c_str());
            return 1;
        }
    const akDMD::FabSlices* slices = pipeline->getSlices();
    const int sheets = pipeline->getLayout()->numSheets();
    std::printf("model: %s (%d triangles); %d slices, %d parts, %d sheets\n", name.c_str(),
                mesh ? mesh->getNumTriangles() : inputTriangles(pipeline), slices->numSlices(),
                int(slices->getParts().size()), sheets);
    std::printf("time: preparation %.3f s, slicing %.3f s, layout %.3f s, assembly %.3f s\n", clock.prepare,
                clock.slicing, clock.layout, clock.assembly);
    std::fflush(stdout);

    if (!o.save.empty()) {
        akPF::Header header;
        if (!header.init(thumbnail()) ||
            !akDMD::writeDocument(session.document(), header, vnString::IString(o.save.c_str()))) {
            std::fprintf(stderr, "plans: cannot save the project to %s\n", o.save.c_str());
            return 1;
        }
        std::printf("project saved to %s\n", o.save.c_str());
    }

    const int tooLarge = reportProblems(pipeline);
    const bool shortfall = reportSplineShortfall(pipeline, o, name);
    if (sheets < 1) {
        const akDMD::FabPipeline* attribute = pipeline->getPipelineAttribute();
        if (attribute->numErrors() > 0)
            std::fprintf(stderr, "plans: %s: slicing failed: %s\n", name.c_str(),
                         plainWords(attribute->getError(0)->message()).c_str());
        else
            std::fprintf(stderr, "plans: %s: nothing to cut: no slice holds a part\n", name.c_str());
        return 1;
    }
    if (!writePlans(pipeline, o.out)) {
        std::fprintf(stderr, "plans: cannot write %s\n", o.out.c_str());
        return 1;
    }
    std::printf("%d sheets written to %s\n", sheets, o.out.c_str());
    if (tooLarge > 0)
        std::fprintf(stderr, "plans: sheets written, but parts are larger than the material stock\n");
    return tooLarge > 0 || shortfall ? 2 : 0;
}
