/*
 * Exercises the mesh containers: named vertex arrays, triangles, index sequences, modification
 * records, swapping, copying and storage that may move. fillEverything gives several tests one
 * mesh with many kinds of content, so they can name what a change keeps and what it drops. A
 * MeshModification is set up first and then handed to applyModification, and Recorder notes what a
 * listener on the mesh's signal sees. With a moveable allocator the arrays are filled and read
 * while a MoveableMesh pin is alive; outside it the getters return null.
 */
#include "Geom/vnGeomMesh.h"

#include "Base/ChunkTestPages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace mesh_test {
namespace {

using vnGeom::CompactMesh;
using vnGeom::MeshModification;
using vnGeom::MeshTriangle;
using vnString::CString;

std::vector<std::string> arrayNames(const vnGeom::PointMesh& mesh) {
    std::vector<std::string> names;
    for (int i = 0; i < mesh.getNumArrays(); ++i) names.push_back(mesh.getArray(i)->getName().c_str());
    return names;
}

void setSequence(vnGeom::MeshSequence& sequence, const std::vector<int>& indices,
                 const std::vector<int>& lengths) {
    // The sizes come first, as they make the room that the two copies write into.
    sequence.setSizes(int(indices.size()), int(lengths.size()));
    std::copy(indices.begin(), indices.end(), sequence.indices.writeData());
    std::copy(lengths.begin(), lengths.end(), sequence.lengths.writeData());
}

std::vector<MeshTriangle> triangles(const CompactMesh& mesh) {
    const MeshTriangle* t = mesh.getTriangles();
    return t ? std::vector<MeshTriangle>(t, t + mesh.getNumTriangles()) : std::vector<MeshTriangle>();
}

// A mesh holding every kind of content.
void fillEverything(CompactMesh& mesh) {
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    // The vertices go in before the other arrays, because addArray makes nothing on a mesh that
    // has none.
    mesh.setVertices(4, positions);
    mesh.addNormals();
    mesh.addUVs();
    mesh.addArray("weights", 1);
    // The vector lives just to the end of the statement, so the mesh has to take its own copy of
    // the triangle here.
    mesh.setTriangles(1, std::vector<MeshTriangle>{{0, 1, 2}}.data());
    mesh.allocateTriangleNormals();
    setSequence(mesh.strips(), {0, 1, 2, 3}, {4});
    setSequence(mesh.fans(), {0, 1, 2}, {3});
    setSequence(mesh.polygons(), {0, 1, 3, 2}, {4});
    setSequence(mesh.lineStrips(), {0, 1}, {2});
}

TEST(PointMesh, AddArrayRules) {
    struct Case {
        const char* name;
        int components;
        bool created;
    } cases[] = {
        {"normals", 4, false}, {"normals", 3, true},  {"uvs", 2, true},     {"uvs", 3, false},
        {"sts", 2, true},      {"colours", 3, false}, {"colours", 4, true}, {"vertices", 3, false},
        {"custom", 1, true},   {"custom", 4, true},   {"custom", 0, false}, {"custom", 5, false},
    };
    // The known names accept one component count each: normals 3, uvs 2, sts 2 and colours 4. The
    // name custom takes 1 and 4 but not 0 or 5, and vertices cannot be added this way.
    for (const Case& c : cases) {
        CompactMesh mesh(5);
        vnGeom::MeshAttributes* array = mesh.addArray(c.name, c.components);
        EXPECT_EQ(array != nullptr, c.created) << c.name << " " << c.components;
        if (array) {
            // Asking again for the same name and shape returns the array already there; another
            // component count is refused. The expression in the second check picks a count that
            // differs from the first.
            EXPECT_EQ(mesh.addArray(c.name, c.components), array) << c.name;
            EXPECT_EQ(mesh.addArray(c.name, c.components == 1 ? 2 : 1), nullptr) << c.name;
            EXPECT_EQ(array->getNumElements(), 5);
        }
        CompactMesh empty;
        EXPECT_EQ(empty.addArray(c.name, c.components), nullptr) << c.name;
    }
    CompactMesh mesh(2);
    mesh.removeArray("vertices");
    EXPECT_EQ(arrayNames(mesh), (std::vector<std::string>{"vertices"}));
    mesh.addUVs();
    mesh.addNormals();
    // The normals were added after the uvs and must still be found once those are gone, so a
    // getter cannot rely on an old place in the list.
    mesh.removeArray("uvs");
    EXPECT_EQ(mesh.getUVData(), nullptr);
    EXPECT_NE(mesh.getNormals(), nullptr);
    mesh.addArray("odd", 3);
    mesh.removeArray("normals");
    EXPECT_EQ(arrayNames(mesh), (std::vector<std::string>{"vertices", "odd"}));
}

TEST(PointMesh, VertexCountAndShapes) {
    CompactMesh mesh(10);
    mesh.addNormals();
    mesh.addArray("custom", 2);
    mesh.setNumVertices(0);
    EXPECT_EQ(mesh.getNumArrays(), 0);
    EXPECT_EQ(mesh.getVertices(), nullptr);
    // A count of 0 threw the extra arrays away for good: going back to ten vertices brings
    // positions but neither normals nor custom.
    mesh.setNumVertices(10);
    EXPECT_EQ(arrayNames(mesh), (std::vector<std::string>{"vertices"}));

    // "uvs" of three components: read as data, refused as uvs.
    CompactMesh odd(3);
    ASSERT_NE(odd.addArray("custom", 3), nullptr);
    EXPECT_EQ(odd.addArray("uvs", 3), nullptr);

    // The third point has a NaN in z, so max z comes from the second point, while its x and y
    // still count: min x is -1 and max y is 5.
    const float positions[] = {0, 0, 0, 1, 2, 3, -1, 5, NAN};
    const float normals[] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    vnGeom::PointMesh points(3, positions, normals);
    EXPECT_EQ(points.getNormals()[2], 1);
    vnLinear::Box3 bounds = points.getVertexBounds();
    EXPECT_EQ(bounds.min.x, -1);
    EXPECT_EQ(bounds.max.y, 5);
    EXPECT_EQ(bounds.max.z, 3);  // a NaN never becomes a bound
    EXPECT_TRUE(vnGeom::PointMesh().getVertexBounds().isUnset());
    EXPECT_FALSE(vnGeom::PointMesh().getBoundingBox().isValid());
    EXPECT_TRUE(vnGeom::PointMesh(2).getUVBounds().isUnset());

    // Growing keeps the first vertices.
    points.setNumVertices(5);
    EXPECT_EQ(points.getVertices()[4], 2);
    EXPECT_EQ(points.getNormals()[8], 1);
    EXPECT_FALSE(points.areNormalsComputed());
    points.setNormalsComputed(true);
    EXPECT_TRUE(points.areNormalsComputed());
}

// Listener that copies what it sees of the record and the mesh at the moment the signal calls it,
// for checks once the record is gone. The counts start at -1 so that a callback that never ran
// cannot pass for one that saw 0.
struct Recorder {
    vnRTB::Client client;
    std::vector<std::string> changed, kept;
    std::vector<std::string> namesSeen;
    int polygonRuns = -1, strips = -1, triangleNormals = -1;

    void onModified(vnGeom::EntityModification& record) {
        auto& mesh = static_cast<CompactMesh&>(*record.getEntity());
        auto& m = static_cast<MeshModification&>(record);
        for (const char* name : {"normals", "uvs", "weights"}) {
            if (m.isArrayChanged(name)) changed.push_back(name);
            if (m.isArrayKept(name)) kept.push_back(name);
        }
        namesSeen = arrayNames(mesh);
        polygonRuns = mesh.getNumPolygons();
        strips = mesh.getNumStrips();
        triangleNormals = mesh.getTriangleNormals() ? 1 : 0;
    }
};

TEST(CompactMesh, TopologyRecordDiscardsWhatItDoesNotKeep) {
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    fillEverything(*mesh);
    // Builds the run starts, so that the check for an empty starts array below has something to
    // lose.
    mesh->polygons().computeStarts();
    Recorder recorder;
    vnRTB::connectMember(
        mesh->modifiedSignal,
        new vnRTB::FunctionArgMember<vnGeom::EntityModification&, Recorder>(&recorder, &Recorder::onModified),
        recorder.client);
    {
        // Kind 1 drops the extra vertex arrays, strips, fans, line strips and triangle normals,
        // while positions, triangles and polygon runs stay. The inner block ends the record's life
        // before the checks.
        MeshModification record(mesh.get(), 1);
        mesh->applyModification(record);
    }
    EXPECT_EQ(arrayNames(*mesh), (std::vector<std::string>{"vertices"}));
    EXPECT_EQ(mesh->getNumStrips(), 0);
    EXPECT_EQ(mesh->getNumFans(), 0);
    EXPECT_EQ(mesh->getNumLineStrips(), 0);
    EXPECT_EQ(mesh->getTriangleNormals(), nullptr);
    EXPECT_EQ(mesh->getNumPolygons(), 1);
    EXPECT_EQ(mesh->getPolygonIndices()[2], 3);
    EXPECT_EQ(mesh->polygons().starts.size(), 0);
    EXPECT_EQ(mesh->getNumTriangles(), 1);
    EXPECT_EQ(mesh->getNormals(), nullptr);
    // The listener reads the three arrays as both changed and kept, yet by the time it runs they
    // have already left the mesh.
    EXPECT_EQ(recorder.changed, (std::vector<std::string>{"normals", "uvs", "weights"}));
    EXPECT_EQ(recorder.kept, (std::vector<std::string>{"normals", "uvs", "weights"}));
    EXPECT_EQ(recorder.namesSeen, (std::vector<std::string>{"vertices"}));
    EXPECT_EQ(recorder.polygonRuns, 1);
    EXPECT_EQ(recorder.strips, 0);
    EXPECT_EQ(recorder.triangleNormals, 0);
}

TEST(CompactMesh, MoveAndRewriteRecords) {
    struct Case {
        int kind;
        bool keepTriangleNormals;
        std::vector<std::string> names;
        bool triangleNormals;
    } cases[] = {
        {0, false, {"vertices", "uvs", "weights"}, false},
        {0, true, {"vertices", "uvs", "weights"}, true},
        {2, false, {"vertices", "normals", "uvs", "weights"}, true},
    };
    // Kind 0 drops the normals, and the triangle normals too unless the record says they are kept;
    // kind 2 leaves both. The uvs, weights and strips stay in all three cases.
    for (const Case& c : cases) {
        CompactMesh mesh;
        fillEverything(mesh);
        float* uv = mesh.getUVs();
        for (int i = 0; i < 8; ++i) uv[i] = float(i);
        // With uv[i] = i the u values are 0, 2, 4 and 6. The bounds are read before u of vertex 0
        // becomes -4, so a remembered box would be out of date, and the record has to say that the
        // uvs changed.
        EXPECT_EQ(mesh.getUVBounds().max.x, 6);
        uv[0] = -4;
        MeshModification record(&mesh, c.kind);
        if (c.keepTriangleNormals) record.setTriangleNormalsKept();
        record.setUVsChanged();
        mesh.applyModification(record);
        EXPECT_EQ(arrayNames(mesh), c.names) << c.kind;
        EXPECT_EQ(mesh.getTriangleNormals() != nullptr, c.triangleNormals) << c.kind;
        EXPECT_EQ(mesh.getNumStrips(), 1);
        // Bounds of a changed array are computed again.
        EXPECT_EQ(mesh.getUVBounds().min.x, -4) << c.kind;
    }
}

TEST(CompactMesh, TriangulateStripsAndFans) {
    CompactMesh mesh;
    mesh.setTriangles(1, std::vector<MeshTriangle>{{7, 8, 9}}.data());
    setSequence(mesh.strips(), {0, 1, 2, 3, 4, 5, 6}, {5, 2});
    setSequence(mesh.fans(), {0, 1, 2, 3, 9}, {4, 1});
    mesh.triangulateStripsAndFans();
    // New triangles go after the existing one, strips before fans. The strip run of five swaps
    // corners on its second triangle, giving (2, 1, 3), and the runs of two and one give nothing.
    EXPECT_EQ(triangles(mesh),
              (std::vector<MeshTriangle>{{7, 8, 9}, {0, 1, 2}, {2, 1, 3}, {2, 3, 4}, {0, 1, 2}, {0, 2, 3}}));
    EXPECT_EQ(mesh.getNumStrips(), 2);

    CompactMesh shortRuns;
    shortRuns.setTriangles(1, std::vector<MeshTriangle>{{1, 2, 3}}.data());
    // Runs of one and two indices hold no triangle. Taking length - 2 without a lower bound would
    // count the first as -1.
    setSequence(shortRuns.strips(), {0, 1, 2}, {1, 2});
    shortRuns.triangulateStripsAndFans();
    EXPECT_EQ(shortRuns.getNumTriangles(), 1);
}

TEST(CompactMesh, SwapCopyAndDefaults) {
    CompactMesh fresh;
    EXPECT_FALSE(fresh.hasTriangleNormals());
    EXPECT_TRUE(fresh.getOmitTriNormals());
    EXPECT_FALSE(fresh.hasFaces());
    EXPECT_EQ(fresh.getMemorySize(), int(sizeof(CompactMesh)) + 2 * (16 + int(sizeof(vnGeom::BitArray))));
    fresh.setHasTriangleNormals(true);
    EXPECT_TRUE(fresh.hasTriangleNormals());

    CompactMesh a, b;
    fillEverything(a);
    a.setUserValue(7);
    b.setVertices(1, std::vector<float>{9, 9, 9}.data());
    a.swap(b);
    EXPECT_EQ(a.getNumVertices(), 1);
    EXPECT_EQ(b.getNumVertices(), 4);
    EXPECT_EQ(b.getUserValue(), 7);
    EXPECT_EQ(b.getNumPolygons(), 1);
    EXPECT_FALSE(a.hasFaces());

    std::unique_ptr<vnTest::TestAllocator> pool(new vnTest::TestAllocator(4096, 16, 65536, true));
    CompactMesh held;
    held.setArrayAllocator(new vnGeom::MoveableArrayAllocator(pool.get()));
    held.setVertices(2, std::vector<float>{1, 2, 3, 4, 5, 6}.data());
    // Two swaps between meshes with different allocators cancel out, so both must end with the
    // vertices they began with.
    b.swap(held);
    held.swap(b);
    EXPECT_EQ(b.getNumVertices(), 4);
    EXPECT_EQ(held.getNumVertices(), 2);
    EXPECT_EQ(held.getVertices()[5], 6);

    CompactMesh copy;
    copy = b;
    EXPECT_EQ(arrayNames(copy), arrayNames(b));
    EXPECT_EQ(copy.getNumPolygons(), 1);
    EXPECT_EQ(copy.getUserValue(), 7);
    EXPECT_EQ(copy.getVertices()[3], 1);
    EXPECT_NE(copy.getVertices(), b.getVertices());
    EXPECT_EQ(copy.polygons().starts.size(), 0);

    // A copy of a moveable-backed mesh shares its allocator and keeps its data.
    CompactMesh copyOfHeld;
    copyOfHeld = held;
    EXPECT_EQ(copyOfHeld.getVertices()[4], 5);
    EXPECT_EQ(copyOfHeld.findArray("vertices")->data().getAllocator().get(), held.getArrayAllocator().get());
}

TEST(CompactMesh, MoveableMeshPinsStorage) {
    std::unique_ptr<vnTest::TestAllocator> pool(new vnTest::TestAllocator(4096, 16, 65536, true));
    vn::Reference<CompactMesh> mesh(new CompactMesh);
    auto* allocator = new vnGeom::MoveableArrayAllocator(pool.get());
    mesh->setArrayAllocator(allocator);
    {
        vn::Reference<vnGeom::MoveableMesh> pin(new vnGeom::MoveableMesh(mesh.get()));
        fillEverything(*mesh);
        EXPECT_TRUE(allocator->isLocked());
    }
    // With the pin gone the storage may move, so the getters give null instead of an address that
    // could go stale. A new pin, here a plain local object, makes the same data readable again.
    EXPECT_FALSE(allocator->isLocked());
    EXPECT_EQ(mesh->getVertices(), nullptr);
    EXPECT_EQ(mesh->getTriangles(), nullptr);
    {
        vnGeom::MoveableMesh pin(mesh.get());
        EXPECT_EQ(mesh->getVertices()[3], 1);
        EXPECT_EQ(triangles(*mesh), (std::vector<MeshTriangle>{{0, 1, 2}}));
        EXPECT_EQ(mesh->getPolygonIndices()[3], 2);
        // Starts are plain addresses into the index array, so they are computed under the pin
        // whose addresses they must match.
        mesh->polygons().computeStarts();
        EXPECT_EQ(mesh->polygons().starts.readData()[0], mesh->getPolygonIndices());
    }
    mesh = nullptr;
}

TEST(CompactMesh, SequenceStartsAndAdjacency) {
    vnGeom::MeshSequence sequence;
    setSequence(sequence, {5, 6, 7, 8, 9}, {2, 3});
    sequence.computeStarts();
    EXPECT_EQ(*sequence.starts.readData()[1], 7);
    // Setting the same sizes again keeps the starts. A new size drops them, since they could point
    // into storage that has been replaced.
    sequence.setSizes(5, 2);
    EXPECT_EQ(sequence.starts.size(), 2);
    sequence.setSizes(6, 2);
    EXPECT_EQ(sequence.starts.size(), 0);

    vnGeom::Array<int> starts, list;
    starts.resize(3);
    list.resize(4);
    int s[] = {0, 0, 3}, l[] = {0, 1, 1, 1};  // vertex 0 unused; vertex 1 in 0, 1 and 1
    std::copy(s, s + 3, starts.writeData());
    std::copy(l, l + 4, list.writeData());
    vnGeom::MeshAdjTris adjacency(starts, list);
    EXPECT_EQ(starts.size(), 0);
    EXPECT_EQ(adjacency.getMaxTrianglesPerVertex(), 3);
    const MeshTriangle tris[] = {{1, 2, 3}, {1, 1, 4}};
    // Nine places: vertex 1 has three entries with three corners each. Vertex 0 has no entries,
    // and the buffer keeps its -1.
    std::vector<int> out(9, -1);
    adjacency.getTriangleCorners(0, out.data(), tris);
    EXPECT_EQ(out[0], -1);
    adjacency.getTriangleCorners(1, out.data(), tris);
    // Triangle 1 uses vertex 1 at two corners, so it is listed twice and its corners are written
    // twice.
    EXPECT_EQ(out, (std::vector<int>{1, 2, 3, 1, 1, 4, 1, 1, 4}));

    vnGeom::MeshSubset none(0, nullptr, 0, nullptr);
    EXPECT_EQ(none.numVertices, 0);
    int v[] = {3, 1};
    vnGeom::MeshSubset some(2, v, 0, nullptr);
    EXPECT_EQ(some.vertexIndices[1], 1);
}

// The source may be the mesh's own data, which resizing reallocates.
TEST(CompactMesh, SetFromOwnData) {
    CompactMesh mesh;
    const float positions[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    mesh.setVertices(4, positions);
    mesh.setTriangles(3, std::vector<MeshTriangle>{{0, 1, 2}, {1, 2, 3}, {2, 3, 0}}.data());

    // Floats 3 to 8 are vertices 1 and 2, so the source lies inside the very array that is being
    // shrunk and must be read before it is lost.
    mesh.setVertices(2, mesh.getVertices() + 3);
    ASSERT_EQ(mesh.getNumVertices(), 2);
    EXPECT_EQ(std::vector<float>(mesh.getVertices(), mesh.getVertices() + 6),
              (std::vector<float>{1, 1, 1, 2, 2, 2}));

    mesh.setTriangles(2, mesh.getTriangles() + 1);
    EXPECT_EQ(triangles(mesh), (std::vector<MeshTriangle>{{1, 2, 3}, {2, 3, 0}}));

    mesh.setTriangles(1, mesh.getTriangles() + 1);
    EXPECT_EQ(triangles(mesh), (std::vector<MeshTriangle>{{2, 3, 0}}));
}

}  // namespace
}  // namespace mesh_test
