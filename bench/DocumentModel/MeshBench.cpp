// Mesh attributes beside the mesh library and plain copies, on one mesh of
// a million triangles: replacing the mesh and computing the box of the
// object against meshBoundingBox alone; undo plus redo of the replacement
// against copying the mesh once.

#include <benchmark/benchmark.h>

#include <chrono>

#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDTxnManager.h"
#include "Geom/vnGeomMeshManifold.h"
#include "Support/akCallInfo.h"
#include "Support/akTxnManager.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// A grid of side × side quads, two triangles each.
vn::Reference<vnGeom::CompactMesh> grid(int side, float z) {
    // There is one more vertex than quads along a side: for 708 quads that is 709 * 709 = 502681
    // vertices and 2 * 708 * 708 = 1002528 triangles.
    const int n = side + 1;
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(n * n));
    float* v = mesh->getVertices();
    for (int i = 0; i < n * n; ++i) {
        v[3 * i] = float(i % n);
        v[3 * i + 1] = float(i / n);
        // A small ripple of 0 to 0.006 keeps the grid from being flat, so the top of the box is z
        // + 0.006.
        v[3 * i + 2] = z + 0.001f * float(i % 7);
    }
    // The triangle count is set before the pointer is taken, so the writes below go into storage
    // of the right size.
    mesh->setNumTriangles(2 * side * side);
    vnGeom::MeshTriangle* t = mesh->getTriangles();
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Lower left corner of the quad. Both triangles wind counterclockwise seen from +z and
            // share the edge between a + 1 and a + n.
            const int a = y * n + x;
            *t++ = vnGeom::MeshTriangle(a, a + 1, a + n);
            *t++ = vnGeom::MeshTriangle(a + 1, a + n + 1, a + n);
        }
    return mesh;
}

// The document-model side: a manager in the call context and one object of
// mesh and box.
struct MeshObject {
    // Declared ahead of the entry, which keeps its address; members are destroyed in reverse
    // order, so the manager outlives the entry.
    akTXN::Manager manager;
    akDMD::TxnManager entry{&manager};
    akSupport::CallInfo info;
    akDMD::Object* object;
    akDMD::Mesh* mesh;
    akDMD::MeshBBox* box;

    // The call context is filled and installed before the object is created, so creation and the
    // attribute additions already run with this manager in the context. The provider captures
    // this, so the instance must stay where it is until its destructor resets the provider.
    MeshObject() {
        info.add(&entry);
        akSupport::CallInfo::setProvider([this]() -> const akSupport::CallInfo& { return info; });
        object = akDMD::Object::create(nullptr);
        mesh = new akDMD::Mesh(object);
        box = new akDMD::MeshBBox(object);
        object->addAttribute(mesh);
        object->addAttribute(box);
    }
    ~MeshObject() {
        // The history is dropped and the manager disabled before the object is destroyed, so the
        // teardown is not recorded. The provider is reset last, while the info it refers to still
        // exists.
        manager.clear();
        manager.setEnabled(false);
        object->destroyObject();
        akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    }
    void replace(const vn::Reference<vnGeom::CompactMesh>& m) {
        // The record is opened before the mesh list is touched and committed after it. The first
        // call adds a mesh and later ones replace index 0, so the attribute stays at one mesh.
        akDMD::TypedMod<akDMD::Mesh> record(mesh);
        if (mesh->numMeshes() == 0)
            mesh->addMesh(m);
        else
            mesh->setMesh(0, m);
        record.commit();
    }
};

constexpr int kSide = 708;  // 2 × 708² ≈ 1.0M triangles

void BM_ReplaceAndBoxVsMeshBoundingBox(benchmark::State& state) {
    MeshObject o;
    // The two grids differ by 1 in height, so each replacement really moves the box.
    const vn::Reference<vnGeom::CompactMesh> meshes[2] = {grid(kSide, 0), grid(kSide, 1)};
    double ours = 0, theirs = 0;
    float sink = 0;
    int which = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        // The index flips before use: the first pass installs the mesh at height 1, the second the
        // one at 0, and so on. No pass installs the mesh that is already there.
        o.replace(meshes[which ^= 1]);
        // The box is requested inside the timed span, so any work put off until the request is
        // counted too; adding to the sink keeps the result in use.
        sink += float(o.box->computeBox().max.z);
        const Clock::time_point t1 = Clock::now();
        vnGeom::BoundingBox peer;
        // Runs on the very mesh just installed, so both sides scan the same vertices.
        vnGeom::meshBoundingBox(*meshes[which], peer);
        sink += peer.max[2];
        const Clock::time_point t2 = Clock::now();
        ours += seconds(t0, t1);
        theirs += seconds(t1, t2);
        // Only our span is handed to the framework; the peer's time shows up in the counters
        // alone.
        state.SetIterationTime(seconds(t0, t1));
    }
    benchmark::DoNotOptimize(sink);
    state.counters["triangles"] = double(meshes[0]->getNumTriangles());
    state.counters["ours_ms"] = 1e3 * ours / double(state.iterations());
    state.counters["meshBoundingBox_ms"] = 1e3 * theirs / double(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_ReplaceAndBoxVsMeshBoundingBox)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UndoRedoReplacementVsCopy(benchmark::State& state) {
    MeshObject o;
    o.replace(grid(kSide, 0));
    // Marks the state with the first grid in place. The second replacement runs in its own
    // transaction, whose commit returns the state to come back to.
    const vn::Reference<akTXN::State> before = o.manager.currentState();
    o.manager.beginTransaction();
    o.replace(grid(kSide, 1));
    const vn::Reference<akTXN::State> after = o.manager.commit();
    double ours = 0, theirs = 0;
    long sink = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        // Each pass goes back and then forward again, so it ends in the state it started from and
        // the passes are alike.
        o.manager.gotoState(before);
        o.manager.gotoState(after);
        const Clock::time_point t1 = Clock::now();
        vnGeom::CompactMesh copy;
        // After the redo, mesh 0 is the second grid. The copy goes into a fresh mesh object each
        // time, and reading its triangle count gives it a use.
        copy = *o.mesh->getMesh(0);
        sink += copy.getNumTriangles();
        const Clock::time_point t2 = Clock::now();
        ours += seconds(t0, t1);
        theirs += seconds(t1, t2);
        state.SetIterationTime(seconds(t0, t1));
    }
    benchmark::DoNotOptimize(sink);
    state.counters["ours_ms"] = 1e3 * ours / double(state.iterations());
    state.counters["copy_ms"] = 1e3 * theirs / double(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_UndoRedoReplacementVsCopy)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
