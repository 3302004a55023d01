/*
 * Runs the application's shaded draw from a chunk table to the screen and checks the blended
 * colours. Two fake algorithms, one opaque and one translucent, each get a pass colour and an
 * object, and the table sorts the objects into a cache group. The draw then takes the groups
 * through preFrame, the opaque pass and the transparent pass, in that order, before two pixels are
 * read.
 */
#include <gtest/gtest.h>

#include "Graphics/Scene/akGRScene.h"
#include "Graphics/Scene/akGRShadedDraw.h"
#include "Render/Engine/vnRenDrawCache.h"
#include "Render/Engine/vnRenVBO.h"
#include "RenderEngine/ShadingFakes.h"
#include "support/GLContext.h"

namespace {

class AppShadedDraw : public gltest::GLTest {};

// The application's shaded draw draws every cached algorithm as it is: an
// opaque quad and a translucent one over it reach the screen in their
// passes' colours.
TEST_F(AppShadedDraw, DrawsCachedAlgorithmsAsTheyAre) {
    vnRen::DeviceContext device;
    device.initialize();
    akGR::ShadedDrawContext context;
    context.setDeviceContext(&device);
    akGR::ShadedDraw draw;
    draw.setContext(&context);

    fakes::Alg opaque(nullptr, 1, "opaque"), translucent(nullptr, 2, "translucent");
    // The very same pointer must come back: this draw substitutes no algorithm of its own.
    EXPECT_EQ(draw.getShadingAlg(&opaque), &opaque);
    vn::Reference<vnGL::ShaderProgram> program = fakes::colourProgram();
    const float green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 0.5f};
    opaque.pass().program = program;
    std::copy(green, green + 4, opaque.pass().color);
    translucent.transparent = true;
    translucent.pass().program = program;
    std::copy(blue, blue + 4, translucent.pass().color);
    fakes::Object ground("ground", &opaque, fakes::quads(-1, -1, 0, 1, 0)),
        glass("glass", &translucent, fakes::quads(-1, -1, 1, 1, 0.5f));

    vnRen::DrawChunkTable table;
    table.addGroup(new vnRen::SimpleCacheGroup);
    table.open();
    table.addObject(table.getGroups().front(), &ground);
    table.addObject(table.getGroups().front(), &glass);
    table.update();

    // Without the depth test the order of the passes alone decides what covers what.
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    draw.preFrame(table.getGroups(), nullptr);
    draw.drawOpaqueObjects(table.getGroups(), false);
    // Blending is on for the translucent pass alone. Blue with alpha 0.5 over green gives 0.5 *
    // 255, about 128, in both channels.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw.drawTransparentObjects(table.getGroups(), false, true);
    glDisable(GL_BLEND);

    GLubyte left[4], right[4];
    // One sample from each side: at x = 16 both quads overlap, at x = 48 just the translucent one
    // covers the clear colour.
    glReadPixels(16, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
    glReadPixels(48, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
    EXPECT_EQ(left[0], 0);
    EXPECT_NEAR(left[1], 128, 2);  // green under half blue
    EXPECT_NEAR(left[2], 128, 2);
    EXPECT_EQ(right[1], 0);  // blue over black
    EXPECT_NEAR(right[2], 128, 2);
    device.finalize();
}

}  // namespace
