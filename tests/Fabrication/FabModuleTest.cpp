/*
 * Tests the fabrication module from start-up to a running pipeline: its bus listeners, the linked
 * objects made for a model, the materials, the saved view state and the resuming of a restored
 * document. Functions such as findPipeline and setAssemblyMaterial take no document, so the Module
 * fixture puts its document into the call context for them. The stages are functions in one table
 * shared by the process, and tests that fill it put an empty table back so that later tests are
 * not affected. The last two tests follow the half-edge conversion of the input mesh, which is
 * made at creation or ahead of it and reused by the preparation only for the very same mesh.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAMeshConversion.h"
#include "Document/Fabrication/akDMAPrepareMesh.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "Document/Model/akDMDMesh.h"
#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "FabObjectsSupport.h"
#include "Resources/akRESLoader.h"
#include "support/shapes.h"

using namespace fabobj_test;
using akDMA::FabPipeline;

namespace {

// Nodes already marked as disconnected can still be in the list, so they are passed over instead
// of counted.
int connections(const vnRTB::ConnectionList& signal) {
    int n = 0;
    for (const vnRTB::Connection* c = signal.head; c; c = c->next) n += c->disconnected ? 0 : 1;
    return n;
}

// A fabrication document with the document itself in the call context.
struct Module : FabDocument {
    Module() { services.base.info.add(document); }
};

// A closed cube of 12 triangles.
vn::Reference<vnGeom::CompactMesh> model() {
    const shapes::Mesh cube = shapes::cube();
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(int(cube.vertices.size())));
    // Coordinates lie flat in one array: vertex 2 fills the places 6, 7 and 8.
    for (std::size_t i = 0; i < cube.vertices.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) mesh->getVertices()[3 * i + k] = float(cube.vertices[i][k]);
    // The constructor was given only the vertex count, so the triangle count is set before the
    // triangles are written.
    mesh->setNumTriangles(int(cube.triangles.size()));
    for (std::size_t t = 0; t < cube.triangles.size(); ++t)
        mesh->getTriangles()[t] =
            vnGeom::MeshTriangle(cube.triangles[t][0], cube.triangles[t][1], cube.triangles[t][2]);
    return mesh;
}

}  // namespace

TEST(FabModule, StartUpConnectsEachListenerOncePerBus) {
    struct Context {
        akSupport::Broadcaster bus;
        akSupport::CallInfo info;
        // The call info keeps the address of the bus beside it, so a Context has to stay where it
        // was built; the unique_ptr moves only the pointer.
        Context() { info.add(&bus); }
    };
    auto context = std::make_unique<Context>();
    Context* current = context.get();
    // The provider reads current by reference at each call, so pointing current at another context
    // switches the bus without a new provider.
    akSupport::CallInfo::setProvider([&]() -> const akSupport::CallInfo& { return current->info; });
    for (int bus = 0; bus < 2; ++bus) {
        SCOPED_TRACE(bus);
        // Start-up is repeated, and the core's own start-up follows. The counts below must not
        // grow from either, yet a new bus in the second round must get its listeners again.
        akDMA::initModule();
        akDMA::initModule();
        akDMD::initModule();
        EXPECT_EQ(connections(current->bus.getSignal<akDMD::RegisterClassesMsg>(0)), 2);  // core, fabrication
        EXPECT_EQ(connections(current->bus.getSignal<akRES::ReadResourceFilesMsg>(0)), 1);
        EXPECT_EQ(connections(current->bus.getSignal<akDMD::DocumentRestoredMsg>(0)), 1);
        // The history's, the fabrication and the core packet types.
        EXPECT_EQ(connections(current->bus.getSignal<akPF::RegisterPacketsMsg>(0)), 3);
        akDMD::ClassRegistry registry;
        akDMD::RegisterClassesMsg message(&registry);
        // Counting shows only that listeners exist; the broadcast shows that they register both
        // the fabrication and the core classes.
        current->bus.broadcast(message);
        EXPECT_NE(dynamic_cast<akDMD::FabPipelineClass*>(registry.find("tvnx.ak.dmd.fabPipelineClass")),
                  nullptr);
        EXPECT_NE(dynamic_cast<akDMD::FabPrepMeshClass*>(registry.find("tvnx.ak.dmd.fabPrepMeshClass")),
                  nullptr);
        EXPECT_NE(dynamic_cast<akDMD::FabSlicesClass*>(registry.find("tvnx.ak.dmd.fabSlicesClass")), nullptr);
        EXPECT_NE(registry.find(akDMD::kMeshClassId), nullptr);
        // The new context is built before the assignment destroys the old one, so the second bus
        // cannot have the address of the first.
        context = std::make_unique<Context>();  // the bus goes; a new one comes
        current = context.get();
    }
    context.reset();
    // The provider refers to locals of this test, so it has to be replaced before they go out of
    // scope.
    akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
    // Start-up installed the stages in the process's table: a later test
    // of this process starts without them.
    akDMA::pipelineStages() = akDMA::PipelineStages();
}

TEST(FabModule, TheFabricationObjectsOfAModel) {
    Module doc;
    EXPECT_EQ(akDMA::findPipeline(), nullptr);
    int stagesRun = 0;
    // A counting stage is installed only during the creation, to show that making the objects does
    // not start the pipeline.
    akDMA::pipelineStages().prepareMesh = [&](FabPipeline&) { ++stagesRun; };
    const int before = doc.document->getObjects().size();
    vn::Reference<vnGeom::CompactMesh> mesh = model();
    FabPipeline* pipeline = nullptr;
    doc.step([&] { pipeline = akDMA::createFabObjects(mesh); });
    akDMA::pipelineStages() = akDMA::PipelineStages();
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(akDMA::findPipeline(), pipeline);
    // New objects are expected at the end of the document's list, so everything past the old count
    // was added by the creation, in the order checked below.
    std::vector<akDMD::Object*> added(std::next(doc.document->getObjects().begin(), before),
                                      doc.document->getObjects().end());
    ASSERT_EQ(added.size(), 4u);
    EXPECT_EQ(added[0], pipeline->getInputMesh()->object());
    EXPECT_EQ(added[1], pipeline->getPreparedMesh()->object());
    EXPECT_EQ(added[2], pipeline->getSlices()->object());
    EXPECT_EQ(added[3], pipeline->getPipelineAttribute()->object());
    for (akDMD::Mesh* m : {pipeline->getInputMesh(), pipeline->getPreparedMesh()}) {
        EXPECT_FALSE(m->isVisible());
        ASSERT_EQ(m->numMeshes(), 1);
        // Input and prepared mesh start out with the same mesh instance, not with copies.
        EXPECT_EQ(m->getMesh(0), mesh.get());
    }
    ASSERT_TRUE(pipeline->getFabMesh()->hasMesh());
    EXPECT_EQ(int(pipeline->getFabMesh()->getMesh()->n_faces()), 12);
    // Creation makes the half-edge mesh only. The tree over its triangles is there once
    // prepareMesh has run, as the later tests check.
    EXPECT_FALSE(pipeline->getFabMesh()->hasTree());
    EXPECT_EQ(pipeline->getSlices()->getSliceParams(), pipeline->getSliceParams());
    EXPECT_FALSE(pipeline->getAutoRun());
    EXPECT_EQ(stagesRun, 0);
}

TEST(FabModule, TheAssemblyMaterialByPresetIndex) {
    Module doc;
    EXPECT_FALSE(akDMA::setAssemblyMaterial(1));  // no pipeline
    vn::Reference<vnGeom::CompactMesh> mesh = model();
    FabPipeline* pipeline = nullptr;
    doc.step([&] { pipeline = akDMA::createFabObjects(mesh); });
    int mask = 0;
    // Only assembly changes touch the mask, so other records from the same object cannot hide or
    // fake one.
    struct Watch {
        int* mask;
        void on(const akDMD::Modification& m) {
            if (auto* a = dynamic_cast<const akDMD::TypedMod<akDMD::FabAssembly>*>(&m))
                *mask = a->getChanges();
        }
        vnRTB::Client client;
    } watch{&mask, {}};
    // The assembly's changes are announced by the object of the slices, so that is where the watch
    // connects.
    vnRTB::connectMember(pipeline->getSlices()->object()->modified,
                         new vnRTB::FunctionArgMember<const akDMD::Modification&, Watch>(&watch, &Watch::on),
                         watch.client);
    bool set = false;
    doc.step([&] { set = akDMA::setAssemblyMaterial(1); });
    EXPECT_TRUE(set);
    // The comparison is exact: no other change flag may come along with the material's.
    EXPECT_EQ(mask, 2);
    EXPECT_EQ(pipeline->getAssembly()->getMaterialName(), vnString::CString("Wood"));
    // One below the range, the first index past the accepted 1, and one far out.
    for (int index : {-1, 2, 99}) {
        // The mask is cleared so that a leftover 2 is not taken for a new change. A refused index
        // must send no record and keep the material set before.
        mask = 0;
        doc.step([&] { set = akDMA::setAssemblyMaterial(index); });
        EXPECT_FALSE(set) << index;
        EXPECT_EQ(mask, 0);
        EXPECT_EQ(pipeline->getAssembly()->getMaterialName(), vnString::CString("Wood"));
    }
}

TEST(FabModule, ANewDocumentsDefaultMaterials) {
    model_test::Services services;
    akDMD::RegisterClassesMsg message(&services.registry);
    akDMD::registerCoreClasses(message);
    akDMD::Document* document = akDMD::Document::create(&services.manager);
    // createDefaultMaterials takes no argument and reaches the document through the call context,
    // so this has to come first.
    services.base.info.add(document);
    akDMA::createDefaultMaterials();
    ASSERT_NE(document->getLayeredMaterial(), nullptr);
    auto* blinn = dynamic_cast<akDMD::BlinnMaterial*>(document->getCurrentMaterial());
    ASSERT_NE(blinn, nullptr);
    EXPECT_EQ(blinn->getName(), vnString::IString("Default"));
    // Colour and UV values are compared exactly, without a tolerance, so a change in the last
    // digit fails the test.
    const akMAT::Color& c = blinn->getColor();
    EXPECT_EQ((std::vector<float>{c.r, c.g, c.b, c.a}),
              (std::vector<float>{0.585227f, 0.585227f, 0.585227f, 1.0f}));
    EXPECT_EQ(blinn->getColorUV()[0], 0.190184);
    EXPECT_EQ(blinn->getColorUV()[1], 0.20122);
    EXPECT_EQ(blinn->object()->getDocument(), document);
    EXPECT_EQ(document->getLayeredMaterial()->object()->getDocument(), document);
    services.dispose(document);
}

TEST(FabModule, TheViewStateOfTheCamera) {
    Module doc;
    akDMD::Camera* camera = doc.document->getCamera();
    ASSERT_NE(camera, nullptr);
    vnGeom::Camera c = camera->camera();
    // The first point is the target and the second the eye: the state below has its eye at the
    // origin and looks along -z.
    c.lookAt(vnLinear::Point(0, 0, -1), vnLinear::Point(0, 0, 0),
             vnLinear::UnitVector(vnLinear::Vector(0, 1, 0)));
    camera->setCamera(c);
    vn::Reference<akPLST::Item> state;
    akDMA::writeViewState(state);
    vn::Reference<akPLST::Dictionary> d = akPLST::asDictionary(state);
    ASSERT_TRUE(d);
    double version = 0;
    akPLST::convert(version, vn::Reference<const akPLST::Item>(d->get("version").get()));
    EXPECT_EQ(version, 1);
    vn::Reference<akPLST::Dictionary> cam = akPLST::asDictionary(d->get("camera"));
    ASSERT_TRUE(cam);
    auto vec = [&](const vn::Reference<akPLST::Dictionary>& dict, const char* key) {
        vn::vector<double> v;
        akPLST::convert(v, vn::Reference<const akPLST::Item>(dict->get(key).get()));
        std::vector<double> out(v.begin(), v.end());
        for (double& x : out) x = x == 0 ? 0 : x;  // -0 reads as 0
        return out;
    };
    EXPECT_EQ(vec(cam, "eye"), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(vec(cam, "view"), (std::vector<double>{0, 0, -1}));
    EXPECT_EQ(vec(cam, "up"), (std::vector<double>{0, 1, 0}));
    // The world axes are separate from the camera's: the camera was given y as up, while the world
    // is written with z up and -y as front.
    vn::Reference<akPLST::Dictionary> world = akPLST::asDictionary(d->get("world"));
    ASSERT_TRUE(world);
    EXPECT_EQ(vec(world, "up"), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(vec(world, "front"), (std::vector<double>{0, -1, 0}));
}

TEST(FabModule, ARestoredDocumentResumesItsPipeline) {
    // Mode 0 stops after the preparation; mode 2 goes on to slicing and layout.
    for (int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        Module doc;
        vn::Reference<vnGeom::CompactMesh> mesh = model();
        FabPipeline* pipeline = nullptr;
        doc.step([&] {
            pipeline = akDMA::createFabObjects(mesh);
            akDMD::TypedMod<akDMD::FabSliceParams> m(pipeline->getSliceParams());
            pipeline->getSliceParams()->setMode(akDMD::FabSliceParams::Mode(mode));
            m.commit();
        });
        std::vector<std::string> log;
        akDMA::PipelineStages& stages = akDMA::pipelineStages();
        // Preparation stores a new prepared mesh, as the real stage does.
        stages.prepareMesh = [&](FabPipeline& p) {
            log.push_back("prepare");
            // The mesh change gives the refresh stages an occasion to run. They are logged too, so
            // an unwanted refresh would show up in the list.
            akDMD::TypedMod<akDMD::Mesh> m(p.getPreparedMesh());
            p.getPreparedMesh()->setMesh(0, model());
            m.commit();
        };
        stages.updateSlices = [&](FabPipeline& p) {
            log.push_back("slice");
            akDMD::TypedMod<akDMD::FabSlices> m(p.getSlices());
            p.getSlices()->setVisible(true);
            m.commit();
        };
        stages.updateLayout = [&](FabPipeline&) { log.push_back("layout"); };
        stages.refreshDepths = [&](FabPipeline&) { log.push_back("depths"); };
        stages.refreshSplinePoints = [&](FabPipeline&) { log.push_back("spline"); };
        doc.step([&] {
            akDMD::DocumentRestoredMsg message(doc.document);
            // The listener has to be connected before the broadcast, or nothing would resume the
            // pipeline.
            akDMA::hookDocumentRestored();
            doc.services.base.bus.broadcast(message);
        });
        // The stages write to the local log, so the table is emptied before the log goes out of
        // scope.
        akDMA::pipelineStages() = akDMA::PipelineStages();
        // The positions of the file stay: no refresh runs.
        const std::vector<std::string> expected =
            mode == 0 ? std::vector<std::string>{"prepare"}
                      : std::vector<std::string>{"prepare", "slice", "layout"};
        EXPECT_EQ(log, expected);
        // The refresh on mesh changes is on again by the end, although the mesh change during the
        // resume did not trigger it.
        EXPECT_TRUE(pipeline->getRefreshOnMeshChange());
        EXPECT_TRUE(pipeline->getAutoRun());
    }
}

// The half-edge mesh made when the objects were created is the preparation's
// when the input is still that mesh, untransformed; a new input is converted.
TEST(FabModule, ThePreparationTakesTheConversionOfTheSameMeshOnly) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "input replaced" : "input kept");
        Module doc;
        vn::Reference<vnGeom::CompactMesh> mesh = model();
        FabPipeline* pipeline = nullptr;
        doc.step([&] { pipeline = akDMA::createFabObjects(mesh); });
        // Kept to compare identity later: the preparation must use this very object, not merely an
        // equal one.
        const auto created = pipeline->getFabMesh()->getMesh();
        if (replaced)
            doc.step([&] {
                akDMD::TypedMod<akDMD::Mesh> m(pipeline->getInputMesh());
                // The new input has the same shape but is another instance, so reuse is shown to
                // depend on identity and not on content.
                pipeline->getInputMesh()->setMesh(0, model());
                m.commit();
            });
        doc.step([&] { akDMA::prepareMesh(pipeline); });
        ASSERT_TRUE(pipeline->getFabMesh()->hasTree());
        // Kept input expects the same half-edge mesh, replaced input a different one; the face
        // count is 12 either way.
        EXPECT_EQ(pipeline->getFabMesh()->getMesh() == created, !replaced);
        EXPECT_EQ(int(pipeline->getFabMesh()->getMesh()->n_faces()), 12);
    }
}

// A conversion made on its own thread while the caller works is the one the
// creation would make; one made of another mesh is not taken.
TEST(FabModule, AConversionMadeAheadIsTakenForItsOwnMeshOnly) {
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "own mesh" : "another mesh");
        Module doc;
        vn::Reference<vnGeom::CompactMesh> mesh = model();
        vn::Reference<vnGeom::CompactMesh> other = model();
        // Makes a wrongly taken conversion visible: it would give 10 faces where the object's own
        // mesh gives 12.
        other->setNumTriangles(10);  // two faces fewer
        // Made before the step and alive until after the preparation, so the creation can take its
        // result from it or turn it down.
        akDMA::ConversionAhead ahead(own ? mesh : other);
        FabPipeline* pipeline = nullptr;
        doc.step([&] { pipeline = akDMA::createFabObjects(mesh, &ahead); });
        EXPECT_EQ(int(pipeline->getFabMesh()->getMesh()->n_faces()), 12);
        doc.step([&] { akDMA::prepareMesh(pipeline); });
        const akDMD::FabMesh* fab = pipeline->getFabMesh();
        ASSERT_TRUE(fab->hasTree());
        // A tree built here directly from the final half-edge mesh serves as the reference,
        // whichever way the conversion was made.
        const akDMD::FabMesh::Tree expected(corvel::mesh_triangles(*fab->getMesh()));
        ASSERT_EQ(fab->getTree()->leaves.size(), expected.leaves.size());
        // Leaves are compared place by place, both the triangle and its index, so the same
        // triangles in another order would fail.
        for (std::size_t i = 0; i < expected.leaves.size(); ++i) {
            EXPECT_TRUE(fab->getTree()->primitive(fab->getTree()->leaves[i]) ==
                        expected.primitive(expected.leaves[i]))
                << i;
            EXPECT_EQ(fab->getTree()->leaves[i].index, expected.leaves[i].index) << i;
        }
    }
}
