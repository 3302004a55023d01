// Forcing edges into the triangulation: the triangles a new edge crosses are
// merged into a cavity, the edge splits it, and each side is filled again by
// the empty-circle rule.

#include "Kernel/vnTessRegion.h"

#include "Base/vnLinearGeometry.h"
#include "Base/vnOSMessageLog.h"

using vnGeom::TopoMeshEdge;
using vnGeom::TopoMeshFace;
using vnGeom::TopoMeshVertex;
using vnLinear::Point2;

namespace vnTess {

namespace {

Point2 at(TopoMeshVertex v) { return Point2(v.record->x, v.record->y); }

// How near two points count as one in the segment test of the walk.
constexpr double kTouch = 1e-6;

bool hasCorner(TopoMeshFace f, TopoMeshVertex v) { return bool(f.findEdgeFrom(v)); }

// Positive when v lies inside the circle through the counter-clockwise a, b, c.
double inCircle(const Point2& a, const Point2& b, const Point2& c, const Point2& v) {
    const double ux = a.x - v.x, uy = a.y - v.y;
    const double wx = b.x - v.x, wy = b.y - v.y;
    const double zx = c.x - v.x, zy = c.y - v.y;
    return (ux * ux + uy * uy) * (wx * zy - wy * zx) + (wx * wx + wy * wy) * (zx * uy - zy * ux) +
           (zx * zx + zy * zy) * (ux * wy - uy * wx);
}

}  // namespace

bool RegionTriangulator::insertConstrainedEdges(const vn::vector<int>& indices,
                                                const vn::vector<int>& runLengths) {
    int offset = 0;
    for (int run = 0; run < runLengths.size(); ++run) {
        const int length = runLengths[run];
        for (int k = offset; k + 1 < offset + length; ++k) {
            const int i = indices[k], j = indices[k + 1];
            if (i == j) continue;
            const TopoMeshVertex va = vertices[i], vb = vertices[j];
            if (mMesh->findEdge(va, vb)) continue;
            if (insertEdge(va, vb)) continue;
            if (length != 2) return false;
            vnOS::MessageChannel& console = vnOS::MessageLog::instance()[0];
            console.print(1,
                          " Warning: Failed inserting interior Quad(Bridge) edge as a constrained edge in "
                          "Triangulation \n");
            console.print(2, "   edge: (%f %f) (%f %f)\n", va.record->x, va.record->y, vb.record->x,
                          vb.record->y);
        }
        offset += length;
    }
    return true;
}

bool RegionTriangulator::insertEdge(TopoMeshVertex va, TopoMeshVertex vb) {
    // The wedge at va that holds vb: its triangle is the first one crossed.
    vertexStar(va, edgeScratch);
    const int m = edgeScratch.size();
    const Point2 a = at(va), b = at(vb);
    const int enter = counterClockwise ? 1 : 2, leave = counterClockwise ? 2 : 1;
    TopoMeshEdge entered;
    int previous = m > 0 ? sideOf(a, at(edgeScratch[0].getEndVertex()), b) : 0;
    for (int i = 1; i <= m && !entered; ++i) {
        const int code = sideOf(a, at(edgeScratch[i % m].getEndVertex()), b);
        if (previous == enter && code == leave) entered = edgeScratch[i - 1];
        previous = code;
    }
    if (!entered) {
        // vb lies on the line of an edge at va, or va is on the boundary.
        ++skippedEdges;
        return true;
    }
    const TopoMeshFace first = entered.getFace();
    if (!hasCorner(first, va) || hasCorner(first, vb)) return false;

    // The walk: every edge the segment crosses, in order from va.
    edgeScratch.clear();
    const int limit = mMesh->getNumEdges();
    TopoMeshEdge crossed = entered.getNext();
    for (;;) {
        edgeScratch.push_back(crossed);
        if (edgeScratch.size() > limit) return false;
        const TopoMeshEdge twin = crossed.getTwin();
        if (!twin || !twin.getFace()) return false;
        if (hasCorner(twin.getFace(), vb)) break;
        bool crossing = false;
        if (edgeCrossesSegment(twin.getNext(), va, vb, crossing) && crossing) {
            crossed = twin.getNext();
        } else if (edgeCrossesSegment(twin.getPrev(), va, vb, crossing) && crossing) {
            crossed = twin.getPrev();
        } else {
            return false;
        }
    }

    if (edgeScratch.size() == 1) {
        mMesh->flipEdge(edgeScratch[0]);
    } else {
        const TopoMeshFace cavity = edgeScratch[0].getFace();
        for (int i = 0; i < edgeScratch.size(); ++i) mMesh->removeEdge(edgeScratch[i]);
        const TopoMeshEdge joined = mMesh->splitFace(cavity, va, vb);
        if (!joined || !joined.getTwin()) return false;
        TopoMeshFace side = joined.getFace();
        const bool filled = fillCavity(side, joined);
        side = joined.getTwin().getFace();
        const bool otherFilled = fillCavity(side, joined.getTwin());
        if (!filled || !otherFilled) return false;
    }
    return bool(mMesh->findEdge(va, vb));
}

bool RegionTriangulator::edgeCrossesSegment(TopoMeshEdge e, TopoMeshVertex va, TopoMeshVertex vb,
                                            bool& crossing) const {
    crossing = false;
    const Point2 c = at(e.getVertex()), d = at(e.getEndVertex());
    const Point2 a = at(va), b = at(vb);
    vnLinear::Box2 box(c);
    box.extend(d);
    if (box.classifySegment(a, b) == 0) return false;
    double t = 0;
    Point2 point;
    bool single = false;
    const bool meets = vnLinear::intersectSegments2d(c, d, a, b, t, point, single, kTouch);
    // Meeting e only at one of its ends is passing through a vertex, not
    // crossing e: the walk must stop there rather than turn around it.
    crossing = single && !point.isEqual(c, kTouch) && !point.isEqual(d, kTouch);
    return meets;
}

bool RegionTriangulator::fillCavity(TopoMeshFace& f, TopoMeshEdge base) {
    // Depth first over the parts still to fill, the part split off at b–c
    // before the one split off at c–a, as a recursion would go.
    cavityStack.clear();
    TopoMeshFace face = f;
    TopoMeshEdge e = base;
    bool top = true;
    for (;;) {
        if (face.getNumEdges() != 3) {
            const TopoMeshVertex va = e.getVertex(), vb = e.getEndVertex();
            const Point2 a = at(va), b = at(vb);
            // The apex whose circle through a and b holds no other corner.
            TopoMeshVertex vc = e.getNext().getEndVertex();
            Point2 c = at(vc);
            for (TopoMeshEdge h = e.getNext().getNext().getNext(); h != e; h = h.getNext()) {
                const Point2 v = at(h.getVertex());
                const double det = inCircle(a, b, c, v);
                if (counterClockwise ? det >= 0 : det <= 0) {
                    vc = h.getVertex();
                    c = v;
                }
            }
            TopoMeshEdge second, third;
            if (!mMesh->findEdge(vb, vc)) {
                const TopoMeshEdge split = mMesh->splitFace(face, vb, vc);
                if (!split) return false;
                face = split.getFace();
                second = split.getTwin();
            }
            if (!mMesh->findEdge(vc, va)) {
                const TopoMeshEdge split = mMesh->splitFace(face, vc, va);
                if (!split) return false;
                face = split.getFace();
                third = split.getTwin();
            }
            if (face.getNumEdges() != 3) return false;
            if (top) f = face;
            if (third) cavityStack.push_back(third);
            if (second) cavityStack.push_back(second);
        }
        top = false;
        if (cavityStack.empty()) return true;
        e = cavityStack.back();
        cavityStack.pop_back();
        face = e.getFace();
    }
}

}  // namespace vnTess
