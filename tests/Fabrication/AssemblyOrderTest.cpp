#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Document/Fabrication/akDMAAssemblyOrder.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "FabObjectsSupport.h"
#include "FabTestSupport.h"

using akDMD::FabSliceParams;

namespace {

using PartPtr = boost::shared_ptr<corvel::part_t>;

// Slices built by hand: each named part sits alone on a slice of the given
// family and number; links join parts both ways.
struct Parts {
    struct Spec {
        std::string name, family;
        int number;
    };
    std::vector<boost::shared_ptr<corvel::slice_t>> slices;
    std::map<std::string, PartPtr> byName;
    std::map<const corvel::part_t*, std::string> names;
    PartPtr foreign{new corvel::part_t(4, 0.02)};

    explicit Parts(const std::vector<Spec>& specs) {
        const corvel::mat_t<3> frame = fab_test::slicerFrame(vnLinear::AffineMatrix::Identity);
        for (const Spec& s : specs) {
            PartPtr part(new corvel::part_t(4, 0.02));
            byName[s.name] = part;
            names[part.get()] = s.name;
            slices.push_back(boost::shared_ptr<corvel::slice_t>(
                new corvel::slice_t(s.family, frame, s.number, double(s.number), {part})));
        }
    }
    void join(const std::string& a, const std::string& b) {
        byName[a]->joined_parts.push_back(byName[b]);
        byName[b]->joined_parts.push_back(byName[a]);
    }
    // A link to a part that no longer exists and one to a part of no slice.
    void addDeadLinks(const std::string& a) {
        PartPtr gone(new corvel::part_t(4, 0.02));
        byName[a]->joined_parts.push_back(gone);
        byName[a]->joined_parts.push_back(foreign);
    }
    std::string describe(const akDMA::AssembledParts& order) const {
        std::string out;
        for (const auto& entry : order) out += names.at(entry->getPart().get());
        return out;
    }
};

// Z1 a, Z2 b, Z3 f, Y1 c, Y2 d, Y3 e; b is notched to c, d and e, c also
// to a; f to nothing.
Parts notched(bool deadLinks) {
    Parts p({{"a", "Z", 1}, {"b", "Z", 2}, {"f", "Z", 3}, {"c", "Y", 1}, {"d", "Y", 2}, {"e", "Y", 3}});
    p.join("a", "c");
    p.join("b", "c");
    p.join("b", "d");
    p.join("b", "e");
    if (deadLinks) p.addDeadLinks("f");
    return p;
}

}  // namespace

TEST(AssemblyOrder, OrdersEveryPartOnceByMode) {
    struct Case {
        int mode;
        bool deadLinks;
        std::string expected;
    };
    const Case cases[] = {
        {FabSliceParams::Stacked, false, "abfcde"},
        // Partners after their starting part by slice number; then the part
        // with the most connections left.
        {FabSliceParams::Interlocked, false, "bcdeaf"},
        // A "Y" partner brings its own partners right after it.
        {FabSliceParams::Radial, false, "bcadef"},
        {FabSliceParams::Spline, false, "bcadef"},
        {FabSliceParams::None, false, "bcadef"},
        // Links to parts gone or outside the set count but are skipped.
        {FabSliceParams::Interlocked, true, "bcdefa"},
        {FabSliceParams::Radial, true, "bcadef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SCOPED_TRACE(c.deadLinks);
        fab_test::Pipeline pipeline;
        Parts parts = notched(c.deadLinks);
        fab_test::resetWith(*pipeline.slices, parts.slices);
        akDMA::AssembledParts order;
        akDMA::computeAssemblyOrder(pipeline.slices, order, c.mode);
        EXPECT_EQ(parts.describe(order), c.expected);
        // Entries name their slice and their running index over all parts.
        for (const auto& entry : order) {
            const int i = entry->getSliceIndex();
            EXPECT_EQ(entry->getSlice(), parts.slices[i]);
            EXPECT_EQ(entry->getPartIndex(), i);
            if (c.mode == FabSliceParams::Stacked) {
                EXPECT_EQ(entry->getPendingCount(), 0);
            }
        }
    }
}

TEST(AssemblyOrder, StackedKeepsEachSlicesPartsInListOrder) {
    fab_test::Pipeline pipeline;
    const corvel::mat_t<3> frame = fab_test::slicerFrame(vnLinear::AffineMatrix::Identity);
    auto first = fab_test::slice(frame, 1.0, 2);
    auto second = fab_test::slice(frame, 2.0, 1);
    fab_test::resetWith(*pipeline.slices, {first, second});
    akDMA::AssembledParts order;
    akDMA::computeAssemblyOrder(pipeline.slices, order, FabSliceParams::Stacked);
    ASSERT_EQ(order.size(), 3);
    EXPECT_EQ(order[0]->getPart(), first->parts[0]);
    EXPECT_EQ(order[1]->getPart(), first->parts[1]);
    EXPECT_EQ(order[2]->getPart(), second->parts[0]);
    EXPECT_EQ(order[2]->getPartIndex(), 2);
    EXPECT_EQ(order[2]->getSliceIndex(), 1);
}

TEST(AssemblyOrder, AnEmptySetGivesAnEmptyOrderAndOutputIsAppendedTo) {
    for (int mode : {1, 2, 4}) {
        fab_test::Pipeline pipeline;
        akDMA::AssembledParts order;
        akDMA::computeAssemblyOrder(pipeline.slices, order, mode);
        EXPECT_EQ(order.size(), 0);
        Parts parts = notched(false);
        fab_test::resetWith(*pipeline.slices, parts.slices);
        akDMA::computeAssemblyOrder(pipeline.slices, order, mode);
        akDMA::computeAssemblyOrder(pipeline.slices, order, mode);
        EXPECT_EQ(order.size(), 12);
    }
}

TEST(AssemblyOrder, TheStageStoresTheOrderAsOneUndoableStep) {
    using namespace fabobj_test;
    FabDocument doc;
    akDMD::Mesh* input = doc.meshObject({2});
    akDMD::Mesh* prepared = doc.makeObject(&akDMD::FabPrepMeshClass::createPrepMesh);
    akDMD::FabSlices* slices = doc.makeObject(&akDMD::FabSlicesClass::createSlices);
    akDMD::FabPipeline* attribute = doc.makeObject(&akDMD::FabPipelineClass::createPipeline);
    akDMA::FabPipeline* controller = nullptr;
    doc.step([&] {
        akDMD::TypedMod<akDMD::FabPipeline> m(attribute);
        attribute->setInputMeshAttribute(input);
        attribute->setPreparedMeshAttribute(prepared);
        attribute->setSlicesAttribute(slices);
        m.commit();
        controller = akDMA::FabPipeline::getOrCreate(attribute);
    });
    akDMD::FabSliceParams* params = controller->getSliceParams();
    doc.step([&] {
        akDMD::TypedMod<FabSliceParams> m(params);
        params->setMode(FabSliceParams::Interlocked);
        m.commit();
        akDMD::TypedMod<akDMD::FabSlices> link(slices);
        slices->setSliceParams(params);
        link.commit();
    });
    Parts parts = notched(false);
    fab_test::resetWith(*slices, parts.slices);
    akDMD::FabAssembly* assembly = controller->getAssembly();
    ASSERT_NE(assembly, nullptr);
    // The controller runs the installed stage once assembly is enabled;
    // slicing would replace the hand-built set, so it is left out.
    akDMA::installStages(akDMA::pipelineStages());
    akDMA::pipelineStages().updateSlices = nullptr;
    doc.step([&] {
        controller->enableStages(akDMA::FabPipeline::Assembly);
        controller->setAutoRun(true);
        for (int i = 0; i < 3; ++i) controller->step();
        controller->setAutoRun(false);
    });
    akDMA::pipelineStages() = akDMA::PipelineStages();
    EXPECT_EQ(controller->getDirtyStages(), 0);
    EXPECT_EQ(parts.describe(assembly->getParts()), "bcdeaf");
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(assembly->numParts(), 0);
    ASSERT_TRUE(doc.redo());
    EXPECT_EQ(parts.describe(assembly->getParts()), "bcdeaf");
}
