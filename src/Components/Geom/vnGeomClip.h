#pragma once

// Clipping in homogeneous clip space. Points are transformed by a 4×4 matrix
// in column order (x' = m0·x + m4·y + m8·z + m12, …), classified against the
// volume −w ≤ x, y, z ≤ w by outcodes, and the visible part of every triangle
// of a mesh (as a fan) or every segment of a polyline goes to a callback.

#include "Base/vnVector.h"

#include <cstdint>

namespace vnGeom {

class CompactMesh;

namespace Clip {

enum : std::int32_t {
    kLeft = 0x1,    // x < −w
    kRight = 0x2,   // x > w
    kBottom = 0x4,  // y < −w
    kTop = 0x8,     // y > w
    kNear = 0x10,   // z < −w
    kFar = 0x20,    // z > w
};

// A transformed point and its outcode; per axis only one bit can be set.
struct Vertex {
    float x, y, z, w;
    std::int32_t outcode;
};

// A convex polygon of up to kMaxVertices vertices of 16 double slots each:
// slots 0 to 3 hold x, y, z, w and slots 7 and 8 the texture coordinates.
// The mask says which slots are live (0xF positions, 0x180 texture coordinates).
struct Polygon {
    static constexpr int kMaxVertices = 10;
    std::int32_t count = 0;
    std::int32_t mask = 0xF;
    double v[kMaxVertices][16];
};

// x min, x max, y min, y max, z min, z max of the unit clip volume.
extern const double kUnitBounds[6];

// Fills vertices with the n transformed points and their outcodes. Returns 2
// when some point is inside, 1 when the outcodes share no bit, 0 when they do
// (or n <= 0). With stopEarly, the first inside point empties vertices and
// returns 2 at once.
int transformPoints(const float* points, int n, const float* matrix, vn::vector<Vertex>& vertices,
                    bool stopEarly);

// Clips polygon in place against the bounds: 2 unchanged, 1 clipped, 0 nothing
// left (count set to 0).
int clipPolygon(Polygon& polygon, const double* bounds);

// One plane: a vertex is inside when s·v[axis] − k·w <= 0 (a NaN is outside).
// out receives the clipped polygon and in's mask; out must not be in.
void clipPolygonPlane(const Polygon& in, Polygon& out, int axis, double s, double k);

// Whether the point where the line through p and q meets the plane of axis on
// side s (−1 lower, +1 upper) lies strictly inside the other two slabs, w being
// widened there by 1 + 2^−20. The parameter is not restricted to the segment.
bool crossesFace(const Vertex& p, const Vertex& q, int axis, int side);

// Where a triangle of transformed vertices lies against the volume's x-y
// square widened by margin on each side, when that is certain whatever the
// rounding: Outside when its corners share an outside plane, or the widened
// square lies clear beyond one of its edges, so that the clip leaves nothing
// of it; Covering when it is in front of the eye, inside the near-far slab,
// holds the widened square clear of its edges, and no coordinate exceeds
// 2^16 times its nearest corner's w, so that the clip leaves the square
// itself, its four corners rounded by far less than a float's step.
// Otherwise (slivers, near misses, far corners, corners behind the eye,
// NaNs) Unknown.
enum class Reach { Unknown, Outside, Covering };
Reach triangleReach(const Vertex& a, const Vertex& b, const Vertex& c, double margin);

// Clips the segments of polylines; the callback gets the visible segment's end
// points (x, y, z, w each), unclipped.
class LineClipper {
public:
    using Callback = bool (*)(void* userData, const double* a, const double* b);

    LineClipper() = default;
    void setCallback(Callback callback, void* userData);

    // Points of three floats; whether any segment is visible. Without a
    // callback it stops at the first visible segment.
    bool clipPolyline(const float* points, int n, const float* matrix);
    // Whether the segment between transformed points i and j meets the volume.
    bool clipSegment(int i, int j);

    vn::vector<Vertex> vertices;
    Callback callback = nullptr;
    void* userData = nullptr;
    int segment = -1;  // the segment being tested
};

// Clips the triangles of a mesh; the callback gets each visible triangle as a
// fan of clipped triangles (x, y, z, w each) and answers false to stop all
// further delivery. The callback may call setFacing, getTriangleUVs, and move
// currentTriangle to skip ahead.
class TriangleClipper {
public:
    using Callback = bool (*)(void* userData, const double* a, const double* b, const double* c);

    TriangleClipper() = default;
    void setCallback(Callback callback, void* userData);

    // Whether anything of the mesh is visible. Without a callback it stops at
    // the first visible triangle.
    bool clipMesh(const CompactMesh& mesh, const float* matrix);
    // Whether the triangle of transformed vertices a, b, c is visible and not culled.
    bool clipTriangle(int a, int b, int c);
    // From three projected points: facing when windingSense equals (signed
    // area < 0 or NaN); culled by cullWhenFacing or cullWhenNotFacing.
    void setFacing(const float* p0, const float* p1, const float* p2);
    // The texture coordinates of the fan triangle being delivered.
    void getTriangleUVs(float* uv0, float* uv1, float* uv2) const;

    vn::vector<Vertex> vertices;
    Callback callback = nullptr;
    void* userData = nullptr;
    int slotMask = 0xF;
    const float* uvs = nullptr;  // the mesh's, or null
    float triangleUVs[6] = {};
    int currentTriangle = 0;
    bool selectedOnly = false;
    bool windingSense = false;
    bool cullWhenFacing = false;
    bool cullWhenNotFacing = false;
    bool facing = false;
    bool culled = false;
    bool keepGoing = true;
};

}  // namespace Clip

}  // namespace vnGeom
