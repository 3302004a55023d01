#pragma once

// A project written as lumetra writes one, a 2-in cube sliced in stacked
// layers, its slice parameters then changed as a hand-made or damaged file
// may hold them (unchecked). Written in a session of its own: call it while
// no other session lives.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Document/Model/akDMDModification.h"
#include "Fabrication/StageSupport.h"
#include "Host/akHostSession.h"
#include "PacketFile/DocumentTestSupport.h"
#include "PacketFile/akPFHeader.h"
#include "Support/akTxnManager.h"

namespace lumetratest {

// Sets the frame's normal and up axis as stored, unchecked.
inline void setFrame(akDMD::FabSliceParams& p, vnLinear::Vector normal, vnLinear::Vector up) {
    vnLinear::AffineMatrix frame;
    frame.setAxes(vnLinear::Point(), vnLinear::cross(up, normal), up, normal);
    p.sliceFrame.setUnrecorded(frame);
}

inline void writeHandMadeProject(const std::filesystem::path& path,
                                 const std::function<void(akDMD::FabSliceParams&)>& change) {
    document_test::FakeImageIO images;
    akHost::Session session(&images);
    vn::Reference<vnGeom::CompactMesh> box = stage_test::boxMesh(2, 2, 2);
    session.txnManager().beginTransaction();
    akDMA::FabPipeline* pipeline = akDMA::createFabObjects(box);
    akDMD::FabSliceParams* params = pipeline->getSliceParams();
    {
        akDMD::TypedMod<akDMD::FabSliceParams> m(params);
        params->setMode(akDMD::FabSliceParams::Stacked);
        m.commit();
    }
    params->willModify();
    change(*params);
    session.txnManager().commit();
    akPF::Header header;
    EXPECT_TRUE(header.init(document_test::image(64, 64)));
    EXPECT_TRUE(akDMD::writeDocument(session.document(), header, vnString::IString(path.c_str())));
}

}  // namespace lumetratest
