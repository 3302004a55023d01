// The pooled compact-spline evaluation of a 10,000-span cubic (orders 0 and
// 2, sequential and random parameters) beside OpenCASCADE's
// Geom_BSplineCurve::D0 / D2 on the same curve; nk_arc_length of a 100-span
// fitted path (tolerances 1e-3 and 1e-9) beside GCPnts_AbscissaPoint::Length;
// and tessellateSpline beside GCPnts_QuasiUniformAbscissa at the same point
// count. Each peer case reports our thread CPU time over the peer's.

#include "Kernel/nk_length.h"
#include "Kernel/nk_spline.h"
#include "Kernel/vnNKCompactSpline.h"
#include "Kernel/vnNKShared.h"
#include "Kernel/vnNKSplineThroughPoints.h"
#include "Kernel/vnTessSpline.h"

#include <GCPnts_AbscissaPoint.hxx>
#include <GCPnts_QuasiUniformAbscissa.hxx>
#include <GeomAdaptor_Curve.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <map>
#include <random>
#include <vector>

namespace {

// CPU time of the calling thread in seconds; callers subtract two readings, so the starting point
// does not matter.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The same cubic as a compact spline and as an OpenCASCADE curve (distinct
// knots, clamped ends).
struct Curve {
    // Holds a reference on the compact spline, so it lives as long as this object.
    vn::Reference<vnNK::nkCompactSpline> compact;
    Handle(Geom_BSplineCurve) occt;
    explicit Curve(vnNK::nkCompactSpline* c) : compact(c) {
        int n = c->span, p = c->degree;
        TColgp_Array1OfPnt poles(1, c->numCVs);
        for (int i = 0; i < c->numCVs; ++i) {
            // Control points lie dimh doubles apart, and at most the first three are read as x, y
            // and z, with missing ones set to 0. A weight would not be carried over, so the peer
            // matches only for non-rational splines.
            const double* v = c->cvs + i * c->dimh;
            poles(i + 1) = gp_Pnt(v[0], c->dim > 1 ? v[1] : 0, c->dim > 2 ? v[2] : 0);
        }
        TColStd_Array1OfReal knots(1, n + 1);
        TColStd_Array1OfInteger mults(1, n + 1);
        for (int i = 0; i <= n; ++i) {
            knots(i + 1) = c->knots[i];
            // Clamped ends with simple interior knots. The multiplicities add up to 2 (p + 1) + n
            // - 1, so OpenCASCADE expects n + p poles: 10,003 for the 10,000-span cubic. A spline
            // with a repeated interior knot would not fit this scheme.
            mults(i + 1) = i == 0 || i == n ? p + 1 : 1;
        }
        occt = new Geom_BSplineCurve(poles, knots, mults, p);
    }
};

// Built once, on the first call, by the lambda that initialises the static, and then shared by our
// case and the peer's.
Curve& long_cubic() {
    static Curve c([] {
        nk_init();
        constexpr int spans = 10000;
        // Each end value appears three times in all: two here and one from the loop for the start,
        // and likewise for the end. That makes 10,005 knots for 10,000 spans.
        std::vector<double> knots = {0, 0};
        for (int i = 0; i <= spans; ++i) knots.push_back(i);
        knots.push_back(spans), knots.push_back(spans);
        nk_spline* s = nk_spline_new(3, nullptr, nullptr, 0, 3, spans, 0, 0);
        std::size_t k = 0;
        // One knot is consumed per node in list order, so the vector must be at least as long as
        // the node chain. Each node receives its own allocated value.
        for (nk_snode* node = nk_spline_first_node(s); node; node = node->next) {
            node->t = nk_alloc_doubles(1);
            *node->t = knots[k++];
        }
        std::mt19937_64 random(9);
        std::uniform_real_distribution<double> coord(-1, 1);
        int i = 0;
        // Control points are written from node0 on, whereas the knots above were written from
        // nk_spline_first_node. The x coordinate grows by 1 per node with a jitter under 1 either
        // way, so the curve advances steadily while it wiggles.
        for (nk_snode* node = s->node0; node; node = node->next, ++i)
            node->Pw[0] = i + coord(random), node->Pw[1] = coord(random), node->Pw[2] = coord(random);
        auto* compact = new vnNK::nkCompactSpline(s);
        // The kernel spline was only a means of building the compact one and is released here.
        nk_spline_free(&s);
        return compact;
    }());
    return c;
}

// A fitted winding path of 101 points: 100 spans.
Curve& fitted_path() {
    static Curve c([] {
        nk_init();
        vn::vector<vnLinear::Point> pts;
        for (int i = 0; i <= 100; ++i)
            pts.push_back({i * 1.0, 4 * std::sin(i * 0.37), 2 * std::cos(i * 0.21)});
        auto* compact = new vnNK::nkCompactSpline;
        // The third argument, 0, asks for an open path. The 101 points give the 100 spans that the
        // arc length and tessellation cases run on.
        splineThroughPoints(3, 3, 0, pts, *compact);
        return compact;
    }());
    return c;
}

constexpr int kSamples = 4096;

// The fixed seed makes our case and the peer's evaluate the same parameters. With end 10,000 the
// sequential ones start near 1.22 and advance by about 2.44, so even this order moves on to
// another span at each sample.
std::vector<double> parameters(bool sequential, double end) {
    std::vector<double> t(kSamples);
    std::mt19937_64 random(4);
    std::uniform_real_distribution<double> any(0, end);
    for (int i = 0; i < kSamples; ++i)
        t[std::size_t(i)] = sequential ? (i + 0.5) * end / kSamples : any(random);
    return t;
}

// Mean seconds per pass of our evaluation, keyed by derivative order and by whether the parameters
// were sequential.
std::map<std::pair<long, long>, double> ours_eval;

void BM_Evaluate_Ours(benchmark::State& state) {
    Curve& c = long_cubic();
    int order = int(state.range(0));
    bool sequential = state.range(1) == 0;
    auto ts = parameters(sequential, c.compact->span);
    double p[3], d1[3], d2[3];
    // Room for position and two derivatives; the order passed to evaluate says how many are
    // wanted.
    double* out[3] = {p, d1, d2};
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (double t : ts) {
            c.compact->evaluate(t, 1, out, order);
            benchmark::DoNotOptimize(p);
        }
        total += cpu_seconds() - start;
    }
    ours_eval[{order, sequential}] = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSamples);
    state.SetLabel(sequential ? "sequential" : "random");
}

void BM_Evaluate_Occt(benchmark::State& state) {
    Curve& c = long_cubic();
    int order = int(state.range(0));
    bool sequential = state.range(1) == 0;
    auto ts = parameters(sequential, c.compact->span);
    gp_Pnt p;
    gp_Vec v1, v2;
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (double t : ts) {
            // D0 gives the position alone and D2 adds both derivatives, matching orders 0 and 2 of
            // our case. Any order other than 0 would be timed as D2.
            if (order == 0)
                c.occt->D0(t, p);
            else
                c.occt->D2(t, p, v1, v2);
            benchmark::DoNotOptimize(&p);
        }
        total += cpu_seconds() - start;
    }
    double seconds = total / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kSamples);
    // Tested with count so that a missing entry is not created as 0, which would report a ratio of
    // 0 when our case did not run.
    if (ours_eval.count({order, sequential}))
        state.counters["ours_over_occt"] = ours_eval[{order, sequential}] / seconds;
    state.SetLabel(sequential ? "sequential" : "random");
}

// Registers (0,0), (0,1), (2,0) and (2,1). The second number is 1 for random parameters, so the
// benchmarks treat 0 as sequential.
void eval_args(benchmark::internal::Benchmark* b) {
    for (int order : {0, 2})
        for (int random : {0, 1}) b->Args({order, random});
}

// Time and computed length of our case, keyed by the tolerance code, for the peer to compare
// against.
std::map<long, double> ours_length, ours_length_value;

// Benchmark arguments are integers, so the tolerance travels as a code: 3 means 1e-3 and any other
// value, here 9, means 1e-9.
double tolerance_of(long code) { return code == 3 ? 1e-3 : 1e-9; }

void BM_ArcLength_Ours(benchmark::State& state) {
    Curve& c = fitted_path();
    // The arc length routine takes a kernel spline, so one is made from the compact form before
    // timing and kept by the handle for the whole run.
    vnNK::NKSharedHandle<nk_spline> kernel(c.compact->makeSpline());
    double tol = tolerance_of(state.range(0));
    double length = 0, total = 0;
    int failures = 0;
    for (auto _ : state) {
        nk_attr_free_all(&kernel.get()->attrs);  // measure, not read the cache
        // The clock starts after the attributes are cleared, so that clearing is not charged to
        // the measurement.
        double start = cpu_seconds();
        length = nk_arc_length(kernel.get(), tol, &failures);
        total += cpu_seconds() - start;
    }
    ours_length[state.range(0)] = total / double(state.iterations());
    ours_length_value[state.range(0)] = length;
    state.counters["length"] = length;
    state.counters["failures"] = failures;
}

void BM_ArcLength_Occt(benchmark::State& state) {
    Curve& c = fitted_path();
    GeomAdaptor_Curve adaptor(c.occt);
    double tol = tolerance_of(state.range(0));
    double length = 0, total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        length = GCPnts_AbscissaPoint::Length(adaptor, tol);
        total += cpu_seconds() - start;
    }
    double seconds = total / double(state.iterations());
    state.counters["length"] = length;
    if (ours_length.count(state.range(0))) {
        state.counters["ours_over_occt"] = ours_length[state.range(0)] / seconds;
        // The speed ratio means little if the two lengths disagree, so their absolute difference
        // is reported beside it.
        state.counters["length_difference"] = std::fabs(ours_length_value[state.range(0)] - length);
    }
}

double ours_tessellate = 0;
// Point count of our last tessellation, which the peer takes as its sample count; 0 means that our
// case has not run.
int tessellated_points = 0;

void BM_Tessellate_Ours(benchmark::State& state) {
    Curve& c = fitted_path();
    vnTess::TessellationProperties settings(1);
    settings.setMaxLength(0.05);
    vn::vector<vnLinear::Point> points;
    vn::vector<double> params, breakpoints;
    vn::vector<int> mults;
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        // Fills the points, their parameters, the breakpoints and the multiplicities in one call,
        // so the time covers all four outputs and not the points alone.
        vnTess::tessellateSpline(c.compact.get(), settings, points, params, breakpoints, mults);
        total += cpu_seconds() - start;
    }
    tessellated_points = points.size();
    ours_tessellate = total / double(state.iterations());
    state.counters["points"] = tessellated_points;
    state.counters["ns_per_point"] = 1e9 * ours_tessellate / tessellated_points;
}

void BM_Tessellate_OcctQuasiUniform(benchmark::State& state) {
    Curve& c = fitted_path();
    GeomAdaptor_Curve adaptor(c.occt);
    // Sampling the same number of points keeps the times comparable. The 4000 is used only when
    // our case was filtered out, and then no ratio is reported.
    int count = tessellated_points > 0 ? tessellated_points : 4000;
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        // The constructor does the sampling, so timing the construction times the work.
        GCPnts_QuasiUniformAbscissa sampler(adaptor, count);
        benchmark::DoNotOptimize(sampler.NbPoints());
        total += cpu_seconds() - start;
    }
    double seconds = total / double(state.iterations());
    state.counters["points"] = count;
    state.counters["ns_per_point"] = 1e9 * seconds / count;
    if (ours_tessellate > 0) state.counters["ours_over_occt"] = ours_tessellate / seconds;
}

}  // namespace

// In each pair ours is registered before the peer, since the peer's ratio needs our time to be
// stored already.
BENCHMARK(BM_Evaluate_Ours)->Apply(eval_args);
BENCHMARK(BM_Evaluate_Occt)->Apply(eval_args);
BENCHMARK(BM_ArcLength_Ours)->Arg(3)->Arg(9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArcLength_Occt)->Arg(3)->Arg(9)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tessellate_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Tessellate_OcctQuasiUniform)->Unit(benchmark::kMicrosecond);
