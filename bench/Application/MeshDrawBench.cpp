// 1,000 mesh objects re-emitted by the document's registry of draws after
// each selection change (all selected, then none), beside the same items
// (one prepared cube each, the same two colours) emitted straight through
// the draw emitter, in the same materials. Only the emissions are timed.
// Goal: the registry within 1.3 times the emitter.
#include <benchmark/benchmark.h>

#include <vector>

#include "Application/DMG/akDMGDocumentDraw.h"
#include "DocumentModel/CoreTestSupport.h"
#include "Geom/vnGeomMeshStrip.h"
#include "Geom/vnGeomMeshWeld.h"
#include "Geom/vnGeomNormals.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "GraphicsScene/SceneItems.h"

namespace {

constexpr int kObjects = 1000;

vn::Reference<vnGeom::CompactMesh> cube() { return scenetest::box({0, 0, 0}, {1, 1, 1}); }

struct World : core_test::Core {
    akGR::DeviceContext deviceContext{nullptr};
    akGR::DrawSystem drawSystem{&deviceContext};
    akDMG::SelectionSet selection;
    akDMG::DocumentDraw* registry = nullptr;
    vnRTB::Client client;

    World() {
        services.base.info.add(&drawSystem);
        registry = new akDMG::DocumentDraw(document);
        services.base.info.add(registry);
        services.base.info.add(&selection);
        // Selection changes reach the registry through this connection, which is why the registry
        // and the selection must both exist before it is made.
        vnRTB::connectMember(selection.modifiedSignal,
                             new vnRTB::FunctionArgMember<const akDMG::SelectionItems&, akDMG::DocumentDraw>(
                                 registry, &akDMG::DocumentDraw::onSelectionModified),
                             client);
        step([&] {
            for (int i = 0; i < kObjects; ++i) {
                akDMD::Mesh* mesh = akDMD::MeshClass::createMesh();
                document->addObject(mesh->object());
                // The modification is opened before the mesh is changed and committed after it,
                // once for each object.
                akDMD::TypedMod<akDMD::Mesh> m(mesh);
                mesh->addMesh(cube());
                m.commit();
            }
        });
        // The first update runs in the setup, so the timed updates follow selection changes and
        // not the filling of the document.
        registry->update();
    }
    ~World() {
        // The signal is cut before the registry is destroyed; otherwise a later selection change
        // could call into a registry that is gone.
        client.disconnectAll();
        registry->destroy();
    }
};

void RegistryAfterSelectionChange(benchmark::State& state) {
    World world;
    // Only the emission is timed: the selection changes are set up outside.
    for (auto _ : state) {
        state.PauseTiming();
        {
            // The braces end the batch before timing resumes, so whatever its destructor does
            // stays out of the measurement.
            akDMG::SelectionSet::Batch batch(world.selection);
            for (akDMD::Object* object : world.document->getObjects())
                batch.add(akDMG::SelectionItem(object));
        }
        state.ResumeTiming();
        world.registry->update();
        state.PauseTiming();
        world.selection.clear();
        state.ResumeTiming();
        world.registry->update();
    }
    // Each pass updates twice, once with all selected and once with none, so it counts 2 × 1,000 =
    // 2,000 items.
    state.SetItemsProcessed(state.iterations() * 2 * kObjects);
}
BENCHMARK(RegistryAfterSelectionChange)->Unit(benchmark::kMillisecond);

void EmitterStraight(benchmark::State& state) {
    World world;  // the same document world, so only the emission differs
    std::vector<vn::Reference<vnGeom::CompactMesh>> meshes;
    std::vector<vn::Reference<akMAT::Material>> materials;
    // The emission loop indexes this list by object number up to 999, so it needs an entry for
    // each of the 1,000 meshes. An object without shading data adds none.
    for (akDMD::Object* object : world.document->getObjects())
        if (auto* shading = object->findAttribute<akDMD::MeshShadingData>())
            materials.push_back(shading->getDefaultMaterialData()->getMaterial());
    for (int i = 0; i < kObjects; ++i) {
        vn::Reference<vnGeom::CompactMesh> mesh = cube();
        // The order matters here: the strip builder takes the adjacency computed just before it.
        // All of this is done ahead of the timed loop, which then only emits prepared meshes.
        vnGeom::meshComputeNormals(*mesh);
        vnGeom::MeshAdjTris adjacency;
        vnGeom::meshAdjTris(*mesh, adjacency);
        vnGeom::MeshTriStrip(mesh.get(), &adjacency).run(128, false);
        meshes.push_back(mesh);
    }
    const akGR::DrawHandle handle(&world.drawSystem, world.drawSystem.allocateId());
    // The fourth number is taken as alpha: 82 / 255 is about 0.32 and the other is 0.2. Against
    // the limit of 0.3 below, only the second colour is drawn separately.
    const vnUtil::Color colors[2] = {{240 / 255.0f, 100 / 255.0f, 165 / 255.0f, 82 / 255.0f},
                                     {0.5f, 0.5f, 0.7f, 0.2f}};
    for (auto _ : state) {
        for (const vnUtil::Color& color : colors)
            for (int i = 0; i < kObjects; ++i) {
                // The address of the vector's element identifies the draw, and both colours use
                // the same one for a given mesh. The vector must therefore not grow once emission
                // has begun, as its elements would move.
                akGR::DrawEmitter emitter(handle, &meshes[i], false);
                emitter.setLabel(0);
                emitter.setItemProperty(0);
                emitter.setLayer(0);
                emitter.setMesh(meshes[i]);
                emitter.setSubitem(true);
                emitter.setDrawnSeparately(color.alpha < 0.3f);
                emitter.setColor(color);
                emitter.setName(vnString::CString("Mesh"));
                emitter.setMaterial(materials[i]);
                emitter.emit();
            }
    }
    // The draw data is looked up by the same addresses and deleted while the meshes and the draw
    // system are still alive. Deleting a null pointer does nothing, so an element without data is
    // harmless.
    for (int i = 0; i < kObjects; ++i) delete world.drawSystem.getDrawData(&meshes[i], false);
    state.SetItemsProcessed(state.iterations() * 2 * kObjects);
}
BENCHMARK(EmitterStraight)->Unit(benchmark::kMillisecond);

}  // namespace
