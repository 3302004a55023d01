#include "Document/Fabrication/akDMASliceDistributions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAFabSpline.h"
#include "Document/Fabrication/akDMAPrepareMesh.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Model/akDMDMesh.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshManifold.h"

namespace akDMA {

using akDMD::FabSliceParams;

namespace {

// n positions centred in n equal cells of the extent, shifted by offset;
// none on an empty extent (a model without vertices).
vn::vector<double> byCount(const vnLinear::Interval& extent, double offset, int n) {
    vn::vector<double> out;
    if (n < 1 || extent.isUnset()) return out;
    const double cell = extent.length() / n;
    for (int i = 0; i < n; ++i) out.push_back(extent.min + offset + cell * (i + 0.5));
    return out;
}

// Whether d is a spacing that gives a bounded number of positions over a
// length of at most length.
bool acceptable(double d, double length) {
    return std::isfinite(d) && d > 0 && !(length / d > double(kMaxPositions));
}

// Positions every d, centred on the extent; the offset does not apply.
vn::vector<double> bySpacing(const vnLinear::Interval& extent, double d) {
    vn::vector<double> out;
    const double length = extent.length();
    const long n = std::lrint(length / d);
    if (n < 1) return out;
    const double start = extent.min + (length - d * (n - 1)) / 2;
    for (long i = 0; i < n; ++i) out.push_back(start + d * i);
    return out;
}

// Halves away from zero.
long nearest(double x) { return long(x >= 0 ? std::floor(x + 0.5) : std::ceil(x - 0.5)); }

FabSliceParams* paramsOf(FabPipeline* pipeline) { return pipeline->getSliceParams(); }

// The spline path's length, measured within the same length in every unit.
double pathLength(const FabSliceParams& params) {
    return splineLength(params.splinePoints.get(), params.cutSizes().arc_tolerance);
}

}  // namespace

ModelExtents::ModelExtents(FabPipeline* p) : pipeline(p) {
    const FabSliceParams* params = paramsOf(p);
    offset1 = params->sliceOffset.get();
    offset2 = params->isRadialMode() ? 0.0 : offset1;

    const akDMD::Mesh* prepared = p->getPreparedMesh();
    const vnGeom::CompactMesh* mesh = prepared && prepared->numMeshes() > 0 ? prepared->getMesh(0) : nullptr;
    const int count = mesh ? mesh->getNumVertices() : 0;
    if (count == 0) return;  // both extents stay empty

    vnLinear::Vector a = params->sliceFrame.get().getZAxis();
    vnLinear::Vector b = params->sliceFrame.get().getYAxis();
    a.normalize();
    b.normalize();
    // Single precision, as the mesh holds its vertices.
    const float af[3] = {float(a.x), float(a.y), float(a.z)};
    const float bf[3] = {float(b.x), float(b.y), float(b.z)};
    const float* v = mesh->getVertices();
    float lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
    for (int i = 0; i < count; ++i, v += 3) {
        const float p1 = v[0] * af[0] + v[1] * af[1] + v[2] * af[2];
        const float p2 = v[0] * bf[0] + v[1] * bf[1] + v[2] * bf[2];
        if (i == 0 || p1 < lo1) lo1 = p1;
        if (i == 0 || p1 > hi1) hi1 = p1;
        if (i == 0 || p2 < lo2) lo2 = p2;
        if (i == 0 || p2 > hi2) hi2 = p2;
    }
    // Where the project places the model, which preparation may have moved
    // to centre it.
    const vnLinear::Vector shift = placementShift(*p);
    const double s1 = vnLinear::dot(a, shift), s2 = vnLinear::dot(b, shift);
    extent1.set(lo1 + s1, hi1 + s1);
    extent2.set(lo2 + s2, hi2 + s2);
}

bool distributeDepthsByCount(FabPipeline* pipeline, akDMD::Modification* m, int n) {
    if (!akSupport::withinLimit(akSupport::kFamilyCount, n)) return false;
    const ModelExtents extents(pipeline);
    paramsOf(pipeline)->depths1.assign(byCount(extents.extent1, extents.offset1, n), m);
    return true;
}

bool distributeDepthsBySpacing(FabPipeline* pipeline, akDMD::Modification* m, double d) {
    const ModelExtents extents(pipeline);
    if (!acceptable(d, extents.extent1.length())) return false;
    paramsOf(pipeline)->depths1.assign(bySpacing(extents.extent1, d), m);
    return true;
}

bool distributeSecondDepths(const ModelExtents& extents, akDMD::Modification* m, int n) {
    if (!akSupport::withinLimit(akSupport::kFamilyCount, n)) return false;
    FabSliceParams* params = paramsOf(extents.pipeline);
    vn::vector<double> out;
    if (params->isSplineMode()) {
        // Arc lengths along the path, each centred in its cell.
        const double length = pathLength(*params);
        if (length >= 0)
            for (int i = 0; i < n; ++i) out.push_back(extents.offset2 + length / n * (i + 0.5));
    } else if (params->isRadialMode()) {
        for (int i = 0; i < n; ++i) out.push_back(2 * M_PI / n * i);
    } else {
        out = byCount(extents.extent2, extents.offset2, n);
    }
    params->depths2.assign(out, m);
    return true;
}

bool distributeSecondDepths(FabPipeline* pipeline, akDMD::Modification* m, int n) {
    return distributeSecondDepths(ModelExtents(pipeline), m, n);
}

bool distributeDepthsForMode(FabPipeline* pipeline, akDMD::Modification* m, double d) {
    const ModelExtents extents(pipeline);
    FabSliceParams* params = paramsOf(pipeline);
    if (params->isSplineMode()) {
        const double length = pathLength(*params);
        vn::vector<double> out;
        if (length >= 0) {
            if (!acceptable(d, length)) return false;
            const long k = long(std::floor(length / d));
            for (long i = 0; i <= k; ++i) out.push_back((length - d * k) / 2 + d * i);
        }
        params->depths2.assign(out, m);
        return true;
    }
    if (params->getMode() != FabSliceParams::Interlocked) {
        params->depths2.assign(vn::vector<double>(), m);
        return true;
    }
    if (!acceptable(d, extents.extent2.length())) return false;
    params->depths2.assign(bySpacing(extents.extent2, d), m);
    return true;
}

namespace {

// The count of equal cells of a length nearest to length / d, one fewer
// where that many would be narrower than d: no two slices closer than d.
int countApart(double length, double d) {
    const long n = std::lrint(length / d);
    return int(n >= 2 && length / double(n) < d ? n - 1 : std::max(n, 0L));
}

}  // namespace

bool distributeDepthsApart(FabPipeline* pipeline, akDMD::Modification* m, int list, double d) {
    const ModelExtents extents(pipeline);
    FabSliceParams* params = paramsOf(pipeline);
    if (list == 1) {
        if (!acceptable(d, extents.extent1.length())) return false;
        params->depths1.assign(
            byCount(extents.extent1, extents.offset1, countApart(extents.extent1.length(), d)), m);
        return true;
    }
    if (params->isRadialMode()) return false;
    const double length = params->isSplineMode() ? pathLength(*params) : extents.extent2.length();
    if (!acceptable(d, length)) return false;
    return distributeSecondDepths(extents, m, countApart(length, d));
}

std::string spacingRefusal(FabPipeline* pipeline, int list, const char* name, double d) {
    const ModelExtents extents(pipeline);
    const FabSliceParams* params = paramsOf(pipeline);
    const double length = list == 1                                          ? extents.extent1.length()
                          : params->isSplineMode()                           ? pathLength(*params)
                          : params->getMode() == FabSliceParams::Interlocked ? extents.extent2.length()
                                                                             : -1;
    if (!(length > 0) || acceptable(d, length)) return {};
    const std::string across = akSupport::fourDigits(length);
    char given[32];
    std::snprintf(given, sizeof given, "%.15g", d);
    // In the project's unit, the one its positions and the model's numbers are in.
    const std::string unit = params->units.get().c_str();
    return std::string(name) + " must be at least " + akSupport::fourDigits(length / double(kMaxPositions)) +
           " " + unit + " over the model's " + (list == 2 && params->isSplineMode() ? "path of " : "") +
           across + " " + unit + " (at most " + std::to_string(kMaxPositions) + " slices), not '" + given +
           "'";
}

bool distributeSlicesProportionally(FabPipeline* pipeline, int n) {
    if (!akSupport::withinLimit(akSupport::kSliceCount, n)) return false;
    const ModelExtents extents(pipeline);
    const double length1 = extents.extent1.length();
    const double length2 = extents.extent2.length();
    long count1 = n;
    long count2 = n;
    // A flat model (both lengths 0) keeps the full count on both axes.
    if (length1 > length2)
        count2 = nearest(n * length2 / length1);
    else if (length2 != 0)
        count1 = nearest(n * length1 / length2);
    FabSliceParams* params = paramsOf(pipeline);
    akDMD::TypedMod<FabSliceParams> m(params);
    params->depths1.assign(byCount(extents.extent1, extents.offset1, int(count1)), &m);
    distributeSecondDepths(extents, &m, int(count2));
    m.commit();
    return true;
}

namespace {

// The spacing a list laid by spacing was laid at, as the tool shows it (its
// second position less its first), else the slice depth.
double spacingOf(const vn::vector<double>& list, double otherwise) {
    const double d = list.size() >= 2 ? list[1] - list[0] : 0;
    return std::isfinite(d) && d > 0 ? d : otherwise;
}

}  // namespace

void refreshDepths(FabPipeline* pipeline) {
    const ModelExtents extents(pipeline);
    FabSliceParams* params = paramsOf(pipeline);
    const int count1 = int(params->depths1.get().size());
    const int count2 = int(params->depths2.get().size());
    akDMD::TypedMod<FabSliceParams> m(params);
    // Families laid by spacing stay that far apart, as many as the new
    // extent holds: the same count in cells of the new extent would lie
    // closer than asked on a smaller model, closer than the stock is deep.
    // A spacing the new extent cannot hold keeps the count.
    // The second family has a spacing where the tool gives it one: across
    // the up axis and along the path, not in the radial fan.
    const bool spaced = params->getDistribution() == FabSliceParams::BySpacing;
    const bool spaced2 =
        spaced && (params->getMode() == FabSliceParams::Interlocked || params->isSplineMode());
    const double depth = params->sliceSpacing();
    if (!spaced || !distributeDepthsBySpacing(pipeline, &m, spacingOf(params->depths1.get(), depth)))
        params->depths1.assign(byCount(extents.extent1, extents.offset1, count1), &m);
    if (!spaced2 || !distributeDepthsForMode(pipeline, &m, spacingOf(params->depths2.get(), depth)))
        distributeSecondDepths(extents, &m, count2);
    m.commit();
}

void refreshSplinePoints(FabPipeline* pipeline) {
    FabSliceParams* params = paramsOf(pipeline);
    const akDMD::Mesh* prepared = pipeline->getPreparedMesh();
    const vnGeom::CompactMesh* mesh = prepared && prepared->numMeshes() > 0 ? prepared->getMesh(0) : nullptr;
    if (!mesh || mesh->getNumVertices() == 0) return;  // no model to lay a path over

    vnLinear::Vector a = params->sliceFrame.get().getZAxis();
    vnLinear::Vector b = params->sliceFrame.get().getYAxis();
    a.normalize();
    b.normalize();
    // x = up × normal, the first axis of the slicing frame and of the path
    // tessellator; normal × up would lay the path over the mirror image.
    const vnLinear::Vector x(b.y * a.z - b.z * a.y, b.z * a.x - b.x * a.z, b.x * a.y - b.y * a.x);
    const double xx = x.x * x.x + x.y * x.y + x.z * x.z;
    const double bb = b.x * b.x + b.y * b.y + b.z * b.z;

    vnGeom::BoundingBox box;
    vnGeom::meshBoundingBox(*mesh, box);
    // The box where the project places the model.
    const vnLinear::Vector shift = placementShift(*pipeline);
    double lo[2] = {0, 0}, hi[2] = {0, 0};
    for (int i = 0; i < 8; ++i) {
        float f[3];
        box.getCorner(i, f);
        const double c[3] = {f[0] + shift.x, f[1] + shift.y, f[2] + shift.z};
        const double q[2] = {(c[0] * x.x + c[1] * x.y + c[2] * x.z) / xx,
                             (c[0] * b.x + c[1] * b.y + c[2] * b.z) / bb};
        for (int k = 0; k < 2; ++k) {
            if (i == 0 || q[k] < lo[k]) lo[k] = q[k];
            if (i == 0 || q[k] > hi[k]) hi[k] = q[k];
        }
    }
    const double dx = hi[0] - lo[0], dy = hi[1] - lo[1];
    double ux = -dy, uy = dx;
    const double ul = std::sqrt(ux * ux + uy * uy);
    if (ul >= 1e-12) {
        ux /= ul;
        uy /= ul;
    }
    // A gentle S along the diagonal, bent as far in every unit: a bend of 0.2
    // feet would lay another path over the same model than 0.2 inches.
    const double bend = params->cutSizes().path_bend;
    const vn::vector<vnLinear::Point2> points = {
        vnLinear::Point2(lo[0], lo[1]),
        vnLinear::Point2(lo[0] + 0.25 * dx + bend * ux, lo[1] + 0.25 * dy + bend * uy),
        vnLinear::Point2(lo[0] + 0.75 * dx - bend * ux, lo[1] + 0.75 * dy - bend * uy),
        vnLinear::Point2(hi[0], hi[1])};
    akDMD::TypedMod<FabSliceParams> m(params);
    params->splinePoints.assign(points, &m);
    m.commit();
}

void setInputMesh(FabPipeline* pipeline, vn::Reference<vnGeom::CompactMesh> mesh) {
    akDMD::Mesh* input = pipeline->getInputMesh();
    akDMD::TypedMod<akDMD::Mesh> m(input);
    if (input->numMeshes() > 0)
        input->setMesh(0, mesh);
    else
        input->addMesh(mesh);
    m.commit();
}

}  // namespace akDMA
