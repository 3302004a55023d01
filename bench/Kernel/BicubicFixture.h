#ifndef BENCH_KERNEL_BICUBIC_FIXTURE_H
#define BENCH_KERNEL_BICUBIC_FIXTURE_H

// A 50 x 50-span bicubic as a kernel surface and as OpenCASCADE's
// Geom_BSplineSurface over the same poles and knots, with scattered
// parameters for the evaluation benchmarks to share.

#include "SurfaceSupport.h"

#include "Kernel/nk_class.h"

#include <Geom_BSplineSurface.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array2OfPnt.hxx>

#include <cmath>
#include <vector>

namespace kbench {

constexpr int kDegree = 3;

// OpenCASCADE's poles, distinct knots and multiplicities of a clamped
// bicubic of spans x spans unit spans over the grid of points (spans + 3 a
// side, three coordinates each).
struct OcctNet {
    TColgp_Array2OfPnt poles;
    TColStd_Array1OfReal knots;
    TColStd_Array1OfInteger mults;

    OcctNet(int spans, const std::vector<std::vector<std::vector<double>>>& points)
        : poles(1, spans + kDegree, 1, spans + kDegree), knots(1, spans + 1), mults(1, spans + 1) {
        for (int j = 0; j < spans + kDegree; ++j)
            for (int i = 0; i < spans + kDegree; ++i) {
                const auto& p = points[std::size_t(j)][std::size_t(i)];
                poles.SetValue(i + 1, j + 1, gp_Pnt(p[0], p[1], p[2]));
            }
        for (int i = 0; i <= spans; ++i) {
            knots.SetValue(i + 1, i);
            mults.SetValue(i + 1, i == 0 || i == spans ? kDegree + 1 : 1);
        }
    }
    Handle(Geom_BSplineSurface) surface() const {
        return new Geom_BSplineSurface(poles, knots, knots, mults, mults, kDegree, kDegree);
    }
};

// A bicubic of spans x spans unit spans over a grid of poles, clamped, as a
// kernel surface and as an OpenCASCADE surface over the same poles and knots.
inline void make_bicubic(int spans, nk_surface*& surface, Handle(Geom_BSplineSurface) & occt) {
    constexpr int degree = kDegree;
    const int points_per_side = spans + degree;
    nk_init();
    std::vector<double> knots;
    for (int i = 0; i < degree - 1; ++i) knots.push_back(0);
    for (int i = 0; i <= spans; ++i) knots.push_back(i);
    for (int i = 0; i < degree - 1; ++i) knots.push_back(spans);
    auto points = kt::grid_points(points_per_side, points_per_side, 3);
    surface = kt::make_surface(3, degree, degree, knots, knots, points);
    occt = OcctNet(spans, points).surface();
}

constexpr int kSpans = 50, kPoints = kSpans + kDegree, kSamples = 4096;

struct BicubicFixture {
    nk_surface* surface = nullptr;
    Handle(Geom_BSplineSurface) occt;
    std::vector<double> us, vs;

    BicubicFixture() {
        make_bicubic(kSpans, surface, occt);
        // Scattered parameters: a fixed low-discrepancy walk over the domain.
        for (int i = 0; i < kSamples; ++i) {
            us.push_back(kSpans * std::fmod(0.5 + i * 0.6180339887498949, 1.0));
            vs.push_back(kSpans * std::fmod(0.25 + i * 0.7548776662466927, 1.0));
        }
    }
};

}  // namespace kbench

#endif
