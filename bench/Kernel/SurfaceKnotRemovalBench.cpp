// Removal of one u knot from a bicubic surface of 20 x 20 spans beside
// OpenCASCADE's Geom_BSplineSurface::RemoveUKnot on the same net. The knot
// was inserted into the uniform surface first, so both remove it exactly.
// Only the removal is timed (thread CPU time); copies are made and freed
// outside. ours_over_occt: our time over the peer's; moved: the largest
// change of the surface over a 21 x 21 grid after our removal.

#include "SurfaceSupport.h"

#include "Kernel/nk_srf_eval.h"

#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>
#include <gp_Pnt.hxx>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

namespace {

double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

constexpr int kSpans = 20, kDegree = 3;
constexpr double kKnot = 10.5;

Handle(Geom_BSplineSurface) peer_surface() {
    const int n = kSpans + kDegree;
    TColgp_Array2OfPnt poles(1, n, 1, n);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            poles.SetValue(i, j, gp_Pnt(i, j, std::sin(0.7 * i) * std::cos(0.4 * j)));
    TColStd_Array1OfReal knots(1, kSpans + 1);
    TColStd_Array1OfInteger mults(1, kSpans + 1);
    for (int i = 0; i <= kSpans; ++i) {
        knots.SetValue(i + 1, i);
        mults.SetValue(i + 1, i == 0 || i == kSpans ? kDegree + 1 : 1);
    }
    Handle(Geom_BSplineSurface) s =
        new Geom_BSplineSurface(poles, knots, knots, mults, mults, kDegree, kDegree);
    s->InsertUKnot(kKnot, 1, 1e-12);
    return s;
}

// The same net as a kernel surface.
nk_surface* ours_from(const Handle(Geom_BSplineSurface) & s) {
    auto flat = [](const TColStd_Array1OfReal& k) {
        std::vector<double> out;
        for (int i = k.Lower() + 1; i < k.Upper(); ++i) out.push_back(k.Value(i));
        return out;
    };
    TColStd_Array1OfReal uk(1, s->NbUPoles() + kDegree + 1), vk(1, s->NbVPoles() + kDegree + 1);
    s->UKnotSequence(uk);
    s->VKnotSequence(vk);
    std::vector<std::vector<std::vector<double>>> P(std::size_t(s->NbVPoles()));
    for (int j = 1; j <= s->NbVPoles(); ++j)
        for (int i = 1; i <= s->NbUPoles(); ++i) {
            const gp_Pnt& p = s->Pole(i, j);
            P[std::size_t(j - 1)].push_back({p.X(), p.Y(), p.Z()});
        }
    return kt::make_surface(3, kDegree, kDegree, flat(uk), flat(vk), P);
}

void BM_SurfaceRemoveKnot_VsOcct(benchmark::State& state) {
    Handle(Geom_BSplineSurface) peer = peer_surface();
    nk_surface* source = ours_from(peer);
    int index = 0;
    for (int i = 1; i <= peer->NbUKnots(); ++i)
        if (peer->UKnot(i) == kKnot) index = i;
    double ours = 0.0, occt = 0.0, moved = 0.0;
    bool removed = true;
    for (auto _ : state) {
        nk_surface* s = nk_srf_copy(source, nullptr);
        Handle(Geom_BSplineSurface) p = Handle(Geom_BSplineSurface)::DownCast(peer->Copy());
        nk_srf_locate(kKnot + 0.1, 5.0, s);
        int status = 0;
        const double t0 = cpu_seconds();
        nk_srf_remove_knot(s, 0, -1, 0, &status);
        const double t1 = cpu_seconds();
        removed = p->RemoveUKnot(index, 0, 1e-6) && removed;
        const double t2 = cpu_seconds();
        ours += t1 - t0;
        occt += t2 - t1;
        removed = removed && status == 0 && s->nu == kSpans;
        if (moved == 0.0)
            for (int i = 0; i <= 20; ++i)
                for (int j = 0; j <= 20; ++j) {
                    double a[3], b[3];
                    nk_srf_eval_point(i, j, s, a);
                    nk_srf_eval_point(i, j, source, b);
                    for (int c = 0; c < 3; ++c) moved = std::max(moved, std::fabs(a[c] - b[c]));
                }
        nk_srf_free(&s);
    }
    if (!removed) state.SkipWithError("a removal failed");
    state.counters["ours_over_occt"] = occt > 0 ? ours / occt : 0.0;
    state.counters["moved"] = moved;
    nk_srf_free(&source);
}

}  // namespace

BENCHMARK(BM_SurfaceRemoveKnot_VsOcct);
