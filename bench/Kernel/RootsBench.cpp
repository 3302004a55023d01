// Polynomial roots beside GSL's companion-matrix solver, the bracketing
// finder beside Boost.Math's TOMS 748, and the point-on-curve test beside
// dense sampling. Each benchmark times both sides on the same input in the
// same run and reports ours over the peer.

#include "SplineSupport.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_conic.h"
#include "Kernel/nk_roots.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

#include <benchmark/benchmark.h>
#include <gsl/gsl_poly.h>
#include <boost/math/tools/toms748_solve.hpp>

#include <cmath>
#include <ctime>
#include <random>
#include <vector>

namespace {

// Reads the CPU clock of the calling thread, so time spent waiting for a core is left out of both
// sides. Only differences between two readings mean anything.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The constructor runs nk_init during static initialization, before main, so none of the benchmark
// bodies below has to call it.
struct Init {
    Init() { nk_init(); }
} init;

using Poly = std::vector<double>;

// Multiplies by convolution, coefficients in ascending powers: {-0.5, 1} times {-0.25, 1} gives
// {0.125, -0.75, 1}. Both factors need at least one coefficient, as the size is computed unsigned.
Poly mul(const Poly& a, const Poly& b) {
    Poly out(a.size() + b.size() - 1, 0.0);
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
    return out;
}

// Polynomials of the given degree, half their roots real in [0, 1].
std::vector<Poly> polynomials(int degree, int count) {
    // The degree is the seed, so every call for a degree yields the same polynomials.
    std::mt19937 rng{static_cast<unsigned>(degree)};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Poly> out;
    for (int k = 0; k < count; ++k) {
        Poly p{1.0};
        int d = 0;
        // Conjugate pairs come first, until they reach half the degree, rounded down. Degree 3
        // gets one pair and one real root; degree 10 gets three pairs and four real roots.
        while (d + 2 <= degree && d < degree / 2) {
            // The pair re ± i·im has the real factor x^2 - 2 re x + re^2 + im^2. With im at least
            // 0.1 it adds no real root and stays far above the 1e-9 cutoff applied to GSL's
            // results.
            double re = 3 * unit(rng) - 1, im = 0.1 + unit(rng);
            p = mul(p, {re * re + im * im, -2 * re, 1});
            d += 2;
        }
        // Each factor x - r keeps the leading coefficient at 1; GSL's solver requires it to be
        // nonzero.
        for (; d < degree; ++d) p = mul(p, {-unit(rng), 1});
        out.push_back(p);
    }
    return out;
}

void BM_PolyRoots(benchmark::State& state) {
    int degree = int(state.range(0));
    auto polys = polynomials(degree, 200);
    // GSL writes each complex root as two doubles, hence 2 * degree entries in z. Its workspace is
    // sized by the number of coefficients, one more than the degree.
    std::vector<double> roots(std::size_t(degree) + 2), z(2 * std::size_t(degree));
    gsl_poly_complex_workspace* w = gsl_poly_complex_workspace_alloc(std::size_t(degree) + 1);
    double ours = 0, peer = 0;
    long found_ours = 0, found_peer = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (const Poly& p : polys) found_ours += nk_poly_roots(p.data(), degree, 0, 1, 1, 1, roots.data());
        ours += cpu_seconds() - start;
        start = cpu_seconds();
        for (const Poly& p : polys) {
            gsl_poly_complex_solve(p.data(), std::size_t(degree) + 1, w, z.data());
            // Even entries of z are real parts, odd ones imaginary parts. Nearly equal real roots
            // may come back as a conjugate pair with a larger imaginary part, and are then not
            // counted, so the two root counts can differ.
            for (int i = 0; i < degree; ++i)
                if (std::fabs(z[2 * std::size_t(i) + 1]) < 1e-9 && z[2 * std::size_t(i)] >= 0 &&
                    z[2 * std::size_t(i)] <= 1)
                    ++found_peer;
        }
        peer += cpu_seconds() - start;
    }
    gsl_poly_complex_workspace_free(w);
    state.counters["ours_over_gsl"] = ours / peer;
    state.counters["roots_ours"] = double(found_ours) / double(state.iterations());
    state.counters["roots_gsl"] = double(found_peer) / double(state.iterations());
}

// f must have opposite signs at a and b, because both finders start from a bracket.
struct Fn {
    const char* name;
    double (*f)(double);
    double a, b;
};

const Fn kFunctions[] = {
    {"cos x - x", [](double x) { return std::cos(x) - x; }, 0, 1},
    {"x^3 - 2x - 5", [](double x) { return x * x * x - 2 * x - 5; }, 2, 3},
    {"e^x - 2", [](double x) { return std::exp(x) - 2; }, 0, 1},
    {"(x - 0.3)^5 + 1e-3 (x - 0.3)", [](double x) { return std::pow(x - 0.3, 5) + 1e-3 * (x - 0.3); }, 0, 1},
    {"x e^-x^2 ... shifted", [](double x) { return (x - 0.7) * std::exp(-x * x) + 1e-2 * (x - 0.7); }, -2, 3},
};

long evaluations = 0;
// Both finders evaluate through this function, so one global counter serves both; it is reset
// before each side's repetitions. data must point to an Fn.
double counted(double x, void* data) {
    ++evaluations;
    return static_cast<const Fn*>(data)->f(x);
}

void BM_Zeroin(benchmark::State& state) {
    const Fn& fn = kFunctions[state.range(0)];
    state.SetLabel(fn.name);
    double ours = 0, peer = 0, root_ours = 0, root_peer = 0;
    long evals_ours = 0, evals_peer = 0;
    const int reps = 1000;
    for (auto _ : state) {
        double start = cpu_seconds();
        evaluations = 0;
        for (int i = 0; i < reps; ++i) {
            void* data = const_cast<Fn*>(&fn);
            // The end values are computed here and so are counted. The toms748_solve overload used
            // below evaluates both ends itself, which keeps the evaluation counts comparable.
            root_ours = nk_zeroin(fn.a, fn.b, counted(fn.a, data), counted(fn.b, data), 0.0, counted, data);
        }
        evals_ours += evaluations;
        ours += cpu_seconds() - start;
        start = cpu_seconds();
        evaluations = 0;
        for (int i = 0; i < reps; ++i) {
            // toms748_solve overwrites this limit with the number of iterations it used, so it has
            // to be set again for each repetition.
            std::uintmax_t iterations = 100;
            auto f = [&](double x) { return counted(x, const_cast<Fn*>(&fn)); };
            auto r = boost::math::tools::toms748_solve(
                f, fn.a, fn.b, boost::math::tools::eps_tolerance<double>(52), iterations);
            // The solver returns the final bracket, not a single root; its midpoint is compared.
            root_peer = 0.5 * (r.first + r.second);
        }
        evals_peer += evaluations;
        peer += cpu_seconds() - start;
    }
    state.counters["ours_over_toms748"] = ours / peer;
    state.counters["evals_ours"] = double(evals_ours) / double(state.iterations() * reps);
    state.counters["evals_toms748"] = double(evals_peer) / double(state.iterations() * reps);
    state.counters["root_diff"] = std::fabs(root_ours - root_peer);
}

// A 1,000-span cubic wave; query points on it and beside it.
void BM_PointOnCurve(benchmark::State& state) {
    const int spans = 1000, samples = 64;
    // Each end knot appears three times, making 1,005 knots for 1,003 points: points plus degree
    // minus one, without the extra knot at either end that a full knot vector has.
    std::vector<double> knots{0, 0};
    for (int i = 0; i <= spans; ++i) knots.push_back(i);
    knots.push_back(spans);
    knots.push_back(spans);
    std::vector<std::vector<double>> points;
    for (int i = 0; i < spans + 3; ++i)
        points.push_back({double(i), std::sin(0.7 * i), 0.1 * std::cos(0.3 * i)});
    nk_spline* s = kt::make_spline(3, 3, knots, points);
    std::mt19937 rng(1000);
    std::uniform_real_distribution<double> at(0.0, double(spans));
    std::vector<std::vector<double>> queries;
    for (int i = 0; i < 20; ++i) {
        double p[3];
        nk_eval_point(at(rng), s, p);
        // Odd queries are moved off the curve, so ten of the twenty lie on it and ten beside it.
        if (i % 2) p[1] += 1e-3;
        queries.push_back({p[0], p[1], p[2]});
    }
    double ours = 0, peer = 0;
    long hits_ours = 0, hits_peer = 0;
    for (auto _ : state) {
        double start = cpu_seconds();
        for (const auto& q : queries) {
            double t;
            int error;
            hits_ours += nk_spline_point_param(s, q.data(), &t, 1e-6, &error);
        }
        ours += cpu_seconds() - start;
        start = cpu_seconds();
        for (const auto& q : queries) {
            double best = 1e300;
            // Both ends are included, 64,001 samples per query. Dividing by 64 is exact in binary,
            // so the parameters carry no rounding error.
            for (int i = 0; i <= spans * samples; ++i) {
                double p[3];
                nk_eval_point(double(i) / samples, s, p);
                best = std::fmin(best, nk_vec_dist2(p, q.data(), 3));
            }
            // A point on the curve may lie up to 1/128 in parameter from its nearest sample, and
            // the bound leaves room for that. Queries moved by 1e-3 can pass too, so the hit
            // counts need not agree.
            hits_peer += best < 1e-4 ? 1 : 0;  // sampling cannot decide closer
        }
        peer += cpu_seconds() - start;
    }
    nk_spline_free(&s);
    // Here the peer is on top, unlike the other two benchmarks: a larger value means our side is
    // faster.
    state.counters["peer_over_ours"] = peer / ours;
    state.counters["hits_ours"] = double(hits_ours) / double(state.iterations());
    state.counters["hits_sampling"] = double(hits_peer) / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_PolyRoots)->DenseRange(3, 10);
// The argument indexes kFunctions, so the range has to follow the number of its entries.
BENCHMARK(BM_Zeroin)->DenseRange(0, 4);
BENCHMARK(BM_PointOnCurve)->Unit(benchmark::kMillisecond);
