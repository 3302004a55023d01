// Incremental Delaunay insertion: a visibility walk finds the triangle of a
// point, the point fans it, and edge flips restore the empty-circle property.

#include "Kernel/vnTessRegion.h"

#include <algorithm>

using vnGeom::TopoMeshEdge;
using vnGeom::TopoMeshFace;
using vnGeom::TopoMeshVertex;
using vnLinear::Point2;

namespace vnTess {

namespace {

Point2 at(TopoMeshVertex v) { return Point2(v.record->x, v.record->y); }

}  // namespace

int sideOf(const Point2& a, const Point2& b, const Point2& p) {
    if (a.x > b.x || (a.x == b.x && a.y > b.y)) {
        const double d = (p.x - a.x) * (b.y - a.y) - (p.y - a.y) * (b.x - a.x);
        return d > 0 ? 2 : d < 0 ? 1 : 0;
    }
    const double d = (p.x - b.x) * (a.y - b.y) - (p.y - b.y) * (a.x - b.x);
    return d > 0 ? 1 : d < 0 ? 2 : 0;
}

// --- point location ----------------------------------------------------------

bool PointLocator::contains(TopoMeshFace f, const Point2& p) const {
    const int outside = mCounterClockwise ? 2 : 1;
    bool allOnLine = true;
    const TopoMeshEdge first = f.getEdge();
    TopoMeshEdge e = first;
    do {
        const int code = sideOf(at(e.getVertex()), at(e.getEndVertex()), p);
        if (code == outside) return false;
        allOnLine = allOnLine && code == 0;
        e = e.getNext();
    } while (e != first);
    return !allOnLine;
}

bool PointLocator::locatePoint(const Point2& p, TopoMeshFace hint, TopoMeshFace& found) const {
    const int outside = mCounterClockwise ? 2 : 1;
    const int faceCount = mMesh.getNumFaces();
    TopoMeshFace face = hint;
    int steps = 0;
    while (face) {
        TopoMeshFace across;
        bool allOnLine = true;
        bool leaves = false;
        const TopoMeshEdge first = face.getEdge();
        TopoMeshEdge e = first;
        do {
            const int code = sideOf(at(e.getVertex()), at(e.getEndVertex()), p);
            if (code == outside) {
                const TopoMeshEdge twin = e.getTwin();
                across = twin ? twin.getFace() : TopoMeshFace();
                leaves = true;
                break;
            }
            allOnLine = allOnLine && code == 0;
            e = e.getNext();
        } while (e != first);
        if (!leaves) {
            if (allOnLine) break;
            found = face;
            return true;
        }
        // Off the mesh, or round in circles: the scan decides.
        if (!across || ++steps > faceCount) break;
        face = across;
    }
    return scanForFace(p, found);
}

bool PointLocator::scanForFace(const Point2& p, TopoMeshFace& found) const {
    for (TopoMeshFace f = mMesh.getFirstFace(); f; f = f.getNextFace()) {
        if (contains(f, p)) {
            found = f;
            return true;
        }
    }
    return false;
}

// --- insertion ---------------------------------------------------------------

bool RegionTriangulator::insertPoints(const vn::vector<Point2>& points, int spreadCount) {
    if (!mMesh || mMesh->getNumFaces() != 1) return false;
    const int n = points.size();
    if (spreadCount < 0 || spreadCount > n) return false;
    PointLocator locator(*mMesh, counterClockwise);
    // The neighbours of the new vertex are its face's corners at first and
    // grow only by the flips made around it.
    mTrackNeighbours = true;
    struct Untrack {
        bool& flag;
        ~Untrack() { flag = false; }
    } untrack{mTrackNeighbours};
    TopoMeshFace hint = mMesh->getFirstFace();
    bool first = true;
    auto insert = [&](int index) {
        const Point2& p = points[index];
        TopoMeshFace face = hint;
        if (!first && !locator.locatePoint(p, hint, face)) return false;
        const TopoMeshVertex v = mMesh->insertVertex(face, vnLinear::Point(p.x, p.y, 0));
        addIndexedVertex(index, v);
        hint = v.getEdge().getFace();
        if (first) {
            // Its edges are those of the enclosing triangle: nothing to flip.
            first = false;
            return true;
        }
        edgeScratch.clear();
        startNeighbours();
        for (vnGeom::TopoMeshVertexEdgeIterator it(v); !it.isDone(); it.next()) {
            edgeScratch.push_back(it.get());
            addNeighbour(it.get().record->next->vertex);
        }
        // Only the last check of the point decides, as each check's own
        // answer is that of the last flip it led to.
        bool legal = true;
        for (int i = 0; i < edgeScratch.size(); ++i) legal = legalizeEdge(edgeScratch[i].getNext(), v);
        return legal;
    };
    for (int i = spreadCount; i < n; ++i)
        if (!insert(i)) return false;
    // Every fifth loop point first, so that neighbours along a loop do not
    // come one after the other and build long fans of thin triangles.
    for (int i = 0; i < spreadCount; i += 5)
        if (!insert(i)) return false;
    for (int i = 0; i < spreadCount; ++i)
        if (i % 5 != 0 && !insert(i)) return false;
    return true;
}

bool RegionTriangulator::legalizeEdge(TopoMeshEdge e, TopoMeshVertex v) {
    // Depth first with an explicit stack, in the order of the recursion
    // "flip, then the far edge in e's face, then the one in its twin's face";
    // the answer is that of the last edge that needed no flip or could not
    // be flipped.
    legalizeStack.clear();
    legalizeStack.push_back(LegalizeTask{e.record, false});
    bool result = true;
    while (!legalizeStack.empty()) {
        const LegalizeTask task = legalizeStack.back();
        legalizeStack.pop_back();
        const TopoMeshEdge edge(task.edge);
        if (task.twinSide) {
            const TopoMeshEdge twin = edge.getTwin();
            const TopoMeshEdge fromV = twin ? twin.getFace().findEdgeFrom(v) : TopoMeshEdge();
            if (fromV) legalizeStack.push_back(LegalizeTask{fromV.getNext().record, false});
            continue;
        }
        const TopoMeshEdge twin = edge ? edge.getTwin() : TopoMeshEdge();
        if (!twin) {
            result = true;
            continue;
        }
        const Point2 a = at(edge.getVertex()), b = at(edge.getEndVertex());
        Point2 P = at(edge.getPrev().getVertex()), Q = at(twin.getPrev().getVertex());
        if (!counterClockwise) std::swap(P, Q);
        const double cP = (a.x - P.x) * (b.x - P.x) + (a.y - P.y) * (b.y - P.y);
        const double cQ = (a.x - Q.x) * (b.x - Q.x) + (a.y - Q.y) * (b.y - Q.y);
        bool legal;
        if (cP >= 0 && cQ >= 0) {
            legal = true;
        } else if (cP < 0 && cQ < 0) {
            legal = false;
        } else {
            // sin(P + Q), scaled: co-circular points stay as they are.
            const double sP = (a.x - P.x) * (b.y - P.y) - (b.x - P.x) * (a.y - P.y);
            const double sQ = (b.x - Q.x) * (a.y - Q.y) - (a.x - Q.x) * (b.y - Q.y);
            legal = cP * sQ + sP * cQ >= 0;
        }
        if (legal) {
            result = true;
            continue;
        }
        if (!flipAround(edge, v)) {
            result = false;
            continue;
        }
        // The same half-edge now joins v and the far corner.
        legalizeStack.push_back(LegalizeTask{edge.record, true});
        const TopoMeshEdge fromV = edge.getFace().findEdgeFrom(v);
        if (fromV) legalizeStack.push_back(LegalizeTask{fromV.getNext().record, false});
    }
    return result;
}

bool RegionTriangulator::flipAround(TopoMeshEdge e, TopoMeshVertex v) {
    // Only a flip of an edge across from v is known to add v's neighbour.
    if (!mTrackNeighbours || e.record->prev->vertex != v.record) return mMesh->flipEdge(e);
    const vnGeom::TopoMeshEdgeRecord* twin = e.record->twin;
    if (!twin) return false;
    vnGeom::TopoMeshVertexRecord* far = twin->prev->vertex;
    if (isNeighbour(far) || !mMesh->flipEdgeUnjoined(e)) return false;
    addNeighbour(far);
    return true;
}

namespace {

std::size_t slotOf(const vnGeom::TopoMeshVertexRecord* u, std::size_t mask) {
    return std::size_t((reinterpret_cast<std::uintptr_t>(u) >> 3) * 0x9E3779B97F4A7C15ull >> 40) & mask;
}

}  // namespace

void RegionTriangulator::startNeighbours() {
    if (mNeighbourSlots.empty() || ++mNeighbourRound == 0) {
        // First use, or the rounds wrapped: no stale entry may look current.
        mNeighbourSlots.assign(std::max<std::size_t>(mNeighbourSlots.size(), 64), NeighbourSlot{nullptr, 0});
        mNeighbourRound = 1;
    }
    mNeighbourCount = 0;
}

bool RegionTriangulator::isNeighbour(const vnGeom::TopoMeshVertexRecord* u) const {
    const std::size_t mask = mNeighbourSlots.size() - 1;
    for (std::size_t i = slotOf(u, mask);; i = (i + 1) & mask) {
        const NeighbourSlot& slot = mNeighbourSlots[i];
        if (slot.round != mNeighbourRound) return false;
        if (slot.vertex == u) return true;
    }
}

bool RegionTriangulator::addNeighbour(const vnGeom::TopoMeshVertexRecord* u) {
    if (2 * std::size_t(mNeighbourCount + 1) > mNeighbourSlots.size()) {
        // Twice the room; the current round's entries move over.
        std::vector<NeighbourSlot> old;
        old.swap(mNeighbourSlots);
        mNeighbourSlots.assign(2 * old.size(), NeighbourSlot{nullptr, 0});
        const std::uint32_t round = mNeighbourRound;
        mNeighbourRound = 1;
        mNeighbourCount = 0;
        for (std::size_t i = 0; i < old.size(); ++i)
            if (old[i].round == round) addNeighbour(old[i].vertex);
    }
    const std::size_t mask = mNeighbourSlots.size() - 1;
    for (std::size_t i = slotOf(u, mask);; i = (i + 1) & mask) {
        NeighbourSlot& slot = mNeighbourSlots[i];
        if (slot.round != mNeighbourRound) {
            slot = NeighbourSlot{u, mNeighbourRound};
            ++mNeighbourCount;
            return true;
        }
        if (slot.vertex == u) return false;
    }
}

void RegionTriangulator::vertexStar(TopoMeshVertex u, vn::vector<TopoMeshEdge>& star) const {
    star.clear();
    const TopoMeshEdge start = u ? u.getEdge() : TopoMeshEdge();
    if (!start) return;
    const int limit = mMesh->getNumEdges();
    TopoMeshEdge h = start;
    do {
        star.push_back(h);
        const TopoMeshFace f = h.getFace();
        const TopoMeshEdge prev = h.getPrev();
        if (!f || h.record->next->next->next != h.record || !prev || !prev.getTwin() || star.size() > limit) {
            star.clear();
            return;
        }
        h = prev.getTwin();
    } while (h != start);
}

}  // namespace vnTess
