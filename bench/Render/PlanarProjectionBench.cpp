// One frame of a 200,000-triangle model drawn with a planar-projection
// material through the consolidated world, its depth map unchanged since
// the frame before, beside the same frame of the same model with a Fab
// material, on the same context into the same 1,024 x 768 frame buffer;
// every frame clears, prepares, draws and waits for GL. Reports both frame
// rates and the projection's over the Fab frame's (goal at least 0.8).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRConsolidatedWorld.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRListWorld.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/akMATMaterial.h"
#include "Host/GL/akGLView.h"
#include "Render/GL/vnGL.h"
#include "Render/vnImage.h"
#include "Resources/akRESImageKeys.h"
#include "Support/akCallInfo.h"
#include "Support/vnKRCache.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// 317 x 317 vertices: 2 x 316 x 316 = 199,712 triangles.
constexpr int kSide = 317;

double seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

akHost::GLView* glView() {
    static akHost::GLView* view = [] {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        auto* made = new akHost::GLView;
        made->create(kWidth, kHeight);
        return made;
    }();
    return view;
}

vn::Reference<vnGeom::CompactMesh> grid() {
    std::vector<float> positions, normals;
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            positions.insert(positions.end(),
                             {float(i) * kWidth / (kSide - 1), float(j) * kHeight / (kSide - 1), 0});
            normals.insert(normals.end(), {0, 0, 1});
        }
    std::vector<vnGeom::MeshTriangle> faces;
    for (int j = 0; j + 1 < kSide; ++j)
        for (int i = 0; i + 1 < kSide; ++i) {
            const int a = j * kSide + i, b = a + 1, c = a + kSide, d = c + 1;
            faces.emplace_back(a, b, c);
            faces.emplace_back(d, c, b);
        }
    vn::Reference<vnGeom::CompactMesh> mesh(
        new vnGeom::CompactMesh(kSide * kSide, positions.data(), normals.data()));
    mesh->setTriangles(int(faces.size()), faces.data());
    return mesh;
}

// The model in one consolidated world with its material, and in the list
// world the projector's depth map is drawn from.
struct Frame {
    Frame(akGR::DeviceContext& context, const vn::Reference<vnGeom::CompactMesh>& mesh,
          const vn::Reference<akMAT::Material>& material)
        : deviceContext(context) {
        item = akGR::DrawItem::create(vn::Reference<akGR::Scene>(), 1, nullptr);
        item->setGeometry(vn::Reference<akGR::Geometry>(new akGR::CompactMeshGeometry(mesh)));
        item->material = material;
        world.addItem(item.get());
        casters.addItem(item.get());
        scene.world = &casters;
    }
    void draw(vnGeom::Camera& camera) {
        vnGL::glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        world.prepare(&deviceContext, &scene);
        akGR::setGLViewport(camera);
        world.draw(camera, &deviceContext, akGR::ItemShaderFunction(), akGR::ItemFilter(), 0);
        scene.changed = false;
    }

    akGR::DeviceContext& deviceContext;
    vn::Reference<akGR::DrawItem> item;
    akGR::ListWorld casters{true};
    akGR::ConsolidatedWorld world;
    akGR::SceneContext scene;
};

void BM_PlanarProjectionBesideFab(benchmark::State& state) {
    akHost::GLView* view = glView();
    if (!view->isCreated()) {
        state.SkipWithError("no GL context");
        return;
    }
    view->makeCurrent();
    view->bindScreen();
    std::string folder = (std::filesystem::temp_directory_path() / "planar-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        vnKRCache::Manager cache{vnString::IString(folder.c_str())};
        vnKRCache::Manager::setInstanceFunction([&cache]() -> vnKRCache::Manager& { return cache; });
        akGR::DeviceContext context(nullptr);
        context.initialize();
        // Textures find the state machine through the current draw system.
        akGR::DrawSystem system(&context);
        akSupport::CallInfo info;
        info.add(&system);
        akSupport::CallInfo::setProvider([&info]() -> const akSupport::CallInfo& { return info; });
        vnGeom::Camera source, camera;
        vnGeom::Camera::Viewport viewport;
        viewport.setSize(kWidth, kHeight);
        source.setViewport(viewport);
        akGR::setPixelCamera(source, camera, false);

        vn::Reference<vnImage::TypedImage<vnImage::Byte4>> pixels(new vnImage::TypedImage<vnImage::Byte4>);
        pixels->resize(256, 256);
        auto* p = static_cast<vnImage::Byte4*>(pixels->rawData());
        for (int i = 0; i < 256 * 256; ++i)
            p[i] = vnImage::Byte4{std::uint8_t(i), std::uint8_t(i >> 8), 128, 255};
        const akRES::ImageKey image(
            vnKRCache::Key<akRES::UniqueImageKeyData>::create(vn::Reference<vnImage::Image>(pixels.get())));
        vn::Reference<akMAT::PlanarProjection> projection(new akMAT::PlanarProjection);
        projection->setImage(image);
        projection->setSize({double(kWidth), double(kHeight), 1});
        vnLinear::AffineMatrix centre;
        centre.m[3][0] = kWidth / 2.0;
        centre.m[3][1] = kHeight / 2.0;
        projection->setPlacement(centre);
        vn::Reference<akMAT::Fab> fab(new akMAT::Fab({0.2f, 0.4f, 0.6f, 1}));
        fab->vectors[0] = vnLinear::Vector{0, 0, 1};
        fab->vectors[1] = vnLinear::Vector{0.5, 0.5, 0.7};

        const vn::Reference<vnGeom::CompactMesh> mesh = grid();
        {
            Frame projected(context, mesh, projection), fabbed(context, mesh, fab);
            // One frame of each before timing: programs linked, chunks merged, the depth map drawn.
            projected.draw(camera);
            fabbed.draw(camera);
            vnGL::glFinish();

            double ours = 0, theirs = 0;
            int frames = 0;
            for (auto _ : state) {
                auto start = std::chrono::steady_clock::now();
                projected.draw(camera);
                vnGL::glFinish();
                ours += seconds(start);

                start = std::chrono::steady_clock::now();
                fabbed.draw(camera);
                vnGL::glFinish();
                theirs += seconds(start);
                ++frames;
            }
            state.counters["projection_fps"] = frames / ours;
            state.counters["fab_fps"] = frames / theirs;
            state.counters["fps_vs_fab"] = theirs / ours;
            state.SetLabel("199,712 triangles, 1024x768, depth map unchanged");
        }
        akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
        context.finalize();
        vnKRCache::Manager::setInstanceFunction(nullptr);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_PlanarProjectionBesideFab)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
