/*
 * Checks the selection set: how its items are ordered, what its two signals report, how it is
 * assigned, swapped and boxed, and how undo and redo restore it. Changes are grouped in a Batch,
 * and listeners hear once per batch, with the items it touched. The first tests use made-up
 * addresses as objects, which works because comparing items does not follow the pointer; the world
 * box and undo tests need real objects. A Listener connected after the set is filled counts only
 * what the test does next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Application/DMG/akDMGSelectionSet.h"
#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIBuiltinTask.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIUndoManager.h"
#include "ApplicationSupport.h"
#include "Document/Model/akDMDDocument.h"
#include "DocumentModel/ModelTestSupport.h"

namespace selection_set_test {
namespace {

using akDMG::SelectionItem;
using akDMG::SelectionItems;
using akDMG::SelectionSet;

// Items are ordered by address only; they are never followed.
akDMD::Object* object(std::uintptr_t address) { return reinterpret_cast<akDMD::Object*>(address); }

// Counts both signals of a set and keeps the last difference.
struct Listener {
    int changed = 0, modified = 0;
    SelectionItems difference;
    vnRTB::Client client;
    // Both connections hold this listener's address, so it has to stay where it was built; the
    // tests keep it as a local declared after its set.
    explicit Listener(SelectionSet& set) {
        vnRTB::connectMember(
            set.changedSignal,
            new vnRTB::FunctionArgMember<SelectionSet&, Listener>(this, &Listener::onChanged), client);
        vnRTB::connectMember(
            set.modifiedSignal,
            new vnRTB::FunctionArgMember<const SelectionItems&, Listener>(this, &Listener::onModified),
            client);
    }
    void onChanged(SelectionSet&) { ++changed; }
    void onModified(const SelectionItems& items) {
        ++modified;
        difference = items;
    }
};

// Builds a set before a listener can be connected to it, so filling it does not disturb a test's
// counts.
SelectionSet setOf(std::initializer_list<SelectionItem> items) {
    SelectionSet set;
    SelectionSet::Batch batch(set);
    for (const SelectionItem& item : items) batch.add(item);
    return set;
}

// The address decides first, then an item without indices comes before one with them, then the
// first index and the second. An index of -1 sorts after the others: (-1, 0) follows (7, 0), and
// (0, -1) follows (0, 5). The loop also compares each pair the other way round, which must give
// the opposite sign.
TEST(SelectionItem, Order) {
    const struct {
        SelectionItem a, b;
        int order;
    } cases[] = {
        {SelectionItem(object(0x1000)), SelectionItem(object(0x2000)), -1},
        {SelectionItem(object(0x2000)), SelectionItem(object(0x1000), 0, 0), 1},
        {SelectionItem(object(0x1000)), SelectionItem(object(0x1000), 0, 0), -1},
        {SelectionItem(object(0x1000)), SelectionItem(object(0x1000)), 0},
        {SelectionItem(object(0x1000), 1, 9), SelectionItem(object(0x1000), 2, 0), -1},
        {SelectionItem(object(0x1000), 2, 1), SelectionItem(object(0x1000), 2, 3), -1},
        {SelectionItem(object(0x1000), -1, 0), SelectionItem(object(0x1000), 7, 0), 1},
        {SelectionItem(object(0x1000), 0, -1), SelectionItem(object(0x1000), 0, 5), 1},
        {SelectionItem(object(0x1000), 4, 4), SelectionItem(object(0x1000), 4, 4), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SelectionItem::compare(c.a, c.b), c.order);
        EXPECT_EQ(SelectionItem::compare(c.b, c.a), -c.order);
    }
}

TEST(SelectionSet, ABatchSignalsOnce) {
    const SelectionItem a(object(0x10)), b(object(0x20)), c(object(0x20), 1, 0);
    struct Case {
        const char* name;
        std::function<void(SelectionSet&)> change;
        int signals;
        std::vector<SelectionItem> difference;
    };
    // The difference lists the items touched, not the net change. Adding b to {a, b} still signals
    // with {b}, and clearing {a, b, c} and then adding a reports all three, though a ends up
    // selected again. A batch that touches nothing stays silent.
    const Case cases[] = {
        {"three adds in a batch",
         [&](SelectionSet& s) {
             SelectionSet::Batch batch(s);
             batch.add(a);
             batch.add(b);
             batch.add(c);
         },
         1,
         {a, b, c}},
        {"an item already there", [&](SelectionSet& s) { SelectionSet::Batch(s).add(b); }, 1, {b}},
        {"clear", [](SelectionSet& s) { s.clear(); }, 1, {a, b, c}},
        {"clear inside a batch",
         [&](SelectionSet& s) {
             SelectionSet::Batch batch(s);
             s.clear();
             batch.add(a);
         },
         1,
         {a, b, c}},
        {"a batch that adds nothing", [](SelectionSet& s) { SelectionSet::Batch batch(s); }, 0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SelectionSet set = setOf({a, b});
        // The two clear cases start from {a, b, c}. The batch is a temporary that ends with its
        // statement, so this addition is over before the listener connects.
        if (std::string(k.name) == "clear") SelectionSet::Batch(set).add(c);
        if (std::string(k.name) == "clear inside a batch") SelectionSet::Batch(set).add(c);
        Listener listener(set);
        k.change(set);
        EXPECT_EQ(listener.changed, k.signals);
        EXPECT_EQ(listener.modified, k.signals);
        if (k.signals) {
            EXPECT_EQ(listener.difference.size(), k.difference.size());
        }
        // With the sizes equal, finding each expected item once proves the two differences are the
        // same.
        for (const SelectionItem& item : k.difference) EXPECT_EQ(listener.difference.count(item), 1u);
    }
    SelectionSet empty;
    Listener listener(empty);
    empty.clear();
    EXPECT_EQ(listener.changed + listener.modified, 0) << "clearing an empty set says nothing";
}

TEST(SelectionSet, AssignSwapAndCompare) {
    const SelectionItem a(object(0x10)), b(object(0x20)), c(object(0x30));
    SelectionSet target = setOf({b, c});
    const SelectionSet source = setOf({a, b});
    Listener heard(target);
    // {b, c} becomes {a, b}: a is new and c is gone, so the difference is {a, c}. The common b is
    // left out.
    target = source;
    EXPECT_TRUE(target == source);
    EXPECT_EQ(heard.modified, 1);
    EXPECT_EQ(heard.difference, (SelectionItems{a, c}));
    target = target;  // itself: nothing moves, listeners still hear
    EXPECT_TRUE(target == source);

    SelectionSet one = setOf({a, b}), two = setOf({a, b});
    Listener first(one), second(two);
    // Swapping equal sets changes nothing, yet both listeners are told, with an empty difference.
    one.swap(two);
    EXPECT_EQ(first.changed, 1);
    EXPECT_EQ(second.changed, 1);
    EXPECT_TRUE(first.difference.empty());
    EXPECT_TRUE(second.difference.empty());

    SelectionSet other = setOf({c});
    // A listener stays with its set object and does not move with the contents: first still hears
    // one, which goes from {a, b} to {c}, so the difference is all three items.
    one.swap(other);
    EXPECT_EQ(one.getItems(), (SelectionItems{c}));
    EXPECT_EQ(other.getItems(), (SelectionItems{a, b}));
    EXPECT_EQ(first.difference, (SelectionItems{a, b, c}));

    EXPECT_TRUE(setOf({a, b}) == setOf({a, b}));
    EXPECT_FALSE(setOf({a, b}) == setOf({a, c}));
    EXPECT_FALSE(setOf({a}) == setOf({a, b}));
    EXPECT_TRUE(SelectionSet().getWorldBox().isUnset());
    EXPECT_TRUE(SelectionSet().isEmpty());
}

// A box attribute answering a fixed local box.
class FixedBox : public akDMD::BoundingBox {
public:
    FixedBox(akDMD::Object* owner, const vnLinear::Box3& box) : BoundingBox(owner), mBox(box) {}
    vnLinear::Box3 computeBox() const override { return mBox; }

private:
    vnLinear::Box3 mBox;
};

TEST(SelectionSet, TheWorldBoxJoinsTheBoxesOfItsObjects) {
    using vnLinear::Box3;
    using vnLinear::Point;
    model_test::Services services;
    akDMD::Object* a = akDMD::Object::create(nullptr);
    a->addAttribute(new FixedBox(a, Box3(Point(0, 0, 0), Point(1, 1, 1))));
    akDMD::Object* b = akDMD::Object::create(nullptr);
    b->addAttribute(new FixedBox(b, Box3(Point(2, -1, 0.5), Point(3, 0, 5))));
    akDMD::Object* boxless = akDMD::Object::create(nullptr);
    struct Case {
        const char* name;
        std::vector<akDMD::Object*> items;
        Box3 expected;
    };
    // For two objects the smaller of each minimum and the larger of each maximum count: (2, -1,
    // 0.5) with (0, 0, 0) gives (0, -1, 0), and (3, 0, 5) with (1, 1, 1) gives (3, 1, 5).
    // Selecting just boxless objects leaves the box unset.
    const Case cases[] = {
        {"one object", {a}, Box3(Point(0, 0, 0), Point(1, 1, 1))},
        {"two objects", {b, a}, Box3(Point(0, -1, 0), Point(3, 1, 5))},
        {"an object without a box adds nothing", {boxless, b}, Box3(Point(2, -1, 0.5), Point(3, 0, 5))},
        {"only boxless objects", {boxless}, Box3()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionSet set;
        {
            // The inner scope ends the batch before the box is asked for.
            SelectionSet::Batch batch(set);
            for (akDMD::Object* o : c.items) batch.add(SelectionItem(o));
        }
        const Box3 box = set.getWorldBox();
        ASSERT_EQ(box.isUnset(), c.expected.isUnset());
        // An unset box has no corners worth comparing.
        if (box.isUnset()) continue;
        const double got[6] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
        const Box3& e = c.expected;
        const double want[6] = {e.min.x, e.min.y, e.min.z, e.max.x, e.max.y, e.max.z};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], want[i]) << i;
    }
    // The sets that pointed at these objects were local to the loop, so they are gone by now.
    for (akDMD::Object* o : {a, b, boxless}) services.dispose(o);
}

TEST(TxnSelectionSet, UndoAndRedoBringTheSelectionBack) {
    document_test::FakeImageIO images;
    app_test::Factory factory;
    akUI::Application app(&images, &factory, new app_test::Timers, 1);
    ASSERT_TRUE(app.newDocument());
    akUI::Document* document = app.getCurrentDocument();
    SelectionSet& selection = *document->getSelection();
    const SelectionItem camera(document->getDataModel()->getCameraObject());
    {
        // The selection is changed inside a transacted context, and closing that context leaves a
        // step that the undo task below can take back.
        akUI::Context context(&app, akUI::Context::Transacted);
        SelectionSet::Batch(selection).add(camera);
    }
    ASSERT_EQ(selection.getItems(), (SelectionItems{camera}));
    EXPECT_TRUE(selection.getWorldBox().isUnset()) << "the camera object has no bounding box";
    // Connected after the selection was made, so it counts just the undo and the redo.
    Listener listener(selection);
    vn::Reference<akSupport::Task> task;
    akUI::BuiltinTask::createUndoTask(task);
    // The task has run by the time addTask returns; the checks that follow depend on it.
    app.addTask(task);
    EXPECT_TRUE(selection.isEmpty());
    EXPECT_EQ(listener.modified, 1);
    EXPECT_EQ(listener.difference, (SelectionItems{camera}));
    akUI::BuiltinTask::createRedoTask(task);
    app.addTask(task);
    EXPECT_EQ(selection.getItems(), (SelectionItems{camera}));
    EXPECT_EQ(listener.modified, 2);
    // Were the restored selection recorded as a change of its own, the undo history would gain a
    // step; after one undo and one redo nothing may be left to redo.
    EXPECT_FALSE(document->getUndoManager()->canRedo()) << "restoring took no new step";
}

}  // namespace
}  // namespace selection_set_test
