// The camera put back to the home view on a real document: one change of
// the camera attribute, viewport and projection as they were, no undo step.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICameraManipulator.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIUndoManager.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Host/akCameraReset.h"
#include "Host/akHostDriver.h"
#include "Host/akHostSession.h"
#include "support/GLContext.h"
#include "support/run_program.h"
#include "support/shapes.h"

namespace {

class HostCameraReset : public gltest::GLTest {
protected:
    testprog::ScratchFolder folder{"camera-reset"};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();

    ~HostCameraReset() override {
        std::fclose(out);
        std::fclose(err);
    }
};

bool sameProjection(const vnGeom::Camera& a, const vnGeom::Camera& b) {
    vnLinear::ProjMatrix pa, pb;
    a.getProjectionMatrix(pa);
    b.getProjectionMatrix(pb);
    return std::memcmp(pa.m, pb.m, sizeof pa.m) == 0;
}

TEST_F(HostCameraReset, OneCameraChangeToTheHomeViewKeepingViewportAndProjection) {
    // An off-centre box: opening it frames the view on it, away from home.
    shapes::Mesh box = shapes::cube();
    for (auto& v : box.vertices) v = {7 + 3 * v[0], -2 + v[1], 1 + 2 * v[2]};
    const std::string model = (folder.path / "box.stl").string();
    shapes::write_stl(model, box, true);
    akHost::Driver driver("lumetra", gltest::view(), out, err);
    ASSERT_TRUE(driver.start());
    ASSERT_TRUE(driver.open(model));
    akUI::Application& application = driver.session().application();
    akUI::Document* document = application.getCurrentDocument();
    akDMD::Camera* attribute = document->getDataModel()->getCamera();
    ASSERT_NE(attribute, nullptr);
    // A view size of its own, so a reset that reset the viewport shows.
    vnGeom::Camera::Viewport viewport;
    viewport.width = 300;
    viewport.height = 200;
    attribute->camera().setViewport(viewport);
    const vnGeom::Camera before(attribute->camera());
    const vnLinear::AffineMatrix home = akUI::homeView();
    ASSERT_NE(before.getViewMatrix(), home);

    const akUI::UndoManager& undo = *document->getUndoManager();
    const auto* entry = undo.currentEntry();
    const bool couldUndo = undo.canUndo();
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE(call);
        const std::uint64_t changes = attribute->modificationCount();
        akHost::resetCameraToDefaultView(application);
        driver.session().refresh();
        EXPECT_EQ(application.getCurrentDocument(), document);
        EXPECT_EQ(attribute->modificationCount(), changes + 1)
            << "one recorded change, seen by the listeners";
        const vnGeom::Camera& after = attribute->camera();
        EXPECT_EQ(after.getViewMatrix(), home);
        EXPECT_EQ(after.getViewport().width, 300);
        EXPECT_EQ(after.getViewport().height, 200);
        EXPECT_TRUE(sameProjection(after, before));
        EXPECT_EQ(attribute->isBeingModified(), false);
        // A view change is not an edit: nothing new to undo.
        EXPECT_EQ(undo.currentEntry(), entry);
        EXPECT_EQ(undo.canUndo(), couldUndo);
    }
}

}  // namespace
