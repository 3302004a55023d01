/*
 * Rasterises meshes into a float depth array on the processor and answers whether fragments are
 * visible. drawMesh hands triangles or lines to a clipper, whose callback receives clipped
 * primitives; drawTriangle or drawLine maps them to the unit cube, leaves depths and facing in
 * members, and starts a raster. The raster's pixel callback interpolates the depth and ends in
 * fragment, which writes, counts or tests according to the mode. These steps share mPassed and
 * mCounters, and goOn cuts the work short once a plain test has passed. The depths start at zero,
 * so clear has to set the far value before a first drawing.
 */
#include "Render/Engine/vnRenDepthMap.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/vnLinearMatrix.h"
#include "Geom/vnGeomClip.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomRaster.h"

namespace vnRen {

namespace {

// Clip space to the unit cube of the map: x and y address the map, z is the depth.
void toUnit(const double* p, float* out) {
    // The division needs a non-zero w, so only points that came through a clipper are passed in.
    // With x = 1 and w = 2 the result is (0.5 + 1) * 0.5 = 0.75.
    const double w = p[3];
    for (int k = 0; k < 3; ++k) out[k] = float((p[k] / w + 1.0) * 0.5);
}

// The step is one representable float, about 6e-8 for depths between 0.5 and 1: just enough to
// lose a <= test against the unshifted depth.
float nextAbove(float d) { return std::nextafter(d, std::numeric_limits<float>::max()); }

}  // namespace

// Negative sizes become zero, which leaves mDepths empty; drawMesh and foresee test for that. The
// sizes are declared before the array and the rasters, so their initialisers can use them. The
// clippers and rasters are given this object's address, so it must stay where it was built.
DepthMap::DepthMap(int width, int height)
    : mWidth(std::max(width, 0)),
      mHeight(std::max(height, 0)),
      mDepths(std::size_t(mWidth) * std::size_t(mHeight)),
      mTriangleClipper(new vnGeom::Clip::TriangleClipper),
      mLineClipper(new vnGeom::Clip::LineClipper),
      mTriangleRaster(new vnGeom::TriRaster(mWidth, mHeight, 0.5f)),
      mLineRaster(new vnGeom::LineRaster(mWidth, mHeight, 0.5f, &DepthMap::linePixel, this)) {
    mTriangleClipper->setCallback(&DepthMap::triangleCallback, this);
    mLineClipper->setCallback(&DepthMap::lineCallback, this);
    mTriangleRaster->setPixelCallback(&DepthMap::trianglePixel, this);
}

// Defined here because the unique_ptr members need the complete clipper and raster types, which
// the header only declares.
DepthMap::~DepthMap() = default;

void DepthMap::clear(float value) { std::fill(mDepths.begin(), mDepths.end(), value); }

// The list is not emptied here, so entries already in it count towards the limit.
void DepthMap::setRecording(std::vector<Fragment>* out, std::size_t limit) {
    mRecording = out;
    mRecordLimit = limit;
    mOverflowed = false;
}

// Pixel indices are used unchecked, so the fragments must come from a map of the same size.
bool DepthMap::testFragments(const Fragment* begin, const Fragment* end, Counters* counters) {
    if (counters) *counters = Counters();
    bool passed = false;
    for (const Fragment* f = begin; f != end; ++f) {
        const float stored = mDepths[std::size_t(f->pixel)];
        if (counters) {
            // The tolerance is left out when counting, as in fragment. With 0.5 stored and a
            // tolerance of 0.01, a depth of 0.505 passes the plain test but is not counted as
            // visible.
            if (f->depth <= stored) {
                passed = true;
                ++(f->front ? counters->frontVisible : counters->backVisible);
            }
            ++counters->fragments;
        } else if (f->depth <= stored + mTolerance) {
            return true;
        }
    }
    return passed;
}

bool DepthMap::drawMesh(const vnLinear::Matrix4f& matrix, const vnGeom::CompactMesh& mesh,
                        Counters* counters) {
    // The callbacks receive only the map's address, so the counters travel to fragment through
    // this member.
    mCounters = counters;
    if (counters) *counters = Counters();
    mPassed = false;
    if (mDepths.empty()) return false;
    if (mesh.hasLines())
        drawLines(matrix.m, mesh);
    else if (mesh.getNumTriangles() > 0)
        mTriangleClipper->clipMesh(mesh, matrix.m);
    mCounters = nullptr;
    return mPassed;
}

// The margin below comes from clip space spanning 2 units: on a map 4 pixels wide a pixel takes
// 0.5, so half a pixel is 1 / 4. Taking the larger side gives the half pixel of the finer
// direction. Every doubtful case ends in Unknown, which leaves the answer to a real drawing.
DepthMap::Outlook DepthMap::foresee(const vnLinear::Matrix4f& matrix, const vnGeom::CompactMesh& mesh) {
    if (mDepths.empty()) return Outlook::Nothing;
    if (mesh.hasLines()) return Outlook::Unknown;
    const int n = mesh.getNumVertices(), count = mesh.getNumTriangles();
    if (count <= 0 || n <= 2) return Outlook::Nothing;
    // The triangle clipper's vertex array serves as working storage, so its previous content is
    // overwritten.
    auto& vertices = mTriangleClipper->vertices;
    if (vnGeom::Clip::transformPoints(mesh.getVertexData(), n, matrix.m, vertices, false) == 0)
        return Outlook::Nothing;
    // On one pixel the clip leaves a covering triangle as the pixel's square,
    // whose two fan halves both hold its centre (their arithmetic comes out
    // exact there); on a larger map a centre on the diagonal could be missed.
    const bool onePixel = mWidth == 1 && mHeight == 1 && !mFilter;
    // Half a pixel in clip units: far more room than rounding needs.
    const double margin = 1.0 / double(std::max(mWidth, mHeight));
    const vnGeom::MeshTriangle* triangles = mesh.getTriangles();
    bool covered = false;
    for (int t = 0; t < count; ++t) {
        const auto& v = triangles[t].v;
        if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[0] >= n || v[1] >= n || v[2] >= n) return Outlook::Unknown;
        switch (vnGeom::Clip::triangleReach(vertices[v[0]], vertices[v[1]], vertices[v[2]], margin)) {
            case vnGeom::Clip::Reach::Outside:
                break;
            case vnGeom::Clip::Reach::Covering:
                // A second covering triangle would land more fragments than Covers promises.
                if (!onePixel || covered) return Outlook::Unknown;
                covered = true;
                break;
            default:
                return Outlook::Unknown;
        }
    }
    return covered ? Outlook::Covers : Outlook::Nothing;
}

// The mesh's line pairs and line strips, segment by segment: taking the
// vertices as one polyline would join lines that are not there.
void DepthMap::drawLines(const float* matrix, const vnGeom::CompactMesh& mesh) {
    const int n = mesh.getNumVertices();
    const float* points = mesh.getVertexData();
    if (n < 2 || !points) return;
    vnGeom::Clip::LineClipper& clipper = *mLineClipper;
    if (vnGeom::Clip::transformPoints(points, n, matrix, clipper.vertices, false) == 0) return;
    auto segment = [&](int i, int j) {
        if (i < 0 || j < 0 || i >= n || j >= n) return true;  // a bad index draws nothing
        clipper.clipSegment(i, j);
        return goOn();
    };
    const vnGeom::MeshLine* lines = mesh.getLines();
    for (int k = 0; k < mesh.getNumLines(); ++k)
        if (!segment(lines[k].v[0], lines[k].v[1])) return;
    const int* indices = mesh.getLineStripIndices();
    const int* lengths = mesh.getLineStripLengths();
    const int total = mesh.getNumLineStripIndices();
    for (int run = 0, at = 0; run < mesh.getNumLineStrips() && indices && lengths; ++run) {
        const int length = lengths[run];
        // A bad length would shift the start of each later run, so the rest is abandoned. With
        // lengths 3 and 2, the first run joins entries 0-1 and 1-2, and the second starts at entry
        // 3.
        if (length < 0 || at + length > total) return;
        for (int k = 0; k + 1 < length; ++k)
            if (!segment(indices[at + k], indices[at + k + 1])) return;
        at += length;
    }
}

// The result turns false once a plain test has passed, when further triangles could not change the
// answer.
bool DepthMap::triangleCallback(void* self, const double* a, const double* b, const double* c) {
    DepthMap& map = *static_cast<DepthMap*>(self);
    map.drawTriangle(a, b, c);
    return map.goOn();
}

bool DepthMap::lineCallback(void* self, const double* a, const double* b) {
    DepthMap& map = *static_cast<DepthMap*>(self);
    map.drawLine(a, b);
    return map.goOn();
}

// Leaves facing, offset and corner depths in members for trianglePixel, so they must be set before
// the raster starts. The facing is the sign of the doubled area: (0,0), (1,0), (0,1) gives 1 and
// is front. A triangle of no area gives 0 and is front too.
void DepthMap::drawTriangle(const double* a, const double* b, const double* c) {
    float p[3][3];
    toUnit(a, p[0]);
    toUnit(b, p[1]);
    toUnit(c, p[2]);
    // Counter-clockwise is front, as GL has it by default; nothing is culled.
    mFrontFacing = (p[0][0] - p[1][0]) * (p[1][1] - p[2][1]) + (p[0][1] - p[1][1]) * (p[2][0] - p[1][0]) >= 0;
    mOffset = 0;
    // The offset is the depth range over the smaller extent, times two pixels in that direction.
    // With dx = 0.5, dy = 1, dz = 0.1 and a width of 4 it is 0.1 / 0.5 * 2 / 4 = 0.1.
    if (mDepthOffset) {
        const float dx = std::max({p[0][0], p[1][0], p[2][0]}) - std::min({p[0][0], p[1][0], p[2][0]});
        const float dy = std::max({p[0][1], p[1][1], p[2][1]}) - std::min({p[0][1], p[1][1], p[2][1]});
        const float dz = std::max({p[0][2], p[1][2], p[2][2]}) - std::min({p[0][2], p[1][2], p[2][2]});
        const float extent = std::min(dx, dy);
        // A sliver of no width gets no offset rather than a division by zero.
        if (extent > 0) mOffset = dz / extent * (dx <= dy ? 2.0f / float(mWidth) : 2.0f / float(mHeight));
    }
    for (int k = 0; k < 3; ++k) mZ[k] = p[k][2];
    const float pa[2] = {p[0][0], p[0][1]}, pb[2] = {p[1][0], p[1][1]}, pc[2] = {p[2][0], p[2][1]};
    mTriangleRaster->draw(pa, pb, pc);
}

// a and b weigh the second and third corners, and the first gets the remainder.
void DepthMap::trianglePixel(void* self, int x, int y, float a, float b) {
    DepthMap& map = *static_cast<DepthMap*>(self);
    // This callback returns nothing and so cannot stop the raster; pixels after a hit are skipped
    // here instead.
    if (!map.goOn()) return;
    if (map.mFilter) {
        float uv[3][2];
        map.mTriangleClipper->getTriangleUVs(uv[0], uv[1], uv[2]);
        const float u = (1 - a - b) * uv[0][0] + a * uv[1][0] + b * uv[2][0];
        const float v = (1 - a - b) * uv[0][1] + a * uv[1][1] + b * uv[2][1];
        if (!map.mFilter(map.mFilterData, u, v)) return;
    }
    float d = (1 - a - b) * map.mZ[0] + a * map.mZ[1] + b * map.mZ[2];
    // The slope offset takes the place of the back-face nudge and applies to both facings. Even a
    // zero offset still moves the depth one float step away.
    if (map.mDepthOffset)
        d = nextAbove(d + map.mOffset * map.mOffsetFactor);
    else if (map.mBackFaceNudge && !map.mFrontFacing)
        d = nextAbove(d);
    map.fragment(x, y, d);
}

void DepthMap::drawLine(const double* a, const double* b) {
    float p[2][3];
    toUnit(a, p[0]);
    toUnit(b, p[1]);
    mZ[0] = p[0][2];
    mZ[1] = p[1][2];
    // Lines have no facing; a visible line fragment counts as front.
    mFrontFacing = true;
    const float pa[2] = {p[0][0], p[0][1]}, pb[2] = {p[1][0], p[1][1]};
    mLineRaster->draw(pa, pb);
}

// t runs from the first end to the second: depths 0.2 and 0.6 with t = 0.25 give 0.3.
void DepthMap::linePixel(void* self, int x, int y, double t, int) {
    DepthMap& map = *static_cast<DepthMap*>(self);
    if (!map.goOn()) return;
    map.fragment(x, y, float(map.mZ[0] * (1 - t) + map.mZ[1] * t));
}

// Write mode takes precedence over counters, and counters over the plain test. Pixels off the map
// are dropped before the index is formed, since x = 4 on a map 4 wide would otherwise land in the
// next row.
void DepthMap::fragment(int x, int y, float d) {
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return;
    const std::size_t pixel = std::size_t(x) + std::size_t(y) * std::size_t(mWidth);
    float& stored = mDepths[pixel];
    if (mWriteMode) {
        // Recording comes before the depth test, so fragments hidden by nearer ones are kept as
        // well.
        if (mRecording) {
            if (mRecording->size() < mRecordLimit)
                mRecording->push_back(Fragment{int(pixel), d, mFrontFacing});
            else
                mOverflowed = true;
        }
        // Equal depths pass, so a mesh drawn first in write mode can still be found visible when
        // the same depths are tested.
        if (d <= stored) {
            stored = d;
            mPassed = true;
        }
    } else if (mCounters) {
        if (d <= stored) {
            mPassed = true;
            ++(mFrontFacing ? mCounters->frontVisible : mCounters->backVisible);
        }
        ++mCounters->fragments;
    } else if (!mPassed) {
        mPassed = d <= stored + mTolerance;
    }
}

}  // namespace vnRen
