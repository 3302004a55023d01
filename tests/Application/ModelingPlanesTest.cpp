/*
 * Checks the plane that modelling works on, from its bare state to its picture in a document. A
 * committed camera change reaches ModelingPlanesFromView, which sets the normal of the shared
 * ModelingPlanes, which in turn sends changedSignal; ModelingPlanesDraw turns that plane into a
 * scene item when update() is called. The tests take these links one at a time, with the follower
 * and the draw in inner scopes so that the effect of destroying them can be checked too. The last
 * test runs the whole chain inside an application, where ending an operation brings the update.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Application/DMG/akDMGModelingPlanes.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "ApplicationSupport.h"
#include "DocumentGraphicsSupport.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRScene.h"
#include "Graphics/akMATMaterial.h"

using akDMG::ModelingPlanes;
using akDMG::ModelingPlanesDraw;
using akDMG::ModelingPlanesFromView;
using vnLinear::Point;
using vnLinear::UnitVector;
using vnLinear::Vector;

namespace {

// Counts the signals of one ModelingPlanes. The connection keeps this object's address, so an
// instance must stay where it was built.
struct PlaneSignals {
    int count = 0;
    vnRTB::Client client;
    explicit PlaneSignals(ModelingPlanes& planes) {
        vnRTB::connectMember(
            planes.changedSignal,
            new vnRTB::FunctionArgMember<ModelingPlanes&, PlaneSignals>(this, &PlaneSignals::onChanged),
            client);
    }
    void onChanged(ModelingPlanes&) { ++count; }
};

// Takes a UnitVector on either side too. The tolerance of 1e-12 leaves room for the rounding of
// normalised values.
void expectVector(const Vector& actual, const Vector& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.z, expected.z, 1e-12);
}

// Looks from eye at target through a camera modification, as a user's
// camera move reaches the document.
void moveCamera(akDMD::Camera* camera, const Point& target, const Point& eye) {
    akDMD::TypedMod<akDMD::Camera> m(camera);
    // A copy: lookAt changes only this one, and setCamera hands it to the camera inside the open
    // modification. Z is up, so the callers pass no view that runs exactly along Z.
    vnGeom::Camera view = camera->camera();
    view.lookAt(target, eye, UnitVector::Z);
    camera->setCamera(view);
    m.commit();
}

// The items of the document's scene named "ModellingPlane".
int planeItems(akUI::Document& document) {
    int count = 0;
    for (akGR::DrawItem* item : document.getDrawSystem()->getScene()->getItems())
        count += item->name.equals("ModellingPlane");
    return count;
}

}  // namespace

TEST(ModelingPlanes, StartOnTheYZPlaneAndSignalChanges) {
    ModelingPlanes planes;
    EXPECT_TRUE(planes.isVisible());
    // Starts with values the planes don't have, so the check below shows that getPointNormal wrote
    // the origin.
    Point origin(9, 9, 9);
    UnitVector normal;
    planes.getPointNormal(origin, normal);
    EXPECT_EQ(origin, Point::Origin);
    expectVector(normal, Vector::X);
    // The starting axes are Y and Z. For the same normal setPlane gives others, -Z and Y, as the
    // next test expects, so only the normal is compared at the end of this one.
    expectVector(planes.getPlane().u, Vector::Y);
    expectVector(planes.getPlane().v, Vector::Z);

    PlaneSignals heard(planes);
    planes.setVisible(true);
    EXPECT_EQ(heard.count, 0) << "the current flag again sends nothing";
    planes.setVisible(false);
    planes.setVisible(false);
    EXPECT_EQ(heard.count, 1);
    EXPECT_FALSE(planes.isVisible());
    // The plane signals even when nothing changes; its own fields may be passed.
    planes.setPlane(planes.getPlane().origin, planes.getPlane().normal);
    planes.setPlane(planes.getPlane().origin, planes.getPlane().normal);
    // One from hiding and one from each setPlane: 1 + 2 = 3.
    EXPECT_EQ(heard.count, 3);
    expectVector(planes.getPlane().normal, Vector::X);
}

TEST(ModelingPlanes, InPlaneAxesFormARightHandedFrame) {
    // Signs matter as well as directions. For normal Y, (-1, 0, 0) × (0, 0, 1) = (0, 1, 0), which
    // points along the normal; with u and v swapped it would point against it.
    const struct Case {
        UnitVector normal;
        Vector u, v;  // zero: only the frame is checked
    } cases[] = {
        {UnitVector::X, Vector(0, 0, -1), Vector(0, 1, 0)},
        {UnitVector::Y, Vector(-1, 0, 0), Vector(0, 0, 1)},
        {UnitVector::Z, Vector(0, -1, 0), Vector(1, 0, 0)},
        {-UnitVector::Z, Vector(0, -1, 0), Vector(-1, 0, 0)},
        // All components of one sign: the shifted normal would be parallel to it.
        {UnitVector(1, 1, 1), Vector(0, 2.0 / 3, -2.0 / 3), Vector()},
        {UnitVector(-1, -1, -1), Vector(), Vector()},
        {UnitVector(0.3, -0.8, 0.2), Vector(), Vector()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.normal.x << ", " << c.normal.y << ", " << c.normal.z);
        ModelingPlanes planes;
        planes.setPlane(Point(1, 2, 3), c.normal);
        const vnLinear::Plane& plane = planes.getPlane();
        EXPECT_EQ(plane.origin, Point(1, 2, 3));
        // u needn't have length 1: for (1, 1, 1) it is (0, 2/3, -2/3), about 0.94 long. The bound
        // rules out an axis that has collapsed to nothing, which would pass both dot products
        // below with 0.
        EXPECT_GT(plane.u.length(), 0.5);
        EXPECT_NEAR(vnLinear::dot(plane.u, Vector(c.normal)), 0, 1e-12);
        EXPECT_NEAR(vnLinear::dot(plane.v, plane.u), 0, 1e-12);
        // u × v along the normal.
        EXPECT_GT(vnLinear::dot(vnLinear::cross(plane.u, plane.v), Vector(c.normal)), 0);
        if (c.u.length() > 0) expectVector(plane.u, c.u);
        if (c.v.length() > 0) expectVector(plane.v, c.v);
    }
}

TEST(ModelingPlanesFromView, NormalFollowsTheAxisClosestToTheView) {
    model_test::Services services;
    akDMD::Document* document = akDMD::Document::create(&services.manager);
    akDMD::Camera* camera = document->getCamera();
    ASSERT_NE(camera, nullptr);
    // Declared outside the block so that the planes outlive the follower and can be checked once
    // it is gone.
    ModelingPlanes planes;
    // The origin lies away from zero to show that the follower turns the plane but doesn't move
    // it.
    planes.setPlane(Point(1, 2, 3), UnitVector::X);
    {
        PlaneSignals heard(planes);
        // The default view from (1, 2.5, 4) looks mostly down Z.
        ModelingPlanesFromView follower(&planes, camera);
        EXPECT_EQ(heard.count, 1) << "the plane is set at once";
        expectVector(planes.getPlane().normal, Vector::Z);

        // The normal is the positive axis whichever way the view runs along it, so -X gives X. The
        // component of largest size decides: (0.3, 0.4, -0.9) gives Z.
        const struct Case {
            const char* name;
            Vector direction;
            Vector normal;
        } cases[] = {
            {"along Y", Vector(0, 1, 0), Vector::Y},
            {"along -X", Vector(-1, 0, 0.2), Vector::X},
            {"diagonal (1, 1, 0): the earlier axis", Vector(1, 1, 0), Vector::X},
            {"diagonal (0, 1, 1): the earlier axis", Vector(0, -1, 1), Vector::Y},
            {"mostly down", Vector(0.3, 0.4, -0.9), Vector::Z},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Point target(5, 5, 5);
            // The eye stands behind the target, so the view runs along direction; for (0, 1, 0) it
            // is at (5, -5, 5).
            moveCamera(camera, target, target - c.direction * 10);
            expectVector(planes.getPlane().normal, c.normal);
            EXPECT_EQ(planes.getPlane().origin, Point(1, 2, 3));
        }

        follower.setEnabled(false);
        // The last case left the plane at Z. This view runs along -X and would turn it to X if the
        // follower were still acting.
        moveCamera(camera, Point::Origin, Point(10, 0, 0));
        expectVector(planes.getPlane().normal, Vector::Z);
        follower.setEnabled(true);
        // The same move again, because the one made while the follower was disabled had no effect
        // on the plane.
        moveCamera(camera, Point::Origin, Point(10, 0, 0));
        expectVector(planes.getPlane().normal, Vector::X);
    }
    // Gone with its follower: the camera no longer reaches the planes.
    moveCamera(camera, Point::Origin, Point(0, -10, 0));
    // The view now runs along Y, so a follower still connected would have left Y here.
    expectVector(planes.getPlane().normal, Vector::X);
    services.dispose(document);
}

using ModelingPlanesDrawTest = dmg_test::DocumentGraphicsTest;

TEST_F(ModelingPlanesDrawTest, ASquareOfSideTenWhileVisible) {
    ModelingPlanes planes;
    planes.setPlane(Point(1, 2, 3), UnitVector::Y);
    // Takes an id and gives it back to learn which one comes next. The draw must then get the same
    // one, and the end of the test asks for it again.
    const int firstFree = drawSystem->allocateId();
    drawSystem->releaseId(firstFree);
    {
        ModelingPlanesDraw draw(&planes);
        EXPECT_EQ(draw.getDrawId(), firstFree);
        draw.update();
        vn::vector<akGR::DrawItem*> items = itemsOf(&draw);
        ASSERT_EQ(items.size(), 1);
        const akGR::DrawItem& item = *items[0];
        EXPECT_STREQ(item.name.c_str(), "ModellingPlane");
        EXPECT_EQ(item.id, draw.getDrawId());
        EXPECT_EQ(item.layer, 1);
        EXPECT_EQ(item.itemProperty, 2);
        EXPECT_FALSE(item.pickable);
        EXPECT_EQ(item.color.red, 1.0f);
        EXPECT_EQ(item.color.green, 1.0f);
        EXPECT_EQ(item.color.blue, 1.0f);
        // Compared as floats: 0.99 as a double wouldn't equal the stored value.
        EXPECT_EQ(item.color.alpha, 0.99f);
        EXPECT_EQ(scene->getItems().size(), 1);
        // Nothing changed: the same item stays in the scene.
        draw.update();
        ASSERT_EQ(itemsOf(&draw).size(), 1);
        // The addresses are compared, so an equal item built anew would fail.
        EXPECT_EQ(itemsOf(&draw)[0], items[0]);
        EXPECT_EQ(scene->getItems().size(), 1);

        // Textured with the bundle's plane image.
        auto* texture = dynamic_cast<akMAT::Texture*>(item.material.get());
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(akRES::compareImageKeys(texture->getImageKey(),
                                          loader->getImageKey(vnString::CString("DMG//ModelingPlane"))),
                  0);
        EXPECT_GT(akRES::imageWidth(texture->getImageKey()), 0) << "the image file is in the bundle";

        // Side 10 in the plane y = 2, centred on (1, 2, 3).
        vnGeom::BoundingBox box;
        item.geometry->getBoundingBox(box);
        // X runs from 1 - 5 to 1 + 5 and Z from 3 - 5 to 3 + 5, while Y stays at 2 because the
        // normal is Y.
        const float expected[2][3] = {{-4, 2, -2}, {6, 2, 8}};
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(box.min[axis], expected[0][axis], 1e-5) << axis;
            EXPECT_NEAR(box.max[axis], expected[1][axis], 1e-5) << axis;
        }

        // Hidden, the square leaves; shown again on a new plane, it comes
        // back with the same material.
        planes.setVisible(false);
        // The item may be gone after this update, so neither item nor the old list is used from
        // here on; the list is read again once the plane is back.
        draw.update();
        EXPECT_TRUE(itemsOf(&draw).empty());
        EXPECT_EQ(scene->getItems().size(), 0);
        planes.setPlane(Point::Origin, UnitVector::Z);
        planes.setVisible(true);
        draw.update();
        items = itemsOf(&draw);
        ASSERT_EQ(items.size(), 1);
        // Only the address is compared; texture isn't read through any more.
        EXPECT_EQ(items[0]->material.get(), texture);
        items[0]->geometry->getBoundingBox(box);
        EXPECT_NEAR(box.min[0], -5, 1e-5);
        EXPECT_NEAR(box.max[1], 5, 1e-5);
        EXPECT_NEAR(box.max[2] - box.min[2], 0, 1e-6);
    }
    EXPECT_EQ(scene->getItems().size(), 0) << "the draw's items go with it";
    EXPECT_EQ(drawSystem->allocateId(), firstFree) << "its id was given back";
}

TEST(ModelingPlanesInADocument, PublishedFollowingTheCameraAndDrawnAtEachUpdate) {
    document_test::FakeImageIO images;
    app_test::Factory factory;
    // images and factory are declared first, so they outlive the application that is given their
    // addresses.
    akUI::Application app(&images, &factory, new app_test::Timers, 1);
    ASSERT_TRUE(app.newDocument());
    akUI::Document& document = *app.getCurrentDocument();
    ModelingPlanes* planes = document.getModelingPlanes();
    ASSERT_NE(planes, nullptr);
    // Set at once from the default view, which looks mostly down Z.
    expectVector(planes->getPlane().normal, Vector::Z);
    {
        // The call information finds the planes and the follower while this context is open.
        // Closing it at the end of the block brings the update that draws, which is why the scene
        // is checked only afterwards.
        akUI::Context operation(&app, akUI::Context::Transacted);
        const akSupport::CallInfo& info = akSupport::CallInfo::current();
        EXPECT_EQ(info.get<ModelingPlanes>(), planes);
        EXPECT_NE(info.get<ModelingPlanesFromView>(), nullptr);
        // The view runs along (0, 10, -1), where Y is the largest part.
        moveCamera(document.getDataModel()->getCamera(), Point::Origin, Point(0, -10, 1));
        planes->setVisible(true);
    }
    expectVector(planes->getPlane().normal, Vector::Y);
    EXPECT_EQ(planeItems(document), 1) << "the update drew the visible plane";
    {
        // A second operation, so that the hidden plane gets an update of its own to leave the
        // scene.
        akUI::Context operation(&app, akUI::Context::Transacted);
        planes->setVisible(false);
    }
    EXPECT_EQ(planeItems(document), 0);
}
