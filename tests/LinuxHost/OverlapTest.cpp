#include <gtest/gtest.h>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAMeshConversion.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/slice.h"
#include "Fabrication/StageSupport.h"
#include "Geom/vnGeomMeshCharacteristics.h"
#include "Host/akHostSession.h"
#include "Support/akTxnManager.h"

using akDMA::FabPipeline;
using akDMD::FabSliceParams;

namespace {

// Two closed boxes, 3 x 2 x 1, the second moved by (2, 1, 0): in every
// layer they overlap in a 1 x 1 square, so the union's section is 11.
vn::Reference<vnGeom::CompactMesh> overlappingBoxes() {
    vn::Reference<vnGeom::CompactMesh> a = stage_test::boxMesh(3, 2, 1);
    vn::Reference<vnGeom::CompactMesh> both(new vnGeom::CompactMesh(16));
    float* v = both->getVertices();
    for (int box = 0; box < 2; ++box)
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 3; ++k)
                v[3 * (8 * box + i) + k] =
                    a->getVertices()[3 * i + k] + (box == 1 && k < 2 ? float(2 - k) : 0.0f);
    both->setNumTriangles(24);
    for (int box = 0; box < 2; ++box)
        for (int t = 0; t < 12; ++t) {
            const vnGeom::MeshTriangle& tri = a->getTriangles()[t];
            both->getTriangles()[12 * box + t] =
                vnGeom::MeshTriangle(tri.v[0] + 8 * box, tri.v[1] + 8 * box, tri.v[2] + 8 * box);
        }
    return both;
}

// Stacked layers of the mesh: per slice, its parts' polygons' signed areas.
std::vector<std::vector<double>> layerAreas(vn::Reference<vnGeom::CompactMesh> mesh) {
    akHost::Session session;
    akTXN::Manager& txn = session.txnManager();
    FabPipeline* pipeline = nullptr;
    txn.beginTransaction();
    pipeline = akDMA::createFabObjects(mesh);
    txn.commit();
    if (!pipeline) return {};
    txn.beginTransaction();
    {
        FabSliceParams* params = pipeline->getSliceParams();
        akDMD::TypedMod<FabSliceParams> m(params);
        params->setMode(FabSliceParams::Stacked);
        params->stockDepth.assign(0.25, &m);
        m.commit();
    }
    txn.commit();
    txn.beginTransaction();
    pipeline->setAutoRun(true);
    txn.commit();
    std::vector<std::vector<double>> out;
    const akDMD::FabSlices* slices = pipeline->getSlices();
    for (int i = 0; i < slices->numSlices(); ++i) {
        std::vector<double>& areas = out.emplace_back();
        for (const auto& part : slices->getSlice(i)->parts)
            for (const auto& polygon : part->polygons) areas.push_back(corvel::signed_poly_area(polygon));
    }
    return out;
}

}  // namespace

// Overlapping solids are found by the self-intersection test and repaired
// into one surface, so a layer is the union's section, not a ring around
// the overlap (which the slicer's parity fill makes of the raw model).
TEST(HostOverlap, RepairedOverlappingBoxesSliceAsTheirUnion) {
    vn::Reference<vnGeom::CompactMesh> mesh = overlappingBoxes();
    {
        vnGeom::MeshCharacteristics facts(mesh.get());
        EXPECT_TRUE(facts.isManifold() && facts.isOriented());
        EXPECT_FALSE(facts.hasNoSelfIntersections());
    }
    const std::vector<std::vector<double>> raw = layerAreas(overlappingBoxes());
    ASSERT_FALSE(raw.empty());
    EXPECT_NEAR(raw[0][1], -1.0, 1e-6) << "unrepaired, the overlap is a hole";

    ASSERT_TRUE(akDMA::repairImportedMesh(mesh.get()));
    const std::vector<std::vector<double>> layers = layerAreas(mesh);
    ASSERT_FALSE(layers.empty());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        ASSERT_FALSE(layers[i].empty()) << "slice " << i;
        // The clean-up moves the corners by a few 1e-5.
        EXPECT_NEAR(layers[i][0], 11.0, 1e-3) << "slice " << i;
        for (double area : layers[i]) EXPECT_GT(area, 0) << "slice " << i << ": no hole";
    }
}
