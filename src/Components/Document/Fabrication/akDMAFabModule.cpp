/*
 * Connects the fabrication code to the application's broadcast messages and builds the document
 * objects it works on. The hook functions only connect handlers; packets, classes and resources
 * are registered later, when the matching message arrives. createFabObjects links an input mesh, a
 * prepared mesh, a slice set and a pipeline attribute, and returns the FabPipeline controller for
 * them. findPipeline gets back to a controller through the current document, and both the handler
 * for restored documents and the material setter depend on it. The remaining functions route
 * library messages, add default materials and write the view state.
 */
#include "Document/Fabrication/akDMAFabModule.h"

#include <OpenMesh/Core/System/omstream.hh>

#include <memory>
#include <string>

#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAMaterialPresets.h"
#include "Document/Fabrication/akDMAMeshConversion.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/History/akHSTPackets.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDClass.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDMaterial.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDPackets.h"
#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/base/src/error.h"
#include "Geom/vnGeomMesh.h"
#include "PacketFile/akPFPacketRegistry.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"

namespace akDMD {

void initModule() {
    hookCoreClassRegistration();
    registerPacketsHook();
    hookFabClassRegistration();
    registerFabPacketsHook();
}

void registerFabPacketsHook() {
    // Static, so the state outlasts the call and needsConnection can tell whether the handler
    // still has to be connected. With no broadcaster the function returns before the flag is used,
    // and a later call can still connect.
    static bool sPending = true;
    akSupport::Broadcaster* bus = akSupport::CallInfo::current().get<akSupport::Broadcaster>();
    if (!bus || !bus->needsConnection(sPending)) return;
    vnRTB::connectGlobal(bus->getSignal<akPF::RegisterPacketsMsg>(0),
                         new vnRTB::FunctionArgGlobal<akPF::RegisterPacketsMsg&>(&registerFabPackets));
}

void registerFabPackets(akPF::RegisterPacketsMsg& message) {
    // Registered for every document file, fabrication objects or not.
    akPF::PacketRegistry& r = *message.registry();
    r.add<FabAssembly>("tvnx.ak.dmd.fab.assembly");
    r.add<FabLayout>("tvnx.ak.dmd.fab.layout");
    r.add<FabMesh>("tvnx.ak.dmd.fab.mesh");
    r.add<FabPipeline>("tvnx.ak.dmd.fab.pipeline");
    r.add<FabPrepParams>("tvnx.ak.dmd.fab.prepParams");
    r.add<FabSliceParams>("tvnx.ak.dmd.fab.sliceParams");
    r.add<FabSlices>("tvnx.ak.dmd.fab.slices");
    r.add<FabSlicesBBox>("tvnx.ak.dmd.fab.slicesBBox");
}

void hookFabClassRegistration() {
    static bool sPending = true;
    akSupport::Broadcaster* bus = akSupport::CallInfo::current().get<akSupport::Broadcaster>();
    if (!bus || !bus->needsConnection(sPending)) return;
    // One flag covers both connections, so class registration and resource reading are hooked up
    // together.
    vnRTB::connectGlobal(bus->getSignal<RegisterClassesMsg>(0),
                         new vnRTB::FunctionArgGlobal<RegisterClassesMsg&>(&registerFabClasses));
    vnRTB::connectGlobal(bus->getSignal<akRES::ReadResourceFilesMsg>(0),
                         new vnRTB::FunctionArgGlobal<akRES::ReadResourceFilesMsg&>(&readFabResources));
}

void registerFabClasses(RegisterClassesMsg& message) {
    ClassRegistry* registry = message.getRegistry();
    registry->add(new FabPipelineClass);
    registry->add(new FabPrepMeshClass);
    registry->add(new FabSlicesClass);
}

void readFabResources(akRES::ReadResourceFilesMsg& message) {
    akRES::Loader* loader = message.getLoader();
    if (!loader) return;
    loader->loadResourceFile(vnOS::Filename(loader->getDMDFolder(), vnString::IString("FabDMD.lua")));
}

}  // namespace akDMD

namespace akDMA {

namespace {

akDMD::Document* currentDocument() { return akSupport::CallInfo::current().get<akDMD::Document>(); }

void setVisible(akDMD::Mesh* mesh, bool visible) {
    akDMD::TypedMod<akDMD::Mesh> m(mesh);
    mesh->setVisible(visible);
    // Cleared before commit, so that showing or hiding a mesh is not passed on as a change to its
    // shape.
    m.geometryChanged = false;
    m.commit();
}

vn::Reference<akPLST::Item> vector3(double x, double y, double z) {
    vn::vector<double> values;
    values.push_back(x);
    values.push_back(y);
    values.push_back(z);
    vn::Reference<akPLST::Item> out;
    akPLST::convert(out, values);
    return out;
}

// One line at a time to debug channel 0.
void toDebugChannel(const char* text, bool) { akSupport::debugChannels().print(0, "%s", text); }

}  // namespace

// Takes effect once per process. The state of channel 0 is read on that first call only, so
// enabling the channel afterwards does not bring the mesh library's stream back here.
void routeLibraryMessages() {
    static bool sRouted = false;
    if (sRouted) return;
    sRouted = true;
    corvel::set_log_sink(&toDebugChannel);
    // The half-edge mesh library's stream cannot be moved without leaking
    // its target; it stays on standard error only while the channel prints.
    if (!akSupport::debugChannels().isEnabled(0)) omerr().disable();
}

void initModule() {
    akHST::registerPacketsHook();
    akDMD::initModule();
    hookDocumentRestored();
    installStages(pipelineStages());
}

void hookDocumentRestored() {
    static bool sPending = true;
    akSupport::Broadcaster* bus = akSupport::CallInfo::current().get<akSupport::Broadcaster>();
    if (!bus || !bus->needsConnection(sPending)) return;
    vnRTB::connectGlobal(bus->getSignal<akDMD::DocumentRestoredMsg>(0),
                         new vnRTB::FunctionArgGlobal<akDMD::DocumentRestoredMsg&>(&onDocumentRestored));
}

void onDocumentRestored(akDMD::DocumentRestoredMsg&) {
    FabPipeline* pipeline = findPipeline();
    if (!pipeline) return;
    const akDMD::FabSliceParams* params = pipeline->getSliceParams();
    // Must come before automatic running is switched on, or the slice stage could run for a
    // document whose slicing mode is None.
    if (params && params->getMode() == akDMD::FabSliceParams::None)
        pipeline->disableStages(FabPipeline::Slice);
    // The rebuilt prepared mesh marks slicing dirty directly, so the slice
    // positions read from the file stay.
    pipeline->setRefreshOnMeshChange(false);
    // The refresh is switched back on whether setAutoRun returns or throws; left off, later mesh
    // changes would no longer refresh the slice positions. The exception still reaches the caller.
    try {
        pipeline->setAutoRun(true);
    } catch (...) {
        pipeline->setRefreshOnMeshChange(true);
        throw;
    }
    pipeline->setRefreshOnMeshChange(true);
}

// Gives the controller of the first object, in document order, that carries a pipeline attribute;
// further pipelines are not looked at. The result is null when there is no document or no such
// object.
FabPipeline* findPipeline() {
    const akDMD::Document* document = currentDocument();
    if (!document) return nullptr;
    for (akDMD::Object* object : document->getObjects())
        if (auto* attribute = object->findAttribute<akDMD::FabPipeline>())
            return FabPipeline::getOrCreate(attribute);
    return nullptr;
}

// Checks the links that createFabObjects sets up, for each object with a pipeline attribute. A
// document without a pipeline counts as whole, and the first missing piece ends the check with
// false.
bool pipelinesWhole(const akDMD::Document& document) {
    for (const akDMD::Object* object : document.getObjects()) {
        const auto* pipeline = object->findAttribute<akDMD::FabPipeline>();
        if (!pipeline) continue;
        const auto* params = object->findAttribute<akDMD::FabSliceParams>();
        const akDMD::Mesh* prepared = pipeline->getPreparedMeshAttribute();
        const akDMD::FabSlices* slices = pipeline->getSlicesAttribute();
        // The slice set must point to the very parameters found on the pipeline's object; pointing
        // to another set of parameters is not enough.
        if (!params || !object->findAttribute<akDMD::FabPrepParams>() || !prepared || !slices ||
            slices->getSliceParams() != params)
            return false;
        const akDMD::Object* meshes = prepared->object();
        const akDMD::Object* set = slices->object();
        if (!meshes || !meshes->findAttribute<akDMD::FabMesh>() || !set ||
            !set->findAttribute<akDMD::FabLayout>() || !set->findAttribute<akDMD::FabAssembly>())
            return false;
    }
    return true;
}

// Returns null, with nothing added, when there is no document or no mesh. The input and the
// prepared mesh both start from the same compact mesh. A conversion from ahead is taken only if it
// was made from this very mesh, compared by address; otherwise the conversion is done here.
FabPipeline* createFabObjects(vn::Reference<vnGeom::CompactMesh>& mesh, ConversionAhead* ahead) {
    akDMD::Document* document = currentDocument();
    if (!document || !mesh) return nullptr;

    akDMD::Mesh* input = akDMD::MeshClass::createMesh();
    {
        akDMD::TypedMod<akDMD::Mesh> m(input);
        input->addMesh(mesh);
        m.commit();
    }
    document->addObject(input->object());
    setVisible(input, false);

    akDMD::Mesh* prepared = akDMD::FabPrepMeshClass::createPrepMesh();
    {
        akDMD::TypedMod<akDMD::Mesh> m(prepared);
        prepared->addMesh(mesh);
        m.commit();
    }
    auto* fab = prepared->object()->findAttribute<akDMD::FabMesh>();
    // The tree too, beside the conversion: the first preparation takes both.
    auto [half, tree] = ahead && ahead->source() == mesh.get() ? ahead->take() : convertWithTree(*mesh);
    {
        akDMD::TypedMod<akDMD::FabMesh> m(fab);
        fab->setMesh(half);
        m.commit();
    }
    document->addObject(prepared->object());
    setVisible(prepared, false);

    akDMD::FabSlices* slices = akDMD::FabSlicesClass::createSlices();
    document->addObject(slices->object());

    akDMD::FabPipeline* attribute = akDMD::FabPipelineClass::createPipeline();
    {
        akDMD::TypedMod<akDMD::FabPipeline> m(attribute);
        attribute->setInputMeshAttribute(input);
        attribute->setPreparedMeshAttribute(prepared);
        attribute->setSlicesAttribute(slices);
        m.commit();
    }
    document->addObject(attribute->object());
    {
        // Linked last because the parameters sit on the pipeline's object, which is created after
        // the slice set. pipelinesWhole tests this link.
        akDMD::TypedMod<akDMD::FabSlices> m(slices);
        slices->setSliceParams(attribute->object()->findAttribute<akDMD::FabSliceParams>());
        m.commit();
    }
    FabPipeline* controller = FabPipeline::getOrCreate(attribute);
    // The source mesh is kept beside what was made from it. tree is moved from here and must not
    // be read afterwards.
    controller->keepConversion(std::make_shared<KeptConversion>(mesh, half, std::move(tree)));
    return controller;
}

// The index must lead to a preset name: an empty name, like a missing pipeline or assembly, gives
// false and opens no modification, so the current material stays.
bool setAssemblyMaterial(int index) {
    FabPipeline* pipeline = findPipeline();
    akDMD::FabAssembly* assembly = pipeline ? pipeline->getAssembly() : nullptr;
    if (!assembly) return false;
    const vnString::CString name = getMaterialPresetName(index);
    if (name.empty()) return false;
    akDMD::TypedMod<akDMD::FabAssembly> m(assembly, akDMD::TypedMod<akDMD::FabAssembly>::Material);
    assembly->setMaterialName(name);
    m.commit();
    return true;
}

void createDefaultMaterials() {
    akDMD::Document* document = currentDocument();
    if (!document) return;
    akDMD::LayeredMaterial* layered = akDMD::LayeredMaterialClass::createMaterial();
    document->addObject(layered->object());
    document->setLayeredMaterial(layered);
    akDMD::BlinnMaterial* blinn = akDMD::BlinnMaterialClass::createMaterial();
    {
        akDMD::TypedMod<akDMD::Material> m(blinn);
        const float grey = 0.585227f;
        // Equal red, green and blue values make a neutral grey, and the last 1.0 makes it opaque.
        blinn->setColor({grey, grey, grey, 1.0f});
        blinn->setShading(0.190184, 0.20122);
        blinn->setName(vnString::IString("Default"));
        m.commit();
    }
    document->addObject(blinn->object());
    document->setCurrentMaterial(blinn);
}

void writeViewState(vn::Reference<akPLST::Item>& out) {
    vn::Reference<akPLST::Dictionary> state(new akPLST::Dictionary);
    vn::Reference<akPLST::Item> version;
    akPLST::convert(version, 1.0);
    state->set("version", version);

    vn::Reference<akPLST::Dictionary> camera(new akPLST::Dictionary);
    const akDMD::Camera* attribute = akSupport::CallInfo::current().get<akDMD::Camera>();
    // The camera of the current call takes precedence, and the document's camera is the fallback.
    // With neither, the camera entry is still written, as an empty dictionary.
    if (!attribute)
        if (const akDMD::Document* document = currentDocument()) attribute = document->getCamera();
    if (attribute) {
        const vnGeom::Camera& c = attribute->camera();
        const vnLinear::AffineMatrix m = c.getCameraToWorldMatrix();
        const vnLinear::Point eye = m.getOrigin();
        const vnLinear::Vector z = m.getZAxis(), y = m.getYAxis();
        camera->set("eye", vector3(eye.x, eye.y, eye.z));
        // The camera looks along its negative z axis, so the axis is reversed: a z axis of (0, -1,
        // 0) gives the view direction (0, 1, 0).
        camera->set("view", vector3(-z.x, -z.y, -z.z));
        camera->set("up", vector3(y.x, y.y, y.z));
        vn::Reference<akPLST::Item> fov;
        akPLST::convert(fov, c.getPerspective().fieldOfView);
        camera->set("fov", fov);
    }
    state->set("camera", camera);

    vn::Reference<akPLST::Dictionary> world(new akPLST::Dictionary);
    // The world axes are fixed: z points up and the front faces along negative y, whatever the
    // camera.
    world->set("up", vector3(0, 0, 1));
    world->set("front", vector3(0, -1, 0));
    state->set("world", world);
    out = state;
}

}  // namespace akDMA
