/*
 * Keeps a kernel B-spline surface in one block: the u knots, the v knots, then the control net row
 * by row in v. The constructor reads the kernel's node grid into that block and buildSurface
 * writes it into a new grid. Edges that collapse to a point are detected by poleTest, whose
 * tolerance comes from the cached box; findPoles stores the results for isPole and buildSurface.
 * After control points change in place, invalidate must drop these cached results.
 */
#include "Kernel/vnNKCompactSurface.h"

#include "Kernel/nk_surface.h"
#include "Kernel/nk_surface_geom.h"

#include <cmath>
#include <cstring>
#include <string>

namespace vnNK {

namespace {

// The end knots beyond the kernel's: the neighbour repeated for degree 1,
// otherwise the neighbouring spacing continued.
void extendEnds(double* K, int n, int p) {
    if (p >= 2) {
        // With K[1 - p] = 2 and K[2 - p] = 5 the new first knot is 2 - 3 = -1. A repeated end knot
        // has spacing 0 and is repeated again.
        K[-p] = K[1 - p] - (K[2 - p] - K[1 - p]);
        K[n + p] = K[n + p - 1] + (K[n + p - 1] - K[n + p - 2]);
    } else {
        K[-p] = K[1 - p];
        K[n + p] = K[n + p - 1];
    }
}

}  // namespace

nkCompactSurface::nkCompactSurface(const nkCompactSurface& other) : vn::ReferenceCount() { *this = other; }

nkCompactSurface::nkCompactSurface(const nk_surface* s) {
    const bool rational = s->ratu == 1 || s->ratv == 1;
    // A negative flag in either direction, with no flag equal to 1, turns the extra value of each
    // point into an ordinary coordinate. A flag of 1 keeps it as a separate weight beyond dim.
    const bool homogeneous = !rational && (s->ratu < 0 || s->ratv < 0);
    reshape(s->nu, s->nv, s->mu, s->mv, s->formu, s->formv, homogeneous ? s->dim + 1 : s->dim, rational);
    // Set after reshape, which zeroes both. polesKnown stays false, so isPole still tests the net
    // itself instead of relying on these masks.
    poleu = s->poleu;
    polev = s->polev;
    nk_srf_node* first = nk_srf_first_node(s);
    int i = 1 - mu;
    // One row of nodes gives the u knots from 1 - mu to nu + mu - 1; extendEnds needs them in
    // place before it can add the two outer ones.
    for (nk_srf_node* n = first; n && i <= nu + mu - 1; n = n->unext, ++i) uKnots[i] = n->u ? *n->u : 0.0;
    // The column of the first control node, from its bottom.
    nk_srf_node* column = s->node0;
    while (column && column->vprev) column = column->vprev;
    int j = 1 - mv;
    for (nk_srf_node* n = column; n && j <= nv + mv - 1; n = n->vnext, ++j) vKnots[j] = n->v ? *n->v : 0.0;
    extendEnds(uKnots, nu, mu);
    extendEnds(vKnots, nv, mv);
    // Walks the columns along u and climbs each one along v, while the block stores all u values
    // of one v row next to each other. Hence b is multiplied by rowStride and a by dimh.
    nk_srf_node* col = s->node0;
    for (int a = 0; a < countU && col; ++a, col = col->unext) {
        nk_srf_node* n = col;
        for (int b = 0; b < countV && n; ++b, n = n->vnext)
            if (n->Pw)
                std::memcpy(cvs + static_cast<long>(b) * rowStride + static_cast<long>(a) * dimh, n->Pw,
                            sizeof(double) * dimh);
    }
}

nkCompactSurface::~nkCompactSurface() { clear(); }

void nkCompactSurface::clear() {
    delete[] storage;
    storage = uKnots = vKnots = cvs = nullptr;
    nu = nv = mu = mv = formu = formv = dim = dimh = 0;
    inputRat = reallyRat = false;
    poleu = polev = 0;
    polesKnown = poleUMin = poleUMax = poleVMin = poleVMax = false;
    boxValid = false;
    countU = countV = rowStride = orderU = orderV = 0;
    firstKnotU = lastKnotU = firstKnotV = lastKnotV = 0;
    spanHintU = spanHintV = 0;
}

long nkCompactSurface::blockSize() const {
    return (nu + 2L * mu + 1) + (nv + 2L * mv + 1) + static_cast<long>(countU) * countV * dimh;
}

nkCompactSurface& nkCompactSurface::operator=(const nkCompactSurface& other) {
    if (this == &other) return *this;
    if (other.nu <= 0 || !other.storage) {
        clear();
        return *this;
    }
    reshape(other.nu, other.nv, other.mu, other.mv, other.formu, other.formv, other.dim, other.inputRat);
    std::memcpy(storage, other.storage, sizeof(double) * static_cast<std::size_t>(blockSize()));
    // reshape clears the cached state, so these are copied after it. The box corners are members
    // and not part of the block, so they need copies of their own.
    reallyRat = other.reallyRat;
    poleu = other.poleu;
    polev = other.polev;
    polesKnown = other.polesKnown;
    poleUMin = other.poleUMin, poleUMax = other.poleUMax;
    poleVMin = other.poleVMin, poleVMax = other.poleVMax;
    boxValid = other.boxValid;
    std::memcpy(boxMin, other.boxMin, sizeof boxMin);
    std::memcpy(boxMax, other.boxMax, sizeof boxMax);
    spanHintU = other.spanHintU;
    spanHintV = other.spanHintV;
    return *this;
}

void nkCompactSurface::reshape(int newNu, int newNv, int newMu, int newMv, int newFormU, int newFormV,
                               int newDim, bool rational) {
    // Allocates a new block even for an unchanged shape, so earlier knots, points, pole results
    // and hints are gone and the new values start at zero.
    clear();
    nu = newNu, nv = newNv, mu = newMu, mv = newMv;
    formu = newFormU, formv = newFormV;
    dim = newDim;
    dimh = dim + (rational ? 1 : 0);
    inputRat = reallyRat = rational;
    countU = nu + mu;
    countV = nv + mv;
    rowStride = dimh * countU;
    orderU = mu + 1;
    orderV = mv + 1;
    firstKnotU = -mu, lastKnotU = nu + mu;
    firstKnotV = -mv, lastKnotV = nv + mv;
    storage = new double[static_cast<std::size_t>(blockSize())]();
    uKnots = storage + mu;
    // With nu = 2, mu = 3, nv = 1 and mv = 2 there are 9 u knots and 6 v knots, so uKnots starts
    // at double 3, vKnots at 9 + 2 = 11 and cvs at 15. Both knot arrays accept indices down to
    // minus their degree.
    vKnots = storage + (nu + 2 * mu + 1) + mv;
    cvs = storage + (nu + 2 * mu + 1) + (nv + 2 * mv + 1);
    spanHintU = spanHintV = 0;
}

nk_surface* nkCompactSurface::buildSurface() {
    if (!storage) return nullptr;
    const int rat = inputRat ? 1 : 0;
    nk_surface* s = nk_srf_new(dim, 0, mu, mv, nu, nv, rat, rat, formu, formv);
    if (!s) return nullptr;
    // Refreshes the pole masks from the current net, which also updates this object; that is why
    // the method is not const.
    findPoles();
    s->poleu = poleu;
    s->polev = polev;
    nk_srf_node* first = nk_srf_first_node(s);
    int i = 1 - mu;
    for (nk_srf_node* col = first; col; col = col->unext, ++i) {
        // One double is allocated per column and all nodes up that column point to it; the v knots
        // below do the same per row. On a failed allocation the partly built surface is freed.
        double* d = nk_alloc_doubles(1);
        if (!d) {
            nk_srf_free(&s);
            return nullptr;
        }
        *d = uKnots[i];
        for (nk_srf_node* n = col; n; n = n->vnext) n->u = d;
    }
    int j = 1 - mv;
    for (nk_srf_node* row = first; row; row = row->vnext, ++j) {
        double* d = nk_alloc_doubles(1);
        if (!d) {
            nk_srf_free(&s);
            return nullptr;
        }
        *d = vKnots[j];
        for (nk_srf_node* n = row; n; n = n->unext) n->v = d;
    }
    nk_srf_node* row = s->node0;
    for (int b = 0; b < countV && row; ++b, row = row->vnext) {
        nk_srf_node* n = row;
        for (int a = 0; a < countU && n; ++a, n = n->unext)
            if (n->Pw)
                std::memcpy(n->Pw, cvs + static_cast<long>(b) * rowStride + static_cast<long>(a) * dimh,
                            sizeof(double) * dimh);
    }
    // Runs once every node has both its knots. A non-zero result counts as failure and gives up
    // the whole surface.
    if (nk_srf_share_knots_u(s) != 0 || nk_srf_share_knots_v(s) != 0) {
        nk_srf_free(&s);
        return nullptr;
    }
    nk_srf_reduce_knots_u(s);
    nk_srf_reduce_knots_v(s);
    s->node = s->node0;
    return s;
}

void nkCompactSurface::getBox(double* min, double* max) {
    if (!storage) return;
    // The cached corners cover at most four coordinates, and a weight beyond dim is not included.
    const int boxed = dim < 4 ? dim : 4;
    if (!boxValid) {
        for (int c = 0; c < boxed; ++c) boxMin[c] = 1e200, boxMax[c] = -1e200;
        for (long k = 0; k < static_cast<long>(countU) * countV; ++k) {
            const double* p = cvs + k * dimh;
            for (int c = 0; c < boxed; ++c) {
                if (p[c] < boxMin[c]) boxMin[c] = p[c];
                if (p[c] > boxMax[c]) boxMax[c] = p[c];
            }
        }
        boxValid = true;
    }
    // Either pointer may be null. poleTest passes two nulls just to bring the cached corners up to
    // date.
    if (min) std::memcpy(min, boxMin, sizeof(double) * boxed);
    if (max) std::memcpy(max, boxMax, sizeof(double) * boxed);
    if (dim <= 4) return;
    // Wider points than the cached corners hold: the rest straight from the net.
    for (int c = 4; c < dim; ++c) {
        double lo = 1e200, hi = -1e200;
        // Not cached, so this scan runs again on each call: for dim = 6, coordinates 4 and 5 are
        // searched anew every time.
        for (long k = 0; k < static_cast<long>(countU) * countV; ++k) {
            double x = cvs[k * dimh + c];
            if (x < lo) lo = x;
            if (x > hi) hi = x;
        }
        if (min) min[c] = lo;
        if (max) max[c] = hi;
    }
}

void nkCompactSurface::getDomainU(double& umin, double& umax) const {
    if (!uKnots) {
        umin = umax = 0.0;
        return;
    }
    umin = uKnots[0];
    umax = uKnots[nu];
}

void nkCompactSurface::getDomainV(double& vmin, double& vmax) const {
    if (!vKnots) {
        vmin = vmax = 0.0;
        return;
    }
    vmin = vKnots[0];
    vmax = vKnots[nv];
}

// Control point (i, j) as a Cartesian point in p (dim values): four
// homogeneous values are divided by their weight unless it is 0.
void nkCompactSurface::cartesian(int i, int j, double* p) const {
    const double* q = cvs + static_cast<long>(j) * rowStride + static_cast<long>(i) * dimh;
    // With inputRat the first dim values are already Cartesian and are copied as they are.
    // Otherwise the four values (2, 4, 6, 2) become (1, 2, 3, 1).
    const bool divide = !inputRat && dim == 4 && q[3] != 0.0;
    for (int c = 0; c < dim; ++c) p[c] = divide && c < 3 ? q[c] / q[3] : q[c];
    if (divide) p[3] = 1.0;
}

// Sides 0 and 2 are the edges at the lowest and highest v, sides 3 and 1 those at the lowest and
// highest u. An edge is a pole when its end knot is repeated and all its control points coincide
// within tolerance.
bool nkCompactSurface::poleTest(int side) {
    if (!storage || side < 0 || side > 3) return false;
    const bool alongU = side == 0 || side == 2;  // the edge runs along u
    const double* K = alongU ? vKnots : uKnots;
    const int p = alongU ? mv : mu;
    const int n = alongU ? nv : nu;
    const bool atEnd = side == 1 || side == 2;
    // The end knot and its p - 1 outer neighbours must be exactly equal, so that the surface's
    // edge is governed by the outermost row of control points alone. The outermost stored knot is
    // not compared, and degree 1 needs no check.
    for (int k = 1; k < p; ++k) {
        double a = atEnd ? K[n] : K[0];
        double b = atEnd ? K[n + k] : K[-k];
        if (a != b) return false;
    }
    const int count = alongU ? countU : countV;
    const int fixedIndex = atEnd ? (alongU ? countV - 1 : countU - 1) : 0;
    getBox(nullptr, nullptr);
    double diag2 = 0.0;
    for (int c = 0; c < (dim < 4 ? dim : 4); ++c) diag2 += (boxMax[c] - boxMin[c]) * (boxMax[c] - boxMin[c]);
    // Compared with squared distances, so the allowed distance is 2^-26 of the box diagonal. A box
    // of 3 by 4 by 0 has a squared diagonal of 25 and allows 5 * 2^-26.
    const double tol = std::ldexp(1.0, -52) * diag2;
    double corner[8], point[8];
    // The local points hold 8 values; a surface with more coordinates is reported as having no
    // pole.
    if (dim > 8) return false;
    if (alongU)
        cartesian(0, fixedIndex, corner);
    else
        cartesian(fixedIndex, 0, corner);
    for (int k = 1; k < count; ++k) {
        if (alongU)
            cartesian(k, fixedIndex, point);
        else
            cartesian(fixedIndex, k, point);
        double d2 = 0.0;
        for (int c = 0; c < dim; ++c) d2 += (point[c] - corner[c]) * (point[c] - corner[c]);
        if (d2 > tol) return false;
    }
    return true;
}

bool nkCompactSurface::isPole(int side) {
    if (polesKnown) {
        switch (side) {
            case 0:
                return poleVMin;
            case 1:
                return poleUMax;
            case 2:
                return poleVMax;
            case 3:
                return poleUMin;
            default:
                return false;
        }
    }
    // The result is not stored, so until findPoles has run each call repeats the test.
    return poleTest(side);
}

void nkCompactSurface::findPoles() {
    polesKnown = false;
    poleVMin = poleTest(0);
    poleUMax = poleTest(1);
    poleVMax = poleTest(2);
    poleUMin = poleTest(3);
    // Bit 1 marks a pole at the lower end and bit 2 one at the upper end, so 3 means both.
    poleu = (poleUMin ? 1 : 0) + (poleUMax ? 2 : 0);
    polev = (poleVMin ? 1 : 0) + (poleVMax ? 2 : 0);
    polesKnown = true;
}

void nkCompactSurface::invalidate() {
    // The pole masks read 0 until findPoles runs again. The box has to be dropped as well, since
    // the pole tolerance depends on it.
    reallyRat = inputRat;
    poleu = polev = 0;
    polesKnown = false;
    boxValid = false;
}

void nkCompactSurface::dump(void (*print)(const char* line)) const {
    char line[160];
    print("--------------------");
    std::snprintf(line, sizeof line, "nkCompactSurface: mu mv: %d %d", mu, mv);
    print(line);
    std::snprintf(line, sizeof line, "                  nu nv: %d %d", nu, nv);
    print(line);
    std::snprintf(line, sizeof line, "                  formu, formv: %d %d", formu, formv);
    print(line);
    std::snprintf(line, sizeof line, "                  poleu, polev: %d %d", poleu, polev);
    print(line);
    std::snprintf(line, sizeof line, "                  dim dimh: %d %d", dim, dimh);
    print(line);
    std::snprintf(line, sizeof line, "                  input rat: %d really rat: %d", inputRat ? 1 : 0,
                  reallyRat ? 1 : 0);
    print(line);
    print("U-knots: ");
    for (int i = -mu; uKnots && i <= nu + mu; ++i) {
        std::snprintf(line, sizeof line, "       : %f", uKnots[i]);
        print(line);
    }
    print("V-knots: ");
    for (int j = -mv; vKnots && j <= nv + mv; ++j) {
        std::snprintf(line, sizeof line, "       : %f", vKnots[j]);
        print(line);
    }
    print("CVs:");
    // Lists u in the outer loop, unlike the storage order. Values after the fourth are not
    // printed.
    for (int i = 0; cvs && i < countU; ++i)
        for (int j = 0; j < countV; ++j) {
            const double* q = cvs + static_cast<long>(j) * rowStride + static_cast<long>(i) * dimh;
            // Only the values the point holds; a missing fourth prints as 0.
            double x[4] = {};
            for (int c = 0; c < dimh && c < 4; ++c) x[c] = q[c];
            if (dimh == 4)
                std::snprintf(line, sizeof line, "  cv %3d %3d: %f %f %f %f", i, j, x[0], x[1], x[2], x[3]);
            else
                std::snprintf(line, sizeof line, "  cv %3d %3d: %f %f %f", i, j, x[0], x[1], x[2]);
            print(line);
        }
}

namespace {
// Carries the file to the callback during one dump; it is local to this source file and separate
// from the spline's variable of the same name.
FILE* dump_target = nullptr;
void to_file(const char* line) { std::fprintf(dump_target, "%s\n", line); }
}  // namespace

void nkCompactSurface::dump(FILE* file) const {
    dump_target = file;
    dump(to_file);
    dump_target = nullptr;
}

}  // namespace vnNK
