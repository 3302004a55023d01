#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Application/ANM/akANMManager.h"
#include "Application/DMG/akDMGFabAssemblyDraw.h"
#include "Application/Fab/akUIFabAssembly.h"
#include "ApplicationSupport.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "FabDrawSupport.h"
#include "Support/akFunction.h"
#include "Support/akProperty.h"

namespace fab_assembly_steps_test {
namespace {

using akDMD::FabSliceParams;
using akSupport::BoundedDouble;
using namespace fabdraw_test;

using SlicePtr = boost::shared_ptr<corvel::slice_t>;
using AssemblyMod = akDMD::TypedMod<akDMD::FabAssembly>;

const char* const kNames[] = {"alpha", "beta", "gamma", "delta", "epsilon"};

// n stacked slices with one part each, named in turn.
std::vector<SlicePtr> namedStack(int n) {
    std::vector<SlicePtr> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(labelledSlice("Z", identityFrame(), i, 1));
        out.back()->parts[0]->name = kNames[i];
    }
    return out;
}

// A slice set of n stacked slices with one named part each, in that
// assembly order, its stepper, an animation clock on the test's time, and
// the change kinds of every assembly record after the order was built.
struct StepWorld : AnimatedSliceWorld {
    vn::Reference<akUI::FabAssembly> stepper;
    // The host's handle on the stepper's property, as the tool shares it.
    akSupport::PropertyRef view;
    std::vector<int> records;

    explicit StepWorld(int n)
        : AnimatedSliceWorld(fabobj_test::twoPresets(), FabSliceParams::Stacked, namedStack(n)) {
        stepper = new akUI::FabAssembly(set.object);
        view = akSupport::createUnTxdView(stepper->getTimeProperty());
        vnRTB::connectMember(
            set.object->modified,
            new vnRTB::FunctionArgMember<const akDMD::Modification&, StepWorld>(this, &StepWorld::onModified),
            client);
        step([&] {
            akDMD::FabAssembly::PartList list;
            for (int i = 0; i < n; ++i)
                list.push_back(akDMD::AssembledPart::create(i, 0, slices[i]->parts[0], slices[i], 0));
            AssemblyMod m(assembly, AssemblyMod::Order);
            assembly->setParts(list);
            m.commit();
        });
        records.clear();
    }
    ~StepWorld() {
        client.disconnectAll();
        view = nullptr;
        stepper = nullptr;
    }

    void onModified(const akDMD::Modification& m) {
        if (auto* record = dynamic_cast<const AssemblyMod*>(&m)) records.push_back(record->getChanges());
    }
    void setStep(double value) {
        step([&] {
            AssemblyMod m(assembly, 12);
            assembly->setStep(value);
            m.commit();
        });
        records.clear();
    }
    BoundedDouble time() const { return akSupport::get<BoundedDouble>(view); }
    std::string partName() const { return stepper->getPartName().asCStringWith(vnString::kConvertPlain); }
};

enum Command { Next, Prev, Last };

void run(StepWorld& w, Command c) {
    w.step([&] {
        if (c == Next) w.stepper->assemblyNextStep();
        if (c == Prev) w.stepper->assemblyPrevStep();
        if (c == Last) w.stepper->assemblyLastStep();
    });
}

// Next goes to the whole step after, at most the part count; previous to
// the whole step before, at least 1; last to the count. Each is one record
// (no echo of the step it wrote back), and the property shows the step in
// the range 1 to the count.
TEST(FabAssemblySteps, CommandsMoveByWholeStepsAndClampAtTheEnds) {
    const struct {
        int parts;
        double from;
        Command command;
        double to;
        int kind;
    } cases[] = {
        {5, 3.4, Next, 4, 4}, {5, 3.4, Prev, 2, 4}, {3, 2, Next, 3, 4},   {3, 3, Next, 3, 4},
        {3, 2.7, Next, 3, 4}, {3, 1, Prev, 1, 4},   {3, 1.5, Prev, 1, 4}, {3, 1, Last, 3, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.parts << " parts from " << c.from << " command " << c.command);
        StepWorld w(c.parts);
        w.setStep(c.from);
        run(w, c.command);
        EXPECT_EQ(w.stepper->getStep(), c.to);
        EXPECT_EQ(w.assembly->getStep(), c.to);
        EXPECT_EQ(w.records, std::vector<int>{c.kind});
        const BoundedDouble t = w.time();
        EXPECT_EQ(t.value(), c.to);
        EXPECT_EQ(t.minimum(), 1.0);
        EXPECT_EQ(t.maximum(), double(c.parts));
        EXPECT_EQ(w.stepper->getNumSteps(), c.parts);
    }
}

TEST(FabAssemblySteps, AnEmptyOrderStaysAsItIs) {
    StepWorld w(0);
    const double before = w.assembly->getStep();
    for (Command c : {Next, Prev, Last}) {
        run(w, c);
        EXPECT_EQ(w.assembly->getStep(), before) << c;
        EXPECT_EQ(w.time().value(), before) << c;
    }
    EXPECT_EQ(w.stepper->getNumSteps(), 0);
    EXPECT_EQ(w.partName(), "");
}

// The property is the host's way to scrub: what it writes is stored as the
// step, unclamped, at once; the part index and name follow the whole part.
TEST(FabAssemblySteps, WritingTheTimeStoresTheStepUnchanged) {
    StepWorld w(3);
    const struct {
        double value;
        int index;
        const char* name;
    } cases[] = {{2.5, 2, "Part: beta"}, {1, 1, "Part: alpha"}, {3.99, 3, "Part: gamma"}, {7, 7, ""},
                 {0.5, 0, ""},           {-1.5, -1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        w.records.clear();
        w.step([&] { akSupport::set(w.view, c.value); });
        EXPECT_EQ(w.assembly->getStep(), c.value);
        ASSERT_FALSE(w.records.empty());
        for (int kind : w.records) EXPECT_EQ(kind, 12) << "shown at once";
        EXPECT_EQ(w.stepper->getPartIndex(), c.index);
        EXPECT_EQ(w.partName(), c.name);
        EXPECT_EQ(w.time().maximum(), 3.0) << "a plain number keeps the range";
    }
}

// Every assembly change sets range and value, the material's too; the
// range is empty until the first.
TEST(FabAssemblySteps, TheRangeFollowsEachAssemblyChange) {
    StepWorld w(3);
    {
        akUI::FabAssembly fresh(w.set.object);
        const BoundedDouble t = akSupport::get<BoundedDouble>(fresh.getTimeProperty());
        EXPECT_EQ(t.value(), 1.0);
        EXPECT_EQ(t.minimum(), 1.0);
        EXPECT_EQ(t.maximum(), 0.0);
    }
    EXPECT_EQ(w.time().maximum(), 3.0);
    EXPECT_EQ(w.time().value(), 3.0);
    w.step([&] {
        akDMD::FabAssembly::PartList shorter;
        shorter.push_back(akDMD::AssembledPart::create(0, 0, w.slices[0]->parts[0], w.slices[0], 0));
        shorter.push_back(akDMD::AssembledPart::create(1, 0, w.slices[1]->parts[0], w.slices[1], 0));
        AssemblyMod m(w.assembly, AssemblyMod::Order);
        w.assembly->setParts(shorter);
        m.commit();
    });
    EXPECT_EQ(w.time().maximum(), 2.0);
    EXPECT_EQ(w.time().value(), w.assembly->getStep());
    // A range written by the controller alone (its own listener does not
    // hear it) stays until the next assembly change, here of the material.
    w.records.clear();
    w.step([&] {
        akSupport::set(w.stepper->getTimeProperty(), BoundedDouble(w.assembly->getStep(), 1, 50),
                       akSupport::kPropertyModFull);
    });
    EXPECT_EQ(w.time().maximum(), 50.0);
    EXPECT_TRUE(w.records.empty());
    w.step([&] {
        AssemblyMod m(w.assembly, AssemblyMod::Material);
        w.assembly->setMaterialName("Birch");
        m.commit();
    });
    EXPECT_EQ(w.time().value(), w.assembly->getStep());
    EXPECT_EQ(w.time().maximum(), 2.0);
}

// Through the published function, as the host calls it: the next part
// slides in over 0.6 s on the draw, no echo of the step cuts it short.
TEST(FabAssemblySteps, NextStepSlidesThePartInOnTheAssemblyDraw) {
    StepWorld w(3);
    w.setStep(2);
    auto* draw = new akDMG::FabAssemblyDraw(w.registry, w.set.object);
    w.registry->setObjectDraw(w.set.object, draw);
    w.at(1);
    EXPECT_EQ(draw->displayedStep(), 2.0);

    vn::Reference<akDYD::Function> next =
        akDYD::makeFunction("assemblyNextStep", w.stepper.get(), &akUI::FabAssembly::assemblyNextStep);
    w.clock.set(10);
    w.step([&] { EXPECT_FALSE(next->call({})); });
    EXPECT_EQ(w.records, std::vector<int>{4});
    EXPECT_TRUE(draw->isAnimating());
    w.at(10.3);
    const double halfway = draw->displayedStep();
    EXPECT_GT(halfway, 2.0);
    EXPECT_LT(halfway, 3.0);
    w.at(10.61);
    EXPECT_FALSE(draw->isAnimating());
    EXPECT_EQ(draw->displayedStep(), 3.0);
}

}  // namespace
}  // namespace fab_assembly_steps_test
