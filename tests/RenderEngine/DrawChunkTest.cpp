/*
 * Exercises how draw objects are grouped into chunks and what a finished chunk offers: a merged
 * mesh, UVs, an index sequence for each object and a consistency check. Alg and MeshObject answer
 * the engine's interfaces with mostly fixed values, so objects differ in little more than
 * algorithm, mesh, tangent flag and x offset, and row() builds their meshes. The grouping test
 * goes through chunksOf(), which sorts the objects, runs the accumulator and turns the chunks into
 * index lists. The other tests construct a DrawChunk straight from a batch, whose order fixes
 * where each object's vertices and triangles lie in the merged mesh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Base/vnLinearMatrix.h"
#include "Geom/vnGeomMesh.h"
#include "Render/Engine/vnRenDrawChunk.h"
#include "Render/Engine/vnRenShading.h"
#include "Render/Engine/vnRenShortIndices.h"

namespace {

// Algorithms compare by key alone, so two Alg objects with the same key count as equal even at
// different addresses. Both comparisons cast the other side without a check, so an Alg may only be
// compared with another Alg.
class Alg : public vnRen::ShadingAlg {
public:
    explicit Alg(int k) : key(k) {}
    bool equals(const ShadingAlg* other) const override { return key == static_cast<const Alg*>(other)->key; }
    bool less(const ShadingAlg* other) const override { return key < static_cast<const Alg*>(other)->key; }
    bool isMultiPass() const override { return false; }
    bool hasPass() const override { return false; }
    void nextPass() override {}
    vnRen::ShadingPass* getPass() override { return nullptr; }
    void reset(vnRen::ShadedDrawContext*) override {}
    bool hasTransparency() const override { return false; }
    bool hasPerObjectShading() const override { return false; }
    bool hasShaderGlow() const override { return false; }
    bool isHiddenGlowSource() const override { return false; }
    int key;
};

// One mesh moved along x by the object's offset.
class MeshObject : public vnRen::DrawObject {
public:
    // The algorithm is borrowed and must outlive the object. The mesh is held by reference, so a
    // temporary returned by row() lives on as long as the object needs it.
    MeshObject(Alg* a, vn::Reference<vnGeom::CompactMesh> m, bool tangents = false, double x = 0)
        : alg(a), mesh(m), uvTangents(tangents), offset(x) {}
    const char* getName() const override { return "object"; }
    vnRen::ShadingAlg* getShadingAlg() override { return alg; }
    void getMeshes(vn::vector<const vnGeom::CompactMesh*>& meshes) const override {
        meshes.push_back(mesh.get());
    }
    void getBoundingBox(float box[6]) const override { std::fill(box, box + 6, 0.0f); }
    void getCenter(float center[3]) const override { std::fill(center, center + 3, 0.0f); }
    bool isFlipped() const override { return false; }
    bool isOpposite() const override { return false; }
    bool isToggleShadeVisible() const override { return true; }
    bool isDiagnosticShadeVisible() const override { return false; }
    bool isWireframeVisible() const override { return false; }
    bool isActive() const override { return true; }
    bool isMesh() const override { return true; }
    bool isOpaque() const override { return true; }
    bool isShadowCasting() const override { return true; }
    const vnRen::PerObjTexture* getPerObjTexture() const override { return nullptr; }
    void getMatrix(vnLinear::Matrix4f& out) const override { out = vnLinear::Matrix4f(); }
    void getTransform(vnLinear::AffineMatrix& out) const override {
        out = vnLinear::AffineMatrix();
        // Row 3 of the matrix holds the translation, so [3][0] shifts along x: with offset 10, a
        // vertex at x = 0 lands at x = 10 in the merged mesh.
        out.m[3][0] = offset;
    }
    double getTransformDeterminant() const override { return 1; }
    bool hasUVs() const override { return mesh->findArray("uvs"); }
    bool canPrepareChordalUVs() const override { return false; }
    bool canPrepareUVTangents() const override { return uvTangents; }
    bool hasTextureUVs() const override { return false; }
    bool prepareChordalUVs() override { return false; }
    bool prepareUVTangents() override { return false; }
    bool prepareDisplacementAttribs() override { return false; }
    bool prepare1DArrayAttribs() override { return false; }
    int invalidateShadingAlg() override { return 0; }

    Alg* alg;
    vn::Reference<vnGeom::CompactMesh> mesh;
    bool uvTangents;
    double offset;
};

// n vertices in a row; a triangle over every three when triangles is set.
vn::Reference<vnGeom::CompactMesh> row(int n, bool triangles = false, const float* uvs = nullptr) {
    std::vector<float> points(std::size_t(n) * 3, 0.0f);
    for (int i = 0; i < n; ++i) points[std::size_t(i) * 3] = float(i);
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(n, points.data(), nullptr, uvs));
    if (triangles) {
        std::vector<vnGeom::MeshTriangle> list;
        // Only whole triples become triangles: n = 4 gives the single triangle (0, 1, 2) and
        // leaves vertex 3 unused, n = 9 gives three triangles, and n below 3 gives none.
        for (int i = 0; i + 2 < n; i += 3) list.emplace_back(i, i + 1, i + 2);
        mesh->setTriangles(int(list.size()), list.data());
    }
    return mesh;
}

// The chunks' objects as indices into objects.
std::vector<std::vector<int>> chunksOf(std::vector<MeshObject*> objects) {
    vn::list<vnRen::DrawObject*> pending;
    std::vector<vnRen::DrawObject*> sorted(objects.begin(), objects.end());
    // The accumulator is fed in drawObjectLess order, which brings objects that can share a chunk
    // next to each other. The stable sort leaves objects that compare equal in the order the test
    // gave them.
    std::stable_sort(sorted.begin(), sorted.end(), vnRen::drawObjectLess);
    for (vnRen::DrawObject* o : sorted) pending.push_back(o);
    vnRen::DrawChunkAccumulator accumulator(nullptr, pending);
    accumulator.accumulate();
    vn::map<vnRen::DrawObject*, vnRen::DrawChunk*> objectMap;
    vn::list<vnRen::DrawChunk*> chunks;
    accumulator.mergeInto(objectMap, chunks);
    std::vector<std::vector<int>> result;
    for (vnRen::DrawChunk* chunk : chunks) {
        std::vector<int> members;
        for (vnRen::DrawObject* o : chunk->getObjects())
            members.push_back(int(std::find(objects.begin(), objects.end(), o) - objects.begin()));
        // Sorting the members here, and the chunks at the end, lets the tests compare groupings
        // without depending on the order in which they come out.
        std::sort(members.begin(), members.end());
        result.push_back(members);
        EXPECT_EQ(chunk->isSingleObject(), members.size() == 1);
        if (!chunk->isSingleObject()) {
            EXPECT_LE(chunk->getMesh()->getNumVertices(), 65534);
        }
        // Each member must map back to the chunk that holds it. The chunks belong to this function
        // after mergeInto(), so every check on one has to come before its delete.
        for (vnRen::DrawObject* o : chunk->getObjects()) EXPECT_EQ(objectMap.find(o)->second, chunk);
        delete chunk;
    }
    std::sort(result.begin(), result.end());
    return result;
}

TEST(DrawChunkAccumulator, GroupsObjectsWithinTheLimits) {
    Alg a(1);
    using Chunks = std::vector<std::vector<int>>;
    {
        // Two meshes make 60000 vertices and fit under the 65534 checked above; the third would
        // make 90000, so it starts a new chunk.
        MeshObject o0(&a, row(30000)), o1(&a, row(30000)), o2(&a, row(30000));
        EXPECT_EQ(chunksOf({&o0, &o1, &o2}), (Chunks{{0, 1}, {2}}));
    }
    {
        // With 70000 vertices the large mesh exceeds the limit by itself and stays a single
        // object. The small ones still share a chunk although it was given between them.
        MeshObject small0(&a, row(10)), large(&a, row(70000)), small1(&a, row(20));
        EXPECT_EQ(chunksOf({&small0, &large, &small1}), (Chunks{{0, 2}, {1}}));
    }
    {
        // Algorithm and vertex counts agree here, so the tangent flag alone splits the four
        // objects into two pairs.
        MeshObject plain0(&a, row(10)), tangent0(&a, row(10), true), plain1(&a, row(10)),
            tangent1(&a, row(10), true);
        EXPECT_EQ(chunksOf({&plain0, &tangent0, &plain1, &tangent1}), (Chunks{{0, 2}, {1, 3}}));
    }
    {
        Alg b(2);
        MeshObject first(&a, row(10)), second(&b, row(10)), third(&a, row(10));
        EXPECT_EQ(chunksOf({&first, &second, &third}), (Chunks{{0, 2}, {1}}));
    }
}

TEST(DrawChunk, UVsFillTheUnitSquarePerMeshAndKeepTheirPlace) {
    Alg a(1);
    // u runs from 2 to 4 and v from 10 to 20, so subtracting the minimum and dividing by the
    // extent gives (0, 0), (1, 0) and (1, 1).
    const float uvs0[] = {2, 10, 4, 10, 4, 20};
    const float flat[] = {5, 1, 5, 1, 5, 1};  // no extent: kept at scale 1
    MeshObject withUVs(&a, row(3, true, uvs0)), without(&a, row(4, true), false, 10.0),
        flatUVs(&a, row(3, true, flat), false, 20.0);
    vn::vector<vnRen::DrawObject*> batch;
    for (vnRen::DrawObject* o :
         {static_cast<vnRen::DrawObject*>(&withUVs), static_cast<vnRen::DrawObject*>(&without),
          static_cast<vnRen::DrawObject*>(&flatUVs)})
        batch.push_back(o);
    vnRen::DrawChunk chunk(nullptr, batch);
    ASSERT_EQ(chunk.getMesh()->getNumVertices(), 10);
    // Vertex 3 is the first one of the second mesh, at three floats per vertex: its own x of 0
    // plus the offset of 10.
    EXPECT_FLOAT_EQ(chunk.getMesh()->findArray("vertices")->data().readData()[3 * 3], 10.0f);  // placed
    chunk.addUVs();
    const vnGeom::MeshAttributes* merged = chunk.getMesh()->findArray("uvs");
    ASSERT_TRUE(merged);
    const float* uv = merged->data().readData();
    // Six values come from uvs0, eight zeros hold the place of the four vertices without UVs, and
    // six zeros come from the flat mesh, where 5 - 5 and 1 - 1 leave nothing to scale.
    const std::vector<float> expected = {0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<float>(uv, uv + 20), expected);
}

TEST(DrawChunk, ObjectSequencesAreCutOnceFromTheMergedTriangles) {
    Alg a(1);
    MeshObject first(&a, row(6, true)), second(&a, row(9, true));
    vn::vector<vnRen::DrawObject*> batch;
    batch.push_back(&first);
    batch.push_back(&second);
    vnRen::DrawChunk chunk(nullptr, batch);
    vnRen::MeshShortIndices* sequence = chunk.getObjectSequence(&first);
    ASSERT_TRUE(sequence);
    // The second request must return the same pointer: the sequence is kept by the chunk, not cut
    // again.
    EXPECT_EQ(chunk.getObjectSequence(&first), sequence);
    EXPECT_EQ(sequence->triangles.size(), 3 * first.mesh->getNumTriangles());
    EXPECT_EQ(sequence->triangles.readData()[0], 0);
    vnRen::MeshShortIndices* later = chunk.getObjectSequence(&second);
    // Counted in triangles, not indices. The first object's six vertices form two triangles, so
    // the second starts at triangle 2, and its own three triangles give nine indices.
    EXPECT_EQ(chunk.getFirstTriangle(&second), 2);
    EXPECT_EQ(later->triangles.size(), 9);
    EXPECT_EQ(later->triangles.readData()[0], 6);  // after the first object's vertices

    // A chunk built from one object has no sequence to cut, so callers must expect null there,
    // while its first triangle is still 0.
    vnRen::DrawChunk single(nullptr, &first);
    EXPECT_EQ(single.getObjectSequence(&first), nullptr);
    EXPECT_EQ(single.getFirstTriangle(&first), 0);
}

TEST(DrawChunk, AChangedAlgorithmFailsTheCheckOnlyWhenMarked) {
    Alg a(1), b(2);
    MeshObject first(&a, row(3)), second(&a, row(3));
    vn::vector<vnRen::DrawObject*> batch;
    batch.push_back(&first);
    batch.push_back(&second);
    vnRen::DrawChunk chunk(nullptr, batch);
    // The swap happens behind the chunk's back. Until markForCheck() is called, isConsistent()
    // keeps answering true, so whoever changes an algorithm has to mark the chunk.
    second.alg = &b;
    EXPECT_TRUE(chunk.isConsistent());
    chunk.markForCheck();
    EXPECT_FALSE(chunk.isConsistent());
}

}  // namespace
