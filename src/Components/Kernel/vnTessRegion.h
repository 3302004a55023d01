#pragma once

// Constrained Delaunay triangulation of planar regions given as points and
// index runs between them, built on the mesh library's topological mesh.
// The points go into one enclosing triangle one by one with Delaunay flips,
// the run edges are forced in, the faces outside the closed runs are cut
// away, and the rest is written as point indices. Each step is timed on the
// console channel of the message log at level 3.

#include "Base/vnLinear.h"
#include "Base/vnMap.h"
#include "Base/vnVector.h"
#include "Geom/vnGeomTopoMesh.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vnTess {

// The side of a point against the directed line a → b: 0 on it, 1 left,
// 2 right. Evaluated from the lexicographically larger end, so that the two
// directions of one edge give exactly opposite answers.
int sideOf(const vnLinear::Point2& a, const vnLinear::Point2& b, const vnLinear::Point2& p);

// The visibility walk over a triangle mesh whose rings all run one way.
class PointLocator {
public:
    PointLocator(const vnGeom::TopoMesh& mesh, bool counterClockwise)
        : mMesh(mesh), mCounterClockwise(counterClockwise) {}

    // Walks from hint towards p; a walk that ends on a degenerate triangle,
    // leaves the mesh or runs longer than the face count scans instead.
    bool locatePoint(const vnLinear::Point2& p, vnGeom::TopoMeshFace hint, vnGeom::TopoMeshFace& found) const;
    // The first face of the face list that contains p.
    bool scanForFace(const vnLinear::Point2& p, vnGeom::TopoMeshFace& found) const;
    // On an edge or at a corner counts as inside; a triangle whose corners
    // lie on one line contains nothing.
    bool contains(vnGeom::TopoMeshFace f, const vnLinear::Point2& p) const;

private:
    const vnGeom::TopoMesh& mMesh;
    bool mCounterClockwise;
};

// Orders mesh vertices by the address they hold.
struct VertexAddressLess {
    bool operator()(vnGeom::TopoMeshVertex a, vnGeom::TopoMeshVertex b) const {
        return reinterpret_cast<std::uintptr_t>(a.record) < reinterpret_cast<std::uintptr_t>(b.record);
    }
};

// One triangulator serves any number of regions in a row; each call starts
// from a fresh mesh. Not for use from two threads at once.
class RegionTriangulator {
public:
    RegionTriangulator();
    ~RegionTriangulator();

    // The whole triangulation; see triangulateRegion below.
    bool triangulate(const vn::vector<vnLinear::Point2>& points, int spreadCount,
                     const vn::vector<int>& indices, const vn::vector<int>& runLengths, bool counterClockwise,
                     vn::vector<int>& triangles);

    // The steps of triangulate, public so that each can be driven on its own.

    // An empty mesh (the last one emptied when its blocks suffice), no
    // vertices recorded, no edge skipped.
    void resetMesh();
    // The enclosing triangle of the points as the only face; its corners get
    // the indices n, n + 1, n + 2.
    void initializeMesh(const vn::vector<vnLinear::Point2>& points);
    // Equilateral, centred on the points' box, with the box diagonal as
    // inradius; top, left, right counter-clockwise, else top, right, left.
    static void computeSuperTriangle(const vn::vector<vnLinear::Point2>& points, bool counterClockwise,
                                     vnLinear::Point2 corners[3]);
    // Points from spreadCount up first, then every fifth below it, then the
    // rest below it; false when the mesh is not the lone enclosing triangle,
    // when a point lies in no face, or when the last flip check of a point
    // could not flip.
    bool insertPoints(const vn::vector<vnLinear::Point2>& points, int spreadCount);
    // Flips e, opposite the new vertex v, and what the flip exposes, until
    // Delaunay; false when a flip was refused.
    bool legalizeEdge(vnGeom::TopoMeshEdge e, vnGeom::TopoMeshVertex v);
    // The outgoing edges of u in rotation order; empty when u lies on the
    // mesh boundary or touches a face that is not a triangle.
    void vertexStar(vnGeom::TopoMeshVertex u, vn::vector<vnGeom::TopoMeshEdge>& star) const;

    // Forces every edge of every run into the mesh. A single-edge run that
    // cannot be placed is logged and passed over; a longer one gives false.
    bool insertConstrainedEdges(const vn::vector<int>& indices, const vn::vector<int>& runLengths);
    // Makes va → vb a mesh edge by one flip or by re-triangulating the faces
    // it crosses. An edge whose first crossing cannot be found (vb on the
    // line of an edge at va) is counted in skippedEdges and answers true.
    bool insertEdge(vnGeom::TopoMeshVertex va, vnGeom::TopoMeshVertex vb);
    // Whether va–vb crosses e (a point in common counts; a common stretch does not).
    bool edgeCrossesSegment(vnGeom::TopoMeshEdge e, vnGeom::TopoMeshVertex va, vnGeom::TopoMeshVertex vb,
                            bool& crossing) const;
    // Triangulates the polygon face f from its base edge by the empty-circle
    // rule; f ends as the triangle on base.
    bool fillCavity(vnGeom::TopoMeshFace& f, vnGeom::TopoMeshEdge base);

    // Collects the faces on the outer side of every closed run (four indices
    // or more, first equal to last) at each of its vertices, and removes them.
    void removeOutsideFaces(const vn::vector<int>& indices, const vn::vector<int>& runLengths);
    // Appends the triangles whose corners are all input points; true when
    // the output holds one or more.
    bool toTriangleIndices(vn::vector<int>& triangles) const;

    vnGeom::TopoMesh* mesh() const { return mMesh.get(); }
    // The mesh vertex of a point index (n … n + 2: the enclosing corners).
    vnGeom::TopoMeshVertex vertex(int index) const { return vertices[index]; }
    // The point index of a mesh vertex, -1 for none.
    int indexOf(vnGeom::TopoMeshVertex v) const;

    std::int32_t pointCount = 0;
    bool counterClockwise = true;
    std::int32_t skippedEdges = 0;

private:
    // An edge still to be checked, or (twinSide) a flipped edge whose
    // twin's face is next.
    struct LegalizeTask {
        vnGeom::TopoMeshEdgeRecord* edge;
        bool twinSide;
    };

    void addIndexedVertex(int index, vnGeom::TopoMeshVertex v);
    // flipEdge of e, whose face has v opposite it.
    bool flipAround(vnGeom::TopoMeshEdge e, vnGeom::TopoMeshVertex v);

    std::unique_ptr<vnGeom::TopoMesh> mMesh;
    std::uint32_t mBlockBytes = 0;  // of the mesh's pools
    vn::map<vnGeom::TopoMeshVertex, std::int32_t, VertexAddressLess> vertexIndex;
    vn::vector<vnGeom::TopoMeshVertex> vertices;
    vn::vector<vnGeom::TopoMeshEdge> edgeScratch;
    // Pending work of legalizeEdge and fillCavity, kept to spare an
    // allocation per point and per cavity.
    vn::vector<LegalizeTask> legalizeStack;
    vn::vector<vnGeom::TopoMeshEdge> cavityStack;
    // While insertPoints legalizes around a new vertex: every vertex joined
    // to it, so a flip need not walk the mesh to learn whether the new
    // diagonal exists already.
    // A long cascade of flips makes the list long, so membership is asked
    // of an open-addressing table whose entries of earlier vertices are
    // told apart by their round.
    struct NeighbourSlot {
        const vnGeom::TopoMeshVertexRecord* vertex;
        std::uint32_t round;
    };
    void startNeighbours();
    // False when u was there already.
    bool addNeighbour(const vnGeom::TopoMeshVertexRecord* u);
    bool isNeighbour(const vnGeom::TopoMeshVertexRecord* u) const;
    // The point index of every mesh vertex for the output, where a lookup
    // in vertexIndex would chase a tree per corner.
    struct IndexSlot {
        const vnGeom::TopoMeshVertexRecord* vertex;
        std::int32_t index;
    };
    mutable std::vector<IndexSlot> mIndexSlots;
    mutable vn::vector<vnGeom::TopoMeshFace> mFaceScratch;
    bool mTrackNeighbours = false;
    std::uint32_t mNeighbourRound = 0;
    int mNeighbourCount = 0;
    std::vector<NeighbourSlot> mNeighbourSlots;
};

// Triangulates the region of the points bounded by the closed runs.
// - spreadCount (0 … n): points from it up are inserted first, the ones below
//   it in a spread-out order afterwards.
// - indices, runLengths: consecutive runs of point indices; each two
//   neighbours in a run form an edge that must be a triangle edge; a run of
//   four or more whose ends are equal is a loop, and the faces on its right
//   (with counter-clockwise faces) are removed. Indices past the sum of the
//   lengths are ignored.
// - triangles: cleared, then three point indices per triangle, turning
//   counter-clockwise when counterClockwise is set.
// Exactly three points always give the triangle 0, 1, 2. True when one
// triangle or more was written. Fewer than three points, a spreadCount
// outside 0 … n, an index outside 0 … n - 1, a negative run length, runs
// longer than the indices or a non-finite coordinate give false and no
// triangles.
bool triangulateRegion(RegionTriangulator& triangulator, const vn::vector<vnLinear::Point2>& points,
                       int spreadCount, const vn::vector<int>& indices, const vn::vector<int>& runLengths,
                       bool counterClockwise, vn::vector<int>& triangles);

}  // namespace vnTess
