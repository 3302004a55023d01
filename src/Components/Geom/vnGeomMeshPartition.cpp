/*
 * Splits the triangles of a mesh into vertex-limited parts and fills small primitive meshes. A
 * part grows triangle by triangle: a queue of its vertices yields free triangles through the
 * adjacency, and when that runs dry a cursor over the triangle numbers supplies a new seed.
 * Used-triangle marks and the cursor carry over from part to part, while the part's lists, queue
 * and vertex marks are emptied at the end of each call. The builders further down share none of
 * this state and write straight into the caller's mesh.
 */
#include "Geom/vnGeomMeshPartition.h"

#include "Base/vnImplBase.h"

#include <algorithm>
#include <vector>

namespace vnGeom {

// The lists and the queue are sized for the whole mesh up front and never grow: a triangle or
// vertex enters them at most once per part.
class MeshPartitionImpl : public vn::ImplBase {
public:
    MeshPartitionImpl(const CompactMesh* m, const MeshAdjTris* a, int maxVertices)
        : mesh(m),
          adjacency(a),
          // A part takes at least one triangle, so a caller asking until it
          // gets none always comes to an end.
          growthLimit(std::max(maxVertices - 3, 1)),
          numTriangles(m->getNumTriangles()),
          numVertices(m->getNumVertices()),
          triangles(m->getTriangles()),
          vertexList(std::size_t(numVertices)),
          triangleList(std::size_t(numTriangles)),
          queue(std::size_t(numVertices)),
          usedTriangles(numTriangles),
          partVertices(numVertices),
          freeTriangles(numTriangles) {}

    void next(vn::Reference<MeshSubset>& part);
    void take(int triangle);
    int nextFromQueue();

    const CompactMesh* mesh;
    const MeshAdjTris* adjacency;
    // Growth stops once a part holds this many vertices, which leaves room for the three a last
    // triangle may add. With maxVertices 100 the limit is 97, so a triangle taken at 96 vertices
    // brings the part to 99 at most. With maxVertices 4 or less the limit is 1 and a part is a
    // single triangle.
    int growthLimit;
    int numTriangles;
    int numVertices;
    // Triangles below the cursor are all used. It only moves forward, since used marks are never
    // cleared.
    int cursor = 0;
    const MeshTriangle* triangles;
    int partVertexCount = 0;
    int partTriangleCount = 0;
    std::vector<int> vertexList;
    std::vector<int> triangleList;
    int head = 0;
    int tail = 0;
    std::vector<int> queue;
    BitArray usedTriangles;
    BitArray partVertices;
    int freeTriangles;
};

// Finds a free triangle at the oldest queued vertex that still has one, or gives -1. It marks
// nothing, so without a take in between it would return the same triangle again.
int MeshPartitionImpl::nextFromQueue() {
    const int* starts = adjacency->getStarts().readData();
    const int* list = adjacency->getList().readData();
    const int numStarts = adjacency->getStarts().size();
    while (head < tail) {
        const int v = queue[std::size_t(head)];
        // The triangles of v end where those of v + 1 start, or at the end of the list for the
        // last vertex. A v beyond the table gets an empty range.
        const int end = v + 1 < numStarts ? starts[v + 1] : adjacency->getList().size();
        for (int e = v < numStarts ? starts[v] : end; e < end; ++e)
            if (!usedTriangles.isSet(list[e])) return list[e];
        ++head;
    }
    return -1;
}

// Expects a free triangle; taking one twice would list it twice and throw off freeTriangles.
void MeshPartitionImpl::take(int t) {
    usedTriangles.set(t);
    triangleList[std::size_t(partTriangleCount++)] = t;
    --freeTriangles;
    for (int k = 0; k < 3; ++k) {
        const int v = triangles[t].v[k];
        if (partVertices.isSet(v)) continue;
        partVertices.set(v);
        vertexList[std::size_t(partVertexCount++)] = v;
        queue[std::size_t(tail++)] = v;
    }
}

void MeshPartitionImpl::next(vn::Reference<MeshSubset>& part) {
    part = nullptr;
    if (freeTriangles <= 0) return;
    while (partVertexCount < growthLimit) {
        int t = nextFromQueue();
        // No free triangle touches the part, so growth resumes at the lowest free one. A part can
        // thus hold unconnected pieces instead of ending with each small component.
        if (t < 0) {
            while (cursor < numTriangles && usedTriangles.isSet(cursor)) ++cursor;
            if (cursor >= numTriangles) break;
            t = cursor;
        }
        take(t);
    }
    if (partVertexCount > 0)
        part = new MeshSubset(partVertexCount, vertexList.data(), partTriangleCount, triangleList.data());
    // Only the part's own marks are cleared, so a part costs in proportion to its size.
    for (int k = 0; k < partVertexCount; ++k) partVertices.clear(vertexList[std::size_t(k)]);
    partVertexCount = 0;
    partTriangleCount = 0;
    head = 0;
    tail = 0;
}

MeshPartition::MeshPartition(const CompactMesh* mesh, const MeshAdjTris* adjacency, int maxVertices)
    : mImpl(new MeshPartitionImpl(mesh, adjacency, maxVertices)), mOwnsImpl(true) {}

MeshPartition::~MeshPartition() {
    if (mOwnsImpl) delete mImpl;
}

void MeshPartition::next(vn::Reference<MeshSubset>& part) { mImpl->next(part); }

// Primitives ------------------------------------------------------------------------

void meshBuildLine(const double* a, const double* b, CompactMesh* mesh) {
    const float positions[6] = {float(a[0]), float(a[1]), float(a[2]), float(b[0]), float(b[1]), float(b[2])};
    mesh->setNumLines(1);
    mesh->setVertices(2, positions);
    mesh->getLines()[0] = MeshLine(0, 1);
}

void meshSetLineSegment(const vnLinear::Point& p, const vnLinear::Point& q, CompactMesh* mesh) {
    // Read before the mesh is emptied: the points may live inside it.
    const float positions[6] = {float(p.x), float(p.y), float(p.z), float(q.x), float(q.y), float(q.z)};
    *mesh = CompactMesh();
    mesh->setVertices(2, positions);
    mesh->setLineStripSizes(2, 1);
    mesh->getLineStripIndices()[0] = 0;
    mesh->getLineStripIndices()[1] = 1;
    mesh->getLineStripLengths()[0] = 2;
}

void meshBuildAxisRect(const float* uRange, const float* vRange, float coordinate, int axis,
                       CompactMesh* mesh, bool withUVs, const float* uvURange, const float* uvVRange) {
    VN_GEOM_ASSERT(axis >= 0 && axis <= 2);
    // The other two axes follow cyclically, so axis 1 gives j = 2 and k = 0, and j, k, axis form a
    // right-handed frame.
    const int j = (axis + 1) % 3;
    const int k = (axis + 2) % 3;
    float positions[12];
    float normals[12] = {};
    for (int n = 0; n < 4; ++n) {
        positions[3 * n + axis] = coordinate;
        positions[3 * n + j] = uRange[n % 2];
        positions[3 * n + k] = vRange[n / 2];
        normals[3 * n + axis] = 1;
    }
    mesh->setVertices(4, positions);
    mesh->addNormals();
    std::copy(normals, normals + 12, mesh->getNormals());
    if (withUVs) {
        mesh->addUVs();
        float* uv = mesh->getUVs();
        for (int n = 0; n < 4; ++n) {
            uv[2 * n] = uvURange[n % 2];
            uv[2 * n + 1] = uvVRange[n / 2];
        }
    }
    // Corners run row by row, with 1 and 2 on the shared diagonal. For ascending ranges both
    // triangles wind counter-clockwise seen from +axis, matching the normals.
    const MeshTriangle triangles[2] = {{0, 1, 2}, {3, 2, 1}};
    mesh->setTriangles(2, triangles);
}

void meshBuildAxisRectWithUVs(const float* uRange, const float* vRange, float coordinate, int axis,
                              CompactMesh* mesh, bool withUVs) {
    const float unit[2] = {0, 1};
    meshBuildAxisRect(uRange, vRange, coordinate, axis, mesh, withUVs, unit, unit);
}

void meshBuildPlaneRect(const vnLinear::Plane& plane, const vnLinear::Point2& p, const vnLinear::Point2& q,
                        CompactMesh* mesh) {
    // Corners go around the rectangle, not row by row as in meshBuildAxisRect, so the triangles
    // below share the diagonal 0-2.
    const vnLinear::Point2 corners[4] = {{p.x, p.y}, {q.x, p.y}, {q.x, q.y}, {p.x, q.y}};
    float positions[12];
    for (int n = 0; n < 4; ++n) {
        const vnLinear::Point at = plane.evaluate(corners[n].x, corners[n].y);
        positions[3 * n] = float(at.x);
        positions[3 * n + 1] = float(at.y);
        positions[3 * n + 2] = float(at.z);
    }
    mesh->setVertices(4, positions);
    mesh->addNormals();
    mesh->addUVs();
    for (int n = 0; n < 4; ++n) {
        mesh->getNormals()[3 * n] = float(plane.normal.x);
        mesh->getNormals()[3 * n + 1] = float(plane.normal.y);
        mesh->getNormals()[3 * n + 2] = float(plane.normal.z);
        mesh->getUVs()[2 * n] = float(corners[n].x);
        mesh->getUVs()[2 * n + 1] = float(corners[n].y);
    }
    const MeshTriangle triangles[2] = {{0, 1, 2}, {2, 3, 0}};
    mesh->setTriangles(2, triangles);
}

void meshBuildUnitPlaneRect(const vnLinear::Plane& plane, CompactMesh* mesh) {
    meshBuildPlaneRect(plane, vnLinear::Point2(0, 0), vnLinear::Point2(1, 1), mesh);
}

}  // namespace vnGeom
