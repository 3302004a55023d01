// Frames per second of a 200,000-triangle mesh drawn into a 1,024 x 768
// frame buffer with the Lambert and the Fab shader, each beside a minimal
// GLES2 program with the Lambert arithmetic on the same mesh, target and
// context, in the same run. The counters give both rates and ours over the
// minimal program's (the goal is at least 0.8).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "BenchSupport.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRLitShaders.h"
#include "Host/GL/akHeadlessGLView.h"
#include "MinimalLitProgram.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Render/Engine/vnRenStateMachine.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// 317 x 316 quads: 200,344 triangles over 318 x 317 vertices.
constexpr int kColumns = 317;
constexpr int kRows = 316;

// The attribute and uniform names here must match the strings looked up in litShaderFrames. The
// normal is extended with w = 0, so a translation in NormalMatrix would not affect it.
const char* const kMinimalVertex =
    "attribute vec4 vertices;\n"
    "attribute vec4 normals;\n"
    "uniform mat4 ModelViewProjMatrix;\n"
    "uniform mat4 NormalMatrix;\n"
    "varying vec3 normal;\n"
    "void main() {\n"
    "    gl_Position = ModelViewProjMatrix * vertices;\n"
    "    normal = normalize(NormalMatrix * vec4(normals.xyz, 0.0)).xyz;\n"
    "}\n";
// Interpolation shortens normals, hence the second normalize. Back faces flip the normal so that
// both sides are lit. The two lights are summed without a clamp in the shader.
const char* const kMinimalFragment =
    "precision highp float;\n"
    "uniform vec4 diffuse;\n"
    "varying vec3 normal;\n"
    "void main() {\n"
    "    vec3 n = normalize(normal);\n"
    "    if (!gl_FrontFacing) n = -n;\n"
    "    vec3 light0 = normalize(vec3(0.823363, 0.212563, 0.526204));\n"
    "    vec3 light1 = normalize(vec3(-0.602833, 0.619742, 0.502506));\n"
    "    vec3 intensity = max(dot(n, light0), 0.0) * vec3(1.0, 0.986432, 0.909548)"
    " + max(dot(n, light1), 0.0) * vec3(0.909548, 0.951758, 1.0);\n"
    "    gl_FragColor = vec4(intensity * diffuse.rgb, diffuse.a);\n"
    "}\n";

// The view is built on the first call and shared by both cases, so GL state set by one can still
// be there for the next. Callers must check isCreated() before using it.
akHost::HeadlessGLView* glView() {
    static akHost::HeadlessGLView* view = benchrender::makeSoftwareView(kWidth, kHeight);
    return view;
}

// A rippled grid filling the clip square.
vn::Reference<vnGeom::CompactMesh> grid() {
    // One more vertex than quads along each axis: 318 * 317 = 100,806.
    const int n = (kColumns + 1) * (kRows + 1);
    std::vector<float> positions, normals;
    positions.reserve(3 * n);
    normals.reserve(3 * n);
    for (int j = 0; j <= kRows; ++j)
        for (int i = 0; i <= kColumns; ++i) {
            const float x = -1 + 2.0f * i / kColumns, y = -1 + 2.0f * j / kRows;
            positions.insert(positions.end(), {x, y, 0});
            // Only the normals ripple; every position has z = 0. Shading therefore varies across
            // the frame while the surface stays flat. The vector (nx, ny, 1) is scaled to unit
            // length below.
            const float nx = 0.4f * std::sin(9 * x), ny = 0.4f * std::cos(7 * y);
            const float length = std::sqrt(nx * nx + ny * ny + 1);
            normals.insert(normals.end(), {nx / length, ny / length, 1 / length});
        }
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(n, positions.data(), normals.data()));
    // The triangle count must be set before the index pointer is fetched, because the loop writes
    // 3 * 200,344 = 601,032 values through it.
    mesh->setNumTriangles(2 * kColumns * kRows);
    int* t = mesh->getTriangleIndices();
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kColumns; ++i) {
            // The first quad has a = 0, b = 1, c = 318, d = 319 and writes 0, 1, 319, then 0, 319,
            // 318.
            const int a = j * (kColumns + 1) + i, b = a + 1, c = a + kColumns + 1, d = c + 1;
            for (int v : {a, b, d, a, d, c}) *t++ = v;
        }
    return mesh;
}

using benchrender::seconds;

// Called before each half starts its clock. Both halves share one depth buffer, so depths left by
// one draw could otherwise make the depth test reject fragments of the next.
void clearFrame() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Draws the same mesh twice per iteration, first with LitShader and then with the minimal program,
// and times each half separately. Alternating within one loop exposes both to the same machine
// conditions.
template <class LitShader>
void litShaderFrames(benchmark::State& state) {
    akHost::HeadlessGLView* view = glView();
    if (!view->isCreated()) {
        state.SkipWithError("no GL context");
        return;
    }
    view->makeCurrent();
    view->bindScreen();
    glViewport(0, 0, kWidth, kHeight);
    glEnable(GL_DEPTH_TEST);
    vnRen::DeviceContext dc;
    dc.initialize();
    vnGeom::Camera camera;
    const vn::Reference<vnGeom::CompactMesh> mesh = grid();
    vn::Reference<LitShader> shader(new LitShader);
    // All four components, alpha included, match the colour array given to the minimal program.
    std::fill(shader->color, shader->color + 4, 0.8f);
    // The if constexpr leaves this call out for other shader types, so they need no
    // setLightDirections.
    if constexpr (std::is_same_v<LitShader, akGR::FabShader>)
        shader->setLightDirections(vnLinear::Vector(0, 0, 1), vnLinear::Vector(0, 1, 0));

    // Built after makeCurrent(), since GL can create and link a program only in a current context.
    const bench::MinimalLitProgram minimal(kMinimalVertex, kMinimalFragment);
    if (!minimal.linked) {
        state.SkipWithError("minimal program does not link");
        return;
    }
    // Copied once, before timing, so converting the indices to unsigned costs the peer nothing per
    // frame.
    std::vector<unsigned> indices(mesh->getTriangleIndices(),
                                  mesh->getTriangleIndices() + 3 * mesh->getNumTriangles());
    const GLint positions = minimal.attribute("vertices"), normals = minimal.attribute("normals");
    const GLint modelViewProj = minimal.uniform("ModelViewProjMatrix"),
                normal = minimal.uniform("NormalMatrix");
    const GLint diffuse = minimal.uniform("diffuse");
    // The mesh is already in clip coordinates, so identity matrices make the minimal program fill
    // the whole frame.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float colour[4] = {0.8f, 0.8f, 0.8f, 0.8f};

    double ours = 0, peer = 0;
    int frames = 0;
    for (auto _ : state) {
        clearFrame();
        auto start = std::chrono::steady_clock::now();
        // Binding, array set-up, uniforms and all the clean-up lie inside the timed span, so ours
        // is charged for its state changes as well as the draw. The program is bound before its
        // uniforms are set and released last.
        shader->bind(dc);
        akGR::bindMeshArrays(*mesh, shader->getAttributes(dc));
        shader->setUniforms(camera, dc);
        akGR::drawCompactMesh(*mesh);
        shader->restoreState();
        akGR::unbindAttributeArrays(shader->getAttributes(dc));
        shader->unbind();
        // GL may queue commands and return early; without this wait the clock could stop before
        // the drawing is done.
        glFinish();
        ours += seconds(start);

        clearFrame();
        start = std::chrono::steady_clock::now();
        glUseProgram(minimal.program);
        // Uniforms are sent again every frame although they never change, so the peer pays for its
        // set-up too.
        glUniformMatrix4fv(modelViewProj, 1, GL_FALSE, identity);
        glUniformMatrix4fv(normal, 1, GL_FALSE, identity);
        glUniform4fv(diffuse, 1, colour);
        minimal.draw(positions, normals, mesh->getVertices(), mesh->getNormals(), indices.data(),
                     int(indices.size()));
        glUseProgram(0);
        glFinish();
        peer += seconds(start);
        ++frames;
    }
    // Drops this reference while the device context is still initialized; finalizing comes after.
    shader = vn::Reference<LitShader>();
    dc.finalize();
    // One count serves both rates, since each iteration draws one frame per side. With 50 frames,
    // 2.5 s for ours and 2.0 s for the peer give 20 and 25 frames per second, a ratio of 0.8.
    state.counters["fps"] = frames / ours;
    state.counters["minimal_fps"] = frames / peer;
    state.counters["fps_vs_minimal"] = peer / ours;
    state.SetLabel("200,344 triangles, 1024x768");
}

void BM_LambertFrames(benchmark::State& state) { litShaderFrames<akGR::LambertShader>(state); }
void BM_FabFrames(benchmark::State& state) { litShaderFrames<akGR::FabShader>(state); }
BENCHMARK(BM_LambertFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FabFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
