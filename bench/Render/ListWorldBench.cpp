// A 200,000-triangle mesh drawn by the list world with the solid-colour
// shader into a 1,024 x 768 frame buffer, beside the minimal hand-written
// program of MinimalProgram.h drawing the same mesh on the same context.
// Every frame clears, draws and waits for GL to finish; the case reports
// both frame rates and ours over the peer's (the goal is at least 0.8).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRListWorld.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRShader.h"
#include "Host/GL/akHeadlessGLView.h"
#include "MinimalProgram.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// 317 x 317 vertices: 2 x 316 x 316 = 199,712 triangles.
constexpr int kSide = 317;

using benchrender::seconds;

akHost::HeadlessGLView* glView() {
    static akHost::HeadlessGLView* view = benchrender::makeSoftwareView(kWidth, kHeight);
    return view;
}

// A grid over the whole frame, in pixels.
void gridMesh(std::vector<float>& positions, std::vector<unsigned>& indices) {
    benchrender::pixelGrid(kSide, kWidth, kHeight, positions, indices);
}

void BM_ListWorldBesideMinimalProgram(benchmark::State& state) {
    akHost::HeadlessGLView* view = glView();
    if (!view->isCreated()) {
        state.SkipWithError("no GL context");
        return;
    }
    view->makeCurrent();
    view->bindScreen();
    glViewport(0, 0, kWidth, kHeight);

    std::vector<float> positions;
    std::vector<unsigned> indices;
    gridMesh(positions, indices);
    const int triangles = int(indices.size() / 3);
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(kSide * kSide, positions.data()));
    std::vector<vnGeom::MeshTriangle> faces(triangles);
    for (int t = 0; t < triangles; ++t)
        faces[t] =
            vnGeom::MeshTriangle(int(indices[3 * t]), int(indices[3 * t + 1]), int(indices[3 * t + 2]));
    mesh->setTriangles(triangles, faces.data());

    akGR::DeviceContext context(nullptr);
    context.initialize();
    vnGeom::Camera source, camera;
    vnGeom::Camera::Viewport viewport;
    viewport.setSize(kWidth, kHeight);
    source.setViewport(viewport);
    akGR::setPixelCamera(source, camera, false);
    akGR::ListWorld world(true);
    vn::Reference<akGR::DrawItem> item = akGR::DrawItem::create(vn::Reference<akGR::Scene>(), 1, nullptr);
    item->setGeometry(vn::Reference<akGR::Geometry>(new akGR::CompactMeshGeometry(mesh)));
    item->color = vnUtil::Color{0.2f, 0.4f, 0.6f, 1};
    world.addItem(item.get());

    benchgl::MinimalProgram peer;
    if (!peer.build()) {
        state.SkipWithError(peer.error().c_str());
        return;
    }
    peer.upload(positions.data(), kSide * kSide, indices.data(), int(indices.size()));
    vnLinear::ProjMatrix projection;
    camera.getProjectionMatrix(projection);
    float matrix[16];
    akGR::modelViewProjection(camera.getViewMatrix(), projection, matrix);
    const float color[4] = {0.2f, 0.4f, 0.6f, 1};

    // One frame of each before timing: programs linked, indices converted.
    world.draw(camera, &context, &akGR::itemShader, akGR::ItemFilter(), 0);
    peer.draw(matrix, color);
    glFinish();

    double ours = 0, theirs = 0;
    int frames = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        world.draw(camera, &context, &akGR::itemShader, akGR::ItemFilter(), 0);
        glFinish();
        ours += seconds(start);

        start = std::chrono::steady_clock::now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        peer.draw(matrix, color);
        glFinish();
        theirs += seconds(start);
        ++frames;
    }
    world.removeItem(item.get());
    context.finalize();
    state.counters["list_world_fps"] = frames / ours;
    state.counters["minimal_fps"] = frames / theirs;
    state.counters["fps_vs_minimal"] = theirs / ours;
    state.SetLabel("199,712 triangles, 1024x768, solid colour");
}
BENCHMARK(BM_ListWorldBesideMinimalProgram)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
