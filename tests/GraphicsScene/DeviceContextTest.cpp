/*
 * Checks that a device context hands out usable copies of its standard shaders once it is
 * initialised. One test fetches shaders by index, compares them with the stored originals, changes
 * a copy's colour and then draws a quad with it. The pixel read back shows that the copy works
 * with the context's own programs.
 */
#include <gtest/gtest.h>

#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRFBOPool.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRSceneShaders.h"
#include "GraphicsScene/SceneTestSupport.h"

namespace {

using DeviceContextTest = scenetest::SceneTest;

TEST_F(DeviceContextTest, StandardShadersAreFreshPreparedClones) {
    akGR::FBOPool pool;
    akGR::DeviceContext context(&pool);
    EXPECT_FALSE(context.getStandardShader(1));  // nothing before initialize
    context.initialize();
    EXPECT_EQ(context.fboPool, &pool);

    vn::Reference<akGR::Shader> texture = context.getStandardShader(0);
    vn::Reference<akGR::Shader> solid = context.getStandardShader(1);
    ASSERT_TRUE(dynamic_cast<akGR::UVTextureShader*>(texture.get()));
    ASSERT_TRUE(dynamic_cast<akGR::SolidColorShader*>(solid.get()));
    // A copy differs from the stored shader, and two requests for index 1 give two objects, so
    // callers can set uniforms without affecting each other.
    EXPECT_NE(texture.get(), context.standardShaders[0].get());
    EXPECT_NE(context.getStandardShader(1).get(), solid.get());
    EXPECT_FALSE(context.getStandardShader(2));
    EXPECT_FALSE(context.getStandardShader(-1));
    // A change to a clone leaves the standard shader alone.
    static_cast<akGR::SolidColorShader&>(*solid).setColor(0, 1, 0, 1);
    EXPECT_EQ(static_cast<akGR::SolidColorShader&>(*context.standardShaders[1]).color[1], 0.0f);

    // The clone draws with the context's programs.
    const float corners[] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    vn::Reference<vnGeom::CompactMesh> quad(new vnGeom::CompactMesh(4, corners));
    vnGeom::Camera camera;
    glViewport(0, 0, gltest::kScreenSize, gltest::kScreenSize);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // Binding comes first and unbinding last, with the mesh arrays attached to the shader's
    // attributes in between. The copy was set to green, hence red 0 and green 255 below.
    solid->bind(context);
    akGR::bindMeshArrays(*quad, solid->getAttributes(context));
    solid->setUniforms(camera, context);
    akGR::drawUnitQuad();
    solid->restoreState();
    akGR::unbindAttributeArrays(solid->getAttributes(context));
    solid->unbind();
    unsigned char pixel[4] = {};
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    context.finalize();
    EXPECT_TRUE(context.standardShaders[0]);
}

}  // namespace
