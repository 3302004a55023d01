/*
 * Binds the document model's classes to names in the packet layer's registry. registerPacketsHook
 * connects registerPackets to the message bus of the current call context; when the bus sends a
 * RegisterPacketsMsg, registerPackets fills the registry that the message carries. The hook
 * therefore has to run before that message is sent, or the registry gets none of these types.
 */
#include "Document/Model/akDMDPackets.h"

#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDHistory.h"
#include "Document/Model/akDMDImage.h"
#include "Document/Model/akDMDMaterial.h"
#include "Document/Model/akDMDMaterialData.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDTransform.h"
#include "PacketFile/akPFPacketRegistry.h"
#include "Support/akCallInfo.h"

namespace akDMD {

void registerPacketsHook() {
    static bool sPending = true;
    akSupport::Broadcaster* bus = akSupport::CallInfo::current().get<akSupport::Broadcaster>();
    // Without a bus the test stops before needsConnection sees sPending, so the flag, which lives
    // across calls, is untouched and a later call can still connect.
    if (!bus || !bus->needsConnection(sPending)) return;
    vnRTB::connectGlobal(bus->getSignal<akPF::RegisterPacketsMsg>(0),
                         new vnRTB::FunctionArgGlobal<akPF::RegisterPacketsMsg&>(&registerPackets));
}

void registerPackets(akPF::RegisterPacketsMsg& message) {
    // The order fixes the numbers the types get in a file written.
    akPF::PacketRegistry& r = *message.registry();
    r.add<Document>("tvnx.ak.dmd.document");
    r.add<Object>("tvnx.ak.dmd.object");
    r.add<BlinnMaterial>("tvnx.ak.dmd.blinnMaterial");
    r.add<LayeredMaterial>("tvnx.ak.dmd.layeredMaterial");
    r.add<PlanarProjMaterial>("tvnx.ak.dmd.planarProjMaterial");
    r.add<MaterialData>("tvnx.ak.dmd.materialData");
    r.add<Image>("tvnx.ak.dmd.image");
    r.add<Camera>("tvnx.ak.dmd.camera");
    r.add<History>("tvnx.ak.dmd.history");
    r.add<Mesh>("tvnx.ak.dmd.mesh");
    r.add<MeshBBox>("tvnx.ak.dmd.meshBBox");
    r.add<MeshShadingData>("tvnx.ak.dmd.meshShadingData");
    r.add<MeshTransform>("tvnx.ak.dmd.meshTransform");
}

}  // namespace akDMD
