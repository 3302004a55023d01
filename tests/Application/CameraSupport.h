#pragma once

// An open document for the camera tests: its camera placed by the test, and
// a scene of a fixed box in its draw system, so that framing has something
// to frame.

#include <gtest/gtest.h>

#include <numbers>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "ApplicationSupport.h"
#include "Base/vnLinear.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRScene.h"
#include "PacketFile/DocumentTestSupport.h"

namespace camera_test {

// Reports a box of the test's choosing as its bounds, as it is.
class BoxScene : public akGR::Scene {
public:
    BoxScene() : akGR::Scene(nullptr) {}
    void itemChanged(akGR::DrawItem*, int) override {}
    void draw(vnGeom::Camera&) override {}
    const vn::list<akGR::DrawItem*>& getItems() const override { return items; }
    void getBoundingBox(vnGeom::BoundingBox& out, const akGR::ItemFilter&) override { out = box; }

    void setCube(float half) {
        for (int i = 0; i < 3; ++i) {
            box.min[i] = -half;
            box.max[i] = half;
        }
    }

    vnGeom::BoundingBox box;
    vn::list<akGR::DrawItem*> items;
};

inline vnLinear::UnitVector unit(double x, double y, double z) { return vnLinear::UnitVector(x, y, z); }

inline void expectNear(const vnLinear::Point& actual, const vnLinear::Point& expected,
                       double tolerance = 1e-7) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void expectNear(const vnLinear::Vector& actual, const vnLinear::Vector& expected,
                       double tolerance = 1e-7) {
    expectNear(vnLinear::Point(actual.x, actual.y, actual.z),
               vnLinear::Point(expected.x, expected.y, expected.z), tolerance);
}

// A new document whose camera looks from (0, -10, 0) at the origin, Z up,
// through a square 400 x 400 view with a 90 degree field; the scene is the
// cube of half size 1 about the origin.
struct CameraDocument {
    document_test::FakeImageIO images;
    app_test::Factory factory;
    akUI::Application app;
    akUI::Document* document = nullptr;
    vn::Reference<BoxScene> scene{new BoxScene};
    vn::Reference<akGR::Scene> previousScene;

    // The application owns timers.
    explicit CameraDocument(akEV::Timers* timers = new app_test::Timers) : app(&images, &factory, timers, 1) {
        EXPECT_TRUE(app.newDocument());
        document = app.getCurrentDocument();
        previousScene = document->getDrawSystem()->setScene(scene);
        scene->setCube(1);
        vnGeom::Camera& view = camera();
        vnGeom::Camera::Viewport viewport;
        viewport.setSize(400, 400);
        view.setViewport(viewport);
        view.setPerspective(vnGeom::Camera::PerspectiveParams(std::numbers::pi / 2, 1, 0.1, 100));
        place({0, -10, 0}, {0, 0, 0});
    }
    ~CameraDocument() {
        if (app.getCurrentDocument() == document) document->getDrawSystem()->setScene(previousScene);
    }
    vnGeom::Camera& camera() { return document->getDataModel()->getCamera()->camera(); }
    void place(const vnLinear::Point& eye, const vnLinear::Point& target) {
        camera().lookAt(target, eye, vnLinear::UnitVector::Z);
    }
};

}  // namespace camera_test
