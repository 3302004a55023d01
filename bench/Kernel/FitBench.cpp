// The cubic spline through n points (n = 10 .. 10,000, open and closed)
// beside OpenCASCADE's GeomAPI_Interpolate at the same parameters 0 .. n - 1
// (closed: OpenCASCADE's periodic curve is C1 at the junction, so their
// largest distance is reported), and the
// elimination of the fit's square system beside Eigen's SparseLU. Each peer
// case reports our thread CPU time over the peer's; the fits also report
// time(n) / time(n / 10) of our own.

#include "Kernel/nk_basis.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_sparse.h"
#include "Kernel/nk_spline.h"
#include "Kernel/vnNKShared.h"
#include "Kernel/vnNKSplineThroughPoints.h"

#include <GeomAPI_Interpolate.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_HArray1OfReal.hxx>
#include <TColgp_HArray1OfPnt.hxx>

#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <map>
#include <random>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace {

// Seconds of CPU time charged to the calling thread, used as differences around each timed
// section.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// A winding 2D path of n points (z = 0); closed paths repeat the first point.
vn::vector<vnLinear::Point> path(int n, bool closed) {
    vn::vector<vnLinear::Point> pts;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    // n counts the repeated point of a closed path, so n = 10 closed has 9 distinct points. The
    // angles divide the full turn by the distinct count, so an open path stops one step short of
    // its start.
    int distinct = closed ? n - 1 : n;
    for (int i = 0; i < distinct; ++i) {
        double a = 2 * M_PI * i / distinct;
        // The radius stays between 6.7 and 13.3: 10, plus or minus 3 from the wave and 0.3 from
        // the jitter. The fixed seed makes every call with the same arguments return the same
        // path.
        double r = 10 + 3 * std::sin(7 * a) + jitter(random);
        pts.push_back({r * std::cos(a), r * std::sin(a), 0.0});
    }
    if (closed) pts.push_back(pts[0]);
    return pts;
}

// Mean seconds per fit, keyed by the point count and by whether the path is closed. It serves both
// the peer's ratio and our own growth figure.
std::map<std::pair<long, long>, double> ours;

void BM_Fit_Ours(benchmark::State& state) {
    nk_init();
    int n = int(state.range(0));
    bool closed = state.range(1) != 0;
    auto pts = path(n, closed);
    double total = 0;
    for (auto _ : state) {
        // A new result object is used for each fit, and its construction and destruction both fall
        // outside the timed section.
        vnNK::nkCompactSpline fit;
        double start = cpu_seconds();
        bool ok = splineThroughPoints(3, 3, closed ? 2 : 0, pts, fit);
        total += cpu_seconds() - start;
        if (!ok) state.SkipWithError("fit failed");
    }
    double seconds = total / double(state.iterations());
    ours[{n, closed}] = seconds;
    // A value near 10 means that time grows linearly with n. The entry exists only if the size a
    // tenth as large has already run, so n = 10, which would look for n = 1, reports nothing.
    if (ours.count({n / 10, closed})) state.counters["over_tenth"] = seconds / ours[{n / 10, closed}];
    state.SetLabel(closed ? "closed" : "open");
}

// Interpolates with OpenCASCADE at the parameters 0, 1, 2 and so on. It throws if the
// interpolation fails, so a returned curve is a finished one.
Handle(Geom_BSplineCurve) occt_fit(const vn::vector<vnLinear::Point>& pts, bool closed) {
    // A periodic interpolation takes the closing point implicitly but needs one parameter more
    // than points, to give the period. For n = 10 closed that is 9 points and 10 parameters, 0 to
    // 9.
    int count = closed ? pts.size() - 1 : pts.size();
    Handle(TColgp_HArray1OfPnt) points = new TColgp_HArray1OfPnt(1, count);
    for (int i = 0; i < count; ++i) points->SetValue(i + 1, gp_Pnt(pts[i].x, pts[i].y, pts[i].z));
    Handle(TColStd_HArray1OfReal) params = new TColStd_HArray1OfReal(1, pts.size());
    for (int i = 0; i < pts.size(); ++i) params->SetValue(i + 1, i);
    GeomAPI_Interpolate interpolate(points, params, closed ? Standard_True : Standard_False, 1e-9);
    interpolate.Perform();
    if (!interpolate.IsDone()) throw std::runtime_error("interpolation failed");
    return interpolate.Curve();
}

// The largest distance between the two closed curves at quarter parameters.
// OpenCASCADE 7.6 builds its periodic interpolant with a tangent of its own at
// the junction (knot multiplicity 2 there, C1 only), so it is not our C2 curve.
double closed_curve_deviation(const vn::vector<vnLinear::Point>& pts) {
    nk_init();
    vnNK::nkCompactSpline fit;
    // A result of -1 marks a failure; a real deviation is never negative.
    if (!splineThroughPoints(3, 3, 2, pts, fit)) return -1.0;
    vnNK::NKSharedHandle<nk_spline> kernel(fit.makeSpline());
    Handle(Geom_BSplineCurve) curve = occt_fit(pts, true);
    int n = pts.size();
    double worst = 0.0;
    // Four samples per span with both ends included: n = 10 gives 37 samples, from t = 0 to t = 9.
    // Every fourth one falls on an interpolated point, where the two curves should agree, so the
    // others show the difference.
    for (int k = 0; k <= 4 * (n - 1); ++k) {
        double t = 0.25 * k;
        double p[3];
        if (nk_eval1_0(t, kernel.get(), p) < 0) return -1.0;
        gp_Pnt q = curve->Value(t);
        // The paths lie in the plane z = 0, so x and y are enough.
        worst = std::fmax(worst, std::hypot(p[0] - q.X(), p[1] - q.Y()));
    }
    return worst;
}

void BM_Fit_Occt(benchmark::State& state) {
    int n = int(state.range(0));
    bool closed = state.range(1) != 0;
    auto pts = path(n, closed);
    // Computed before the loop, because it runs a fit with each library and must not enter the
    // timing.
    double deviation = closed ? closed_curve_deviation(pts) : 0.0;
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        // The timed call includes copying the points and parameters into OpenCASCADE's arrays.
        Handle(Geom_BSplineCurve) curve = occt_fit(pts, closed);
        total += cpu_seconds() - start;
        benchmark::DoNotOptimize(curve.get());
    }
    double seconds = total / double(state.iterations());
    if (ours.count({n, closed})) state.counters["ours_over_occt"] = ours[{n, closed}] / seconds;
    if (closed) state.counters["max_deviation"] = deviation;
    state.SetLabel(closed ? "closed" : "open");
}

// Sizes ascend within each of the open and closed groups, which the growth figure of our fit
// depends on.
void fit_args(benchmark::internal::Benchmark* b) {
    for (int closed : {0, 1})
        for (int n : {10, 100, 1000, 10000}) b->Args({n, closed});
}

// The open fit's square system in scalar mode: 3 (n + 2) unknowns, point rows
// then the two end-derivative rows, as triples.
struct System {
    int size = 0;
    std::vector<std::tuple<int, int, double>> entries;
    std::vector<double> rhs;
};

// With n points there are n - 1 spans and n + 2 control points. The point rows number 3 n and the
// two end conditions add 6, which makes 3 (n + 2) rows for as many unknowns: 306 for n = 100.
System fit_system(int n) {
    System s;
    int cps = n + 2;
    s.size = 3 * cps;
    std::vector<double> knots = {0, 0};
    for (int i = 0; i < n; ++i) knots.push_back(i);
    knots.push_back(n - 1), knots.push_back(n - 1);
    auto pts = path(n, false);
    int row = 0;
    auto add = [&](double x, int order, const double* value) {
        // The last parameter, n - 1, would index a span past the end, so it is assigned to the
        // last span, n - 2. Any other parameter is its own span index because the knots are whole
        // numbers.
        int span = x >= n - 1 ? n - 2 : int(x);
        double v[16];
        double* rows[4] = {v, v + 4, v + 8, v + 12};
        // The two extra knots in front shift the indices, so knots[span + 2] is the left end of
        // the span. The routine fills the derivative rows up to the given order, four values in
        // each.
        nk_basis_derivs(&knots[std::size_t(span + 2)], 3, x, rows, order);
        for (int c = 0; c < 3; ++c, ++row) {
            // Coordinates are interleaved, so coordinate c of control point k is column 3 k + c.
            // For span 5 and c = 1 the columns are 16, 19, 22 and 25. Zero values are left out,
            // such as that of the basis function which only starts at the knot being evaluated.
            for (int j = 0; j <= 3; ++j)
                if (rows[order][j] != 0.0) s.entries.emplace_back(row, 3 * (span + j) + c, rows[order][j]);
            s.rhs.push_back(value[c]);
        }
    };
    for (int i = 0; i < n; ++i) {
        double p[3] = {pts[i].x, pts[i].y, pts[i].z};
        add(i, 0, p);
    }
    const double zero[3] = {0, 0, 0};
    // Zero first derivatives at both ends supply the six rows that make the system square.
    add(0, 1, zero);
    add(n - 1, 1, zero);
    return s;
}

std::map<long, double> ours_solve;

void BM_Solve_Ours(benchmark::State& state) {
    nk_init();
    int n = int(state.range(0));
    System s = fit_system(n);
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        // Building, solving and freeing the matrix are all timed, as the peer's loop also
        // assembles its matrix on each pass.
        nk_mat* m = nk_mat_new(s.size, NK_MAT_TREES);
        for (auto [r, c, v] : s.entries) *nk_mat_entry_create(m, r, c) += v;
        m->rows = s.size;
        // The solve overwrites its right-hand side with the solution, so each pass works on a copy
        // and leaves the system intact for the next.
        std::vector<double> x = s.rhs;
        int status = 0;
        nk_mat_solve(m, x.data(), 1, &status);
        nk_mat_free(&m);
        total += cpu_seconds() - start;
        if (status != 0) state.SkipWithError("singular");
        benchmark::DoNotOptimize(x.data());
    }
    ours_solve[n] = total / double(state.iterations());
}

void BM_Solve_EigenSparseLU(benchmark::State& state) {
    int n = int(state.range(0));
    System s = fit_system(n);
    std::vector<Eigen::Triplet<double>> triplets;
    // The entries are converted to Eigen's triplet type once, outside the timer; assembling the
    // sparse matrix from them is timed.
    for (auto [r, c, v] : s.entries) triplets.emplace_back(r, c, v);
    Eigen::VectorXd b = Eigen::Map<Eigen::VectorXd>(s.rhs.data(), Eigen::Index(s.rhs.size()));
    double total = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        Eigen::SparseMatrix<double> a(s.size, s.size);
        a.setFromTriplets(triplets.begin(), triplets.end());
        Eigen::SparseLU<Eigen::SparseMatrix<double>> lu;
        // compute does both the ordering analysis and the numerical factorisation, so neither is
        // reused between passes.
        lu.compute(a);
        Eigen::VectorXd x = lu.solve(b);
        total += cpu_seconds() - start;
        benchmark::DoNotOptimize(x.data());
    }
    double seconds = total / double(state.iterations());
    if (ours_solve.count(n)) state.counters["ours_over_eigen"] = ours_solve[n] / seconds;
}

}  // namespace

// Our cases come before their peers, which read the stored times.
BENCHMARK(BM_Fit_Ours)->Apply(fit_args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Fit_Occt)->Apply(fit_args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Solve_Ours)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Solve_EigenSparseLU)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
