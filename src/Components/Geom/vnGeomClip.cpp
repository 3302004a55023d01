#include "Geom/vnGeomClip.h"

#include "Geom/vnGeomMesh.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace vnGeom::Clip {

const double kUnitBounds[6] = {-1, 1, -1, 1, -1, 1};

namespace {

float coordinate(const Vertex& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

std::int32_t outcodeOf(float x, float y, float z, float w) {
    std::int32_t code = 0;
    if (x < -w)
        code |= kLeft;
    else if (x > w)
        code |= kRight;
    if (y < -w)
        code |= kBottom;
    else if (y > w)
        code |= kTop;
    if (z < -w)
        code |= kNear;
    else if (z > w)
        code |= kFar;
    return code;
}

// The face test for one outcode bit: bit 2a is the lower plane of axis a, 2a + 1 the upper.
bool crossesPlaneOf(const Vertex& p, const Vertex& q, int bitIndex) {
    return crossesFace(p, q, bitIndex / 2, bitIndex % 2 ? 1 : -1);
}

// The planes of an outcode in axis order x, y, z, lower before upper.
int planesOf(std::int32_t code, int* bitIndices) {
    int n = 0;
    for (int i = 0; i < 6; ++i)
        if (code & (1 << i)) bitIndices[n++] = i;
    return n;
}

}  // namespace

int transformPoints(const float* points, int n, const float* matrix, vn::vector<Vertex>& vertices,
                    bool stopEarly) {
    if (n <= 0 || !points) {
        vertices.resize(0);
        return 0;
    }
    // The matrix may lie in the caller's vertex vector; read it before resizing.
    float m[16];
    std::memcpy(m, matrix, sizeof m);
    vertices.resize(n);
    Vertex* out = vertices.data();
    std::int32_t all = ~std::int32_t(0);
    bool anyInside = false;
    for (int i = 0; i < n; ++i) {
        const float x = points[3 * i], y = points[3 * i + 1], z = points[3 * i + 2];
        Vertex& v = out[i];
        v.x = m[0] * x + m[4] * y + m[8] * z + m[12];
        v.y = m[1] * x + m[5] * y + m[9] * z + m[13];
        v.z = m[2] * x + m[6] * y + m[10] * z + m[14];
        v.w = m[3] * x + m[7] * y + m[11] * z + m[15];
        v.outcode = outcodeOf(v.x, v.y, v.z, v.w);
        if (v.outcode == 0) {
            if (stopEarly) {
                vertices.resize(0);
                return 2;
            }
            anyInside = true;
        }
        all &= v.outcode;
    }
    if (anyInside) return 2;
    return all == 0 ? 1 : 0;
}

bool crossesFace(const Vertex& p, const Vertex& q, int axis, int side) {
    const float s = float(side);
    const float pa = coordinate(p, axis), qa = coordinate(q, axis);
    const float e = (pa - qa) - s * (p.w - q.w);
    if (e == 0) return false;
    const float t = (pa - s * p.w) / e;
    const float w = (q.w * t + p.w * (1 - t)) * 1.0000009536743164f;
    for (int other = 0; other < 3; ++other) {
        if (other == axis) continue;
        const float c = coordinate(p, other) + t * (coordinate(q, other) - coordinate(p, other));
        if (!(c > -w && c < w)) return false;
    }
    return true;
}

namespace {

// The plane clip over the live slots of mask; with a mask known when
// compiled, the slot loops unroll to plain copies (same arithmetic).
template <class Live>
void clipPlaneOver(const Polygon& in, Polygon& out, int axis, double s, double k, Live live) {
    out.count = 0;
    out.mask = in.mask;
    if (in.count <= 0) return;
    auto distance = [&](const double* v) { return s * v[axis] - k * v[3]; };
    auto append = [&](const double* v) {
        // A convex polygon gains at most one vertex per plane; rounding or a
        // NaN must still not write past the end.
        if (out.count == Polygon::kMaxVertices) return;
        double* to = out.v[out.count++];
        live([&](int slot) { to[slot] = v[slot]; });
    };
    const double* prev = in.v[in.count - 1];
    double fPrev = distance(prev);
    bool prevInside = fPrev <= 0;
    for (int i = 0; i < in.count; ++i) {
        const double* cur = in.v[i];
        const double fCur = distance(cur);
        const bool curInside = fCur <= 0;
        if (prevInside != curInside) {
            const double t = fPrev / (fPrev - fCur);
            double mid[16];
            live([&](int slot) { mid[slot] = prev[slot] + (cur[slot] - prev[slot]) * t; });
            append(mid);
        }
        if (curInside) append(cur);
        prev = cur;
        fPrev = fCur;
        prevInside = curInside;
    }
}

template <std::uint32_t Mask>
struct FixedSlots {
    template <class F>
    void operator()(F&& f) const {
        for (int slot = 0; slot < 16; ++slot)
            if (Mask & (1u << slot)) f(slot);
    }
};

}  // namespace

void clipPolygonPlane(const Polygon& in, Polygon& out, int axis, double s, double k) {
    // Positions alone, and positions with texture coordinates: the masks
    // every clipper here uses.
    const std::uint32_t mask = std::uint32_t(in.mask) & 0xFFFF;
    if (mask == 0xF) return clipPlaneOver(in, out, axis, s, k, FixedSlots<0xF>());
    if (mask == 0x18F) return clipPlaneOver(in, out, axis, s, k, FixedSlots<0x18F>());
    clipPlaneOver(in, out, axis, s, k, [mask](auto&& f) {
        for (std::uint32_t live = mask; live; live &= live - 1) f(std::countr_zero(live));
    });
}

namespace {

// clipPolygon without the copy back: where the clipped polygon lies (the
// input itself when nothing was cut, else one of work), null when nothing
// is left; result as clipPolygon's.
const Polygon* clipInPlaceOrWork(const Polygon& polygon, const double* bounds, Polygon (&work)[2],
                                 int& result) {
    int outside[6] = {};
    for (int i = 0; i < polygon.count; ++i) {
        const double* v = polygon.v[i];
        for (int axis = 0; axis < 3; ++axis) {
            if (v[axis] < bounds[2 * axis] * v[3]) ++outside[2 * axis];
            if (v[axis] > bounds[2 * axis + 1] * v[3]) ++outside[2 * axis + 1];
        }
    }
    bool any = false;
    for (int plane = 0; plane < 6; ++plane) {
        if (outside[plane] == polygon.count) {
            result = 0;
            return nullptr;
        }
        any = any || outside[plane] > 0;
    }
    result = any ? 1 : 2;
    if (!any) return &polygon;
    const Polygon* in = &polygon;
    int next = 0;
    for (int plane = 0; plane < 6; ++plane) {
        if (outside[plane] == 0) continue;
        const bool upper = plane % 2 == 1;
        clipPolygonPlane(*in, work[next], plane / 2, upper ? 1.0 : -1.0,
                         upper ? bounds[plane] : -bounds[plane]);
        in = &work[next];
        next ^= 1;
        if (in->count == 0) {
            result = 0;
            return nullptr;
        }
    }
    return in;
}

}  // namespace

int clipPolygon(Polygon& polygon, const double* bounds) {
    Polygon work[2];
    int result = 0;
    const Polygon* clipped = clipInPlaceOrWork(polygon, bounds, work, result);
    if (!clipped) {
        polygon.count = 0;
        return 0;
    }
    if (clipped != &polygon) {
        polygon.count = clipped->count;
        polygon.mask = clipped->mask;
        std::memcpy(polygon.v, clipped->v, sizeof(double) * 16 * std::size_t(clipped->count));
    }
    return result;
}

// LineClipper -----------------------------------------------------------------

void LineClipper::setCallback(Callback cb, void* data) {
    callback = cb;
    userData = data;
}

bool LineClipper::clipPolyline(const float* points, int n, const float* matrix) {
    const int r = transformPoints(points, n, matrix, vertices, callback == nullptr);
    if (r == 0) return false;
    if (!callback && r == 2) return true;
    bool any = false;
    for (int i = 0; i + 1 < n; ++i) {
        segment = i;
        if (clipSegment(i, i + 1)) {
            if (!callback) return true;
            any = true;
        }
    }
    return any;
}

bool LineClipper::clipSegment(int i, int j) {
    const Vertex& p = vertices[i];
    const Vertex& q = vertices[j];
    const std::int32_t a = p.outcode, b = q.outcode;
    if (a & b) return false;
    bool visible = false;
    if (a == 0 || b == 0) {
        visible = true;
    } else {
        int planesA[3], planesB[3];
        const int na = planesOf(a, planesA), nb = planesOf(b, planesB);
        if (!callback && na == 1 && nb == 1 && planesA[0] / 2 == planesB[0] / 2)
            visible = true;  // opposite planes of one axis, inside the other slabs
        else if (na == 1)
            visible = crossesPlaneOf(p, q, planesA[0]);
        else if (nb == 1)
            visible = crossesPlaneOf(q, p, planesB[0]);
        else if (na == 2)
            visible = crossesPlaneOf(p, q, planesA[0]) || crossesPlaneOf(p, q, planesA[1]);
        else if (nb == 2)
            visible = crossesPlaneOf(q, p, planesB[0]) || crossesPlaneOf(q, p, planesB[1]);
        else
            visible = crossesPlaneOf(p, q, planesA[0]) || crossesPlaneOf(p, q, planesA[1]) ||
                      crossesPlaneOf(p, q, planesA[2]);
    }
    if (visible && callback) {
        const double from[4] = {p.x, p.y, p.z, p.w};
        const double to[4] = {q.x, q.y, q.z, q.w};
        callback(userData, from, to);
    }
    return visible;
}

// TriangleClipper -------------------------------------------------------------

void TriangleClipper::setCallback(Callback cb, void* data) {
    callback = cb;
    userData = data;
}

bool TriangleClipper::clipMesh(const CompactMesh& mesh, const float* matrix) {
    const int n = mesh.getNumVertices();
    if (n <= 2) return false;
    const int r = transformPoints(mesh.getVertexData(), n, matrix, vertices, callback == nullptr);
    if (r == 0) return false;
    if (!callback && r == 2) return true;
    slotMask = 0xF;
    uvs = mesh.getUVs();
    if (uvs) slotMask |= 0x180;
    keepGoing = true;
    const MeshTriangle* triangles = mesh.getTriangles();
    const BitArray& selection = mesh.getTriangleSelection();
    bool any = false;
    for (currentTriangle = 0; currentTriangle < mesh.getNumTriangles() && keepGoing; ++currentTriangle) {
        const int t = currentTriangle;
        if (selectedOnly && !(t < selection.count && selection.isSet(t))) continue;
        const MeshTriangle& tri = triangles[t];
        if (clipTriangle(tri.v[0], tri.v[1], tri.v[2])) {
            if (!callback) return true;
            any = true;
        }
    }
    return any;
}

namespace {

// Whether the triangle, all in front of the eye, misses the volume's x-y
// square by a clear margin beside one of its own edges: the clip would
// leave nothing of it. Only where rounding cannot matter; anything else
// (a corner at or behind the eye, a sliver, a NaN, a near miss) is left to
// the clip. Outcodes miss this case when the triangle passes a corner.
bool missesSquare(const Vertex& p0, const Vertex& p1, const Vertex& p2) {
    if (!(p0.w > 0 && p1.w > 0 && p2.w > 0)) return false;
    const double x[3] = {double(p0.x) / p0.w, double(p1.x) / p1.w, double(p2.x) / p2.w};
    const double y[3] = {double(p0.y) / p0.w, double(p1.y) / p1.w, double(p2.y) / p2.w};
    constexpr double kRelative = 1e-7;
    const double cornerX[4] = {-1, 1, 1, -1}, cornerY[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const double dx = x[j] - x[i], dy = y[j] - y[i];
        // Distances from the edge's line, times the edge's length.
        auto side = [&](double px, double py) { return dx * (py - y[i]) - dy * (px - x[i]); };
        const double scale = (std::fabs(dx) + std::fabs(dy)) * (1 + std::fabs(x[i]) + std::fabs(y[i]));
        const double margin = kRelative * scale;
        const double inner = side(x[k], y[k]);
        if (!(std::fabs(inner) > margin)) continue;
        bool allBeyond = true;
        for (int n = 0; n < 4 && allBeyond; ++n) {
            const double e = side(cornerX[n], cornerY[n]);
            allBeyond = inner > 0 ? e < -margin : e > margin;
        }
        if (allBeyond) return true;
    }
    return false;
}

}  // namespace

bool TriangleClipper::clipTriangle(int a, int b, int c) {
    const int corners[3] = {a, b, c};
    if (vertices[a].outcode & vertices[b].outcode & vertices[c].outcode) return false;
    if (missesSquare(vertices[a], vertices[b], vertices[c])) return false;
    Polygon polygon;
    polygon.count = 3;
    polygon.mask = slotMask;
    const bool textured = (slotMask & 0x80) && uvs;
    for (int k = 0; k < 3; ++k) {
        const Vertex& v = vertices[corners[k]];
        double* slots = polygon.v[k];
        slots[0] = v.x;
        slots[1] = v.y;
        slots[2] = v.z;
        slots[3] = v.w;
        if (textured) {
            slots[7] = uvs[2 * corners[k]];
            slots[8] = uvs[2 * corners[k] + 1];
        }
    }
    // Drawn from where the clip left it, without copying it back.
    Polygon work[2];
    int result = 0;
    const Polygon* clipped = clipInPlaceOrWork(polygon, kUnitBounds, work, result);
    if (!clipped) return false;
    if (callback) {
        const Polygon& p = *clipped;
        if (textured) {
            triangleUVs[0] = float(p.v[0][7]);
            triangleUVs[1] = float(p.v[0][8]);
        }
        for (int k = 2; k < p.count && keepGoing; ++k) {
            if (textured) {
                triangleUVs[2] = float(p.v[k - 1][7]);
                triangleUVs[3] = float(p.v[k - 1][8]);
                triangleUVs[4] = float(p.v[k][7]);
                triangleUVs[5] = float(p.v[k][8]);
            }
            keepGoing = callback(userData, p.v[0], p.v[k - 1], p.v[k]);
        }
    }
    return !culled;
}

Reach triangleReach(const Vertex& a, const Vertex& b, const Vertex& c, double margin) {
    // The clipper's own first answer.
    if (a.outcode & b.outcode & c.outcode) return Reach::Outside;
    const double ax = a.x, ay = a.y, aw = a.w, bx = b.x, by = b.y, bw = b.w, cx = c.x, cy = c.y, cw = c.w;
    const double wMin = std::min(aw, std::min(bw, cw));
    if (!(wMin > 0) || !(margin >= 0)) return Reach::Unknown;
    // Coordinates bounded by the nearest corner's w keep the clip's rounding
    // of the square's corners near 2^-37 of a unit: far below a float's step.
    const double bound = 65536 * wMin;
    const double sa = std::fabs(ax) + std::fabs(ay) + aw, sb = std::fabs(bx) + std::fabs(by) + bw,
                 sc = std::fabs(cx) + std::fabs(cy) + cw;
    if (!(sa <= bound && sb <= bound && sc <= bound)) return Reach::Unknown;
    // Edge i→j as a line of the x-y plane in homogeneous form: the cross
    // product of its corners. With every w positive, a point is inside when
    // each line's value there has the sign of the triangle's determinant.
    const double line[3][3] = {{ay * bw - aw * by, aw * bx - ax * bw, ax * by - ay * bx},
                               {by * cw - bw * cy, bw * cx - bx * cw, bx * cy - by * cx},
                               {cy * aw - cw * ay, cw * ax - cx * aw, cx * ay - cy * ax}};
    // Which side is inside; a sliver (or worse) is left to the clip.
    const double determinant = line[0][0] * cx + line[0][1] * cy + line[0][2] * cw;
    if (!(std::fabs(determinant) > 1e-6 * sa * sb * sc)) return Reach::Unknown;
    const double sign = determinant > 0 ? 1 : -1;
    // The square widened by margin: its nearest and farthest corners from
    // each line, against a tolerance far above the rounding here.
    const double h = 1 + margin;
    bool holds = true;
    for (const double* l : line) {
        const double spread = h * (std::fabs(l[0]) + std::fabs(l[1]));
        const double tolerance = 1e-7 * (spread + std::fabs(l[2]));
        const double centre = sign * l[2];
        if (centre + spread < -tolerance) return Reach::Outside;
        holds = holds && centre - spread > tolerance;
    }
    if (!holds || !(a.z > -a.w && a.z < a.w && b.z > -b.w && b.z < b.w && c.z > -c.w && c.z < c.w))
        return Reach::Unknown;
    return Reach::Covering;
}

void TriangleClipper::setFacing(const float* p0, const float* p1, const float* p2) {
    const float area = (p1[0] - p0[0]) * (p2[1] - p0[1]) - (p1[1] - p0[1]) * (p2[0] - p0[0]);
    facing = windingSense == (area < 0 || std::isnan(area));
    culled = facing ? cullWhenFacing : cullWhenNotFacing;
}

void TriangleClipper::getTriangleUVs(float* uv0, float* uv1, float* uv2) const {
    uv0[0] = triangleUVs[0];
    uv0[1] = triangleUVs[1];
    uv1[0] = triangleUVs[2];
    uv1[1] = triangleUVs[3];
    uv2[0] = triangleUVs[4];
    uv2[1] = triangleUVs[5];
}

}  // namespace vnGeom::Clip
