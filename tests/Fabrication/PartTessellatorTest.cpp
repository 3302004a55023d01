/*
 * Tests the step that turns the flat polygons of a slice's parts into face, outline and side
 * meshes. The first tests build a slice by hand, run the tessellator on it directly and compare
 * counts, indices, areas and normals; others give point lists straight to the loop cleaning. The
 * driver tests go through a document instead: they set the slices and tessellate them in one
 * undoable step, with a tolerance that follows the prepared mesh's box. The last tests compare
 * texture matrices with formulas written out by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <vector>

#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAPartTessellator.h"
#include "Document/Model/akDMDTransform.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/slice.h"
#include "ExternalLibraries/Corvel/geom/src/slicer.h"
#include "FabObjectsSupport.h"
#include "Geom/vnGeomMesh.h"
#include "Resources/ResourcesTestSupport.h"

using akDMA::PartTessellator;
using vnLinear::Point2;

namespace {

using Polygons = corvel::polygons_t;
using MeshList = PartTessellator::MeshList;

corvel::polygon_t poly(std::initializer_list<std::pair<double, double>> points) {
    corvel::polygon_t out;
    for (const auto& [x, y] : points) out.push_back(corvel::vec_t<2, double>(x, y));
    return out;
}

// Starts at (lo, lo) in both directions, so only the second and fourth corners swap: clockwise,
// square(3, 7) runs (3, 3), (3, 7), (7, 7), (7, 3). The tests pass holes clockwise and outlines
// counter-clockwise.
corvel::polygon_t square(double lo, double hi, bool clockwise = false) {
    return clockwise ? poly({{lo, lo}, {lo, hi}, {hi, hi}, {hi, lo}})
                     : poly({{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}});
}

// Each polygon set becomes one part, in the given order, so the index of a set is also the index
// of its part in the slice. An empty set still yields a part, one without polygons.
boost::shared_ptr<corvel::slice_t> sliceOf(const std::vector<Polygons>& parts) {
    std::vector<boost::shared_ptr<corvel::part_t>> list;
    for (const Polygons& polygons : parts) {
        boost::shared_ptr<corvel::part_t> part(new corvel::part_t(4, 0.02));
        part->polygons = polygons;
        list.push_back(part);
    }
    return boost::shared_ptr<corvel::slice_t>(
        new corvel::slice_t("Z", corvel::mat_t<3>::identity(), 1, 0, list));
}

struct Tessellation {
    MeshList faces, outlines, sides;
};

// Makes a slice of one part and collects its three kinds of mesh. The default tolerance of 1e-12
// is so small that, among the loops used here, only a zero-length edge falls below it.
Tessellation tessellate(const Polygons& polygons, double halfThickness = 0.5, double tolerance = 1e-12) {
    PartTessellator part(sliceOf({polygons}), 0, tolerance);
    Tessellation t;
    part.tessellate(PartTessellator::Faces, t.faces);
    part.tessellate(PartTessellator::Outlines, t.outlines);
    part.tessellateSides(halfThickness, t.sides);
    return t;
}

// Reads x and y from the packed x, y, z floats and drops z, which is enough for flat faces and
// outlines.
Point2 vertex(const vnGeom::CompactMesh& mesh, int k) {
    return Point2(mesh.getVertices()[3 * k], mesh.getVertices()[3 * k + 1]);
}

std::vector<Point2> vertices(const vnGeom::CompactMesh& mesh) {
    std::vector<Point2> out;
    for (int k = 0; k < mesh.getNumVertices(); ++k) out.push_back(vertex(mesh, k));
    return out;
}

std::vector<int> ints(const int* values, int count) { return std::vector<int>(values, values + count); }

// Half the cross product of the two edges from a: positive when a, b, c turn counter-clockwise.
// For (0, 0), (1, 0), (0, 1) it gives 0.5, and with b and c swapped -0.5.
double signedArea(const Point2& a, const Point2& b, const Point2& c) {
    return 0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

}  // namespace

TEST(PartTessellator, ComponentsGiveOneMeshOfEachKind) {
    struct Case {
        const char* name;
        Polygons polygons;
        int faces, outlines, sides;
    };
    // A loop nested in another belongs to the same component, so faces and outlines count
    // components while sides count loops: the island case has one component and three walls. A
    // first polygon without area leaves the whole part without meshes, even though the square
    // after it has an area.
    const Case cases[] = {
        {"square with a clockwise hole", {square(0, 10), square(3, 7, true)}, 1, 1, 2},
        {"two separate rectangles", {square(0, 2), poly({{5, 0}, {9, 0}, {9, 1}, {5, 1}})}, 2, 2, 2},
        {"a rectangle inside the other's hole", {square(0, 10), square(2, 8, true), square(4, 6)}, 1, 1, 3},
        {"first polygon without area", {poly({{0, 0}, {1, 0}, {2, 0}}), square(3, 7)}, 0, 0, 0},
        {"no polygons", {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Tessellation t = tessellate(c.polygons);
        EXPECT_EQ(t.faces.size(), c.faces) << c.name;
        EXPECT_EQ(t.outlines.size(), c.outlines) << c.name;
        EXPECT_EQ(t.sides.size(), c.sides) << c.name;
    }
}

TEST(PartTessellator, FaceOfASquareWithAHoleCoversTheRing) {
    const Tessellation t = tessellate({square(0, 10), square(3, 7, true)});
    ASSERT_EQ(t.faces.size(), 1);
    const vnGeom::CompactMesh& face = *t.faces[0];
    // Four corners for each loop: the triangulation adds no vertices of its own.
    ASSERT_EQ(face.getNumVertices(), 8);
    double area = 0;
    for (int i = 0; i < face.getNumTriangles(); ++i) {
        const vnGeom::MeshTriangle& tri = face.getTriangles()[i];
        const Point2 a = vertex(face, tri.v[0]), b = vertex(face, tri.v[1]), c = vertex(face, tri.v[2]);
        EXPECT_GT(signedArea(a, b, c), 0) << "triangle " << i << " turns counter-clockwise";
        // A triangle lying in the hole has its centroid there too, so this finds a misplaced
        // triangle that the total area alone might not show.
        const Point2 centre((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3);
        EXPECT_FALSE(centre.x > 3 && centre.x < 7 && centre.y > 3 && centre.y < 7)
            << "triangle " << i << " in the hole";
        area += signedArea(a, b, c);
    }
    // The outer square has 100 and the hole 4 x 4 = 16. Since each triangle must have a positive
    // area, an overlap can't be cancelled out by a negative one.
    EXPECT_DOUBLE_EQ(area, 100 - 16);

    // The face lies at z = 0 and looks along +z; the thickness is passed only to the side walls.
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(face.getNormals()[3 * k + 2], 1.0f);
        EXPECT_EQ(face.getVertices()[3 * k + 2], 0.0f);
    }
}

// The views draw and pick a part from its triangles, lines and positions
// alone; strips of the same triangles and texture coordinates (which no
// shader of a part reads) held every outline point of a run twice more.
TEST(PartTessellator, HoldsNoFormThatNothingReads) {
    const Tessellation t = tessellate({square(0, 10), square(3, 7, true)}, 0.25);
    ASSERT_EQ(t.faces.size(), 1);
    ASSERT_EQ(t.outlines.size(), 1);
    ASSERT_EQ(t.sides.size(), 2);
    for (const auto* list : {&t.faces, &t.outlines, &t.sides})
        for (const vn::Reference<vnGeom::CompactMesh>& mesh : *list) {
            EXPECT_EQ(mesh->getNumStrips(), 0);
            EXPECT_EQ(mesh->getNumStripIndices(), 0);
            EXPECT_EQ(mesh->getNumFans(), 0);
            EXPECT_EQ(mesh->findArray(vnGeom::meshUVsName()), nullptr);
            // Outlines hold positions alone, hence one array; faces and sides add normals.
            EXPECT_EQ(mesh->getNumArrays(), list == &t.outlines ? 1 : 2) << "positions, and normals to light";
        }
    EXPECT_GT(t.faces[0]->getNumTriangles(), 0);
    EXPECT_EQ(t.outlines[0]->getNumLineStrips(), 2);
    // Each wall has four edges, and each edge is a quad of two triangles.
    for (const vn::Reference<vnGeom::CompactMesh>& side : t.sides) EXPECT_EQ(side->getNumTriangles(), 8);
}

TEST(PartTessellator, OutlineOfASquareWithAHoleIsTwoClosedSequences) {
    const Tessellation t = tessellate({square(0, 10), square(3, 7, true)});
    ASSERT_EQ(t.outlines.size(), 1);
    const vnGeom::CompactMesh& outline = *t.outlines[0];
    EXPECT_EQ(outline.getNumTriangles(), 0);
    // A strip repeats its first index to close, so four corners take five indices. The numbering
    // runs on from loop to loop, which is why the hole starts at vertex 4.
    EXPECT_EQ(ints(outline.getLineStripLengths(), outline.getNumLineStrips()), (std::vector<int>{5, 5}));
    EXPECT_EQ(ints(outline.getLineStripIndices(), outline.getNumLineStripIndices()),
              (std::vector<int>{0, 1, 2, 3, 0, 4, 5, 6, 7, 4}));
    // Vertex 4 is (3, 3) and vertex 5 is (3, 7); in counter-clockwise order vertex 5 would be (7,
    // 3), with y = 3.
    EXPECT_EQ(vertex(outline, 4).x, 3);
    EXPECT_EQ(vertex(outline, 5).y, 7) << "the hole keeps its clockwise order";
}

TEST(PartTessellator, AnIslandInAHoleIsForcedInEdgeByEdge) {
    const Tessellation t = tessellate({square(0, 10), square(2, 8, true), square(4, 6)});
    // The island lies inside the hole, so the part is one component.
    ASSERT_EQ(t.outlines.size(), 1);
    const vnGeom::CompactMesh& outline = *t.outlines[0];
    EXPECT_EQ(ints(outline.getLineStripLengths(), outline.getNumLineStrips()),
              (std::vector<int>{5, 5, 2, 2, 2, 2}));
    // The outline and the hole take the first 5 + 5 = 10 indices. The island's vertices 8 to 11
    // follow as four separate pairs, one for each edge, and the pair 11, 8 closes the loop.
    EXPECT_EQ(ints(outline.getLineStripIndices() + 10, 8), (std::vector<int>{8, 9, 9, 10, 10, 11, 11, 8}));
}

TEST(PartTessellator, SideWallsAreClosedStripsAcrossTheThickness) {
    const Tessellation t = tessellate({square(0, 10), square(3, 7, true)}, 0.25);
    ASSERT_EQ(t.sides.size(), 2);
    for (const vn::Reference<vnGeom::CompactMesh>& side : t.sides) {
        // Two vertices for each of the four corners, one at each end of the thickness.
        ASSERT_EQ(side->getNumVertices(), 8);
        // The triangles of the closed strip 0, 1, ..., 7, 0, 1, each turning
        // the same way.
        ASSERT_EQ(side->getNumTriangles(), 8);
        // Corner k owns vertices 2k and 2k + 1. Every second triangle of a strip would turn the
        // other way, so its first two indices are swapped: 1, 2, 3 becomes 2, 1, 3. The last two
        // triangles wrap round to vertices 0 and 1 and close the wall.
        EXPECT_EQ(ints(side->getTriangleIndices(), 24),
                  (std::vector<int>{0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6, 6, 5, 7, 6, 7, 0, 0, 7, 1}));
        for (int k = 0; k < 8; ++k) EXPECT_EQ(side->getVertices()[3 * k + 2], k % 2 ? -0.25f : 0.25f);
    }
    // Normals point away from the material: out of the outline, into the hole.
    const float r = float(std::sqrt(0.5));
    const float* outer = t.sides[0]->getNormals();
    const float* hole = t.sides[1]->getNormals();
    // At (0, 0) the adjoining edges face -y and -x, so the unit normal between them is (-r, -r,
    // 0). The hole runs clockwise, so the right-hand side of its edges also faces away from the
    // material, which at (3, 3) means towards the hole's centre.
    const float outward[3] = {-r, -r, 0}, intoHole[3] = {r, r, 0};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(outer[c], outward[c], 1e-6) << "corner (0, 0)";
        EXPECT_EQ(outer[3 + c], outer[c]) << "both vertices of a corner";
        EXPECT_NEAR(hole[c], intoHole[c], 1e-6) << "hole corner (3, 3)";
    }
}

TEST(PartTessellator, DegenerateCornersGetTheXAxisAsNormal) {
    struct Case {
        const char* name;
        corvel::polygon_t polygon;
        std::vector<int> corners;  // loop points whose normal is (1, 0, 0)
    };
    // In the first loop points 1 and 2 coincide, so both adjoin an edge without a direction. In
    // the second the path goes up to (4, 4) and straight back down, so the normals of the two
    // edges at point 2 cancel out.
    const Case cases[] = {
        {"zero-length edge", poly({{0, 0}, {4, 0}, {4, 0}, {0, 4}}), {1, 2}},
        {"edge folding back", poly({{0, 0}, {4, 0}, {4, 4}, {4, 2}}), {2}},
    };
    for (const Case& c : cases) {
        const Tessellation t = tessellate({c.polygon});
        ASSERT_EQ(t.sides.size(), 1) << c.name;
        // The zero-length edge is below the tolerance, yet both its points stay because the loop
        // has just four.
        ASSERT_EQ(t.sides[0]->getNumVertices(), 8) << c.name << ": never cleaned below four points";
        const float* normals = t.sides[0]->getNormals();
        for (int k = 0; k < 4; ++k) {
            const bool degenerate = std::find(c.corners.begin(), c.corners.end(), k) != c.corners.end();
            // Two vertices of three floats make six floats for each corner; n is the normal of the
            // first vertex.
            const float* n = normals + 6 * k;
            // Checks both ways: the listed corners have exactly the x axis, and the others must
            // not have it.
            EXPECT_EQ(degenerate, n[0] == 1 && n[1] == 0 && n[2] == 0) << c.name << ", corner " << k;
            EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1, 1e-6) << c.name << ", corner " << k;
        }
    }
}

namespace {

// cleanLoop works in place. Coordinates are compared exactly, because cleaning may remove points
// but must not move those it keeps.
void check(const char* name, const std::vector<Point2>& points, double tolerance,
           const std::vector<Point2>& kept) {
    vn::vector<Point2> loop;
    for (const Point2& p : points) loop.push_back(p);
    akDMA::cleanLoop(loop, tolerance);
    ASSERT_EQ(loop.size(), int(kept.size())) << name;
    for (int k = 0; k < loop.size(); ++k) {
        EXPECT_EQ(loop[k].x, kept[std::size_t(k)].x) << name << ", point " << k;
        EXPECT_EQ(loop[k].y, kept[std::size_t(k)].y) << name << ", point " << k;
    }
}

}  // namespace

TEST(PartTessellator, CleaningKeepsCornersAndTheLoopsEnds) {
    struct Case {
        const char* name;
        std::vector<Point2> loop;
        double tolerance;
        std::vector<Point2> kept;
    };
    // The rectangle loses the midpoints of its straight runs but keeps its last point, (0, 1),
    // although that lies on the closing side. Of a short edge the starting point goes: (0, 0) is
    // dropped and (1e-4, 0) stays, even at the start of the loop. The loops of four and three
    // points come back whole, whether an edge is short or the points lie on one line.
    const Case cases[] = {
        {"eight-point rectangle",
         {{0, 0}, {2, 0}, {4, 0}, {4, 1}, {4, 2}, {2, 2}, {0, 2}, {0, 1}},
         1e-12,
         {{0, 0}, {4, 0}, {4, 2}, {0, 2}, {0, 1}}},
        {"short edges go",
         {{0, 0}, {1e-4, 0}, {4, 0}, {4, 4}, {0, 4}},
         1e-3,
         {{1e-4, 0}, {4, 0}, {4, 4}, {0, 4}}},
        {"not below four points",
         {{0, 0}, {1e-4, 0}, {4, 0}, {0, 4}},
         1e-3,
         {{0, 0}, {1e-4, 0}, {4, 0}, {0, 4}}},
        {"three points stay", {{0, 0}, {1, 0}, {2, 0}}, 1e-12, {{0, 0}, {1, 0}, {2, 0}}},
    };
    for (const Case& c : cases) check(c.name, c.loop, c.tolerance, c.kept);
}

TEST(PartTessellator, GentleTurnsAddUpUntilAPointIsKept) {
    // Eight unit edges, each turned by the same small angle: three turns
    // stay below the bound together, the fourth does not.
    const double turn = std::acos(1 - 3e-5);
    // Edge k points along k * turn. Measured as 1 - cos, one turn is 3e-5, three together are
    // about 2.7e-4 and four about 4.8e-4, since the value grows with the square of a small angle.
    std::vector<Point2> loop{{0, 0}};
    for (int k = 0; k < 8; ++k)
        loop.push_back(Point2(loop.back().x + std::cos(k * turn), loop.back().y + std::sin(k * turn)));
    // This vertical edge makes point 8 a sharp corner, so it is kept for that as well as for the
    // turns since point 4.
    loop.push_back(Point2(loop.back().x, 5));
    loop.push_back(Point2(0, 5));
    // Points 1 to 3 and 5 to 7 go: the turns are added up afresh from the kept point 4.
    check("gentle turns", loop, 1e-12, {loop[0], loop[4], loop[8], loop[9], loop[10]});
}

TEST(PartTessellator, TheEightPointRectangleTessellatesFromItsFivePoints) {
    const Tessellation t =
        tessellate({poly({{0, 0}, {2, 0}, {4, 0}, {4, 1}, {4, 2}, {2, 2}, {0, 2}, {0, 1}})});
    ASSERT_EQ(t.outlines.size(), 1);
    const std::vector<Point2> kept = vertices(*t.outlines[0]);
    ASSERT_EQ(kept.size(), 5);
    EXPECT_EQ(kept[4].x, 0);
    EXPECT_EQ(kept[4].y, 1);
    ASSERT_EQ(t.faces.size(), 1);
    // Five points give 5 - 2 = 3 triangles, and the wall has two vertices for each point, 10 in
    // all.
    EXPECT_EQ(t.faces[0]->getNumTriangles(), 3);
    EXPECT_EQ(t.sides[0]->getNumVertices(), 10);
}

// --- the driver --------------------------------------------------------------------

namespace {

// A pipeline of a document whose prepared mesh is a box of the given
// diagonal; no stage runs when the slice set changes.
struct Driver : fabobj_test::FabDocument {
    // The constructor sets these four, the controller last, since it is obtained from the pipeline
    // attribute once that is linked.
    akDMD::Mesh* prepared = nullptr;
    akDMD::FabSlices* slices = nullptr;
    akDMD::FabPipeline* attribute = nullptr;
    akDMA::FabPipeline* controller = nullptr;

    Driver() {
        // The stages are shared beyond this driver, so they are reset before the first object is
        // made and again in the destructor, which keeps one test from affecting the next.
        akDMA::pipelineStages() = akDMA::PipelineStages();
        prepared = makeObject(&akDMD::FabPrepMeshClass::createPrepMesh);
        slices = makeObject(&akDMD::FabSlicesClass::createSlices);
        attribute = makeObject(&akDMD::FabPipelineClass::createPipeline);
        step([&] {
            akDMD::TypedMod<akDMD::FabPipeline> m(attribute);
            attribute->setPreparedMeshAttribute(prepared);
            attribute->setSlicesAttribute(slices);
            m.commit();
            akDMD::TypedMod<akDMD::FabSlices> s(slices);
            // The slice set is given the parameters of the pipeline's own object, the same ones in
            // which a test later sets the stock depth.
            slices->setSliceParams(attribute->object()->findAttribute<akDMD::FabSliceParams>());
            s.commit();
            controller = akDMA::FabPipeline::getOrCreate(attribute);
        });
    }
    ~Driver() { akDMA::pipelineStages() = akDMA::PipelineStages(); }

    // Two corners of the prepared mesh's box, placed by scale.
    void setBox(double diagonal, double scale = 1) {
        // A cube of edge a has the diagonal a * sqrt(3), and the scale that the transform will
        // apply is divided out beforehand. For diagonal 200 and scale 4 the edge is about 28.9;
        // the transform makes it about 115.5, which gives the diagonal 200 again.
        const float side = float(diagonal / std::sqrt(3.0) / scale);
        // Two opposite corners are enough to span the box, so the mesh has no triangles.
        vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(2));
        float* v = mesh->getVertices();
        for (int k = 0; k < 3; ++k) v[k] = 0, v[3 + k] = side;
        step([&] {
            akDMD::TypedMod<akDMD::Mesh> m(prepared);
            prepared->addMesh(mesh);
            m.commit();
            if (scale != 1) {
                akDMD::Transform* transform = prepared->object()->findAttribute<akDMD::Transform>();
                // A failure here leaves only the lambda, not setBox or the calling test.
                ASSERT_NE(transform, nullptr);
                akDMD::TypedMod<akDMD::Transform> t(transform);
                vnLinear::AffineMatrix matrix;
                matrix.scaleLinear(scale);
                transform->setMatrix(matrix);
                t.commit();
            }
        });
    }

    // Replaces the slice set and tessellates it in a single step, so that one undo takes back
    // both. Parts are gathered in slice order, and the map leads from each part back to its slice.
    void run(std::vector<boost::shared_ptr<corvel::slice_t>> list) {
        step([&] {
            akDMD::TypedMod<akDMD::FabSlices> m(slices);
            akDMD::FabSlices::PartList parts, biscuits;
            akDMD::FabSlices::PartToSlice map;
            for (const auto& s : list)
                for (const auto& part : s->parts) parts.push_back(part), map[part] = s;
            slices->reset(list, parts, biscuits, map);
            // Works on the slice set that reset has just stored, so it must follow reset; the
            // modification is still open and is committed afterwards.
            akDMA::tessellateSliceParts(controller);
            m.commit();
        });
    }
};

// A quadrilateral whose edge after (10, 0) is 0.0009 long and whose edge
// before the closing one is 0.0011 long, both at corners.
Polygons twoShortEdges() { return {poly({{0, 0}, {10, 0}, {10, 0.0009}, {9, 10}, {0, 10}, {0, 10.0011}})}; }

}  // namespace

TEST(PartTessellator, ShortEdgeToleranceFollowsThePreparedMeshBox) {
    struct Case {
        const char* name;
        double diagonal;  // 0: no mesh
        double scale;
        int kept;
    };
    // The tolerance is the diagonal times 1e-5. At 100 it is 0.001: the 0.0009 edge goes and the
    // 0.0011 edge stays, leaving 5 of 6 points. At 200 it is 0.002 and both go. In the last case
    // the mesh itself has the diagonal 50; without the transform, the tolerance of 0.0005 would
    // keep all 6 points.
    const Case cases[] = {
        {"no prepared mesh: the length tolerance", 0, 1, 6},
        {"diagonal 100: 0.001", 100, 1, 5},
        {"diagonal 200: 0.002", 200, 1, 4},
        {"diagonal 200 through the transform", 200, 4, 4},
    };
    for (const Case& c : cases) {
        // A new document for each case, so that no box carries over from the one before.
        Driver d;
        if (c.diagonal > 0) d.setBox(c.diagonal, c.scale);
        d.run({sliceOf({twoShortEdges()})});
        ASSERT_EQ(d.slices->numSlices(), 1) << c.name;
        const akDMD::FabSlices::TessellationList& list = d.slices->partTessellations(0);
        ASSERT_EQ(list.size(), 1) << c.name;
        ASSERT_EQ(list[0]->getOutlines().size(), 1) << c.name;
        EXPECT_EQ(list[0]->getOutlines()[0]->getNumVertices(), c.kept) << c.name;
    }
}

TEST(PartTessellator, DriverStoresEveryPartOfEverySliceAndItsGroup) {
    Driver d;
    d.setBox(100);
    d.step([&] {
        akDMD::FabSliceParams* params = d.attribute->object()->findAttribute<akDMD::FabSliceParams>();
        // Half of this depth, 0.25, is the z at which the walls are expected to end.
        params->stockDepth.assign(0.5);
    });
    // The third part has no polygons but still gets an entry, which keeps the stored list in step
    // with the slice's parts.
    const auto first = sliceOf({{square(0, 1)}, {square(2, 3)}, {}});
    const auto second = sliceOf({{square(0, 4), square(1, 2, true)}});
    // The slicer's grouping: the second slice's part alone in group 1.
    boost::shared_ptr<corvel::slicer::multiple_components_error_t> groups(
        new corvel::slicer::multiple_components_error_t);
    // A component's position in this list is the group number of its parts: the first slice's
    // three parts get 0 and the hollow part gets 1.
    groups->components = {{first->parts[0], first->parts[1], first->parts[2]}, {second->parts[0]}};
    d.step([&] {
        akDMD::TypedMod<akDMD::FabPipeline> m(d.attribute);
        // The grouping has to be on the pipeline before run, because the groups are assigned
        // during tessellation.
        d.attribute->appendErrors({groups});
        m.commit();
    });
    d.run({first, second});

    ASSERT_EQ(d.slices->partTessellations(0).size(), 3);
    ASSERT_EQ(d.slices->partTessellations(1).size(), 1);
    const akDMD::FabPartTessellation& hollow = *d.slices->partTessellations(1)[0];
    EXPECT_EQ(hollow.getGroup(), 1);
    EXPECT_EQ(d.slices->partTessellations(0)[1]->getGroup(), 0);
    EXPECT_EQ(d.slices->partTessellations(0)[2]->getFaces().size(), 0) << "a part without polygons";
    ASSERT_EQ(hollow.getSides().size(), 2);
    // Index 2 is the z of the wall's first vertex, which lies at plus half the thickness.
    EXPECT_EQ(hollow.getSides()[1]->getVertices()[2], 0.25f) << "half the stock depth";

    // A second run replaces the lists; undo brings back the first meshes.
    const vnGeom::CompactMesh* before = hollow.getFaces()[0].get();
    // This run replaces the stored lists, so from here on they are read afresh from the slice set
    // and not through hollow.
    d.run({sliceOf({{square(0, 5)}})});
    // Index 3 is the x of the second outline vertex, the corner (5, 0) of the new square.
    EXPECT_EQ(d.slices->partTessellations(0)[0]->getOutlines()[0]->getVertices()[3], 5.0f);
    ASSERT_TRUE(d.undo());
    ASSERT_EQ(d.slices->numSlices(), 2);
    // An equal address shows that undo restores the stored mesh itself and doesn't build a new one
    // like it.
    EXPECT_EQ(d.slices->partTessellations(1)[0]->getFaces()[0].get(), before);
}

// --- texture matrices ---------------------------------------------------------------

namespace {

vnLinear::Point apply(const vnLinear::AffineMatrix& m, const vnLinear::Point& p) {
    vnLinear::Point out;
    m.transformPoint(out, p);
    return out;
}

void expectPoint(const vnLinear::Point& got, const vnLinear::Point& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-12) << what;
    EXPECT_NEAR(got.y, want.y, 1e-12) << what;
    EXPECT_NEAR(got.z, want.z, 1e-12) << what;
}

// The origin and the three unit points fix an affine map completely; the fifth point mixes all
// axes as a cross-check.
const vnLinear::Point kSamples[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, -2, 0.75}};

// A bundle with the fabrication script and a side image of 64 x 16 pixels,
// read by an image service that takes the size from the file's header.
struct SideImage {
    // The order of these members matters: the cache and the loader are built from the folder's
    // path, and the loader also gets the address of images, so both must be declared first. They
    // are then also destroyed last.
    restest::TempFolder folder;
    restest::CountingImageService images;
    vnKRCache::Manager cache{vnString::IString(folder.path().c_str())};
    akRES::Loader loader{&images, vnString::IString(folder.path().c_str())};

    SideImage() {
        folder.write("Data/Resources/Resources/Resources.lua", "-- empty\n");
        // The script declares the image CardboardSide in the library DMD and points it to the PNG
        // written next to it. Both files must exist before the script is loaded at the end.
        folder.write("Data/Resources/DMD/FabDMD.lua",
                     "local n = { ResourceLibrary = 'DMD', ImageLibrary = '' }\n"
                     "createResourceLibrary({ ResourceLibrary = 'DMD' }, 'resource', {}, {\n"
                     "  createImageLibrary(n, { createImage({ ResourceLibrary = 'DMD', ImageLibrary = '',\n"
                     "    Image = 'CardboardSide' }, 'CardboardSide.png', '') }) }, {}, {})\n");
        restest::writePngHeader(folder.file("Data/Resources/DMD/CardboardSide.png"), 64, 16);
        loader.loadResourceFile(vnOS::Filename(loader.getDMDFolder(), vnString::IString("FabDMD.lua")));
    }
};

}  // namespace

TEST(PartTessellator, TextureMatricesMatchTheirClosedForms) {
    const vnLinear::Vector offset(0, 0.3, 0.4);  // t = 0.5
    const double t = 0.5, u0 = 0.25;
    // The box measures 2 x 2 x 1, so its diagonal is sqrt(4 + 4 + 1) = 3.
    const vnLinear::Box3 box(vnLinear::Point(-1, 2, 0), vnLinear::Point(1, 4, 1));  // g = 3
    const double g = 3;
    SideImage side;
    // sideTextureMatrix takes no loader argument, so the context must be in place before the call
    // for the image to be found.
    restest::LoaderContext context(&side.loader, &side.cache);
    const vnLinear::AffineMatrix thickness = akDMA::thicknessTextureMatrix(offset, u0);
    const vnLinear::AffineMatrix boxed = akDMA::boxTextureMatrix(box, u0);
    const vnLinear::AffineMatrix sides = akDMA::sideTextureMatrix(offset);
    // Building all three matrices reads the image just once.
    EXPECT_EQ(side.images.reads, 1) << side.images.lastPath;
    // For (3, -2, 0.75) the thickness formula gives (3.25, -0.25, -1.5). The side formula differs
    // only in x, where the image's proportions enter: 3 * 16 / (4 * 64 * 0.5) = 0.375. The box
    // formula uses only the diagonal, so where the box lies has no effect.
    for (const vnLinear::Point& p : kSamples) {
        expectPoint(apply(thickness, p), {p.x + u0, 0.5 - p.z / (2 * t), 0.5 + p.y / (2 * t)}, "thickness");
        expectPoint(apply(boxed, p), {p.x / (2 * g) + u0 + 0.5, p.y / (2 * g) + 0.5, p.z / (2 * g) + 0.5},
                    "box");
        expectPoint(apply(sides, p), {p.x * 16 / (4 * 64 * t), 0.5 - p.z / (2 * t), 0.5 + p.y / (2 * t)},
                    "side");
    }
}

TEST(PartTessellator, SideMatrixWithoutTheImageTakesItSquare) {
    const vnLinear::Vector offset(0.5, 0, 0);
    restest::LoaderContext context(nullptr);  // no loader
    const vnLinear::AffineMatrix sides = akDMA::sideTextureMatrix(offset);
    // With a height to width ratio of 1, x = 2 maps to 2 / 2 = 1; the 64 x 16 image would give
    // 0.25.
    expectPoint(apply(sides, {2, 0, 0}), {2 / (4 * 0.5), 0.5, 0.5}, "square image");
    // A zero offset makes 2t zero, and dividing by it would put infinities into the matrix. The
    // test asks only for finite entries, not for particular values.
    const vnLinear::AffineMatrix flat = akDMA::thicknessTextureMatrix(vnLinear::Vector(0, 0, 0), 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_TRUE(std::isfinite(flat.m[r][c])) << "zero thickness";
}
