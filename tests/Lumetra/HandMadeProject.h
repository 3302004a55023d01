#pragma once

// A project written as lumetra writes one, a 2-in cube sliced in stacked
// layers, its slice parameters, and its model's mesh and transform, then
// changed as a hand-made or damaged file may hold them (unchecked). Written in a session of its own: call it while
// no other session lives.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Model/akDMDDocumentFile.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDModification.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDTransform.h"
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

// A model's mesh and its transform (points as rows: rows 0 to 2 the images
// of its axes, row 3 its translation), as a project stores them.
struct HandMadeModel {
    vn::Reference<vnGeom::CompactMesh> mesh;
    vnLinear::AffineMatrix place;
};

inline void writeHandMadeProject(const std::filesystem::path& path,
                                 const std::function<void(akDMD::FabSliceParams&)>& change,
                                 const std::function<void(HandMadeModel&)>& model = {}) {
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
    if (model) {
        akDMD::Mesh* input = pipeline->getInputMesh();
        akDMD::Transform* transform = input->object()->findAttribute<akDMD::Transform>();
        HandMadeModel m{stage_test::boxMesh(2, 2, 2), vnLinear::AffineMatrix()};
        model(m);
        akDMD::TypedMod<akDMD::Mesh> meshChange(input);
        input->setMesh(0, m.mesh);
        meshChange.commit();
        akDMD::TypedMod<akDMD::Transform> placeChange(transform);
        transform->setMatrix(m.place);
        placeChange.commit();
    }
    session.txnManager().commit();
    akPF::Header header;
    EXPECT_TRUE(header.init(document_test::image(64, 64)));
    EXPECT_TRUE(akDMD::writeDocument(session.document(), header, vnString::IString(path.c_str())));
}

// The slice positions of a project file as lumetra reads it (both families
// empty when it does not open).
struct ProjectPositions {
    vn::vector<double> depths1, depths2;
};

inline ProjectPositions readProjectPositions(const std::filesystem::path& path) {
    document_test::FakeImageIO images;
    akHost::Session session(&images);
    akPF::Header header;
    ProjectPositions read;
    EXPECT_TRUE(session.openDocument(vnString::IString(path.c_str()), header)) << path;
    if (akDMA::FabPipeline* pipeline = akDMA::findPipeline()) {
        read.depths1 = pipeline->getSliceParams()->depths1.get();
        read.depths2 = pipeline->getSliceParams()->depths2.get();
    }
    return read;
}

}  // namespace lumetratest
