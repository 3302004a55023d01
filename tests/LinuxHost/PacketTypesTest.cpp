#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Host/akHostSession.h"
#include "PacketFile/akPFPacketRegistry.h"
#include "PacketFile/ioPacketType.h"

namespace {

// The types a file's registry gets from the modules the start-up hooked,
// in the order they are numbered when writing (reading when asked).
std::vector<std::string> typesOfAFile(bool reading) {
    ioSimplePacketRegistry types(false);
    akPF::WriteInterface writing(nullptr);
    akPF::ReadInterface read(nullptr);
    if (reading)
        vnRTB::connectMember(types.registration,
                             new vnRTB::FunctionArgMember<ioSimplePacketRegistry&, akPF::ReadInterface>(
                                 &read, &akPF::ReadInterface::registerPackets),
                             read.client);
    else
        vnRTB::connectMember(types.registration,
                             new vnRTB::FunctionArgMember<ioSimplePacketRegistry&, akPF::WriteInterface>(
                                 &writing, &akPF::WriteInterface::registerPackets),
                             writing.client);
    types.prepare();
    std::vector<std::string> names;
    for (int i = 0; i < types.indexedCount(); ++i) names.push_back(types.typeAt(i)->name());
    return names;
}

}  // namespace

TEST(PacketTypes, TheModulesRegisterTheirTypesHistoryFirstThenFabricationThenCore) {
    akHost::Session session;
    // The document writer's own types (meshes, images) come between the
    // packet layer's and the history's when a document is written.
    const std::vector<std::string> expected{
        "packetFile_string",
        "packetFile_EOF",
        "tvnx.ak.hst.manager",
        "tvnx.ak.hst.relation",
        "tvnx.ak.dmd.fab.assembly",
        "tvnx.ak.dmd.fab.layout",
        "tvnx.ak.dmd.fab.mesh",
        "tvnx.ak.dmd.fab.pipeline",
        "tvnx.ak.dmd.fab.prepParams",
        "tvnx.ak.dmd.fab.sliceParams",
        "tvnx.ak.dmd.fab.slices",
        "tvnx.ak.dmd.fab.slicesBBox",
        "tvnx.ak.dmd.document",
        "tvnx.ak.dmd.object",
        "tvnx.ak.dmd.blinnMaterial",
        "tvnx.ak.dmd.layeredMaterial",
        "tvnx.ak.dmd.planarProjMaterial",
        "tvnx.ak.dmd.materialData",
        "tvnx.ak.dmd.image",
        "tvnx.ak.dmd.camera",
        "tvnx.ak.dmd.history",
        "tvnx.ak.dmd.mesh",
        "tvnx.ak.dmd.meshBBox",
        "tvnx.ak.dmd.meshShadingData",
        "tvnx.ak.dmd.meshTransform",
    };
    EXPECT_EQ(typesOfAFile(false), expected);
    // A reader gets the same types, through the same listeners.
    EXPECT_EQ(typesOfAFile(true), expected);
}
