/*
 * Checks the mesh preparation stage of the fabrication pipeline: an input mesh and its object's
 * transform go in, and a prepared mesh, a half-edge mesh and a tree over its faces come out. The
 * fixture builds a document with a pipeline, puts the real stage into the shared stage table and
 * resets that table when it is destroyed. A test sets the input, may switch shrinkwrap on, then
 * calls run() and inspects the results. Edits go through step(), so undo can take back a whole
 * run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAPrepareMesh.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "Document/Model/akDMDTransform.h"
#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "FabObjectsSupport.h"

using namespace fabobj_test;
using akDMA::FabPipeline;

namespace {

// A closed axis-aligned box of twelve triangles, facing outwards.
vn::Reference<vnGeom::CompactMesh> closedBox(float lo, float hi) {
    // The bits of the vertex index choose the corner: bit 0 picks x, bit 1 y and bit 2 z. Vertex 5
    // (binary 101) is therefore (hi, lo, hi), and the face table below relies on this numbering.
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(8));
    float* v = mesh->getVertices();
    for (int i = 0; i < 8; ++i, v += 3) {
        v[0] = i & 1 ? hi : lo;
        v[1] = i & 2 ? hi : lo;
        v[2] = i & 4 ? hi : lo;
    }
    static const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                     {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    mesh->setNumTriangles(12);
    for (int i = 0; i < 12; ++i)
        mesh->getTriangles()[i] = vnGeom::MeshTriangle(faces[i][0], faces[i][1], faces[i][2]);
    return mesh;
}

// A pipeline whose input mesh and preparation switch the test sets; the
// real preparation stage is installed for the fixture's lifetime.
struct Preparation : FabDocument {
    akDMD::Mesh* input = nullptr;
    akDMD::Mesh* prepared = nullptr;
    FabPipeline* controller = nullptr;

    // The attributes are linked inside a single step, and the controller is fetched only after the
    // commit, when the pipeline attribute already refers to its input, prepared mesh and slices.
    // The input starts with no meshes.
    Preparation() {
        input = meshObject({});
        prepared = makeObject(&akDMD::FabPrepMeshClass::createPrepMesh);
        akDMD::FabSlices* slices = makeObject(&akDMD::FabSlicesClass::createSlices);
        akDMD::FabPipeline* attribute = makeObject(&akDMD::FabPipelineClass::createPipeline);
        step([&] {
            akDMD::TypedMod<akDMD::FabPipeline> m(attribute);
            attribute->setInputMeshAttribute(input);
            attribute->setPreparedMeshAttribute(prepared);
            attribute->setSlicesAttribute(slices);
            m.commit();
            controller = FabPipeline::getOrCreate(attribute);
        });
        akDMA::pipelineStages().prepareMesh = [](FabPipeline& p) { akDMA::prepareMesh(&p); };
    }
    // The stage table outlives the fixture, so it goes back to its default state here; otherwise
    // the next test would still run this stage.
    ~Preparation() { akDMA::pipelineStages() = akDMA::PipelineStages(); }

    // Appends the mesh rather than replacing one, so call it once per fixture. The mesh and the
    // matrix are committed one after the other within the same step.
    void setInput(vn::Reference<vnGeom::CompactMesh> mesh, const vnLinear::AffineMatrix& matrix) {
        step([&] {
            akDMD::TypedMod<akDMD::Mesh> m(input);
            input->addMesh(mesh);
            m.commit();
            auto* transform = input->object()->findAttribute<akDMD::Transform>();
            akDMD::TypedMod<akDMD::Transform> t(transform);
            transform->setMatrix(matrix);
            t.commit();
        });
    }
    void setShrinkwrap(bool on) {
        step([&] {
            akDMD::FabPrepParams* prep = controller->getPrepParams();
            akDMD::TypedMod<akDMD::FabPrepParams> m(prep);
            prep->shrinkwrap.assign(on, &m);
            m.commit();
        });
    }
    // Turning automatic running on makes the pipeline work through its dirty stages; turning it
    // off again keeps later edits from starting a run. Both happen in one step, so a single undo
    // reverts everything the run wrote.
    void run() {
        step([&] {
            controller->setAutoRun(true);  // steps
            controller->setAutoRun(false);
        });
    }
};

vnLinear::AffineMatrix placement() {
    vnLinear::AffineMatrix m(2.0);
    m.m[0][1] = 1.0;  // a shear, so rows and columns cannot be confused
    // Row 3 holds the translation, because points are row vectors multiplied from the left. With
    // the shear in row 0, a corner at x = 1 has 1.0 added to its y.
    m.m[3][0] = 10.0;
    m.m[3][1] = -3.0;
    m.m[3][2] = 0.5;
    return m;
}

}  // namespace

TEST(PrepareMesh, WithoutShrinkwrapThePreparedMeshIsTheInputUnderItsTransform) {
    Preparation p;
    const vn::Reference<vnGeom::CompactMesh> box = closedBox(0, 1);
    const vnLinear::AffineMatrix m = placement();
    p.setInput(box, m);
    // The new input must have marked the stage dirty, or the run would have nothing to do and the
    // checks after it would prove nothing.
    ASSERT_TRUE(p.controller->getDirtyStages() & FabPipeline::PrepareMesh);
    p.run();
    EXPECT_FALSE(p.controller->getDirtyStages() & FabPipeline::PrepareMesh);

    ASSERT_EQ(p.prepared->numMeshes(), 1);
    const vnGeom::CompactMesh* out = p.prepared->getMesh(0);
    ASSERT_EQ(out->getNumVertices(), 8);
    ASSERT_EQ(out->getNumTriangles(), 12);
    for (int i = 0; i < 8; ++i) {
        const float* in = box->getVertices() + 3 * i;
        for (int c = 0; c < 3; ++c) {
            // Computed in double from the original box, independently of the stage, while the
            // stage's result is stored as float; hence the tolerance of 1e-5.
            const double want = in[0] * m.m[0][c] + in[1] * m.m[1][c] + in[2] * m.m[2][c] + m.m[3][c];
            EXPECT_NEAR(out->getVertices()[3 * i + c], want, 1e-5) << "vertex " << i << " axis " << c;
        }
    }
    // The input itself is left alone.
    EXPECT_EQ(p.input->getMesh(0)->getVertices()[3 * 7], 1.0f);

    akDMD::FabMesh* fab = p.controller->getFabMesh();
    ASSERT_TRUE(fab->hasMesh());
    ASSERT_TRUE(fab->hasTree());
    EXPECT_EQ(fab->getMesh()->n_faces(), 12u);

    // One undo step takes back the prepared mesh and the half-edge mesh together.
    ASSERT_TRUE(p.undo());
    EXPECT_EQ(p.prepared->numMeshes(), 0);
    EXPECT_FALSE(p.controller->getFabMesh()->hasTree());
}

TEST(PrepareMesh, AnInputWithoutMeshesLeavesThePreparedMeshEmpty) {
    Preparation p;
    p.run();
    EXPECT_EQ(p.prepared->numMeshes(), 0);
    EXPECT_FALSE(p.controller->getFabMesh()->hasTree());
}

TEST(PrepareMesh, TheShrinkwrapOffsetFollowsTheModelSize) {
    struct Case {
        // The offset is one hundredth of the box diagonal: a side of 1000 has a diagonal of 1000 *
        // sqrt(3), so the offset is 10 * sqrt(3). A box shrunk to a point has no diagonal and
        // gives 0, as does a mesh without vertices. The tolerance grows with the expected offset.
        float lo, hi;
        double offset;
    } cases[] = {{0, 1, 0.01 * std::sqrt(3.0)}, {-500, 500, 10 * std::sqrt(3.0)}, {2, 2, 0}};
    for (const Case& c : cases)
        EXPECT_NEAR(akDMA::shrinkwrapOffset(*closedBox(c.lo, c.hi)), c.offset, 1e-9 * (1 + c.offset)) << c.hi;
    EXPECT_EQ(akDMA::shrinkwrapOffset(vnGeom::CompactMesh(0)), 0);
}

TEST(PrepareMesh, WithShrinkwrapThePreparedMeshIsTheRebuiltSurface) {
    Preparation p;
    // A thin stick keeps the level-set grid small: its cells follow the
    // offset, one hundredth of the diagonal (about 0.2 here).
    vnLinear::AffineMatrix stick(1.0);
    stick.m[0][0] = 20.0;
    stick.m[1][1] = stick.m[2][2] = 0.4;
    p.setInput(closedBox(0, 1), stick);
    p.setShrinkwrap(true);
    p.run();
    ASSERT_EQ(p.prepared->numMeshes(), 1);
    const vnGeom::CompactMesh* out = p.prepared->getMesh(0);
    // The plain path would hand over the box's twelve triangles, so a higher count shows that the
    // surface was rebuilt.
    EXPECT_GT(out->getNumTriangles(), 12);
    const vnLinear::Box3 box = out->getVertexBounds();
    const double hi[3] = {20, 0.4, 0.4};
    const double lo[3] = {box.min.x, box.min.y, box.min.z}, top[3] = {box.max.x, box.max.y, box.max.z};
    for (int c = 0; c < 3; ++c) {
        // The rebuilt surface need not touch the original faces. A margin of 0.5 is about two and
        // a half offsets, yet small against the length of 20.
        EXPECT_NEAR(lo[c], 0, 0.5) << c;
        EXPECT_NEAR(top[c], hi[c], 0.5) << c;
    }
    EXPECT_EQ(int(p.controller->getFabMesh()->getMesh()->n_faces()), out->getNumTriangles());
    EXPECT_TRUE(p.controller->getFabMesh()->hasTree());
}

namespace {

// Compares the leaves place by place, both the triangle and the face index it carries, so two
// trees over the same triangles in a different order count as different.
bool sameLeaves(const akDMD::FabMesh::Tree& a, const akDMD::FabMesh::Tree& b) {
    if (a.leaves.size() != b.leaves.size()) return false;
    for (std::size_t i = 0; i < a.leaves.size(); ++i)
        if (!(a.primitive(a.leaves[i]) == b.primitive(b.leaves[i])) || a.leaves[i].index != b.leaves[i].index)
            return false;
    return true;
}

}  // namespace

// The tree is read from the triangle list while the half-edge mesh is
// built; it must hold the faces that mesh holds, in its order and from its
// corners, also when OpenMesh refuses a face and the rest move up.
TEST(PrepareMesh, TheTreeHoldsTheHalfEdgeMeshsFaces) {
    struct Case {
        const char* name;
        std::vector<vnGeom::MeshTriangle> extra;  // before the box's own triangles
        unsigned faces;
    };
    const Case cases[] = {
        {"a closed box", {}, 12},
        // Skipped by the conversion before OpenMesh sees it.
        {"a repeated corner", {vnGeom::MeshTriangle(0, 0, 1)}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Preparation p;
        vn::Reference<vnGeom::CompactMesh> box = closedBox(0, 1);
        // The triangles are copied out before the list is resized, and the pointer is fetched anew
        // afterwards, so nothing depends on the old storage. With the repeated corner in front,
        // box triangle k sits at list place k + 1 but must carry face index k in the tree.
        std::vector<vnGeom::MeshTriangle> triangles(c.extra);
        triangles.insert(triangles.end(), box->getTriangles(), box->getTriangles() + 12);
        box->setNumTriangles(int(triangles.size()));
        std::copy(triangles.begin(), triangles.end(), box->getTriangles());
        p.setInput(box, vnLinear::AffineMatrix(1.0));
        p.run();
        akDMD::FabMesh* fab = p.controller->getFabMesh();
        ASSERT_TRUE(fab->hasTree());
        EXPECT_EQ(fab->getMesh()->n_faces(), c.faces);
        // The reference tree is built from the finished half-edge mesh, so its indices and corner
        // order are the ones that mesh really uses.
        const akDMD::FabMesh::Tree expected(corvel::mesh_triangles(*fab->getMesh()));
        EXPECT_TRUE(sameLeaves(*fab->getTree(), expected));
    }
    // A third face on the box's edge 0-2, refused by OpenMesh, in the middle
    // of the list.
    Preparation p;
    vn::Reference<vnGeom::CompactMesh> box = closedBox(0, 1);
    std::vector<vnGeom::MeshTriangle> triangles(box->getTriangles(), box->getTriangles() + 12);
    // Place 9 lies after both box triangles on edge 0-2, {0, 2, 1} at place 0 and {0, 4, 2} at
    // place 8, so the edge is full when the extra face arrives. The three triangles after it, at
    // places 10 to 12, become faces 9 to 11.
    triangles.insert(triangles.begin() + 9, vnGeom::MeshTriangle(0, 2, 7));
    box->setNumTriangles(13);
    std::copy(triangles.begin(), triangles.end(), box->getTriangles());
    p.setInput(box, vnLinear::AffineMatrix(1.0));
    p.run();
    akDMD::FabMesh* fab = p.controller->getFabMesh();
    ASSERT_TRUE(fab->hasTree());
    ASSERT_EQ(fab->getMesh()->n_faces(), 12u) << "OpenMesh took the third face on an edge";
    EXPECT_TRUE(sameLeaves(*fab->getTree(), akDMD::FabMesh::Tree(corvel::mesh_triangles(*fab->getMesh()))));
}
