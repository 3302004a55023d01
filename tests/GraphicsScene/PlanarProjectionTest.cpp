/*
 * Runs the depth pass and the draw of a projecting material on a small scene and checks pixels, GL
 * calls and frame buffers. Two worlds split the work: casters is what prepare() offers to the
 * depth map, and world holds the planes that end up in the picture. A test fills them through
 * ground() and item(), then calls frame(), which prepares before it clears and draws. Calling
 * prepare() alone runs the depth pass, when one is due, without a picture.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRConsolidatedWorld.h"
#include "Graphics/Scene/akGRListWorld.h"
#include "Graphics/akMATMaterial.h"
#include "GraphicsScene/SceneItems.h"
#include "GraphicsScene/SceneTestSupport.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Render/GL/vnGLFrameBufferObject.h"
#include "support/GLRecorder.h"

namespace {

using Rgb = std::array<int, 3>;
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kBlack{0, 0, 0};

// Lines only: a row every depth-map texel over x, y in lo..hi at height z.
vn::Reference<vnGeom::CompactMesh> lineField(float lo, float hi, float z) {
    std::vector<float> corners;
    // The step is one texel: the projector is 4 wide and its map 1024 texels, so 4 / 1024 = 1 /
    // 256. A field from -1.2 to -0.8 holds about 0.4 × 256 = 102 rows, dense enough to cover the
    // probed point if lines were drawn into the map.
    for (float y = lo; y <= hi; y += 1.0f / 256) corners.insert(corners.end(), {lo, y, z, hi, y, z});
    const int lines = int(corners.size() / 6);
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(2 * lines, corners.data()));
    mesh->setNumLines(lines);
    for (int i = 0; i < lines; ++i) mesh->getLines()[i] = vnGeom::MeshLine(2 * i, 2 * i + 1);
    return mesh;
}

class PlanarProjectionTest : public scenetest::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        if (IsSkipped()) return;
        camera = scenetest::topCamera(gltest::kScreenSize, 4);
        image = scenetest::solidImage(4, 4, vnImage::Byte4{0, 0, 255, 255});
        material = projection();
    }

    // A projector 4 × 4 wide over the origin, above z = 0.5, looking down.
    vn::Reference<akMAT::PlanarProjection> projection() {
        vn::Reference<akMAT::PlanarProjection> made(new akMAT::PlanarProjection);
        made->setImage(image);
        made->setSize({4, 4, 1});
        return made;
    }

    // Builds a model item without a scene and keeps it in items, since both worlds are handed bare
    // pointers. The returned reference is to the item itself, not to the vector's slot, so later
    // calls that grow the vector leave it valid.
    akGR::DrawItem& item(const vn::Reference<vnGeom::CompactMesh>& mesh, int property = 0) {
        items.push_back(scenetest::modelItem(vn::Reference<akGR::Scene>(), mesh));
        items.back()->itemProperty = property;
        return *items.back();
    }

    // A ground plane drawn with the material and casting into the map.
    void ground(const vn::Reference<akMAT::PlanarProjection>& with, float x0 = -3.5f, float x1 = 3.5f) {
        akGR::DrawItem& plane = item(scenetest::rectangle(x0, -3.5f, x1, 3.5f, 0));
        plane.material = with;
        world.addItem(&plane);
        casters.addItem(&plane);
    }

    void prepare(bool changed) {
        akGR::SceneContext scene;
        scene.world = &casters;
        scene.changed = changed;
        world.prepare(&deviceContext, &scene);
    }

    void frame(bool changed = true) {
        gltest::view().bindScreen();
        glViewport(0, 0, gltest::kScreenSize, gltest::kScreenSize);
        glEnable(GL_DEPTH_TEST);
        prepare(changed);
        gltest::view().bindScreen();
        glViewport(0, 0, gltest::kScreenSize, gltest::kScreenSize);
        // White is neither expected colour, so a probe that misses the plane fails instead of
        // passing as black.
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        world.draw(camera, &deviceContext, akGR::ItemShaderFunction(), akGR::ItemFilter(), 0);
        glDisable(GL_DEPTH_TEST);
    }

    // Maps the camera's window of -4..4 onto pixels at 8 per unit: x = -0.5 gives (-0.5 + 4) × 8 =
    // 28 and y = 0 gives 32. It reads whichever frame buffer is bound, so it belongs after
    // frame().
    static Rgb at(double x, double y) {
        unsigned char p[4] = {};
        glReadPixels(int((x + 4) * 8), int((y + 4) * 8), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }

    // The frame buffer cache is searched by this text, so it must match the name of the material's
    // depth map exactly, address and suffix.
    static std::string mapName(const akMAT::Material* of) {
        char text[64];
        std::snprintf(text, sizeof text, "%p_depthMap", static_cast<const void*>(of));
        return text;
    }

    vnGL::FrameBufferObject* depthMap(const akMAT::Material* of) {
        return deviceContext.getFBOCache()->find(vnString::IString(mapName(of).c_str()));
    }

    vnGeom::Camera camera;
    akRES::ImageKey image;
    vn::Reference<akMAT::PlanarProjection> material;
    std::vector<vn::Reference<akGR::DrawItem>> items;
    akGR::ListWorld casters{true};
    akGR::ConsolidatedWorld world;
};

// What the projector reaches, in the picture seen from above: its image
// inside its rectangle, nothing outside it or behind a nearer caster;
// overlay items and line-only items cast nothing.
TEST_F(PlanarProjectionTest, ProjectsInsideTheRectangleWhereTheProjectorSees) {
    ground(material);
    casters.addItem(&item(scenetest::box({0.5f, 0.5f, 0}, {1.5f, 1.5f, 0.3f})));
    casters.addItem(&item(scenetest::box({-1.8f, 0.5f, 0}, {-1.3f, 1.5f, 0.3f}), 1));
    casters.addItem(&item(lineField(-1.2f, -0.8f, 0.2f)));
    frame();
    struct Case {
        const char* what;
        double x, y;
        Rgb expected;
    };
    // The plane reaches 3.5 while the image ends at 2, so x = 3 is drawn but black. The probe at
    // (1, 1) lies beneath the first box, whose top is at 0.3. Boxes and lines are in casters alone
    // and never show in the picture themselves.
    const Case cases[] = {
        {"open ground inside the image", -0.5, 0, kBlue},
        {"outside the image rectangle", 3, 0, kBlack},
        {"behind a caster", 1, 1, kBlack},
        {"under an overlay item", -1.5, 1, kBlue},
        {"under lines", -1, -1, kBlue},
    };
    for (const Case& c : cases) {
        const Rgb got = at(c.x, c.y);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.expected[i], 2) << c.what << " channel " << i;
    }
}

TEST_F(PlanarProjectionTest, DepthMapIsDrawnAgainOnlyOnChange) {
    ground(material);
    frame();
    // Counts depth passes by their polygon offset call, one to a pass. The recorder lives only
    // inside the lambda, so each count starts from nothing.
    auto depthMapDraws = [this](bool changed) {
        gltest::GLRecorder recorder;
        prepare(changed);
        return int(recorder.matching("glPolygonOffset(1.1, 4)").size());
    };
    EXPECT_EQ(depthMapDraws(false), 0);
    EXPECT_EQ(depthMapDraws(true), 1);  // the scene changed
    world.draw(camera, &deviceContext, akGR::ItemShaderFunction(), akGR::ItemFilter(), 0);
    material->setAngle(0.5);  // the material changed
    EXPECT_EQ(depthMapDraws(false), 1);
}

TEST_F(PlanarProjectionTest, EachMaterialHasItsOwnDepthMap) {
    vn::Reference<akMAT::PlanarProjection> other = projection();
    ground(material, -3.5f, 0);
    ground(other, 0, 3.5f);
    frame();
    vnGL::FrameBufferObject* first = depthMap(material.get());
    vnGL::FrameBufferObject* second = depthMap(other.get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->framebuffer, second->framebuffer);
    EXPECT_EQ(first->width, 1024);
    EXPECT_EQ(first->flags, 0x82u);
}

// A frame drawn into a texture target or the host's own frame buffer keeps
// its binding and viewport across the depth pass.
TEST_F(PlanarProjectionTest, DepthPassRestoresFrameBufferAndViewport) {
    ground(material);
    vnGL::FrameBufferObject target(vnGL::FrameBufferObject::kColorTexture, 64, 64, false, false);
    ASSERT_TRUE(target.create());
    target.bind();
    glViewport(3, 5, 40, 30);
    prepare(true);
    GLint binding = -1, viewport[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &binding);
    glGetIntegerv(GL_VIEWPORT, viewport);
    target.unbind();
    EXPECT_EQ(GLuint(binding), target.framebuffer);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{3, 5, 40, 30}));
    // Without a map in the cache the depth pass never ran, and the checks above would have passed
    // for nothing.
    ASSERT_NE(depthMap(material.get()), nullptr);
}

}  // namespace
