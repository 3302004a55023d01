/*
 * Checks the layer that turns render state objects and matrix operations into GL calls. State
 * tests record the calls made while a state is applied and compare them, in order, with the
 * expected text. Matrix tests load, multiply, push and pop on the stack chosen by the current mode
 * (0 model-view, 1 projection, 2 texture), then read the top back or draw with it. Further tests
 * cover the texture matrix that fits uv bounds to the unit square, the stamps that tell whether
 * matrices have changed, and the shared render counters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/vnLinearMatrix.h"
#include "Geom/vnGeomMesh.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "RenderEngine/EngineTestSupport.h"
#include "support/GLContext.h"
#include "support/GLRecorder.h"

namespace state_machine_test {
namespace {

using enginetest::call;
using gltest::GLRecorder;
using StateMachineTest = gltest::GLTest;
using vnLinear::AffineMatrix;
using vnLinear::Matrix4f;
using vnLinear::ProjMatrix;

using Calls = std::vector<std::string>;

// A full apply sends fields even when they still hold their defaults, so GL ends up in a known
// state whatever was set before. A switch that is off goes out as glDisable, after the parameters
// it governs.
TEST_F(StateMachineTest, FullAppliesOfDefaultStatesSendEveryField) {
    vnRen::GLMachine machine;
    GLRecorder recorder;
    vnRen::BlendState blend;
    machine.applyBlendState(blend);
    EXPECT_EQ(recorder.calls, (Calls{call("glBlendFunc", {GL_ONE, GL_ZERO}),
                                     call("glBlendEquation", {GL_FUNC_ADD}), call("glDisable", {GL_BLEND})}));
    // Sending a field also clears its changed mark, otherwise the next changes-only apply would
    // send it again.
    EXPECT_FALSE(blend.isBlendFuncChanged() || blend.isBlendEquationChanged() ||
                 blend.isBlendEnableChanged());

    recorder.calls.clear();
    vnRen::DepthStencilState depth;
    machine.applyDepthStencilState(depth);
    EXPECT_EQ(recorder.calls, (Calls{call("glDepthFunc", {GL_LESS}), call("glDisable", {GL_DEPTH_TEST}),
                                     call("glDepthMask", {GL_TRUE})}));

    recorder.calls.clear();
    vnRen::RasterizerState raster;
    machine.applyRasterizerState(raster);
    EXPECT_EQ(recorder.calls, (Calls{call("glFrontFace", {GL_CCW}), call("glCullFace", {GL_BACK}),
                                     call("glDisable", {GL_CULL_FACE}), "glLineWidth(1)"}));
}

TEST_F(StateMachineTest, ChangesOnlyApplySendsTheChangedFieldAndAcceptSendsNothing) {
    vnRen::GLMachine machine;
    GLRecorder recorder;
    vnRen::RasterizerState raster;
    // A newly made state has nothing marked as changed, so its defaults are not sent on this path;
    // they need a full apply.
    machine.applyRasterizerChanges(raster);
    EXPECT_TRUE(recorder.calls.empty());

    raster.setFrontFace(1);
    machine.applyRasterizerChanges(raster);
    EXPECT_EQ(recorder.calls, Calls{call("glFrontFace", {GL_CW})});
    // The first apply cleared the mark, so the count stays at one call.
    machine.applyRasterizerChanges(raster);
    EXPECT_EQ(recorder.calls.size(), 1u);

    // The mirrored-object bracket: accept, then only the winding goes out.
    recorder.calls.clear();
    raster.setFrontFace(0);
    raster.setCullEnable(true);
    // Accepting clears the marks without a GL call. It therefore suits a state that GL already
    // holds; a value GL does not have would stay unsent until it is changed again or applied in
    // full.
    machine.acceptRasterizerState(raster);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_FALSE(raster.isFrontFaceChanged() || raster.isCullEnableChanged());
    machine.applyRasterizerChanges(raster);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_FALSE(machine.applyAll);
    EXPECT_FALSE(machine.silent);
}

// Pairs valid codes with codes just past the end of each range, which fall back to a fixed GL
// value instead of failing. For example, factor 14 is the last one mapped, and both 15 and -1 give
// GL_ONE.
TEST_F(StateMachineTest, CodesMapToGLValuesWithFallbacks) {
    struct Case {
        unsigned int (*map)(int);
        int code;
        unsigned int gl;
    };
    const Case cases[] = {
        {vnRen::glBlendFactor, 0, GL_ZERO},
        {vnRen::glBlendFactor, 4, GL_SRC_ALPHA},
        {vnRen::glBlendFactor, 10, GL_ONE_MINUS_SRC_ALPHA},
        {vnRen::glBlendFactor, 14, GL_SRC_ALPHA_SATURATE},
        {vnRen::glBlendFactor, 15, GL_ONE},
        {vnRen::glBlendFactor, -1, GL_ONE},
        {vnRen::glBlendEquationOf, 1, GL_FUNC_SUBTRACT},
        {vnRen::glBlendEquationOf, 2, GL_FUNC_REVERSE_SUBTRACT},
        {vnRen::glBlendEquationOf, 3, GL_FUNC_ADD},
        {vnRen::glDepthFunction, 1, GL_LEQUAL},
        {vnRen::glDepthFunction, 7, GL_NEVER},
        {vnRen::glDepthFunction, 8, GL_LESS},
        {vnRen::glFrontFaceOf, 1, GL_CW},
        {vnRen::glFrontFaceOf, 2, GL_CCW},
        {vnRen::glCullFaceOf, 1, GL_FRONT},
        {vnRen::glCullFaceOf, 5, GL_BACK},
    };
    for (const Case& c : cases) EXPECT_EQ(c.map(c.code), c.gl) << c.code;

    // And through the machine, as sent.
    vnRen::GLMachine machine;
    GLRecorder recorder;
    vnRen::BlendState blend;
    blend.setBlendFunc(15, -1);
    blend.setBlendEquation(3);
    vnRen::DepthStencilState depth;
    depth.setDepthFunc(8);
    machine.applyBlendState(blend);
    machine.applyDepthStencilState(depth);
    // The fallback does not depend on the argument's place: the destination factor -1 becomes
    // GL_ONE too, not the GL_ZERO that a default state sends.
    EXPECT_EQ(recorder.matching("glBlendFunc"), Calls{call("glBlendFunc", {GL_ONE, GL_ONE})});
    EXPECT_EQ(recorder.matching("glBlendEquation"), Calls{call("glBlendEquation", {GL_FUNC_ADD})});
    EXPECT_EQ(recorder.matching("glDepthFunc"), Calls{call("glDepthFunc", {GL_LESS})});
}

// Gives each of the twelve entries its own value, so a swapped or skipped entry shows up. Seed 1
// runs from 1.25 to 12.25; quarters are exact in binary, so the matrices can be compared with ==.
AffineMatrix sampleAffine(double seed) {
    AffineMatrix a;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) a.m[r][c] = seed + r * 3 + c + 0.25;
    return a;
}

TEST_F(StateMachineTest, MatricesReadBackAsLoaded) {
    vnRen::GLMachine machine;
    const AffineMatrix a = sampleAffine(1);
    machine.loadMatrix(a);
    AffineMatrix back(0.0);
    machine.getModelViewMatrix(back);
    EXPECT_EQ(back, a);

    Matrix4f projection;
    // Runs from -3.0 to 4.5 in steps of 0.5, values that survive the trip between float and double
    // unchanged.
    for (int i = 0; i < 16; ++i) projection.m[i] = float(i) * 0.5f - 3.0f;
    machine.setMatrixMode(1);
    machine.loadMatrix(projection);
    Matrix4f projectionBack(0.0f);
    machine.getProjectionMatrix(projectionBack);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(projectionBack.m[i], projection.m[i]) << i;

    // The mode switch changed no other stack.
    machine.setMatrixMode(0);
    // The model-view matrix must still be the one loaded before the projection was written, and
    // the texture stack, not yet touched, must still hold the identity.
    machine.getModelViewMatrix(back);
    EXPECT_EQ(back, a);
    machine.setMatrixMode(2);
    machine.getTextureMatrix(back);
    EXPECT_EQ(back, AffineMatrix::Identity);
    EXPECT_EQ(machine.getMatrixMode(), 2);
}

TEST_F(StateMachineTest, MultMatrixAppliesTheArgumentFirst) {
    vnRen::GLMachine machine;
    AffineMatrix a;  // scale by 2, then move by (1, 0, 0)
    a.scaleLocal(2, 2, 2);
    // Row 3 holds the translation. It is set after the scaling, so the move stays 1 and is not
    // doubled.
    a.m[3][0] = 1;
    AffineMatrix b;  // move by (0, 5, 0)
    b.m[3][1] = 5;
    machine.loadMatrix(a);
    machine.multMatrix(b);
    AffineMatrix result;
    machine.getModelViewMatrix(result);
    // (1, 1, 1) through b then a: (1, 6, 1) * 2 + (1, 0, 0).
    vnLinear::Point p;
    result.transformPoint(p, vnLinear::Point(1, 1, 1));
    // The y value tells the orders apart: b first gives (1 + 5) * 2 = 12, while a first would give
    // 1 * 2 + 5 = 7.
    EXPECT_DOUBLE_EQ(p.x, 3);
    EXPECT_DOUBLE_EQ(p.y, 12);
    EXPECT_DOUBLE_EQ(p.z, 2);
}

TEST_F(StateMachineTest, PushesAndPopsRestoreTheTopAcrossStorageBlocks) {
    vnRen::GLMachine machine;
    const AffineMatrix first = sampleAffine(7);
    machine.loadMatrix(first);
    // Each level is multiplied after its push, so the top differs from the one saved below it and
    // a pop that failed to restore would be noticed.
    for (int i = 0; i < 5; ++i) {
        machine.pushMatrix();
        machine.multMatrix(sampleAffine(i));
    }
    EXPECT_EQ(machine.getStackDepth(0), 6);
    for (int i = 0; i < 5; ++i) machine.popMatrix();
    AffineMatrix back;
    machine.getModelViewMatrix(back);
    EXPECT_EQ(back, first);
    machine.popMatrix();  // the last matrix stays
    EXPECT_EQ(machine.getStackDepth(0), 1);
    // Stack numbers follow the matrix modes; the pushes and pops ran in mode 0, so the projection
    // stack keeps its single matrix.
    EXPECT_EQ(machine.getStackDepth(1), 1);
}

// Row-vector doubles reach GL untransposed: a square moved by the matrix
// lands where the matrix puts it.
TEST_F(StateMachineTest, MatrixReachesGLAsTheRowVectorProduct) {
    static const char* const vertex =
        "attribute vec2 position;\n"
        "uniform mat4 matrix;\n"
        "void main() { gl_Position = matrix * vec4(position, 0.0, 1.0); }\n";
    static const char* const fragment =
        "precision mediump float;\n"
        "void main() { gl_FragColor = vec4(1.0); }\n";
    ProjMatrix m;
    m.m[0][0] = 0.5;  // halve x, then move right and up
    m.m[3][0] = 0.5;
    m.m[3][1] = 0.25;
    vnLinear::HomogeneousPoint corner;
    m.transformPoint(corner, vnLinear::Point(0.1, 0.1, 0));
    EXPECT_DOUBLE_EQ(corner.x, 0.55);

    vnGL::glClearColor(0, 0, 0, 1);
    vnGL::glClear(GL_COLOR_BUFFER_BIT);
    vn::Reference<vnGL::ShaderProgram> program = enginetest::buildProgram(vertex, fragment);
    program->bind();
    // A row-vector matrix stored row by row has the same memory layout as the column-vector matrix
    // GL expects stored column by column. The sixteen values can therefore be passed in order, and
    // the shader's matrix * vector gives the same point as transformPoint.
    program->setUniformMatrix4fv("matrix", vnRen::toGLMatrix(m).m);
    enginetest::drawSquare(*program, 0.1f);
    program->unbind();
    const std::vector<unsigned char> pixels = gltest::view().readBack();
    // The read-back image starts at the top row, so y is flipped; the test looks at red, the first
    // of four bytes. lit(48, 40) reads row 23, byte (23 * 64 + 48) * 4 = 6080.
    auto lit = [&](int x, int yFromBottom) { return pixels[((63 - yFromBottom) * 64 + x) * 4] > 128; };
    // Centre (0.5, 0.25) in clip space is pixel (48, 40).
    EXPECT_TRUE(lit(48, 40));
    EXPECT_FALSE(lit(32, 32));
    // x was halved (0.45..0.55 covers columns 46 to 49), y was not (0.15..0.35: rows 37 to 42).
    EXPECT_TRUE(lit(49, 42));
    // A pixel lights when its centre lies inside the square. The right edge 0.55 falls at 49.6,
    // past the centre of column 49 but short of column 50. With x not halved, the edge would be
    // 0.6, or 51.2, and column 50 would light.
    EXPECT_FALSE(lit(50, 40));
    EXPECT_FALSE(lit(48, 43));
    EXPECT_TRUE(lit(46, 37));
}

// The scale is 1 / extent and the translation is -minimum * scale. For uvs (1, 2) and (3, 6) the
// extents are 2 and 4, so the scales are 0.5 and 0.25 and both translations are -0.5.
TEST_F(StateMachineTest, NormalizerMapsUVBoundsOntoTheUnitSquare) {
    vnRen::TexCoordNormalizer::resetForTesting();
    vnRen::TexCoordNormalizer& normalizer = vnRen::TexCoordNormalizer::get();
    normalizer.addUnit(GL_TEXTURE0);
    struct Case {
        std::vector<float> uvs;
        double su, sv, tu, tv;  // expected texture matrix: scale and translation
    };
    const Case cases[] = {
        {{0, 0, 1, 1}, 1, 1, 0, 0},
        {{0, 0, 2, 4}, 0.5, 0.25, 0, 0},
        {{1, 2, 3, 6}, 0.5, 0.25, -0.5, -0.5},
        {{2, 1, 2, 3}, 1, 0.5, -2, -0.5},  // no extent in u: scale 1, not a division by zero
    };
    for (const Case& c : cases) {
        vnGeom::CompactMesh mesh(2, nullptr, nullptr, c.uvs.data());
        vnRen::GLMachine machine;
        normalizer.pushNormalization(machine, mesh.findArray(vnGeom::meshUVsName()));
        // The texture stack has grown to depth 2, yet the mode is model-view again, so a caller's
        // next matrix call does not land on the texture stack.
        EXPECT_EQ(machine.getMatrixMode(), 0);
        EXPECT_EQ(machine.getStackDepth(2), 2);
        AffineMatrix t;
        machine.getTextureMatrix(t);
        EXPECT_DOUBLE_EQ(t.m[0][0], c.su);
        EXPECT_DOUBLE_EQ(t.m[1][1], c.sv);
        EXPECT_DOUBLE_EQ(t.m[3][0], c.tu);
        EXPECT_DOUBLE_EQ(t.m[3][1], c.tv);
        // Each push needs its pop with the same array; the depth returns to 1 and no scale leaks
        // into the next draw.
        normalizer.popNormalization(machine, mesh.findArray(vnGeom::meshUVsName()));
        EXPECT_EQ(machine.getStackDepth(2), 1);
    }
    vnRen::TexCoordNormalizer::resetForTesting();

    // Without uvs nothing happens.
    vnRen::GLMachine machine;
    GLRecorder recorder;
    normalizer.pushNormalization(machine, nullptr);
    EXPECT_TRUE(recorder.calls.empty());
}

// Which stamps each matrix operation moves: a wrong "unchanged" would let a
// shader keep matrices made from an older model-view or projection.
TEST_F(StateMachineTest, StampsMoveWithEveryChangeAndTellLinearAndProjectionApart) {
    // Translation only: the upper 3 × 3 part stays the identity, so loading this over a fresh
    // machine leaves the linear stamp alone.
    AffineMatrix moved;
    moved.m[3][0] = 5;
    AffineMatrix turned;
    // A quarter turn about z, which does change the upper 3 × 3 part.
    turned.m[0][0] = 0, turned.m[0][1] = 1, turned.m[1][0] = -1, turned.m[1][1] = 0;
    struct Case {
        const char* what;
        void (*step)(vnRen::GLMachine&, const AffineMatrix&, const AffineMatrix&);
        bool any, linear, projection;
    };
    // A stamp may move although the values end up the same: multiplying by a pure move, loading an
    // identity 4 × 4 and a push followed by a pop all move the linear stamp. That costs a needless
    // refresh, while a missed move would leave stale matrices in use.
    const Case cases[] = {
        {"load moving only", [](auto& m, auto& mv, auto&) { m.loadMatrix(mv); }, true, false, false},
        {"load turning", [](auto& m, auto&, auto& t) { m.loadMatrix(t); }, true, true, false},
        {"mult", [](auto& m, auto& mv, auto&) { m.multMatrix(mv); }, true, true, false},
        {"load 4 x 4", [](auto& m, auto&, auto&) { m.loadMatrix(ProjMatrix()); }, true, true, false},
        {"load float", [](auto& m, auto&, auto&) { m.loadMatrix(vnLinear::AffineMatrixf()); }, true, true,
         false},
        {"push", [](auto& m, auto&, auto&) { m.pushMatrix(); }, false, false, false},
        {"push then pop",
         [](auto& m, auto&, auto&) {
             m.pushMatrix();
             m.popMatrix();
         },
         true, true, false},
        {"pop of the last", [](auto& m, auto&, auto&) { m.popMatrix(); }, false, false, false},
        {"projection",
         [](auto& m, auto& mv, auto&) {
             // Projection changes have their own stamp and leave the linear one alone, since the
             // latter follows the model-view matrix.
             m.setMatrixMode(1);
             m.loadMatrix(mv);
         },
         true, false, true},
        {"texture",
         [](auto& m, auto& mv, auto&) {
             // A texture matrix change shows in the general stamp and in neither of the other two.
             m.setMatrixMode(2);
             m.multMatrix(mv);
         },
         true, false, false},
        {"reads",
         [](auto& m, auto&, auto&) {
             // Neither reading a matrix nor switching the mode changes one, so the stamps stay.
             AffineMatrix a;
             ProjMatrix p;
             m.getModelViewMatrix(a);
             m.getProjectionMatrix(p);
             m.setMatrixMode(1);
         },
         false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vnRen::GLMachine machine;
        const std::uint64_t any = machine.getMatrixStamp(), linear = machine.getLinearStamp(),
                            projection = machine.getProjectionStamp();
        // A fresh machine's stamp is not 0, so a holder that starts from 0 sees it as changed.
        EXPECT_NE(any, 0u);
        c.step(machine, moved, turned);
        EXPECT_EQ(machine.getMatrixStamp() != any, c.any);
        EXPECT_EQ(machine.getLinearStamp() != linear, c.linear);
        EXPECT_EQ(machine.getProjectionStamp() != projection, c.projection);
    }

    // A machine made later, or a copy, never repeats another's stamps.
    vnRen::GLMachine first;
    first.loadMatrix(turned);
    vnRen::GLMachine copy(first);
    vnRen::GLMachine second;
    for (const vnRen::GLMachine* other : {&copy, &second}) {
        EXPECT_NE(other->getMatrixStamp(), first.getMatrixStamp());
        EXPECT_NE(other->getLinearStamp(), first.getLinearStamp());
        EXPECT_NE(other->getProjectionStamp(), first.getProjectionStamp());
    }
    // Both machines now hold equal matrices and still differ in stamp, so comparing stamps alone
    // cannot mistake one machine for the other.
    copy.loadMatrix(moved);
    first.loadMatrix(moved);
    EXPECT_NE(copy.getMatrixStamp(), first.getMatrixStamp());
}

TEST_F(StateMachineTest, RenderStatsCountAndReset) {
    // The counters are shared, so earlier drawing in the same process may have left counts behind.
    vnRen::renderStats().reset();
    vnRen::renderStats().addTriangleCount(12);
    vnRen::renderStats().addVertexAttributeCount(72);
    EXPECT_EQ(vnRen::renderStats().counters[3], 12);
    EXPECT_EQ(vnRen::renderStats().counters[0], 72);
    vnRen::renderStats().reset();
    EXPECT_EQ(vnRen::renderStats().counters[3], 0);
}

}  // namespace
}  // namespace state_machine_test
