// The largest runs the limits of a run admit (akDMA::kMaxRunParts,
// kMaxRunSheets, kMaxRunCrossings, kMaxPathPoints), saved as a project by
// the plans program run as a user runs it, then made from that project (the
// same model and settings) by plans --open and by lumetra --drive opening
// it; the README states what they take on this machine:
//
// BM_RunAtTheLimits/0: stacked, 10,000 layers of a block nearly as large as
//   the sheet, each on a sheet of its own (parts and sheets at the limit).
// BM_RunAtTheLimits/1: stacked, 10,000 layers of a 2-in square, many to a
//   sheet.
// BM_RunAtTheLimits/2: stacked, a 15-in cube on 3 x 3 in stock, each of its
//   97 layers split into 100 pieces joined by dovetails, one to a sheet.
// BM_RunAtTheLimits/3: interlocked, 316 x 316 slices 0.161 in apart
//   crossing in a 4 x 51 x 51 in block on 60 x 60 in stock (99,856
//   crossings, 316 notches on each part).
// BM_RunAtTheLimits/4: spline, a 2-in cube crossed by slices along a path
//   zig-zagging across it in stretches of 40 in, of as many points as the
//   limits admit (the slices and the points the path is sampled at); no
//   option makes such a path, so both programs open a project holding it.
// BM_RunAtTheLimits/5: stacked, 20 x 20 pillars 3.865 in tall: 25 layers
//   each holding 400 separate parts (10,000 parts, counted from the sections
//   as they are cut).
// BM_RunAtTheLimits/6: interlocked, an unbalanced crossing run: 600 x 166
//   slices 0.16 in apart (99,600 crossings) in a 3 x 26.6 x 96 in block on
//   100 x 30 in stock.
// BM_RunAtTheLimits/7: stacked, a comb lying in its 158 layers (a 30-in
//   spine with 60 teeth 20 in long, 0.2 in wide), each layer split into 63
//   pieces, the teeth cut across (9954 pieces, a layer more is past the
//   limit).
// BM_RunAtTheLimits/8: one layer of 224 x 224 pillars (50,176 separate
//   parts), until its refusal: no run of it is admitted, so its project is
//   written here as lumetra writes one, and each door is timed to the
//   refusal.
// BM_RunAtTheLimits/9: stacked, an upright 2,000-sided cylinder 11 in
//   across, 2,500 layers (each part's outline of 4,000 points, tied to the
//   next by two marks): the most outline points a run admits
//   (akDMA::kMaxRunPoints); a layer more is past them, and so is the same
//   cylinder in 10,000 layers.
// BM_RunAtTheLimits/10: interlocked, 5,000 x 20 slices 0.16 in apart in a
//   3 x 3.2 x 800 in block (100,000 crossings, 5,000 notches on each of the
//   20 long parts).
// BM_RunAtTheLimits/11: stacked, an upright 64-sided cylinder 11 in across,
//   10,000 layers: the save of a run of many parts, each drawn in the
//   project's thumbnail.
// BM_RunAtTheLimits/12: stacked, a spur gear 100 in across of 1,000 teeth
//   on 101 x 101 in stock, 625 layers (each part's outline of 16,000
//   points, a part to a sheet): the most outline points a run admits in
//   large parts, whose display meshes (built for the saved project's
//   picture and lumetra's view) are the largest.
//
// "seconds" is the wall time of plans --open, "cpu_seconds" the processor
// time it took (user and system), "peak_MB" its largest resident memory;
// "lumetra_seconds", "lumetra_cpu_seconds" and "lumetra_peak_MB" are
// lumetra's, opening the project, and "time_ratio", "cpu_ratio" and
// "memory_ratio" lumetra's over plans'; "model_seconds", "model_cpu_seconds"
// and "model_peak_MB" are plans' own from the model file, saving the
// project. The machine is shared: the wall times grow with its load, the
// processor times much less. "refused_past" is 1 when the run one step past
// the limit is refused by both programs (before slicing, or as the slices
// are cut): plans given a layer more, a cube of 16 in, 317, 603 or 5,001
// slices, a point more on the path or a comb a layer thicker; lumetra told a
// thinner stock or more slices after the run at the limit, or opening the
// project of a point more. "refusal_seconds" and "refusal_cpu_seconds" are
// the wall and processor time plans takes to that refusal. For the layer of
// pillars, each of the three runs is the refusal, and refused_past says all
// three were refused.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMARunCheck.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDModification.h"
#include "Host/akHostModel.h"
#include "Host/akHostSession.h"
#include "PacketFile/DocumentTestSupport.h"
#include "PacketFile/akPFHeader.h"
#include "Support/akTxnManager.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/shapes.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A box of the given sides with its least corner at the origin.
shapes::Mesh box(double x, double y, double z) {
    shapes::Mesh m = shapes::cube();
    for (auto& p : m.vertices) p = {p[0] * x, p[1] * y, p[2] * z};
    return m;
}

// A comb lying in the layers: a spine 1 in deep with teeth 0.2 in wide and
// length long, 0.5 in apart, layers of the default stock thick.
shapes::Mesh comb(int teeth, double length, int layers) {
    return shapes::comb(teeth, 0.5 * teeth, 0.2, length, 0.155 * layers - 0.01);
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

struct Limit {
    std::vector<std::string> options, past;  // "MODEL" stands for the model
    shapes::Mesh model, pastModel;
    // The drive line one step past the limit, once lumetra has the run at
    // the limit open ("PAST" stands for the project past it).
    std::string lumetraPast;
};

// The default stock is 16 x 12 x 0.155 in; a part gets 15.48 x 11.48 in.
Limit limitRun(int kind) {
    const double layers = akDMA::kMaxRunParts;
    // The stock depth that cuts a model `height` high into `more` layers.
    const auto thinner = [&](double height, double more) {
        return "set stockDepth " + number(height / (more + 0.5));
    };
    switch (kind) {
        case 0:
            return {{"MODEL"},
                    {"MODEL"},
                    box(15, 11, 0.155 * layers - 0.01),
                    box(15, 11, 0.155 * (layers + 1) - 0.01),
                    thinner(0.155 * layers - 0.01, layers + 1)};
        case 1:
            return {{"MODEL"},
                    {"MODEL"},
                    box(2, 2, 0.155 * layers - 0.01),
                    box(2, 2, 0.155 * (layers + 1) - 0.01),
                    thinner(0.155 * layers - 0.01, layers + 1)};
        case 2:
            // 100 pieces a layer: the first layer count past the limit.
            return {{"--stock", "3x3", "MODEL"},
                    {"--stock", "3x3", "MODEL"},
                    box(15, 15, 15),
                    box(16, 16, 16),
                    thinner(15, layers / 100 + 1)};
        case 3: {
            // The slices a little farther apart than the stock is deep.
            const int n = int(std::sqrt(akDMA::kMaxRunCrossings));
            const double side = 0.161 * (n + 1);
            return {{"--mode", "interlocked", "--stock", "60x60", "--slices", std::to_string(n), "MODEL"},
                    {"--mode", "interlocked", "--stock", "60x60", "--slices", std::to_string(n + 1), "MODEL"},
                    box(4, side, side),
                    box(4, side, side),
                    "set numDepths1 " + std::to_string(n + 1)};
        }
        case 5:
            // 400 parts a layer: a layer more is past the limit.
            return {{"MODEL"},
                    {"MODEL"},
                    shapes::pillars(20, 0.155 * layers / 400 - 0.01),
                    shapes::pillars(20, 0.155 * (layers / 400 + 1) - 0.01),
                    thinner(0.155 * layers / 400 - 0.01, layers / 400 + 1)};
        case 6:
            return {{"--mode", "interlocked", "--stock", "100x30", "--slices", "600", "MODEL"},
                    {"--mode", "interlocked", "--stock", "100x30", "--slices", "603", "MODEL"},
                    box(3, 26.6, 96),
                    box(3, 26.6, 96),
                    "set numDepths1 603"};
        case 7:
            // 63 pieces a layer: 158 layers are 9954, a layer more is past the limit.
            return {
                {"MODEL"}, {"MODEL"}, comb(60, 20, 158), comb(60, 20, 159), thinner(0.155 * 158 - 0.01, 159)};
        case 8:
            return {
                {"MODEL"}, {"MODEL"}, shapes::pillars(224, 0.145), shapes::pillars(224, 0.145), "open PAST"};
        case 9:
        case 11: {
            const int sides = kind == 9 ? 2000 : 64;
            const auto cylinder = [sides](double height) {
                return shapes::prism(shapes::regular_ring(5.5, 5.5, 5.5, sides), 0, height);
            };
            // 4,000 points a layer: as many layers as the points limit admits.
            const double most = kind == 9 ? akDMA::kMaxRunPoints / 4000 : layers;
            return {{"MODEL"},
                    {"MODEL"},
                    cylinder(0.155 * most - 0.01),
                    cylinder(0.155 * (most + 1) - 0.01),
                    thinner(0.155 * most - 0.01, most + 1)};
        }
        case 12: {
            // 16,000 points a layer: as many layers as the points limit admits.
            const double most = akDMA::kMaxRunPoints / 16000;
            return {{"--stock", "101x101", "MODEL"},
                    {"--stock", "101x101", "MODEL"},
                    shapes::gear(100, 1000, 0.155 * most - 0.01),
                    shapes::gear(100, 1000, 0.155 * (most + 1) - 0.01),
                    thinner(0.155 * most - 0.01, most + 1)};
        }
        case 10:
            return {{"--mode", "interlocked", "--slices", "5000", "MODEL"},
                    {"--mode", "interlocked", "--slices", "5001", "MODEL"},
                    box(3, 3.2, 800),
                    box(3, 3.2, 800),
                    "set numDepths1 5001"};
        default:
            return {{"--mode", "spline", "MODEL"}, {}, box(2, 2, 2), box(2, 2, 2), "open PAST"};
    }
}

// The spline path of the project `base` made to zig-zag across the model's
// middle, each stretch 40 in long: the most points the run limits admit
// (at), slices along every stretch and the path sampled along its whole
// length, and a point more (past), as the slicing stage counts them.
std::string writeZigZagPaths(const fs::path& base, const fs::path& at, const fs::path& past) {
    akHost::Session session;
    akPF::Header header;
    if (!session.openDocument(vnString::IString(base.c_str()), header)) return "cannot open " + base.string();
    akDMA::FabPipeline* pipeline = akDMA::findPipeline();
    if (!pipeline || !pipeline->getPreparedMesh() || pipeline->getPreparedMesh()->numMeshes() == 0)
        return base.string() + " holds no model";
    const vnGeom::CompactMesh& mesh = *pipeline->getPreparedMesh()->getMesh(0);
    akDMD::FabSliceParams& params = *pipeline->getSliceParams();
    const vn::vector<vnLinear::Point2> ends = params.splinePoints.get();
    if (ends.size() < 2) return base.string() + " holds no spline path";
    // Along the model's diagonal (the path plans lays), and across it.
    const vnLinear::Point2 a = ends.front(), b = ends.back();
    const double span = std::hypot(b.x - a.x, b.y - a.y), ux = (b.x - a.x) / span, uy = (b.y - a.y) / span;
    const double mx = (a.x + b.x) / 2, my = (a.y + b.y) / 2, half = 20;
    const auto setPoints = [&](int count) {
        vn::vector<vnLinear::Point2> points;
        for (int i = 0; i < count; ++i) {
            const double along = (double(i) / count - 0.5) * span, across = i % 2 ? half : -half;
            points.push_back(vnLinear::Point2(mx + along * ux - across * uy, my + along * uy + across * ux));
        }
        params.splinePoints.setUnrecorded(points);
    };
    // Slices at the spacing along the whole path, not at plans' positions.
    params.depths2.setUnrecorded(vn::vector<double>());
    const auto admitted = [&](int count) {
        setPoints(count);
        return akDMA::runRefusal(mesh, params, vnLinear::Vector()).empty();
    };
    // The first count refused, doubling from 2, then halved down to the
    // limit: the count of slices grows with the points only up to the
    // sampler's depth (many more points are sampled more coarsely).
    int lo = 2, hi = 4;
    if (!admitted(lo)) return "no zig-zag meets the limits";
    for (; admitted(hi); lo = hi, hi *= 2)
        if (hi > 1000000) return "no zig-zag meets the limits";
    while (hi - lo > 1) (admitted((lo + hi) / 2) ? lo : hi) = (lo + hi) / 2;
    for (const auto& [count, path] : {std::pair{lo, at}, std::pair{hi, past}}) {
        setPoints(count);
        if (!akDMD::writeDocument(session.document(), header, vnString::IString(path.c_str())))
            return "cannot write " + path.string();
    }
    return {};
}

// The model file as a project of stacked layers with the default settings,
// written as lumetra writes one: for a model no run of which is admitted,
// so plans saves none.
std::string writeProjectOf(const fs::path& model, const fs::path& project) {
    vn::Reference<vnGeom::CompactMesh> mesh;
    std::string problem;
    if (!akHost::readModel(model.string(), mesh, problem)) return problem;
    document_test::FakeImageIO images;
    akHost::Session session(&images);
    session.txnManager().beginTransaction();
    akDMA::FabPipeline* pipeline = akDMA::createFabObjects(mesh);
    akDMD::FabSliceParams* params = pipeline->getSliceParams();
    akDMD::TypedMod<akDMD::FabSliceParams> m(params);
    params->setMode(akDMD::FabSliceParams::Stacked);
    m.commit();
    session.txnManager().commit();
    akPF::Header header;
    if (!header.init(document_test::image(64, 64)) ||
        !akDMD::writeDocument(session.document(), header, vnString::IString(project.c_str())))
        return "cannot write " + project.string();
    return {};
}

// What the runs of one program at one door took: wall and processor
// seconds summed over the runs, the largest peak in MB.
struct Door {
    double seconds = 0, cpu = 0, peak = 0;
    int runs = 0;

    // Runs the program with args in dir, taking its times and peak.
    testprog::ProgramRun run(const std::string& program, const std::vector<std::string>& args,
                             const fs::path& dir) {
        const auto start = Clock::now();
        testprog::ProgramRun r = testprog::run_program(program, args, dir);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        cpu += r.cpu_seconds;
        peak = std::max(peak, r.peak_kb / 1024.0);
        ++runs;
        return r;
    }
    double meanSeconds() const { return runs ? seconds / runs : 0; }
    double meanCpu() const { return runs ? cpu / runs : 0; }
};

// What a row measured: plans --open, lumetra, plans from the model, and
// plans refusing the run a step past the limit.
void report(benchmark::State& state, const Door& plans, const Door& lumetra, const Door& model,
            const Door& refusal) {
    state.counters["seconds"] = plans.meanSeconds();
    state.counters["cpu_seconds"] = plans.meanCpu();
    state.counters["peak_MB"] = plans.peak;
    state.counters["lumetra_seconds"] = lumetra.meanSeconds();
    state.counters["lumetra_cpu_seconds"] = lumetra.meanCpu();
    state.counters["lumetra_peak_MB"] = lumetra.peak;
    state.counters["time_ratio"] = lumetra.meanSeconds() / plans.meanSeconds();
    state.counters["cpu_ratio"] = lumetra.meanCpu() / plans.meanCpu();
    state.counters["memory_ratio"] = lumetra.peak / plans.peak;
    state.counters["model_seconds"] = model.meanSeconds();
    state.counters["model_cpu_seconds"] = model.meanCpu();
    state.counters["model_peak_MB"] = model.peak;
    state.counters["refusal_seconds"] = refusal.meanSeconds();
    state.counters["refusal_cpu_seconds"] = refusal.meanCpu();
}

// A run refused at its first layer, by each door in turn: plans from the
// model file, plans --open and lumetra opening its project.
void untilRefused(benchmark::State& state, const fs::path& dir, const Limit& run) {
    const fs::path model = dir / "model.stl", project = dir / "at.plyx", script = dir / "s.txt";
    shapes::write_stl(model, run.model, true);
    if (const std::string problem = writeProjectOf(model, project); !problem.empty()) {
        state.SkipWithError(("no project: " + problem).c_str());
        return;
    }
    std::ofstream(script) << "open " << project.string() << "\n";
    const auto told = [](const testprog::ProgramRun& r, const std::string& line) {
        return r.status == 1 && r.err.find(line + "too large a run: ") != std::string::npos;
    };
    Door plans, lumetra, fromModel;
    bool refusedAll = true;
    for (auto _ : state) {
        testprog::ProgramRun r =
            fromModel.run(PLANS_PROGRAM, {"--out", (dir / "p.pdf").string(), model.string()}, dir);
        refusedAll = refusedAll && told(r, "plans: " + model.string() + ": ");
        r = plans.run(PLANS_PROGRAM, {"--open", project.string(), "--out", (dir / "p.pdf").string()}, dir);
        refusedAll = refusedAll && told(r, "plans: " + project.string() + ": ");
        r = lumetra.run(LUMETRA_PROGRAM, {"--drive", script.string()}, dir);
        refusedAll = refusedAll && told(r, "open " + project.string() + ": not sliced: ");
    }
    report(state, plans, lumetra, fromModel, fromModel);
    state.counters["refused_past"] = refusedAll;
}

void BM_RunAtTheLimits(benchmark::State& state) {
    const testprog::ScratchFolder dir("run-limits-bench");
    const testenv::ScopedEnv config("XDG_CONFIG_HOME", (dir.path / "config").c_str());
    const testenv::ScopedEnv data("XDG_DATA_HOME", (dir.path / "data").c_str());
    const int kind = int(state.range(0));
    if (kind == 8) return untilRefused(state, dir.path, limitRun(kind));
    const bool spline = kind == 4;
    Limit run = limitRun(kind);
    const std::string model = (dir.path / "model.stl").string(), past = (dir.path / "past.stl").string();
    const fs::path at = dir.path / "at.plyx", pastProject = dir.path / "past.plyx";
    if (run.lumetraPast == "open PAST") run.lumetraPast = "open " + pastProject.string();
    shapes::write_stl(model, run.model, true);
    shapes::write_stl(past, run.pastModel, true);
    const auto args = [&](const std::vector<std::string>& options, const std::string& path) {
        std::vector<std::string> a{"--out", (dir.path / "plans.pdf").string()};
        for (const std::string& o : options) a.push_back(o == "MODEL" ? path : o);
        return a;
    };
    // Both programs open the one project plans saves of the run at the limit
    // (its spline path zig-zagging in a project of plans' own).
    std::vector<std::string> save = args(run.options, model);
    const fs::path base = dir.path / "base.plyx";
    save.insert(save.end(), {"--save", (spline ? base : at).string()});
    Door fromModel;
    const testprog::ProgramRun saved = fromModel.run(PLANS_PROGRAM, save, dir.path);
    std::string problem =
        saved.status > 2 || !fs::exists(spline ? base : at) ? "plans failed: " + saved.err : "";
    if (spline && problem.empty()) problem = writeZigZagPaths(base, at, pastProject);
    if (!problem.empty()) {
        state.SkipWithError(("no project at the limit: " + problem).c_str());
        return;
    }
    const std::vector<std::string> plansArgs = {"--open", at.string(), "--out",
                                                (dir.path / "plans.pdf").string()};
    const fs::path script = dir.path / "s.txt";
    std::ofstream(script) << "open " << at.string() << "\ninvoke Fab\n" << run.lumetraPast << "\n";

    Door plans, lumetra;
    bool lumetraRefusedPast = true;
    for (auto _ : state) {
        testprog::ProgramRun r = plans.run(PLANS_PROGRAM, plansArgs, dir.path);
        if (r.status != 0 && r.status != 2) {
            state.SkipWithError(("plans failed: " + r.err).c_str());
            return;
        }
        r = lumetra.run(LUMETRA_PROGRAM, {"--drive", script.string()}, dir.path);
        // The run at the limit opens; the step past it fails its line.
        if (r.out.find("opened " + at.string() + "\n") == std::string::npos) {
            state.SkipWithError(("lumetra failed: " + r.err).c_str());
            return;
        }
        lumetraRefusedPast =
            lumetraRefusedPast && r.status == 1 &&
            r.err.find(run.lumetraPast + ": not sliced: too large a run") != std::string::npos;
    }
    Door refusal;
    const testprog::ProgramRun refused = refusal.run(
        PLANS_PROGRAM,
        spline
            ? std::vector<std::string>{"--open", pastProject.string(), "--out", (dir.path / "p.pdf").string()}
            : args(run.past, past),
        dir.path);
    report(state, plans, lumetra, fromModel, refusal);
    state.counters["refused_past"] =
        lumetraRefusedPast && refused.status == 1 && refused.err.find("too large a run") != std::string::npos;
}
BENCHMARK(BM_RunAtTheLimits)->DenseRange(0, 12)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
