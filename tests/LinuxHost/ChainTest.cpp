/*
 * Drives a box mesh through the fabrication pipeline of a host session, once for each of three
 * slicing modes, and checks the slices, layout, assembly and display meshes that come out. The
 * fixture wraps the slicing stage with a counter, then builds the pipeline in separate
 * transactions: objects, parameters, auto-run and, where needed, slice distribution. The test then
 * changes one parameter and expects exactly one more slicing run.
 */
#include <gtest/gtest.h>

#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMASliceDistributions.h"
#include "Document/Fabrication/akDMDFabPartTessellation.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "ExternalLibraries/Corvel/geom/src/slice.h"
#include "Fabrication/StageSupport.h"
#include "Host/akHostSession.h"
#include "Support/akTxnManager.h"

using akDMA::FabPipeline;
using akDMD::FabSliceParams;

namespace {

// A session with an imported model, the stages its start-up installed
// (slicing counted), the model's slice parameters and assembly ordering on.
struct Chain {
    // Declared first, so the session has started before the constructor body wraps the slicing
    // stage.
    akHost::Session session;
    FabPipeline* pipeline = nullptr;
    int slicing = 0;

    explicit Chain(FabSliceParams::Mode mode) {
        akDMA::PipelineStages& stages = akDMA::pipelineStages();
        // The capture copies the current stage before the assignment replaces it, so the wrapper
        // calls the earlier body and not itself.
        stages.updateSlices = [this, body = stages.updateSlices](FabPipeline& p) {
            ++slicing;
            body(p);
        };
        vn::Reference<vnGeom::CompactMesh> box = stage_test::boxMesh(4, 3, 2);
        step([&] { pipeline = akDMA::createFabObjects(box); });
        step([&] {
            FabSliceParams* params = pipeline->getSliceParams();
            akDMD::TypedMod<FabSliceParams> m(params);
            params->setMode(mode);
            params->units.assign("in", &m);
            params->stockWidth.assign(16.0, &m);
            params->stockHeight.assign(12.0, &m);
            params->stockDepth.assign(0.155, &m);
            m.commit();
        });
        // Auto-run goes on only after the parameters are committed.
        step([&] {
            pipeline->enableStages(FabPipeline::Assembly);
            pipeline->setAutoRun(true);
        });
        // Stacked mode goes without a distribution; the other two modes are given 6 slices.
        if (mode != FabSliceParams::Stacked)
            step([&] { akDMA::distributeSlicesProportionally(pipeline, 6); });
    }
    // The wrapper holds a pointer to this Chain, so the stages are installed again before its
    // members are destroyed.
    ~Chain() { akDMA::installStages(akDMA::pipelineStages()); }

    template <class F>
    void step(F body) {
        // Each body gets its own transaction, so later steps work on committed results.
        session.txnManager().beginTransaction();
        body();
        session.txnManager().commit();
    }
};

}  // namespace

TEST(HostChain, ABoxRunsThroughThePipelineInEveryPlanarMode) {
    for (FabSliceParams::Mode mode :
         {FabSliceParams::Stacked, FabSliceParams::Interlocked, FabSliceParams::Radial}) {
        SCOPED_TRACE(int(mode));
        Chain chain(mode);
        FabPipeline* p = chain.pipeline;
        ASSERT_NE(p, nullptr);
        EXPECT_GT(p->getSlices()->numSlices(), 0);
        EXPECT_EQ(stage_test::placedOnce(*p->getSlices(), *p->getLayout()), "");
        EXPECT_EQ(stage_test::assembledOnce(*p->getSlices(), *p->getAssembly()), "");
        EXPECT_EQ(stage_test::errorTexts(*p->getPipelineAttribute()), std::vector<std::string>());
        EXPECT_EQ(p->getDirtyStages(), 0);
        // Slicing built the display meshes: a face per part, each filled.
        akDMD::FabSlices* set = p->getSlices();
        for (int i = 0; i < set->numSlices(); ++i) {
            const akDMD::FabSlices::TessellationList& list = set->partTessellations(i);
            ASSERT_EQ(list.size(), set->getSlice(i)->parts.size()) << i;
            for (const auto& tessellation : list) {
                // Fatal on a mismatch, since the next check indexes the first face.
                ASSERT_EQ(tessellation->getFaces().size(), 1u);
                EXPECT_GT(tessellation->getFaces()[0]->getNumTriangles(), 0);
            }
        }

        // Taken after set-up, so slicing runs made while building the chain do not count.
        const int before = chain.slicing;
        chain.step([&] {
            FabSliceParams* params = p->getSliceParams();
            akDMD::TypedMod<FabSliceParams> m(params);
            // Differs from the 0.155 set at construction, so this is a real change.
            params->stockDepth.assign(0.25, &m);
            m.commit();
        });
        EXPECT_EQ(chain.slicing, before + 1);
        EXPECT_EQ(stage_test::placedOnce(*p->getSlices(), *p->getLayout()), "");
    }
}
