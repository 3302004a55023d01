/*
 * Tests the path from 2D points to geometry: fitting a spline, placing it in a frame, sampling it
 * into 3D points, and revolving a profile into a mesh. FabSpline takes points and a frame
 * together, and its tessellator then supplies the samples. Results are checked against direct
 * calls to the lower-level spline and revolve functions. The last test carries a revolved mesh
 * through an OBJ file into a document, then through undo and redo.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Document/Fabrication/akDMAFabSpline.h"
#include "Document/Fabrication/akDMAFabSplineTessellator.h"
#include "Document/Model/akDMDMesh.h"
#include "FabObjectsSupport.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshHit.h"
#include "Geom/vnGeomOBJ.h"
#include "Geom/vnGeomRevolve.h"
#include "Kernel/vnNKCompactSpline.h"
#include "Kernel/vnNKCompactSplineEval.h"
#include "Kernel/vnTessSpline.h"

namespace {

using Vec3 = corvel::vec_t<3, double>;

vn::vector<vnLinear::Point2> wave() { return {{0, 0}, {2, 1}, {4, -1}, {6, 0.5}, {8, 0}}; }

// The axes are those of the world, so this frame only shifts points by its origin.
vnLinear::AffineMatrix frameAt(vnLinear::Point origin) {
    vnLinear::AffineMatrix frame;
    frame.setAxes(origin, {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    return frame;
}

// The step is the greatest distance allowed between neighbouring samples, not an exact spacing.
std::vector<Vec3> tessellate(akDMA::FabSpline& spline, double step) {
    std::vector<Vec3> points;
    spline.getTessellator()->tessellate(step, points);
    return points;
}

TEST(FabSpline, AcceptsTwoPointsAndRefusesOneWithoutChange) {
    akDMA::FabSpline spline;
    EXPECT_FALSE(spline.getTessellator()->valid());
    EXPECT_FALSE(spline.setPoints({{1, 1}}, frameAt({0, 0, 0})));
    EXPECT_FALSE(spline.getTessellator()->valid());
    EXPECT_TRUE(spline.setPoints({{0, 0}, {1, 0}}, frameAt({0, 0, 0})));
    ASSERT_TRUE(spline.getTessellator()->valid());
    // The refused call below must leave this very spline in place, so the pointer is compared and
    // not just its shape.
    const vnNK::nkCompactSpline* held = spline.getTessellator()->spline();
    EXPECT_FALSE(spline.setPoints({{5, 5}}, frameAt({1, 1, 1})));
    EXPECT_EQ(spline.getTessellator()->spline(), held);
    // The samples also show that the refused frame was not taken: with its origin of (1, 1, 1) the
    // first x would be 1 and the last 2, not 0 and 1.
    const std::vector<Vec3> points = tessellate(spline, 0.25);
    ASSERT_GE(points.size(), 2u);
    EXPECT_NEAR(points.front()[0], 0, 1e-12);
    EXPECT_NEAR(points.back()[0], 1, 1e-12);
}

TEST(FabSpline, ClosedOnlyWhenTheLastPointRepeatsTheFirst) {
    struct Case {
        double lastX;
        int form;
    };
    // An end point equal to the start gives form 2. A gap of 1e-6 already gives form 0, so nearly
    // meeting is not enough.
    for (const Case c : {Case{0, 2}, Case{1e-6, 0}}) {
        SCOPED_TRACE(c.lastX);
        vn::Reference<vnNK::nkCompactSpline> spline;
        akDMA::fitSpline(spline, {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {c.lastX, 0}});
        ASSERT_TRUE(spline);
        EXPECT_EQ(spline->form, c.form);
    }
}

TEST(FabSpline, TessellationLiesOnTheSplineInTheFramesPlane) {
    akDMA::FabSpline atOrigin, moved;
    ASSERT_TRUE(atOrigin.setPoints(wave(), frameAt({0, 0, 0})));
    ASSERT_TRUE(moved.setPoints(wave(), frameAt({1, 2, 3})));
    const double step = 0.3;
    const std::vector<Vec3> base = tessellate(atOrigin, step);
    const std::vector<Vec3> shifted = tessellate(moved, step);
    // Equal counts are required first, because the loop compares the two runs index by index.
    ASSERT_EQ(base.size(), shifted.size());
    ASSERT_GT(base.size(), 2u);
    for (size_t i = 0; i < base.size(); ++i) {
        EXPECT_NEAR(shifted[i][0] - base[i][0], 1, 1e-12);
        EXPECT_NEAR(shifted[i][1] - base[i][1], 2, 1e-12);
        EXPECT_NEAR(shifted[i][2] - base[i][2], 3, 1e-12);
    }
    for (size_t i = 0; i + 1 < base.size(); ++i) {
        const double dx = base[i + 1][0] - base[i][0], dy = base[i + 1][1] - base[i][1];
        // The straight distance between neighbours may not exceed the step; 1e-12 allows for
        // rounding.
        EXPECT_LE(std::sqrt(dx * dx + dy * dy), step + 1e-12) << i;
    }
    EXPECT_GT(tessellate(atOrigin, step / 4).size(), base.size());

    // Each sample is the fitted spline evaluated at its parameter.
    vn::Reference<vnNK::nkCompactSpline> spline;
    akDMA::fitSpline(spline, wave());
    vnTess::TessellationProperties settings(1);
    // The same length limit as above makes this direct tessellation produce the same samples, so
    // that parameters[i] belongs to base[i].
    settings.setMaxLength(step);
    vn::vector<vnLinear::Point> samples;
    vn::vector<double> parameters, breakpoints;
    vn::vector<int> multiplicities;
    ASSERT_TRUE(
        vnTess::tessellateSpline(spline.get(), settings, samples, parameters, breakpoints, multiplicities));
    ASSERT_EQ(samples.size(), base.size());
    // The evaluator must be released by hand at the end. The loop uses only EXPECT checks, which
    // do not leave the function early, so the release is reached.
    vnNK::nkCompactSplineEval* eval = spline->newEvaluator();
    for (size_t i = 0; i < size_t(samples.size()); ++i) {
        double p[3];
        spline->evaluatePoint(eval, parameters[i], p);
        EXPECT_NEAR(base[i][0], p[0], 1e-9) << i;
        EXPECT_NEAR(base[i][1], p[1], 1e-9) << i;
        EXPECT_NEAR(base[i][2], 0, 1e-12) << i;
    }
    vnNK::nkCompactSplineEval::release(eval);
}

TEST(FabSpline, RevolveProfileNumbersThePointsAndIgnoresAnUnpairedValue) {
    // The values are read in pairs, giving the points (1, 0), (2, 1) and (1, 2). A seventh value
    // has no partner and must change nothing.
    const vn::vector<float> six = {1, 0, 2, 1, 1, 2};
    vn::Reference<vnGeom::CompactMesh> mesh, odd, direct;
    akDMA::revolveProfile(mesh, six, 8);
    vn::vector<float> seven = six;
    seven.push_back(5);
    akDMA::revolveProfile(odd, seven, 8);
    // The second list holds the point numbers 0, 1, 2 that revolveProfile is expected to assign in
    // order.
    const vnGeom::Polyline2d profile({{1, 0}, {2, 1}, {1, 2}}, {0, 1, 2});
    vnGeom::revolvePolyline(direct, profile, 8);
    ASSERT_TRUE(mesh && odd && direct);
    for (const vnGeom::CompactMesh* m : {odd.get(), direct.get()}) {
        // The counts are asserted before the loop reads the coordinates, three per vertex, from
        // both meshes.
        ASSERT_EQ(mesh->getNumVertices(), m->getNumVertices());
        ASSERT_EQ(mesh->getNumTriangles(), m->getNumTriangles());
        for (int i = 0; i < 3 * mesh->getNumVertices(); ++i)
            EXPECT_EQ(mesh->getVertices()[i], m->getVertices()[i]);
    }

    struct Case {
        vn::vector<float> coordinates;
        int steps;
    };
    // Inputs that give no mesh: two steps around the axis, a single point, a single point with an
    // unpaired value, and no values.
    for (const Case& c : {Case{six, 2}, Case{{1, 0}, 8}, Case{{1, 0, 2}, 8}, Case{{}, 8}}) {
        // The reference starts out holding a mesh, so the check shows that a refused profile
        // clears it and does not merely leave it alone.
        vn::Reference<vnGeom::CompactMesh> none(new vnGeom::CompactMesh(0));
        akDMA::revolveProfile(none, c.coordinates, c.steps);
        EXPECT_FALSE(none) << c.steps << " " << c.coordinates.size();
    }
}

}  // namespace

// The application writes the revolved mesh as OBJ, reads it back and adds it
// to the document as a form in one step; undo must take all of it back.
TEST(FabSpline, UndoingTheImportOfARevolvedProfileRestoresTheDocument) {
    fabobj_test::FabDocument doc;
    akDMD::Mesh* form = doc.meshObject({4});
    const vnGeom::CompactMesh* formMesh = form->getMesh(0);
    // A copy of the object pointers in their order, as the document's own list changes with the
    // steps below.
    const std::vector<akDMD::Object*> before(doc.document->getObjects().begin(),
                                             doc.document->getObjects().end());

    vn::Reference<vnGeom::CompactMesh> revolved;
    akDMA::revolveProfile(revolved, {1, 0, 2, 1, 1, 2}, 8);
    ASSERT_TRUE(revolved);
    fabobj_test::TempFolder folder;
    const vnOS::Filename file(vnString::IString((folder.path() + "/revolved.obj").c_str()));
    ASSERT_TRUE(vnGeom::writeOBJ(*revolved, file));
    vn::Reference<vnGeom::CompactMesh> imported(new vnGeom::CompactMesh);
    ASSERT_TRUE(vnGeom::readOBJ(*imported, file));
    ASSERT_EQ(imported->getNumVertices(), revolved->getNumVertices());
    // The coordinates pass through text in the file, so they are compared within 1e-5 and not
    // exactly.
    for (int i = 0; i < 3 * revolved->getNumVertices(); ++i)
        ASSERT_NEAR(imported->getVertices()[i], revolved->getVertices()[i], 1e-5) << i;

    akDMD::Mesh* added = nullptr;
    // Adding the object and giving it its mesh happen in one step, so the single undo below must
    // revert both.
    doc.step([&] {
        added = doc.add(akDMD::MeshClass::createMesh());
        akDMD::TypedMod<akDMD::Mesh> m(added);
        added->addMesh(imported);
        m.commit();
    });
    const std::vector<akDMD::Object*> after(doc.document->getObjects().begin(),
                                            doc.document->getObjects().end());
    ASSERT_EQ(after.size(), before.size() + 1);
    ASSERT_EQ(added->numMeshes(), 1);

    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(
        std::vector<akDMD::Object*>(doc.document->getObjects().begin(), doc.document->getObjects().end()),
        before);
    ASSERT_EQ(form->numMeshes(), 1);
    // The same mesh pointer is expected, not an equal copy: the import must leave the existing
    // form untouched.
    EXPECT_EQ(form->getMesh(0), formMesh);
    // The object has left the document but can still be read here, and the mesh added to it must
    // be gone as well.
    EXPECT_EQ(added->numMeshes(), 0);

    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(
        std::vector<akDMD::Object*>(doc.document->getObjects().begin(), doc.document->getObjects().end()),
        after);
    ASSERT_EQ(added->numMeshes(), 1);
    // Redo must bring back the same object, as the pointer lists match, holding the very mesh that
    // was imported.
    EXPECT_EQ(added->getMesh(0), imported.get());
}
