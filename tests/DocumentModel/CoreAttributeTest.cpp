/*
 * Checks the camera, bounding box and transform attributes on real documents and objects. Each
 * test builds a Services, makes a document or object, and hands it back through dispose at the
 * end. Changes are made while a TypedMod is open and then committed; the tests read back the
 * geometry, the modification count or the events that followed. Coordinates that come out of
 * floating-point arithmetic are compared to within 1e-12.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "ModelTestSupport.h"

using namespace model_test;
using vnLinear::AffineMatrix;
using vnLinear::Box3;
using vnLinear::Point;

namespace {

// A box attribute answering a fixed local box.
class FixedBox : public akDMD::BoundingBox {
public:
    FixedBox(akDMD::Object* owner, const Box3& box) : BoundingBox(owner), mBox(box) {}
    Box3 computeBox() const override { return mBox; }

private:
    Box3 mBox;
};

// Copies the components into a plain Vector, the type the dot and cross products below work on.
vnLinear::Vector vec(const vnLinear::UnitVector& u) { return {u.x, u.y, u.z}; }

}  // namespace

TEST(Camera, ANewDocumentLooksFromTheDefaultEyeAtTheOrigin) {
    Services services;
    akDMD::Document* document = akDMD::Document::create(&services.manager);
    akDMD::Camera* camera = document->getCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->object(), document->getCameraObject());
    const vnGeom::Camera& view = camera->camera();
    const Point eye = view.getEye();
    EXPECT_NEAR(eye.x, 1, 1e-12);
    EXPECT_NEAR(eye.y, 2.5, 1e-12);
    EXPECT_NEAR(eye.z, 4, 1e-12);
    // With the eye at (1, 2.5, 4) this is (-1, -2.5, -4), of length sqrt(23.25). Dividing the dot
    // product by that length leaves the cosine of the angle to the unit view direction, which is 1
    // when both point the same way.
    const vnLinear::Vector toTarget = Point(0, 0, 0) - eye;
    const vnLinear::Vector d = vec(view.getViewDirection());
    const double length = std::sqrt(vnLinear::dot(toTarget, toTarget));
    EXPECT_NEAR(vnLinear::dot(d, toTarget) / length, 1, 1e-12);  // looks at the origin
    const vnLinear::Vector up = vec(view.getUp());
    EXPECT_NEAR(vnLinear::dot(up, up), 1, 1e-12);
    EXPECT_NEAR(vnLinear::dot(up, d), 0, 1e-12);
    EXPECT_NEAR(vnLinear::dot(up, vnLinear::cross(d, vnLinear::Vector(0, 0, 1))), 0,
                1e-12);  // in the plane of d and +z
    // The checks above hold for the up vector and for its negative alike; the sign of z settles
    // which one it is.
    EXPECT_GT(up.z, 0);
    const vnGeom::Camera::PerspectiveParams p = view.getPerspective();
    EXPECT_NEAR(p.getFieldOfView(), 55 * M_PI / 180, 1e-12);
    EXPECT_NEAR(p.nearDistance, 1, 1e-12);
    EXPECT_NEAR(p.farDistance, 100, 1e-12);
    services.dispose(document);
}

TEST(Camera, AViewChangeSurvivesUndoAndCountsWithoutAJournalMark) {
    Services services;
    akTXN::Manager& manager = services.manager;
    akDMD::Document* document = akDMD::Document::create(&manager);
    akDMD::Camera* camera = document->getCamera();
    ASSERT_NE(camera, nullptr);
    AffineMatrix view;
    view.translateLocal(0, 0, -10);
    // The state to return to has to be taken before the transaction opens.
    const vn::Reference<akTXN::State> before = manager.currentState();
    manager.beginTransaction();
    {
        akDMD::TypedMod<akDMD::Camera> m(camera);
        EXPECT_TRUE(camera->setViewMatrix(view));
        m.commit();
    }
    // The modification was committed, yet the transaction recorded nothing. Going back to the
    // earlier state therefore has no old view to restore, and the count stays at 1.
    EXPECT_TRUE(manager.isOpenTransactionEmpty());
    manager.commit();
    manager.gotoState(before);
    EXPECT_TRUE(camera->camera().getViewMatrix() == view);
    EXPECT_EQ(camera->modificationCount(), 1u);
    // A matrix without an inverse is refused and leaves the view.
    akDMD::TypedMod<akDMD::Camera> m(camera);
    EXPECT_FALSE(camera->setViewMatrix(AffineMatrix(0.0)));
    m.commit();
    EXPECT_TRUE(camera->camera().getViewMatrix() == view);
    services.dispose(document);
}

TEST(BoundingBox, WorldBoxesFollowTheFirstTransform) {
    const Box3 unit(Point(0, 0, 0), Point(1, 1, 1));
    AffineMatrix moved;
    moved.translateLocal(1, 2, 3);
    AffineMatrix turned;
    turned.rotate(M_PI / 4, vnLinear::UnitVector::Z);
    AffineMatrix scaled;
    scaled.scaleLocal(2, 3, 4);
    struct Case {
        const char* name;
        bool transformed;
        AffineMatrix matrix;
        Box3 local;
        Box3 expected;
    };
    // Turned 45 degrees about z, the corner (1, 0) goes to (r, r), (0, 1) to (-r, r) and (1, 1) to
    // (0, 2r). The box around them runs from -r to r in x and from 0 to 2r in y.
    const double r = std::sqrt(0.5);
    const Case cases[] = {
        {"no transform", false, AffineMatrix(), unit, unit},
        {"translation", true, moved, unit, Box3(Point(1, 2, 3), Point(2, 3, 4))},
        {"45 degrees about z", true, turned, unit, Box3(Point(-r, 0, 0), Point(r, 2 * r, 1))},
        {"scale", true, scaled, unit, Box3(Point(0, 0, 0), Point(2, 3, 4))},
        {"empty box", true, moved, Box3(), Box3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Services services;
        akDMD::Object* object = akDMD::Object::create(nullptr);
        auto* box = new FixedBox(object, c.local);
        object->addAttribute(box);
        if (c.transformed) {
            auto* transform = new akDMD::MeshTransform(object);
            object->addAttribute(transform);
            akDMD::TypedMod<akDMD::Transform> m(transform);
            transform->setMatrix(c.matrix);
            m.commit();
        }
        const Box3 world = box->getWorldBox();
        // An unset box has no corners worth comparing, so both sides must agree on that before
        // coordinates are read.
        ASSERT_EQ(world.isUnset(), c.expected.isUnset());
        if (!world.isUnset()) {
            const double got[6] = {world.min.x, world.min.y, world.min.z,
                                   world.max.x, world.max.y, world.max.z};
            const Box3& e = c.expected;
            const double want[6] = {e.min.x, e.min.y, e.min.z, e.max.x, e.max.y, e.max.z};
            for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
        }
        // The computeBox() in FixedBox hides the base overload that takes a SubObject, hence the
        // cast. FixedBox does not override that overload, and the base answers an unset box for a
        // part.
        EXPECT_TRUE(static_cast<const akDMD::BoundingBox*>(box)
                        ->computeBox(akDMD::SubObject{object, 0, 0})
                        .isUnset());
        akDMD::BoxFrame frame;
        // The frame keeps to the local box: the scaled case still has a size of 1 in x, not 2, and
        // the empty box gives -1.
        box->computeFramedBox(frame);
        EXPECT_EQ(frame.size.x, c.local.isUnset() ? -1 : 1);
        services.dispose(object);
    }
}

TEST(Transform, StartsAsTheIdentityAndAnEqualMatrixStillPropagates) {
    Services services;
    akDMD::Object* object = akDMD::Object::create(nullptr);
    auto* transform = new akDMD::MeshTransform(object);
    object->addAttribute(transform);
    EXPECT_TRUE(transform->getMatrix() == AffineMatrix::Identity);
    // The listener sits on the object, not on the transform, so its event shows that a change to
    // an attribute reaches the owner. It is connected before the change in order to catch it.
    Listener listener("object");
    listener.listen(object->modified);
    akDMD::TypedMod<akDMD::Transform> m(transform);
    transform->setMatrix(AffineMatrix::Identity);
    m.commit();
    EXPECT_EQ(transform->modificationCount(), 1u);
    EXPECT_EQ(events(), std::vector<std::string>{"object"});
    services.dispose(object);
}
