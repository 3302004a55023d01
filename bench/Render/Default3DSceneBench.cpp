// A 200,000-triangle model drawn through the default 3D scene with only the
// main worlds switched on, beside the minimal hand-written program of
// MinimalProgram.h drawing the same mesh on the same context into the same
// 1,024 x 768 frame buffer; every frame clears, draws and waits for GL. The
// first case reports both frame rates and ours over the peer's (goal at
// least 0.8). The second times hit tests at area 18 on the same model.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "BenchSupport.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDefault3DScene.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRFBOPool.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRHitTest.h"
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

// The model in a scene of its own, seen by a pixel camera.
struct Model {
    Model() : context(&pool) {
        gridMesh(positions, indices);
        const int triangles = int(indices.size() / 3);
        mesh = new vnGeom::CompactMesh(kSide * kSide, positions.data());
        std::vector<vnGeom::MeshTriangle> faces(triangles);
        for (int t = 0; t < triangles; ++t)
            faces[t] =
                vnGeom::MeshTriangle(int(indices[3 * t]), int(indices[3 * t + 1]), int(indices[3 * t + 2]));
        mesh->setTriangles(triangles, faces.data());

        context.initialize();
        vnGeom::Camera source;
        vnGeom::Camera::Viewport viewport;
        viewport.setSize(kWidth, kHeight);
        source.setViewport(viewport);
        akGR::setPixelCamera(source, camera, false);

        akGR::SceneOptions options;
        for (int i = 0; i < akGR::SceneOptions::PassCount; ++i) options.setPass(i, false);
        options.setPass(akGR::Default3DScene::kMainWorlds, true);
        scene = new akGR::Default3DScene(0, &context, options);
        system = new akGR::DrawSystem(&context);
        system->setScene(vn::Reference<akGR::Scene>(scene.get()));
        item = akGR::DrawItem::create(vn::Reference<akGR::Scene>(scene.get()), 1, nullptr);
        item->setGeometry(vn::Reference<akGR::Geometry>(new akGR::CompactMeshGeometry(mesh)));
        item->color = vnUtil::Color{0.2f, 0.4f, 0.6f, 1};
        item->drawnSeparately = false;
        item->addToScene();
    }
    ~Model() {
        item = vn::Reference<akGR::DrawItem>();
        system->setScene(vn::Reference<akGR::Scene>());
        delete system;
        scene = vn::Reference<akGR::Default3DScene>();
        context.finalize();
    }

    std::vector<float> positions;
    std::vector<unsigned> indices;
    vn::Reference<vnGeom::CompactMesh> mesh;
    akGR::FBOPool pool;
    akGR::DeviceContext context;
    vnGeom::Camera camera;
    vn::Reference<akGR::Default3DScene> scene;
    akGR::DrawSystem* system = nullptr;
    vn::Reference<akGR::DrawItem> item;
};

void BM_Default3DSceneBesideMinimalProgram(benchmark::State& state) {
    akHost::HeadlessGLView* view = glView();
    if (!view->isCreated()) {
        state.SkipWithError("no GL context");
        return;
    }
    view->makeCurrent();
    view->bindScreen();
    Model model;

    benchgl::MinimalProgram peer;
    if (!peer.build()) {
        state.SkipWithError(peer.error().c_str());
        return;
    }
    peer.upload(model.positions.data(), kSide * kSide, model.indices.data(), int(model.indices.size()));
    vnLinear::ProjMatrix projection;
    model.camera.getProjectionMatrix(projection);
    float matrix[16];
    akGR::modelViewProjection(model.camera.getViewMatrix(), projection, matrix);
    const float color[4] = {0.2f, 0.4f, 0.6f, 1};

    // One frame of each before timing: programs linked, indices converted.
    model.scene->draw(model.camera);
    peer.draw(matrix, color);
    glFinish();

    double ours = 0, theirs = 0;
    int frames = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        model.scene->draw(model.camera);
        glFinish();
        ours += seconds(start);

        start = std::chrono::steady_clock::now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        peer.draw(matrix, color);
        glFinish();
        theirs += seconds(start);
        ++frames;
    }
    state.counters["scene_fps"] = frames / ours;
    state.counters["minimal_fps"] = frames / theirs;
    state.counters["fps_vs_minimal"] = theirs / ours;
    state.SetLabel("199,712 triangles, 1024x768, main worlds only");
}
BENCHMARK(BM_Default3DSceneBesideMinimalProgram)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 100 hit tests at area 18 across the model per iteration.
void BM_HitTestArea18(benchmark::State& state) {
    akHost::HeadlessGLView* view = glView();
    if (!view->isCreated()) {
        state.SkipWithError("no GL context");
        return;
    }
    view->makeCurrent();
    Model model;
    akGR::HitTestConfig config;
    config.area = 18;
    vn::vector<akGR::HitRecord> records;
    int hits = 0, tests = 0;
    double spent = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) {
            const vnLinear::Point2 point{40 + (i % 10) * 100.0, 40 + (i / 10) * 70.0};
            model.system->hitTest(model.camera, point, config, records);
            hits += records.size();
            ++tests;
        }
        spent += seconds(start);
    }
    state.counters["ms_per_hit_test"] = tests ? spent * 1000 / tests : 0;
    state.counters["hit_fraction"] = tests ? double(hits) / tests : 0;
    state.SetLabel("199,712 triangles, area 18, 100 points");
}
BENCHMARK(BM_HitTestArea18)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
