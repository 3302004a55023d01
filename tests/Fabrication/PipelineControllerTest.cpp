/*
 * Checks when the pipeline controller runs its stages, with logging functions put in place of the
 * real stage work. Each test builds a linked document, commits changes to it, and compares the
 * controller's masks and the log of stage runs with what is expected. The masks use bit 1 for
 * preparation, 2 for slicing, 4 for layout and 8 for assembly. The stage functions live in one
 * shared table that the fixture fills on construction and resets on destruction, so two fixtures
 * must not be alive at the same time.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Document/Fabrication/akDMAFabPipeline.h"
#include "FabObjectsSupport.h"

using namespace fabobj_test;
using akDMA::FabPipeline;

namespace {

// The four objects of a model, linked, with the controller, and stages that
// log their runs (and, with chain set, commit the output the real ones do).
struct Controlled : FabDocument {
    akDMD::Mesh* input = nullptr;
    akDMD::Mesh* prepared = nullptr;
    akDMD::FabSlices* slices = nullptr;
    akDMD::FabPipeline* attribute = nullptr;
    FabPipeline* controller = nullptr;
    std::vector<std::string> log;
    bool chain = false;
    std::string failing;  // the stage that throws

    Controlled() {
        input = meshObject({2});
        prepared = makeObject(&akDMD::FabPrepMeshClass::createPrepMesh);
        slices = makeObject(&akDMD::FabSlicesClass::createSlices);
        attribute = makeObject(&akDMD::FabPipelineClass::createPipeline);
        // The attribute is linked to its meshes and slices and committed before getOrCreate, so
        // the controller is created on an attribute whose links are already in place.
        step([&] {
            akDMD::TypedMod<akDMD::FabPipeline> m(attribute);
            attribute->setInputMeshAttribute(input);
            attribute->setPreparedMeshAttribute(prepared);
            attribute->setSlicesAttribute(slices);
            m.commit();
            controller = FabPipeline::getOrCreate(attribute);
        });
        akDMA::PipelineStages& stages = akDMA::pipelineStages();
        stages.prepareMesh = [this](FabPipeline&) {
            note("prepare");
            // The geometry flag matters: a commit of the prepared mesh without it marks nothing
            // dirty, and the chain would end here.
            if (chain) commitMesh(prepared, true);
        };
        stages.updateSlices = [this](FabPipeline&) {
            note("slice");
            if (chain) {
                akDMD::TypedMod<akDMD::FabSlices> m(slices);
                // Toggling instead of setting a fixed value makes each run a real change of the
                // slice set, which marks layout and assembly dirty.
                slices->setVisible(!slices->isVisible());
                m.commit();
            }
        };
        stages.updateLayout = [this](FabPipeline&) { note("layout"); };
        stages.buildAssembly = [this](FabPipeline&) { note("assembly"); };
        // note() comes first, so a refresh named in failing throws before it touches the
        // parameters. The parameter change marks slicing dirty, which is how a refresh leads on to
        // the next stage.
        stages.refreshSplinePoints = [this](FabPipeline&) { note("spline"), changeParams(); };
        stages.refreshDepths = [this](FabPipeline&) { note("depths"), changeParams(); };
    }
    // The stage functions capture this, and the table outlives the fixture. Without the reset a
    // later controller would call into a destroyed object.
    ~Controlled() { akDMA::pipelineStages() = akDMA::PipelineStages(); }

    // The name is logged before the throw, so a failing stage still appears in the log.
    void note(const std::string& stage) {
        log.push_back(stage);
        if (stage == failing) throw std::runtime_error("stage failed");
    }
    // A committed change of a mesh attribute, of its geometry or not.
    void commitMesh(akDMD::Mesh* mesh, bool geometry) {
        akDMD::TypedMod<akDMD::Mesh> m(mesh);
        if (geometry)
            mesh->addMesh(core_test::triangles(1));
        else
            mesh->setVisible(!mesh->isVisible());
        // The flag has to be set before the commit, because the listeners decide by it: a change
        // of the prepared mesh marks slicing just when it is set, while the input mesh marks
        // preparation either way.
        m.geometryChanged = geometry;
        m.commit();
    }
    // Appends the current count as a new depth, so the list differs from the stored one on each
    // call: an empty list becomes {0}, then {0, 1}.
    void changeParams() {
        akDMD::FabSliceParams* params = controller->getSliceParams();
        vn::vector<double> depths = params->depths1.get();
        depths.push_back(double(depths.size()));
        params->depths1.assign(depths);
    }
    // Runs every stage once with nothing logged; then auto-run is off and
    // the enabled mask is 7 again.
    void settle() {
        // Assembly is enabled first, since its dirty bit would otherwise stay set. Turning
        // auto-run on already takes one step, so the mask goes from 15 to 14 (preparation), 12
        // (slicing) and 0 (layout with assembly); the remaining steps find nothing due. This count
        // relies on chain being off.
        step([&] {
            controller->enableStages(8);
            controller->setAutoRun(true);
            for (int i = 0; i < 4; ++i) controller->step();
            controller->setAutoRun(false);
            controller->disableStages(8);
        });
        log.clear();
    }
};

}  // namespace

TEST(PipelineController, ANewControllerIsStoredOnItsAttributeWithAutoRunOff) {
    Controlled c;
    EXPECT_EQ(c.attribute->getController(), c.controller);
    EXPECT_EQ(FabPipeline::getOrCreate(c.attribute), c.controller);
    EXPECT_FALSE(c.controller->getAutoRun());
    EXPECT_EQ(c.controller->getEnabledStages(), 7);
    // All four stages are due from the start, and the log stays empty because auto-run is off.
    EXPECT_EQ(c.controller->getDirtyStages(), 15);
    EXPECT_TRUE(c.log.empty());
    EXPECT_EQ(c.controller->getFabMesh(), c.prepared->object()->findAttribute<akDMD::FabMesh>());
    EXPECT_EQ(c.controller->getAssembly(), c.slices->object()->findAttribute<akDMD::FabAssembly>());
    EXPECT_EQ(c.controller->getLayout(), c.slices->object()->findAttribute<akDMD::FabLayout>());
    EXPECT_EQ(c.controller->getPrepParams(), c.attribute->object()->findAttribute<akDMD::FabPrepParams>());
}

TEST(PipelineController, AStepRunsTheFirstDueStageOrLayoutThenAssembly) {
    struct Case {
        int enabled;
        int dirty;  // made from settled: 1 input mesh, 2 parameters, 12 slice set
        std::vector<std::string> ran;
    };
    // Each row gets a single step. With chain off the stages commit nothing that could cause
    // another, so {15, 3} runs preparation and leaves slicing waiting. A stage also needs the
    // earlier ones enabled, layout excepted: in {13, 12} layout and assembly are both enabled and
    // dirty, but slicing is off, so nothing runs.
    const Case cases[] = {
        {15, 1, {"prepare"}},
        {15, 3, {"prepare"}},
        {15, 2, {"slice"}},
        {13, 2, {}},  // slicing disabled
        {14, 2, {}},  // slicing needs preparation enabled
        {14, 1, {}},
        {15, 14, {"slice"}},  // slicing dirty holds back layout and assembly
        {15, 12, {"layout", "assembly"}},
        {11, 12, {"assembly"}},  // assembly does not wait for layout
        {7, 12, {"layout"}},
        {13, 12, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(&k - cases);
        Controlled c;
        c.settle();
        c.step([&] {
            // Together the two calls turn the settled mask 7 into exactly k.enabled. For 13, 15 &
            // ~13 is 2, so slicing is switched off, and enableStages(13) then adds assembly.
            c.controller->disableStages(15 & ~k.enabled);
            c.controller->enableStages(k.enabled);
            if (k.dirty & 1) c.commitMesh(c.input, false);
            if (k.dirty & 2) c.changeParams();
            // One commit of the slice set marks layout and assembly together, so a row cannot ask
            // for 4 or 8 alone.
            if (k.dirty & 12) {
                akDMD::TypedMod<akDMD::FabSlices> m(c.slices);
                c.slices->setVisible(false);
                m.commit();
            }
        });
        // With auto-run off the changes only set bits.
        EXPECT_TRUE(c.log.empty());
        EXPECT_EQ(c.controller->getDirtyStages(), k.dirty);
        c.step([&] { c.controller->setAutoRun(true); });
        EXPECT_EQ(c.log, k.ran);
    }
}

TEST(PipelineController, ListenersMarkTheStagesTheirChangesFeed) {
    // The change starts from a mask of 0, so dirty is the exact mask it must leave. Auto-run stays
    // off, so a name in queued is a refresh that runs without it, not a stage.
    struct Case {
        const char* what;
        std::function<void(Controlled&)> change;
        int dirty;
        std::vector<std::string> queued;
    };
    const Case cases[] = {
        {"input mesh geometry", [](Controlled& c) { c.commitMesh(c.input, true); }, 1, {}},
        {"input mesh visibility", [](Controlled& c) { c.commitMesh(c.input, false); }, 1, {}},
        {"input mesh transform",
         [](Controlled& c) {
             auto* t = c.input->object()->findAttribute<akDMD::MeshTransform>();
             akDMD::TypedMod<akDMD::MeshTransform> m(t);
             // No new value is assigned: announcing the change and committing it is enough to mark
             // preparation.
             t->willModify();
             m.commit();
         },
         1,
         {}},
        {"preparation switch",
         [](Controlled& c) { c.controller->getPrepParams()->shrinkwrap.assign(true); },
         1,
         {}},
        {"slice parameters", [](Controlled& c) { c.changeParams(); }, 2, {}},
        {"prepared mesh geometry", [](Controlled& c) { c.commitMesh(c.prepared, true); }, 2, {"depths"}},
        {"prepared mesh visibility", [](Controlled& c) { c.commitMesh(c.prepared, false); }, 0, {}},
        {"prepared mesh without refresh",
         [](Controlled& c) {
             // This stops the depth refresh alone; the geometry change still marks slicing.
             c.controller->setRefreshOnMeshChange(false);
             c.commitMesh(c.prepared, true);
         },
         2,
         {}},
        {"spline mode",
         [](Controlled& c) {
             akDMD::FabSliceParams* params = c.controller->getSliceParams();
             akDMD::TypedMod<akDMD::FabSliceParams> m(params);
             params->setMode(akDMD::FabSliceParams::Spline);
             m.commit();
             // In Spline mode the spline points are refreshed before the depths. Both change the
             // parameters, yet the mask still reads 2, because slicing is merely marked again.
             c.commitMesh(c.prepared, true);
         },
         2,
         {"spline", "depths"}},
        {"slice set",
         [](Controlled& c) {
             akDMD::TypedMod<akDMD::FabSlices> m(c.slices);
             c.slices->setVisible(false);
             m.commit();
         },
         12,
         {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Controlled c;
        c.settle();
        c.step([&] { k.change(c); });
        EXPECT_EQ(c.controller->getDirtyStages(), k.dirty);
        EXPECT_EQ(c.log, k.queued);
    }
}

TEST(PipelineController, AutoRunRunsTheChainDepthFirstInsideTheCommits) {
    for (bool spline : {false, true}) {
        SCOPED_TRACE(spline);
        Controlled c;
        c.chain = true;
        c.step([&] {
            // Without bit 8 the chain would end at layout and leave a mask of 8 instead of 0.
            c.controller->enableStages(8);
            if (spline) {
                akDMD::TypedMod<akDMD::FabSliceParams> m(c.controller->getSliceParams());
                c.controller->getSliceParams()->setMode(akDMD::FabSliceParams::Spline);
                m.commit();
            }
            c.controller->setAutoRun(true);
        });
        // Each refresh commits new parameters and so starts slicing. In Spline mode the spline
        // refresh carries the chain through to assembly before the depth refresh gets its turn and
        // starts it again, hence the second slice, layout and assembly.
        const std::vector<std::string> once = {"prepare", "depths", "slice", "layout", "assembly"};
        const std::vector<std::string> twice = {"prepare", "spline", "slice",  "layout",  "assembly",
                                                "depths",  "slice",  "layout", "assembly"};
        EXPECT_EQ(c.log, spline ? twice : once);
        EXPECT_EQ(c.controller->getDirtyStages(), 0);
    }
}

TEST(PipelineController, EnablingStepsAtOnceAndDisablingNever) {
    Controlled c;
    c.settle();
    c.step([&] {
        c.controller->setAutoRun(true);
        c.controller->disableStages(2);
        c.changeParams();  // slicing dirty but disabled
    });
    EXPECT_TRUE(c.log.empty());
    // Slicing is already due, so enableStages runs it itself. Since chain is off, slicing commits
    // no slices and layout does not follow.
    c.step([&] { c.controller->enableStages(2); });
    EXPECT_EQ(c.log, std::vector<std::string>{"slice"});
    // With mask 7 a slicing run leaves assembly dirty; enabling it runs it
    // without layout.
    c.log.clear();
    c.step([&] {
        akDMD::TypedMod<akDMD::FabSlices> m(c.slices);
        c.slices->setVisible(false);
        m.commit();
    });
    EXPECT_EQ(c.log, std::vector<std::string>{"layout"});
    EXPECT_EQ(c.controller->getDirtyStages(), 8);
    c.log.clear();
    c.step([&] { c.controller->enableStages(8); });
    EXPECT_EQ(c.log, std::vector<std::string>{"assembly"});
}

TEST(PipelineController, AStageThatThrowsIsDirtyAgainAndTheChainStops) {
    Controlled c;
    c.chain = true;
    c.failing = "slice";
    // The transaction is opened by hand so that it is still open after the throw, and the masks
    // can be read before and after the revert.
    c.manager().beginTransaction();
    EXPECT_THROW(c.controller->setAutoRun(true), std::runtime_error);
    EXPECT_EQ(c.log, (std::vector<std::string>{"prepare", "depths", "slice"}));
    // Slicing gets its bit back, while preparation, which ran in the same call, keeps its bit
    // clear.
    EXPECT_EQ(c.controller->getDirtyStages() & 2, 2);
    EXPECT_EQ(c.controller->getDirtyStages() & 1, 0);
    // The operation that stepped rolls its transaction back.
    c.manager().revert();
    EXPECT_EQ(c.controller->getDirtyStages(), 15);
    EXPECT_FALSE(c.controller->getAutoRun());
    EXPECT_EQ(c.prepared->numMeshes(), 0);
}

TEST(PipelineController, UndoRestoresAutoRunAndTheMasksButNotTheRefreshFlag) {
    Controlled c;
    // Both changes share one step, so a single undo takes them back. Turning auto-run on also runs
    // preparation, so the 15 expected below shows that undo restores the dirty mask too.
    c.step([&] {
        c.controller->disableStages(4);
        c.controller->setAutoRun(true);
    });
    c.controller->setRefreshOnMeshChange(false);
    ASSERT_TRUE(c.undo());
    EXPECT_FALSE(c.controller->getAutoRun());
    EXPECT_EQ(c.controller->getEnabledStages(), 7);
    EXPECT_EQ(c.controller->getDirtyStages(), 15);
    EXPECT_FALSE(c.controller->getRefreshOnMeshChange());
}

TEST(PipelineController, UnitConversionsAgainstInches) {
    // The position in this table is the unit number, and each entry is that unit's length in
    // metres. Unit 5 gives 0.3048 / 0.0254 = 12 inches.
    const double metres[] = {0.001, 0.01, 1, 1000, 0.0254, 0.3048, 0.9144, 1609.344};
    for (int u = 0; u < 8; ++u) {
        SCOPED_TRACE(u);
        const double in = FabPipeline::inchesPer(u), per = FabPipeline::perInch(u);
        // Inches against inches must be exactly 1, not just close, so that converting by it
        // changes no value.
        if (u == 4) {
            EXPECT_EQ(in, 1.0);
            EXPECT_EQ(per, 1.0);
        }
        EXPECT_DOUBLE_EQ(in, metres[u] / 0.0254);
        EXPECT_NEAR(in * per, 1.0, 1e-15);
    }
    EXPECT_DOUBLE_EQ(FabPipeline::inchesPer(0), 1 / 25.4);
    EXPECT_DOUBLE_EQ(FabPipeline::perInch(0), 25.4);
    Controlled c;
    // Changing the stock unit must leave the model unit's factors at 1.
    c.step([&] { c.attribute->getStockUnits().assign(0); });
    EXPECT_DOUBLE_EQ(c.controller->inchesPerStockUnit(), 1 / 25.4);
    EXPECT_DOUBLE_EQ(c.controller->stockUnitsPerInch(), 25.4);
    EXPECT_EQ(c.controller->inchesPerModelUnit(), 1.0);
    EXPECT_EQ(c.controller->unitsPerInch(), 1.0);
}
