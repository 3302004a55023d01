// Vertex snapping on a 200,000-triangle grid seen from above: the mesh snap
// item a mesh draw offers, through the call context's document camera and
// with its result made, beside the bare work it stands for, done straight
// on the mesh arrays: the same pick, then the corner of the hit triangle
// nearest on screen within the tolerance. Goal: the item within 1.5 times.
#include <benchmark/benchmark.h>

#include <cmath>

#include "Application/DMG/akDMGDocumentDraw.h"
#include "Application/DMG/akDMGMeshDraw.h"
#include "Application/DMG/akDMGMeshSnap.h"
#include "Base/vnLinearMatrix.h"
#include "DocumentModel/CoreTestSupport.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMeshHit.h"
#include "Geom/vnGeomMeshPick.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawSystem.h"

namespace {

// 317 × 316 squares of two triangles: 200,344 triangles on z = 0.
constexpr int kColumns = 317, kRows = 316;
// The view is square, and the tolerance is in its pixels: 8 pixels span a little over three grid
// squares.
constexpr int kView = 800;
constexpr int kTolerance = 8;

vn::Reference<vnGeom::CompactMesh> grid() {
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh((kColumns + 1) * (kRows + 1)));
    float* v = mesh->getVertices();
    for (int j = 0; j <= kRows; ++j)
        for (int i = 0; i <= kColumns; ++i) {
            // Vertices lie row by row, 318 to a row, with three floats each. Grid point (100, 120)
            // is vertex 120 × 318 + 100 = 38,260. The same formula gives the corners of the
            // triangles below.
            float* p = v + 3 * (j * (kColumns + 1) + i);
            p[0] = float(i);
            p[1] = float(j);
            p[2] = 0;
        }
    // The count is set before the array is fetched, because the loop writes 2 × 317 × 316 =
    // 200,344 triangles through the pointer.
    mesh->setNumTriangles(2 * kColumns * kRows);
    vnGeom::MeshTriangle* t = mesh->getTriangles();
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kColumns; ++i) {
            // The first square has a = 0, b = 1, c = 318 and d = 319. Its triangles (0, 1, 319)
            // and (0, 319, 318) share the diagonal and both run counter-clockwise seen from
            // positive z, the side the camera is on.
            const int a = j * (kColumns + 1) + i, b = a + 1, c = a + kColumns + 1, d = c + 1;
            *t++ = vnGeom::MeshTriangle(a, b, d);
            *t++ = vnGeom::MeshTriangle(a, d, c);
        }
    return mesh;
}

// The grid in a document whose camera looks straight down on all of it
// through an 800 × 800 view: about 2.5 pixels a square.
struct World : core_test::Core {
    akGR::DeviceContext deviceContext{nullptr};
    akGR::DrawSystem drawSystem{&deviceContext};
    akDMD::Mesh* mesh = nullptr;
    vnLinear::Point2 point;

    World() {
        services.base.info.add(&drawSystem);
        services.base.info.add(document->getCamera());
        mesh = meshObject({});
        step([&] {
            akDMD::TypedMod<akDMD::Mesh> m(mesh);
            mesh->addMesh(grid());
            m.commit();
        });
        vnGeom::Camera& camera = document->getCamera()->camera();
        vnGeom::Camera::Viewport viewport;
        viewport.setSize(kView, kView);
        camera.setViewport(viewport);
        vnGeom::Camera::Frustum box;
        // Both half-widths come from the longer side, 317 / 2 + 1 = 159.5, so the box is square
        // like the view. It spans 319 units over 800 pixels, which leaves at least one unit of
        // margin around the grid.
        box.left = box.bottom = -kColumns / 2.0 - 1;
        box.right = box.top = kColumns / 2.0 + 1;
        box.nearDistance = 1;
        box.farDistance = 100;
        box.setOrthographic(true);
        camera.setFrustum(box);
        const vnLinear::Point centre(kColumns / 2.0, kRows / 2.0, 0);
        // The eye is 10 units above the centre, so the grid at z = 0 lies between the near
        // distance 1 and the far distance 100.
        camera.lookAt(centre, centre + vnLinear::Vector(0, 0, 10), vnLinear::UnitVector::Y);
        // A little beside the grid point (100, 120).
        vnLinear::ProjMatrix toWindow;
        // The matrix is taken only after the viewport, frustum and view direction are set, since
        // the window position depends on all three.
        camera.getWorldToWindowMatrix(toWindow);
        vnLinear::HomogeneousPoint h;
        // The point is 0.2 and 0.1 squares off, about 0.56 pixels from the vertex. It falls in the
        // triangle (a, b, d) of its square, whose other corners are about 2 and 3 pixels away. All
        // three are within the tolerance, so the nearest has to be chosen.
        toWindow.transformPoint(h, vnLinear::Point(100.2, 120.1, 0));
        const vnLinear::Point onScreen(h);
        point = vnLinear::Point2(onScreen.x, onScreen.y);
    }
};

void MeshSnapItem(benchmark::State& state) {
    World world;
    vn::Reference<akDMG::SnapItemFactory> factory(new akDMG::MeshSnapFactory(world.mesh));
    akDMG::SnapItemSet items;
    factory->createSnapItems(items);
    // The reference points into the set, so items must hold at least one entry and must outlive
    // the loop.
    akDMG::SnapItem& item = **items.begin();
    for (auto _ : state) {
        if (!item.snap(world.point, kTolerance)) state.SkipWithError("the snap missed the grid");
        // The result is asked for after the snap has succeeded and is made anew in each pass, so
        // its cost is part of the time.
        vn::Reference<akDMG::SnapResult> result = item.getResult();
        benchmark::DoNotOptimize(result.get());
    }
    auto* vertex = dynamic_cast<akDMG::MeshVertexSnapResult*>(item.getResult().get());
    // A snap to something other than a vertex would also succeed in the loop, but it would not be
    // comparable with the corner search.
    if (!vertex) state.SkipWithError("the snap did not find a vertex");
    state.counters["triangles"] = 2 * kColumns * kRows;
}
BENCHMARK(MeshSnapItem)->Unit(benchmark::kMicrosecond);

void PickAndNearestCornerFromTheArrays(benchmark::State& state) {
    World world;
    const vnGeom::CompactMesh& mesh = *world.mesh->getMesh(0);
    const vnGeom::Camera& camera = world.document->getCamera()->camera();
    int found = -1;
    for (auto _ : state) {
        // The matrix and the ray are worked out inside the loop, so each pick pays for them
        // although the camera does not move.
        vnLinear::ProjMatrix toWindow;
        camera.getWorldToWindowMatrix(toWindow);
        vnLinear::Line ray;
        camera.getRayThroughWindowPoint(world.point, ray);
        vnGeom::MeshHit hit;
        vnGeom::meshClickIntersect(hit, mesh, vnLinear::Matrix4f(toWindow), int(world.point.x),
                                   int(world.point.y), 1, ray);
        if (!hit.isValid()) state.SkipWithError("the pick missed the grid");
        const float* v = mesh.getVertices();
        const vnGeom::MeshTriangle& t = mesh.getTriangles()[hit.triangle];
        found = -1;
        // Starting from the tolerance makes one comparison do for both the limit and the nearest
        // corner. The test is strict: a corner exactly 8 pixels away is refused, and of two
        // equally near the first stays.
        double best = kTolerance;
        for (int corner : t.v) {
            vnLinear::HomogeneousPoint h;
            toWindow.transformPoint(h, vnLinear::Point(v[3 * corner], v[3 * corner + 1], v[3 * corner + 2]));
            const vnLinear::Point at(h);
            const double d = std::hypot(at.x - world.point.x, at.y - world.point.y);
            if (d < best) {
                best = d;
                found = corner;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    // found keeps the value of the last pass, where -1 means that no corner came under the
    // tolerance.
    if (found < 0) state.SkipWithError("no corner within the tolerance");
    state.counters["triangles"] = 2 * kColumns * kRows;
}
BENCHMARK(PickAndNearestCornerFromTheArrays)->Unit(benchmark::kMicrosecond);

}  // namespace
