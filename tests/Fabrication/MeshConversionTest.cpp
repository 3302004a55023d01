/*
 * Tests the conversion between compact indexed meshes and OpenMesh half-edge meshes, the triangle
 * tree built along with it, and the repair of imported meshes. Most tests take a simple shape,
 * damage it in one way, convert it with compact and compare the result with a known one. Vertices
 * are compared byte by byte and triangles as ordered lists, so order and starting corner count as
 * well as shape. The last test runs the repair through a document and watches whether a new mesh
 * is stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAMeshConversion.h"
#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "FabObjectsSupport.h"
#include "Geom/vnGeomMeshCharacteristics.h"
#include "support/shapes.h"

using namespace fabobj_test;

namespace {

// Keeps the order of vertices and triangles and narrows coordinates to float. Two meshes made from
// the same shape therefore hold the same bits, which the byte comparisons below rely on.
vn::Reference<vnGeom::CompactMesh> compact(const shapes::Mesh& m) {
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(int(m.vertices.size())));
    float* v = mesh->getVertices();
    for (std::size_t i = 0; i < m.vertices.size(); ++i)
        for (int k = 0; k < 3; ++k) v[3 * i + std::size_t(k)] = float(m.vertices[i][std::size_t(k)]);
    // The triangle count is set before the triangle array is written to.
    mesh->setNumTriangles(int(m.triangles.size()));
    for (std::size_t t = 0; t < m.triangles.size(); ++t)
        mesh->getTriangles()[t] =
            vnGeom::MeshTriangle(m.triangles[t][0], m.triangles[t][1], m.triangles[t][2]);
    return mesh;
}

// Keeps the starting corner, so {0, 1, 2} and {1, 2, 0} count as different though they are the
// same face.
std::vector<std::array<int, 3>> trianglesOf(const vnGeom::CompactMesh& m) {
    std::vector<std::array<int, 3>> out;
    for (int t = 0; t < m.getNumTriangles(); ++t) {
        const int* c = m.getTriangles()[t].v;
        out.push_back({c[0], c[1], c[2]});
    }
    return out;
}

// b scaled by scale and moved by shift, added to a as a second shell.
shapes::Mesh joined(shapes::Mesh a, const shapes::Mesh& b, double scale, std::array<double, 3> shift) {
    // Taken before b's vertices are appended. If a has 8 vertices, b's triangle {0, 1, 2} becomes
    // {8, 9, 10}.
    const int base = int(a.vertices.size());
    for (shapes::Point3 p : b.vertices) {
        for (std::size_t k = 0; k < 3; ++k) p[k] = p[k] * scale + shift[k];
        a.vertices.push_back(p);
    }
    for (const auto& t : b.triangles) a.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
    return a;
}

}  // namespace

// The tree may stay undecided but must not clear a mesh that crosses itself. So clear and crossing
// are never both true in the table, and in the last case both are false.
TEST(MeshConversion, TheTreeClearsOnlyWhatTheCrossingSearchFindsClear) {
    const shapes::Mesh sphere = shapes::uv_sphere(48, 24);
    shapes::Mesh degenerate = sphere;
    degenerate.triangles.push_back({5, 5, 6});
    // clear: what the walk says; crossing: what the search finds.
    struct Case {
        const char* what;
        shapes::Mesh mesh;
        bool clear, crossing;
    } cases[] = {
        {"sphere", sphere, true, false},
        {"torus", shapes::torus(3, 1, 64, 32), true, false},
        {"cube inside the sphere", joined(sphere, shapes::cube(), 0.5, {-0.25, -0.25, -0.25}), true, false},
        {"cube through the sphere", joined(sphere, shapes::cube(), 0.5, {0.8, -0.25, -0.25}), false, true},
        {"sphere through a sphere", joined(sphere, sphere, 1, {1.2, 0.1, 0}), false, true},
        // A triangle the tree leaves out: the walk cannot speak for it.
        {"sphere with a repeated corner", degenerate, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const vn::Reference<vnGeom::CompactMesh> mesh = compact(c.mesh);
        const akDMA::ConvertedMesh converted = akDMA::convertWithTree(*mesh);
        // The walk needs the tree that came out of the conversion, so both are made from the same
        // mesh.
        EXPECT_EQ(akDMA::treeShowsNoCrossings(*mesh, *converted.second), c.clear);
        vnGeom::MeshCharacteristics facts(mesh.get());
        EXPECT_EQ(facts.hasNoSelfIntersections(), !c.crossing);
    }
}

TEST(MeshConversion, TheTreeLentAheadIsTheOneTakenUnlessAFaceWasRefused) {
    // A third triangle on the cube's first edge: OpenMesh refuses it.
    shapes::Mesh fin = shapes::cube();
    // Becomes vertex 8, after the cube's 0 to 7, and is used by the extra triangle alone.
    fin.vertices.push_back({0.5, -1, -1});
    fin.triangles.push_back({0, 2, 8});
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "a face refused" : "every face taken");
        const vn::Reference<vnGeom::CompactMesh> mesh = compact(refused ? fin : shapes::cube());
        akDMA::ConversionAhead ahead(mesh);
        const akDMD::FabMesh::Tree* lent = ahead.tree();
        ASSERT_NE(lent, nullptr);
        // The lent tree has a leaf for each input triangle, including one that the half-edge mesh
        // will refuse.
        EXPECT_EQ(int(lent->leaves.size()), mesh->getNumTriangles());
        // Asking again must not build a second tree.
        EXPECT_EQ(ahead.tree(), lent);
        const akDMA::ConvertedMesh taken = ahead.take();
        // The tree handed over has to match the faces really taken. With one face refused, the
        // lent tree has a leaf too many, so a different tree must come back.
        EXPECT_EQ(taken.second->leaves.size(), taken.first->n_faces());
        EXPECT_EQ(taken.second.get() == lent, !refused);
        EXPECT_EQ(taken.first->n_faces() < std::size_t(mesh->getNumTriangles()), refused);
        // Once taken, there is nothing left to lend.
        EXPECT_EQ(ahead.tree(), nullptr);
    }
}

TEST(MeshConversion, ThereAndBackKeepsOrderCornersAndFloatBits) {
    const vn::Reference<vnGeom::CompactMesh> torus = compact(shapes::torus(3, 1, 24, 12));
    const boost::shared_ptr<akDMA::HalfEdgeMesh> h = akDMA::toOpenMesh(torus.get());
    EXPECT_EQ(int(h->n_vertices()), torus->getNumVertices());
    EXPECT_EQ(int(h->n_faces()), torus->getNumTriangles());
    // The input has neither normals nor texture coordinates, and the conversion must not invent
    // them.
    EXPECT_FALSE(h->has_vertex_normals());
    EXPECT_FALSE(h->has_vertex_texcoords2D());
    const vn::Reference<vnGeom::CompactMesh> back = akDMA::toCompactMesh(*h);
    ASSERT_EQ(back->getNumVertices(), torus->getNumVertices());
    // Comparing bytes also catches a change of sign on zero, which a float comparison would let
    // pass.
    EXPECT_EQ(std::memcmp(back->getVertices(), torus->getVertices(),
                          sizeof(float) * 3 * std::size_t(torus->getNumVertices())),
              0);
    EXPECT_EQ(trianglesOf(*back), trianglesOf(*torus));
    EXPECT_EQ(back->getNormals(), nullptr);
    EXPECT_EQ(back->getUVs(), nullptr);
    // The strips describe each triangle once.
    std::multiset<std::set<int>> stripped;
    // Strips lie end to end in one index array, with at as the start of the current one. A strip
    // of n indices describes n - 2 triangles, so five indices give three. Sets ignore corner
    // order, which alternates along a strip, and the multiset notices a triangle described twice.
    const int* indices = back->getStripIndices();
    const int* lengths = back->getStripLengths();
    for (int s = 0, at = 0; s < back->getNumStrips(); at += lengths[s++])
        for (int k = 2; k < lengths[s]; ++k)
            stripped.insert({indices[at + k - 2], indices[at + k - 1], indices[at + k]});
    std::multiset<std::set<int>> expected;
    for (const auto& t : trianglesOf(*torus)) expected.insert({t[0], t[1], t[2]});
    EXPECT_EQ(stripped, expected);
}

TEST(MeshConversion, RepeatedCornersAreDroppedAndNormalsAndUVsCarried) {
    shapes::Mesh m = shapes::cube();
    // A triangle with a repeated corner has no area and is the one face missing from the count
    // below.
    m.triangles.push_back({0, 0, 1});
    vn::Reference<vnGeom::CompactMesh> mesh = compact(m);
    // The arrays must be added before getNormals and getUVs are written through.
    mesh->addArray(vnGeom::meshNormalsName(), 3);
    mesh->addArray(vnGeom::meshUVsName(), 2);
    for (int i = 0; i < mesh->getNumVertices(); ++i) {
        for (int k = 0; k < 3; ++k) mesh->getNormals()[3 * i + k] = float(k == 2 ? 1 : 0);
        // Eighths are exact in binary and differ for each of the 8 vertices, so a changed order or
        // a rounding would show.
        mesh->getUVs()[2 * i] = float(i) / 8;
        mesh->getUVs()[2 * i + 1] = 0.25f;
    }
    const boost::shared_ptr<akDMA::HalfEdgeMesh> h = akDMA::toOpenMesh(mesh.get());
    EXPECT_EQ(int(h->n_faces()), int(m.triangles.size()) - 1);
    ASSERT_TRUE(h->has_vertex_normals());
    ASSERT_TRUE(h->has_vertex_texcoords2D());
    const vn::Reference<vnGeom::CompactMesh> back = akDMA::toCompactMesh(*h);
    ASSERT_NE(back->getNormals(), nullptr);
    ASSERT_NE(back->getUVs(), nullptr);
    EXPECT_EQ(std::memcmp(back->getUVs(), mesh->getUVs(), sizeof(float) * 2 * 8), 0);
    EXPECT_EQ(std::memcmp(back->getNormals(), mesh->getNormals(), sizeof(float) * 3 * 8), 0);
}

TEST(MeshConversion, ARepairThatFailsLeavesTheMeshAsItWas) {
    // A lone open triangle cannot be closed by the clean-up.
    shapes::Mesh open;
    open.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    open.triangles = {{0, 1, 2}};
    vn::Reference<vnGeom::CompactMesh> mesh = compact(open);
    // A copy of all nine floats, since the repair works on the mesh itself.
    const std::vector<float> before(mesh->getVertices(), mesh->getVertices() + 9);
    // Filled beforehand to show that a failure replaces the text rather than adding to it.
    std::string why = "stale";
    EXPECT_FALSE(akDMA::repairImportedMesh(mesh.get(), nullptr, &why));
    // Said in the user's words, without the name of the step that refused.
    EXPECT_EQ(why, "nothing is left of the mesh");
    EXPECT_EQ(std::vector<float>(mesh->getVertices(), mesh->getVertices() + 9), before);
    EXPECT_EQ(trianglesOf(*mesh), (std::vector<std::array<int, 3>>{{0, 1, 2}}));
}

TEST(MeshConversion, ARepairedSphereIsClosedAndConsistentlyOriented) {
    shapes::Mesh sphere = shapes::uv_sphere(16, 8);
    // Swapping two corners reverses the winding, so this face disagrees with its neighbours.
    std::swap(sphere.triangles[5][1], sphere.triangles[5][2]);  // one face flipped
    sphere.triangles.push_back(sphere.triangles[9]);            // one triangle twice
    vn::Reference<vnGeom::CompactMesh> mesh = compact(sphere);
    omerr().disable();  // the doubled triangle is refused, and said so
    const bool repaired = akDMA::repairImportedMesh(mesh.get());
    // Turned on again before the assertion, which would otherwise leave the test with OpenMesh's
    // messages still off.
    omerr().enable();
    ASSERT_TRUE(repaired);
    const boost::shared_ptr<akDMA::HalfEdgeMesh> h = akDMA::toOpenMesh(mesh.get());
    EXPECT_EQ(int(h->n_faces()), mesh->getNumTriangles());  // every triangle fits one half-edge mesh
    // A boundary half-edge has no face on its side, so a closed mesh has none.
    for (auto he : h->halfedges()) EXPECT_FALSE(h->is_boundary(he));
    // An empty mesh would pass the loop above without a single check.
    EXPECT_GT(h->n_faces(), 0u);
}

// The repair's stages one after the other, each on a copy of the last
// one's result; null when one throws.
vn::Reference<vnGeom::CompactMesh> repairedStageByStage(const vnGeom::CompactMesh& mesh) {
    try {
        // Spells out the order of the repair: half-edge mesh, then manifold, then cleaned. The
        // later comparison expects repairImportedMesh to end with the same bytes.
        const boost::shared_ptr<akDMA::HalfEdgeMesh> manifold =
            akDMA::toManifoldMesh(*akDMA::toOpenMesh(&mesh), 1e-8, 1e-4);
        return akDMA::toCompactMesh(*akDMA::cleanMesh(*manifold));
    } catch (...) {
        // The null result stands for a failed repair and is compared with the false that
        // repairImportedMesh returns.
        return vn::Reference<vnGeom::CompactMesh>();
    }
}

TEST(MeshConversion, TheRepairGivesWhatItsStagesGiveOnSoundAndUnsoundMeshes) {
    const shapes::Mesh sphere = shapes::uv_sphere(16, 8);
    const shapes::Mesh torus = shapes::torus(3, 1, 24, 12);
    // The torus in another triangle order, each triangle from another corner.
    shapes::Mesh shuffled = torus;
    std::mt19937 random(7);
    std::shuffle(shuffled.triangles.begin(), shuffled.triangles.end(), random);
    // Rotating by 0 to 2 places changes the first corner and keeps the winding, so the surface
    // stays sound.
    for (auto& t : shuffled.triangles) std::rotate(t.begin(), t.begin() + random() % 3, t.end());
    shapes::Mesh flipped = sphere;
    std::swap(flipped.triangles[5][1], flipped.triangles[5][2]);
    shapes::Mesh doubled = sphere;
    doubled.triangles.push_back(sphere.triangles[9]);
    shapes::Mesh holed = sphere;
    holed.triangles.erase(holed.triangles.begin() + 20);
    shapes::Mesh loose = sphere;
    loose.vertices.push_back({5, 5, 5});
    // Two spheres touching at one shared vertex: every edge is sound, the
    // vertex carries two fans.
    // The upper sphere's south pole (its vertex 1) becomes the lower one's
    // north pole (vertex 0).
    shapes::Mesh pinched = joined(sphere, sphere, 1, {0, 0, 2});
    // The upper sphere's vertices follow the lower one's, so its vertex 1 is found at the lower
    // sphere's count plus 1.
    const int south = int(sphere.vertices.size()) + 1;
    pinched.vertices.erase(pinched.vertices.begin() + south);
    // Closes the gap left by the erased vertex. With 100 vertices per sphere, south is 101: index
    // 101 becomes 0, 102 becomes 101, and 100 stays.
    for (auto& t : pinched.triangles)
        for (int& c : t) c = c == south ? 0 : c > south ? c - 1 : c;
    // Repaired, each sphere keeps a pole of its own at that place: two closed
    // shells that merely touch.
    shapes::Mesh apart = pinched;
    // The shared point is stored a second time at the end, and the upper sphere's triangles, which
    // start after the lower sphere's, are moved to that copy. The lower sphere keeps vertex 0.
    apart.vertices.push_back(pinched.vertices[0]);
    for (std::size_t t = sphere.triangles.size(); t < apart.triangles.size(); ++t)
        for (int& c : apart.triangles[t]) c = c == 0 ? int(pinched.vertices.size()) : c;
    // A cube inside the sphere facing in is a hollow; facing out, it is
    // material inside material, and the solid is the sphere alone.
    shapes::Mesh inward = shapes::cube();
    // Reverses each face, so the cube's surface faces inwards.
    for (auto& t : inward.triangles) std::swap(t[1], t[2]);
    shapes::Mesh nonFinite = sphere;
    // A single coordinate that is not a number must make the whole repair fail.
    nonFinite.vertices[3][0] = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        shapes::Mesh mesh;
        bool repaired;
        bool keptAsItIs;                      // nothing to mend: the repair leaves it untouched
        const shapes::Mesh* solid = nullptr;  // what the repair gives, when not its stages' result
    } cases[] = {
        {"sphere", sphere, true, true},
        {"torus", torus, true, true},
        {"torus shuffled", shuffled, true, true},
        {"a hollow", joined(sphere, inward, 0.3, {-0.15, -0.15, -0.15}), true, true},
        {"a body inside another", joined(sphere, shapes::cube(), 0.3, {-0.15, -0.15, -0.15}), true, false,
         &sphere},
        {"a face flipped", flipped, true, false},
        {"a triangle twice", doubled, true, false},
        {"a hole", holed, true, false},
        {"a vertex no face uses", loose, true, true},
        {"two fans at a vertex", pinched, true, false, &apart},
        {"a coordinate not finite", nonFinite, false, false},
    };
    omerr().disable();  // refused faces are said so
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const vn::Reference<vnGeom::CompactMesh> mesh = compact(c.mesh);
        // A given solid comes first, then the untouched input, and otherwise the stages are run.
        // The not-finite case takes the last way and must end there as null.
        const vn::Reference<vnGeom::CompactMesh> expected = c.solid        ? compact(*c.solid)
                                                            : c.keptAsItIs ? mesh
                                                                           : repairedStageByStage(*mesh);
        // Checks the table's own claim before the repair is measured against it.
        ASSERT_EQ(bool(expected), c.repaired);
        // Built anew because the repair changes its argument, and expected may be the other mesh
        // itself.
        vn::Reference<vnGeom::CompactMesh> repaired = compact(c.mesh);
        // The repair also reports success when there was nothing to mend.
        ASSERT_EQ(akDMA::repairImportedMesh(repaired.get()), bool(expected));
        if (!expected) continue;
        // Equal counts are required first, so that the byte comparison stays within both arrays.
        ASSERT_EQ(repaired->getNumVertices(), expected->getNumVertices());
        EXPECT_EQ(std::memcmp(repaired->getVertices(), expected->getVertices(),
                              sizeof(float) * 3 * std::size_t(expected->getNumVertices())),
                  0);
        EXPECT_EQ(trianglesOf(*repaired), trianglesOf(*expected));
    }
    omerr().enable();
}

TEST(MeshConversion, RepairingTheInputMeshCommitsOnlyWhenItWorked) {
    FabDocument doc;
    akDMD::Mesh* input = doc.meshObject({});
    akDMD::FabPipeline* attribute = doc.makeObject(&akDMD::FabPipelineClass::createPipeline);
    akDMA::FabPipeline* controller = nullptr;
    shapes::Mesh open;
    open.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    open.triangles = {{0, 1, 2}};
    // Stores a mesh that cannot be repaired, links it to the pipeline and then fetches the
    // controller, all in one document step.
    doc.step([&] {
        akDMD::TypedMod<akDMD::Mesh> m(input);
        input->addMesh(compact(open));
        m.commit();
        akDMD::TypedMod<akDMD::FabPipeline> p(attribute);
        attribute->setInputMeshAttribute(input);
        p.commit();
        controller = akDMA::FabPipeline::getOrCreate(attribute);
    });
    // Later counts are measured from here, after the setup's own changes.
    const std::uint64_t count = input->modificationCount();
    const vnGeom::CompactMesh* held = input->getMesh(0);
    doc.step([&] { akDMA::repairInputMesh(controller); });
    // A failed repair leaves no trace: neither the count nor the stored mesh pointer moves.
    EXPECT_EQ(input->modificationCount(), count);
    EXPECT_EQ(input->getMesh(0), held);

    // A sound sphere needs nothing: no new mesh is stored.
    doc.step([&] {
        akDMD::TypedMod<akDMD::Mesh> m(input);
        input->setMesh(0, compact(shapes::uv_sphere(12, 6)));
        m.commit();
    });
    held = input->getMesh(0);
    doc.step([&] { akDMA::repairInputMesh(controller); });
    // The one change is the test's own setMesh; the repair adds none.
    EXPECT_EQ(input->modificationCount(), count + 1);
    EXPECT_EQ(input->getMesh(0), held);

    shapes::Mesh flipped = shapes::uv_sphere(12, 6);
    std::swap(flipped.triangles[5][1], flipped.triangles[5][2]);
    doc.step([&] {
        akDMD::TypedMod<akDMD::Mesh> m(input);
        input->setMesh(0, compact(flipped));
        m.commit();
    });
    doc.step([&] { akDMA::repairInputMesh(controller); });
    // Three changes since the start: the sound sphere stored, the flipped one stored, and the
    // repaired mesh put in by the repair.
    EXPECT_EQ(input->modificationCount(), count + 3);
    EXPECT_NE(input->getMesh(0), held);
    // The lowest stage bit must be set once the repair has stored a new input mesh.
    EXPECT_EQ(controller->getDirtyStages() & 1, 1);
}
