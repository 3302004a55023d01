#ifndef VN_NK_COMPACT_SURFACE_H
#define VN_NK_COMPACT_SURFACE_H

// A self-contained, reference-counted copy of a kernel tensor-product surface
// in one flat block: the u knots uKnots[-mu] .. uKnots[nu + mu], the v knots
// likewise (one end knot more at each end than the kernel keeps, continuing
// the end spacing), then the control grid, u fastest. Caches the
// control-point box and which edges of the parameter square collapse to a
// point. Converts back into a new kernel surface.

#include "Base/vnReference.h"

#include <cstdint>
#include <cstdio>

struct nk_surface;

namespace vnNK {

class nkCompactSurfaceEval;

class nkCompactSurface : public vn::ReferenceCount {
public:
    nkCompactSurface() = default;
    nkCompactSurface(const nkCompactSurface& other);
    // surface must not be null.
    explicit nkCompactSurface(const nk_surface* surface);
    ~nkCompactSurface() override;
    nkCompactSurface& operator=(const nkCompactSurface& other);

    // Sets the shape and allocates a fresh block; knots and points are then
    // to be filled.
    void reshape(int nu, int nv, int mu, int mv, int formu, int formv, int dim, bool rational);
    // A new kernel surface owned by the caller (free with nk_srf_free), its
    // knots shared and its over-full knots removed; null when empty.
    nk_surface* buildSurface();
    // Control-point box over the first dim values (weights neither included
    // nor divided out).
    void getBox(double* min, double* max);
    void getDomainU(double& umin, double& umax) const;
    void getDomainV(double& vmin, double& vmax) const;
    // Side 0 v = vmin, 1 u = umax, 2 v = vmax, 3 u = umin.
    bool isPole(int side);
    void findPoles();
    // Forget the cached box and pole analysis after changing points in place.
    void invalidate();
    bool empty() const { return storage == nullptr; }

    // Position and partial derivatives up to total order `order` (at most 6,
    // 4 for rational surfaces) by total order: slot k(k + 1)/2 + j receives
    // d^k S / du^(k-j) dv^j, dim values; null slots are skipped. uSide and
    // vSide: 1 from the right of a knot, 0 from the left. Nothing is written
    // for an empty surface, an order outside 0 .. 6 or points of more than
    // four stored values.
    void evaluate(double u, double v, int uSide, int vSide, double** out, int order);
    // Locates both spans and copies the local knots and control points.
    void load(double u, double v, int uSide, int vSide, nkCompactSurfaceEval* eval) const;

    void dump(void (*print)(const char* line)) const;
    void dump(FILE* file) const;

    std::int32_t nu = 0, nv = 0;
    std::int32_t mu = 0, mv = 0;
    std::int32_t formu = 0, formv = 0;
    std::int32_t dim = 0;
    std::int32_t dimh = 0;
    bool inputRat = false;
    bool reallyRat = false;
    std::int32_t poleu = 0, polev = 0;
    bool polesKnown = false;
    bool poleUMin = false, poleUMax = false, poleVMin = false, poleVMax = false;
    bool boxValid = false;
    double boxMin[4] = {};
    double boxMax[4] = {};
    std::int32_t countU = 0, countV = 0;
    std::int32_t rowStride = 0;
    std::int32_t orderU = 0, orderV = 0;
    std::int32_t firstKnotU = 0, lastKnotU = 0, firstKnotV = 0, lastKnotV = 0;
    std::int32_t spanHintU = 0, spanHintV = 0;
    double* storage = nullptr;
    double* uKnots = nullptr;
    double* vKnots = nullptr;
    double* cvs = nullptr;

private:
    void clear();
    long blockSize() const;
    bool poleTest(int side);
    void cartesian(int i, int j, double* p) const;
};

}  // namespace vnNK

#endif
