/*
 * Finds the nearest triangle that a viewing ray hits, in two passes that run one after the other
 * on a thread pool. The first projects the vertices to the window and stores one outcode byte for
 * each. The second reads these bytes to skip triangles that lie wholly beyond one side of the
 * square, and tests the rest against the ray. The outcodes are the state the two passes share, so
 * the first must be finished before the second starts. Within a pass a thread writes only to its
 * own range or slot, and finalize merges the slots.
 */
#include "Geom/vnGeomMeshPick.h"

#include "Geom/vnGeomMeshSelect.h"
#include "Geom/vnGeomNormalize.h"
#include "Geom/vnGeomTriangle.h"

#include "Base/vnThreadedAlg.h"

#include <cfloat>
#include <vector>

namespace vnGeom {

namespace {

// Below this many vertices or triangles a pass is cheaper on the calling thread.
constexpr int kThreadedMinimum = 10000;

// A code holds at most one X bit and one Y bit. A vertex to the left of and above the square gets
// 1 | 8 = 9; masking with kXBits gives 1, with kYBits 8.
enum : unsigned char { kLeft = 1, kRight = 2, kBelow = 4, kAbove = 8, kXBits = 3, kYBits = 12 };

class MeshProjectToScreen : public vnUtil::ThreadedAlg {
public:
    MeshProjectToScreen(const vnLinear::Matrix4f& m, const float* v, int n, float x0, float x1, float y0,
                        float y1, unsigned char* codes)
        : vertices(v), count(n), xMin(x0), xMax(x1), yMin(y0), yMax(y1), outcodes(codes) {
        for (int i = 0; i < 16; ++i) matrix[i] = m.m[i];
    }

    // 0xFF is neutral for the AND in finalize, so a thread that had no vertices does not change
    // the result.
    void prepare(int numThreads) override { threadBytes.assign(std::size_t(std::max(numThreads, 1)), 0xFF); }

    void threadFunc(int thread, int numThreads) override {
        int begin = 0;
        int end = 0;
        meshChunkRange(count, thread, numThreads, begin, end);
        const double* m = matrix;
        unsigned char all = 0xFF;
        for (int i = begin; i < end; ++i) {
            const double px = vertices[3 * i];
            const double py = vertices[3 * i + 1];
            const double pz = vertices[3 * i + 2];
            const double wDenominator = px * m[3] + py * m[7] + pz * m[11] + m[15];
            unsigned char code = 0;
            // A vertex at or behind the eye plane has no meaningful window
            // position: it must never cause a rejection.
            if (wDenominator > 0) {
                const double w = 1 / wDenominator;
                const double x = (px * m[0] + py * m[4] + pz * m[8] + m[12]) * w;
                const double y = (px * m[1] + py * m[5] + pz * m[9] + m[13]) * w;
                // The comparisons are strict, so a vertex on the border counts as inside. With x =
                // 100 and radius = 3 the limits are 97 and 103, and a vertex at 97 gets no X bit.
                if (x < xMin)
                    code |= kLeft;
                else if (x > xMax)
                    code |= kRight;
                if (y < yMin)
                    code |= kBelow;
                else if (y > yMax)
                    code |= kAbove;
            }
            outcodes[i] = code;
            all &= code;
        }
        threadBytes[std::size_t(thread)] = all;
    }

    void finalize() override {
        unsigned char all = 0xFF;
        for (unsigned char b : threadBytes) all &= b;
        // A bit survives only if every vertex lies beyond that same side. Codes 1 and 2 give 0,
        // since a mesh with vertices on both sides may span the square.
        allOutside = all != 0;
    }

    double matrix[16];
    const float* vertices;
    int count;
    double xMin, xMax, yMin, yMax;
    unsigned char* outcodes;
    std::vector<unsigned char> threadBytes;
    bool allOutside = false;
};

// The defaults stand for a miss: triangle stays -1 until a hit nearer than DBL_MAX is stored.
struct HitRecord {
    double t = DBL_MAX;
    double w0 = 0, w1 = 0, w2 = 0;
    int triangle = -1;
};

class MeshClickIntersect : public vnUtil::ThreadedAlg {
public:
    MeshClickIntersect(const float* v, const RawTriIterator& c, const unsigned char* codes,
                       const vnLinear::Line& r)
        : vertices(v), cursor(c), outcodes(codes), ray(r) {}

    void prepare(int numThreads) override {
        records.assign(std::size_t(std::max(numThreads, 1)), HitRecord());
    }

    void threadFunc(int thread, int numThreads) override {
        int begin = 0;
        int end = 0;
        meshChunkRange(cursor.getCount(), thread, numThreads, begin, end);
        // The iterator carries a position, so each thread moves a clone of its own and leaves the
        // shared cursor alone.
        vn::Reference<RawTriIterator> own = cursor.clone();
        own->setPosition(begin);
        const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
        const float origin[3] = {float(ray.origin.x), float(ray.origin.y), float(ray.origin.z)};
        HitRecord& record = records[std::size_t(thread)];
        for (int i = begin; i < end; ++i, own->setPosition(i)) {
            const int* t = own->current();
            // The corners index outcodes and vertices directly, so the caller must pass indices
            // from 0 to numVertices - 1.
            const int a = t[0];
            const int b = t[1];
            const int c = t[2];
            if (a == b || b == c) continue;
            const unsigned char ca = outcodes[a];
            const unsigned char cb = outcodes[b];
            const unsigned char cc = outcodes[c];
            // Three equal, nonzero X codes put the whole triangle beyond one side. Codes 1, 1, 2
            // go on to the ray test, because such a triangle can cross the square.
            if ((ca & kXBits) != 0 && (ca & kXBits) == (cb & kXBits) && (cb & kXBits) == (cc & kXBits))
                continue;
            if ((ca & kYBits) != 0 && (ca & kYBits) == (cb & kYBits) && (cb & kYBits) == (cc & kYBits))
                continue;
            double hitT = 0;
            double u = 0;
            double v = 0;
            if (!rayTriangleIntersect(direction, origin, vertices + 3 * std::size_t(a),
                                      vertices + 3 * std::size_t(b), vertices + 3 * std::size_t(c), hitT, u,
                                      v))
                continue;
            // Hits at or behind the origin of the ray are dropped. At equal distance the triangle
            // met first in the chunk stays. The weights add up to 1: u = 0.25 and v = 0.5 give
            // 0.25, 0.25 and 0.5.
            if (hitT >= 1e-12 && hitT < record.t) record = {hitT, 1 - u - v, u, v, i};
        }
    }

    void finalize() override {
        if (records.size() == 1) {
            best = records[0];
            return;
        }
        for (const HitRecord& r : records)
            if (r.triangle != -1 && r.t < best.t) best = r;
    }

    const float* vertices;
    const RawTriIterator& cursor;
    const unsigned char* outcodes;
    vnLinear::Line ray;
    HitRecord best;
    std::vector<HitRecord> records;
};

}  // namespace

void meshClickIntersect(MeshHit& hit, const CompactMesh& mesh, const vnLinear::Matrix4f& worldToWindow, int x,
                        int y, int radius, const vnLinear::Line& ray) {
    meshClickIntersect(hit, mesh.getVertices(), mesh.getNumVertices(), mesh.getTriangleIndices(),
                       mesh.getNumTriangles(), worldToWindow, x, y, radius, ray);
}

void meshClickIntersect(MeshHit& hit, const float* vertices, int numVertices, const int* triangles,
                        int numTriangles, const vnLinear::Matrix4f& worldToWindow, int x, int y, int radius,
                        const vnLinear::Line& ray) {
    // Set before the early returns, so that each of them leaves a miss in hit.
    hit.w0 = hit.w1 = hit.w2 = 0;
    hit.triangle = -1;
    if (numVertices < 1 || !vertices) return;
    std::vector<unsigned char> outcodes(static_cast<std::size_t>(numVertices));
    MeshProjectToScreen project(worldToWindow, vertices, numVertices, float(x - radius), float(x + radius),
                                float(y - radius), float(y + radius), outcodes.data());
    (numVertices >= kThreadedMinimum ? vnUtil::getThreadPool() : vnUtil::getSimpleThreadPool())->run(project);
    // With all vertices beyond one side no triangle can reach the square, so the ray pass is
    // skipped.
    if (project.allOutside || numTriangles < 1 || !triangles) return;

    RawTriIterator cursor(numTriangles, triangles);
    MeshClickIntersect intersect(vertices, cursor, outcodes.data(), ray);
    (numTriangles >= kThreadedMinimum ? vnUtil::getThreadPool() : vnUtil::getSimpleThreadPool())
        ->run(intersect);
    hit.w0 = intersect.best.w0;
    hit.w1 = intersect.best.w1;
    hit.w2 = intersect.best.w2;
    hit.triangle = intersect.best.triangle;
}

}  // namespace vnGeom
