/*
 * Exercises properties that share a value through groups: who hears a write, which validators are
 * asked, and what linking and moving do to values and order. The tests build groups, attach Ear
 * and Validator objects, write through one member and compare the outcome on the others. Items are
 * compared by address, so a pass means that members hand out the same item object, not an equal
 * copy. An Ear records from the moment it listens, so values set up beforehand stay out of its
 * lists.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "PropertyTestSupport.h"

using namespace akSupport;
using namespace proptest;

namespace {

// Walks the group from p and collects bare addresses in iteration order. With skip set, p itself
// is left out. The pointers own nothing, so they are good only while the caller holds references
// to the members.
std::vector<const Property*> groupOf(const PropertyRef& p, bool skip) {
    std::vector<const Property*> out;
    for (PropertyGroupIterator it(p.get(), skip); it.isValid(); it.next()) out.push_back(it.current().get());
    return out;
}

// A group of three members on one untransacted holder, or a transacted
// property with two views on its twin holder.
struct Group {
    std::vector<PropertyRef> members;
};

Group untransactedGroup() {
    PropertyRef a = createUnTxdProperty("g");
    return {{a, createUnTxdView(a), createUnTxdView(a)}};
}

// Index 0 is the transacted member, 1 and 2 are the untransacted views. Group iteration gives the
// same order, and some tests cast member 0 to TxdProperty.
Group twinnedGroup(akTXN::Manager& m) {
    PropertyRef a = createTxdProperty(m, "g");
    return {{a, createUnTxdView(a), createUnTxdView(a)}};
}

}  // namespace

TEST(Property, NewPropertiesHaveNoValue) {
    akTXN::Manager m;
    EXPECT_FALSE(createTxdProperty(m, "t")->value());
    EXPECT_FALSE(createUnTxdProperty("u")->value());
    const ConstItemRef item = number(3);
    PropertyRef withValue(new UnTxdProperty("v", item));
    EXPECT_EQ(withValue->value().get(), item.get());
    // A view of a null property is a null reference, not a property without a value.
    EXPECT_FALSE(createUnTxdView(PropertyRef()));
}

TEST(Property, Basename) {
    // The result is what follows the last dot: "a.b.c" gives "c". With no dot the whole name comes
    // back, and a trailing dot leaves nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"a.b.c", "c"}, {"abc", "abc"}, {"a.", ""}, {".b", "b"}, {"", ""}};
    for (const auto& c : cases)
        EXPECT_STREQ(createUnTxdProperty(c.first)->basename().c_str(), c.second) << c.first;
}

TEST(Property, OnlyTheOtherMembersOfAGroupHearAChange) {
    akTXN::Manager m;
    // Kind 0 has one holder for all three members; kind 1 has two, so a write must also cross from
    // one holder to the other.
    for (int kind = 0; kind < 2; ++kind) {
        Group g = kind == 0 ? untransactedGroup() : twinnedGroup(m);
        for (int setter = 0; setter < 3; ++setter) {
            // New ears for each setter start with empty lists, which lets the check demand exactly
            // Begin, Change and End from this one write.
            Ear ears[3];
            for (int i = 0; i < 3; ++i) ears[i].listen(g.members[i]);
            ConstItemRef item = number(setter);
            EXPECT_TRUE(g.members[setter]->setValue(item));
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(g.members[i]->value().get(), item.get()) << kind << setter << i;
                EXPECT_EQ(ears[i].types, i == setter ? std::vector<int>{} : full()) << kind << setter << i;
                // The others hear Change with the new value already stored.
                if (i != setter) {
                    EXPECT_EQ(ears[i].valuesAtChange, std::vector<const akPLST::Item*>{item.get()});
                }
            }
        }
    }
}

TEST(Property, GroupOrderIsTransactedMembersFirst) {
    akTXN::Manager m;
    // The view does not keep the property it was made from alive; the temporary reference ends
    // with this statement.
    PropertyRef view = createUnTxdView(createTxdProperty(m, "x"));
    PropertyRef t = createTxdProperty(m, "y");
    linkProperties(t, view);  // t joins the transacted holder behind the view
    PropertyRef view2 = createUnTxdView(view);
    std::vector<const Property*> fromView = groupOf(view2, false);
    ASSERT_EQ(fromView.size(), 3u);  // the first transacted member went with its last reference
    EXPECT_EQ(fromView[0], t.get());
    EXPECT_EQ(fromView[1], view.get());
    EXPECT_EQ(fromView[2], view2.get());
    EXPECT_EQ(groupOf(view, true), (std::vector<const Property*>{t.get(), view2.get()}));
}

TEST(Property, ValidatorsOfTheFirstMemberWithAnyAreAsked) {
    akTXN::Manager m;
    Group g = twinnedGroup(m);  // order: transacted member, view 1, view 2
    // Member 0 has no validator yet, so the search goes past it and reaches the one on member 1.
    Validator second(g.members[1]);
    ConstItemRef item = number(1);
    EXPECT_TRUE(g.members[0]->setValue(item));
    EXPECT_EQ(second.asked, 1);

    Validator first(g.members[0]);
    item = number(2);
    // Written through a view, yet member 0 is asked: group order decides, not the member being
    // written. The search ends there, so second keeps its count of 1.
    EXPECT_TRUE(g.members[2]->setValue(item));
    EXPECT_EQ(first.asked, 1);
    EXPECT_EQ(second.asked, 1);
}

TEST(Property, ReplacingValidatorMakesSetValueFalseAndItsItemIsStored) {
    PropertyRef p = createUnTxdProperty("p");
    const ConstItemRef replacement = number(42);
    Validator v(p, replacement);
    ConstItemRef proposed = number(1);
    // The validator assigns through the reference it is given, so proposed itself points to item
    // 42 afterwards. The caller can thus see what was stored, and false tells that it is not the
    // proposal.
    EXPECT_FALSE(p->setValue(proposed));
    EXPECT_EQ(p->value().get(), replacement.get());
    EXPECT_EQ(proposed.get(), replacement.get());

    PropertyRef q = createUnTxdProperty("q");
    Validator keeps(q);
    ConstItemRef item = number(1);
    EXPECT_TRUE(q->setValue(item));
    EXPECT_EQ(keeps.asked, 1);
}

TEST(Property, TypedChangesSendOneTypeAndFullChangesValidateTwice) {
    PropertyRef p = createUnTxdProperty("p");
    PropertyRef view = createUnTxdView(p);
    Ear ear(view);
    Validator v(p);
    // Each row is one write: its type, the types the view must hear and how often the validator
    // must be asked.
    struct Case {
        PropertyModType type;
        std::vector<int> heard;
        int asked;
    };
    const Case cases[] = {{kPropertyModChange, {1}, 1},
                          {kPropertyModBegin, {0}, 1},
                          {kPropertyModEnd, {2}, 1},
                          {kPropertyModFull, {0, 1, 2}, 2}};
    for (const Case& c : cases) {
        ear.reset();
        // Ear and validator live across all rows, so both are cleared here; otherwise the count
        // would add up to 5 by the last row.
        v.asked = 0;
        ConstItemRef item = number(int(c.type));
        EXPECT_TRUE(p->setValue(item, c.type));
        EXPECT_EQ(ear.types, c.heard) << c.type;
        EXPECT_EQ(v.asked, c.asked) << c.type;
        // Even a lone Begin or End write stores its item, which the view reads back.
        EXPECT_EQ(view->value().get(), item.get());
    }
    // A typed change stores before it tells.
    ear.reset();
    ConstItemRef item = number(9);
    p->setValue(item, kPropertyModChange);
    EXPECT_EQ(ear.valuesAtChange, std::vector<const akPLST::Item*>{item.get()});
}

TEST(Property, PropertySetFindsReplacesAndIteratesByName) {
    vn::Reference<PropertySet> set(new PropertySet);
    PropertyRef b = createUnTxdProperty("b");
    set->add(b);
    set->add(createUnTxdProperty("a.z"));
    set->add(createUnTxdProperty("c"));
    // A null reference adds no entry: the name list below has three names.
    set->add(PropertyRef());
    EXPECT_FALSE(set->find("missing"));
    EXPECT_EQ(set->find("b").get(), b.get());

    PropertyRef b2 = createUnTxdProperty("b");
    set->add(b2);
    EXPECT_EQ(set->find("b").get(), b2.get());
    std::vector<std::string> names;
    for (const auto& entry : set->properties()) names.push_back(entry.first.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"a.z", "b", "c"}));
    // Adding the stored property again keeps it.
    set->add(set->find("c"));
    EXPECT_TRUE(set->find("c"));
}

TEST(Property, LinkingAcrossGroupsSharesTheTargetValue) {
    akTXN::Manager m;
    Group source = twinnedGroup(m);
    Group target = twinnedGroup(m);
    ConstItemRef sourceValue = number(1), targetValue = number(2);
    source.members[0]->setValue(sourceValue);
    target.members[1]->setValue(targetValue);

    Ear moved[3];
    for (int i = 0; i < 3; ++i) moved[i].listen(source.members[i]);
    // The arguments are single members, but the whole source group moves. It takes the value of
    // the second argument's group, so 1 gives way to 2 and each source member hears a full change.
    linkProperties(source.members[2], target.members[0]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(source.members[i]->value().get(), targetValue.get()) << i;
        EXPECT_EQ(moved[i].types, full()) << i;
    }

    // Now one group of six: a change through any member reaches the five others.
    std::vector<PropertyRef> all = target.members;
    // Indexes 0 to 2 are the target members and 3 to 5 the source members, so setter 4 writes
    // through source.members[1].
    all.insert(all.end(), source.members.begin(), source.members.end());
    for (size_t setter = 0; setter < all.size(); ++setter) {
        std::vector<std::unique_ptr<Ear>> ears;
        for (const PropertyRef& p : all) ears.push_back(std::make_unique<Ear>(p));
        ConstItemRef item = number(double(setter));
        all[setter]->setValue(item);
        for (size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(all[i]->value().get(), item.get());
            EXPECT_EQ(ears[i]->types, i == setter ? std::vector<int>{} : full()) << setter << " " << i;
        }
    }
}

TEST(Property, LinkingWithinAGroupKeepsTheOrderAndTellsEveryone) {
    akTXN::Manager m;
    Group g = twinnedGroup(m);
    PropertyRef extra = createTxdProperty(m, "e");
    // extra joins the group of g, which now has four members, two of them transacted. The ears are
    // attached after this link, so only the second link is recorded.
    linkProperties(extra, g.members[0]);
    const std::vector<const Property*> before = groupOf(g.members[0], false);
    std::vector<std::unique_ptr<Ear>> ears;
    for (const Property* p : before)
        ears.push_back(std::make_unique<Ear>(PropertyRef(const_cast<Property*>(p))));
    // Both arguments are already in one group: the order stays, yet the link still sends a full
    // change to all four, including the two named here.
    linkProperties(g.members[1], extra);
    EXPECT_EQ(groupOf(g.members[0], false), before);
    for (const auto& ear : ears) EXPECT_EQ(ear->types, full());
}

TEST(Property, LinkingIntoAHolderWithoutTwinCreatesOneWithoutValue) {
    akTXN::Manager m;
    Group source = twinnedGroup(m);
    ConstItemRef old = number(1), kept = number(2);
    source.members[0]->setValue(old);
    PropertyRef target = createTxdProperty(m, "t");
    target->setValue(kept);

    // target has no view and so no untransacted twin. The transacted source member joins its
    // holder and reads 2 at once, while the views go to a new twin that gets a value only with the
    // next write.
    linkProperties(source.members[0], target);
    EXPECT_EQ(source.members[0]->value().get(), kept.get());
    EXPECT_FALSE(source.members[1]->value());
    EXPECT_FALSE(source.members[2]->value());
    ConstItemRef next = number(3);
    target->setValue(next);
    for (const PropertyRef& p : source.members) EXPECT_EQ(p->value().get(), next.get());

    // The other way: transacted members moved to an untransacted target
    // without a link get a new transacted holder.
    Group other = twinnedGroup(m);
    PropertyRef plain = createUnTxdProperty("plain");
    linkProperties(other.members[0], plain);
    ASSERT_EQ(groupOf(plain, false).size(), 4u);
    ConstItemRef last = number(4);
    plain->setValue(last);
    for (const PropertyRef& p : other.members) EXPECT_EQ(p->value().get(), last.get());
}

TEST(UnTxdProperty, HolderMembersAndLifetimes) {
    PropertyRef a = createUnTxdProperty("a");
    PropertyRef b = createUnTxdView(a);
    Ear ea(a), eb(b);
    ConstItemRef item = number(5);
    a->setValue(item);
    EXPECT_EQ(b->value().get(), item.get());
    EXPECT_TRUE(ea.types.empty());
    EXPECT_EQ(eb.types, full());

    // This reference keeps the holder alive for the checks and gives direct access to its member
    // list.
    vn::Reference<UnTxdPropertyData> holder = static_cast<UnTxdProperty*>(a.get())->data();
    b = nullptr;
    ASSERT_EQ(holder->members().size(), 1);
    EXPECT_EQ(holder->members()[0], a.get());
    EXPECT_EQ(a->value().get(), item.get());
}

TEST(UnTxdProperty, MoveToTellsOnlyTheMovedProperty) {
    akTXN::Manager m;
    for (int kind = 0; kind < 2; ++kind) {
        Group from = kind ? twinnedGroup(m) : untransactedGroup();
        Group to = kind ? twinnedGroup(m) : untransactedGroup();
        Ear fromEars[3], toEars[3];
        for (int i = 0; i < 3; ++i) {
            fromEars[i].listen(from.members[i]);
            toEars[i].listen(to.members[i]);
        }
        ConstItemRef value = number(8);
        to.members[0]->setValue(value);
        // The write above already reached the ears of members 1 and 2, so they are emptied to see
        // the move alone.
        for (Ear& e : toEars) e.reset();
        if (kind) {
            // The cast needs member 0 to be the transacted property, as twinnedGroup arranges.
            // moveTo takes a holder, not a property, and moves this one member.
            TxdProperty* t = static_cast<TxdProperty*>(from.members[0].get());
            t->moveTo(static_cast<TxdProperty*>(to.members[0].get())->data());
        } else {
            UnTxdProperty* u = static_cast<UnTxdProperty*>(from.members[0].get());
            u->moveTo(static_cast<UnTxdProperty*>(to.members[0].get())->data());
        }
        EXPECT_EQ(fromEars[0].types, full());
        // A member left behind hears nothing, unlike with linkProperties, which takes the whole
        // group along.
        EXPECT_TRUE(fromEars[1].types.empty());
        for (Ear& e : toEars) EXPECT_TRUE(e.types.empty());
        EXPECT_EQ(from.members[0]->value().get(), value.get());
    }
}

// A listener may reshape the group while a write tells it: members that join
// are told what is still to come, members that go hear nothing more, and a
// writer moved elsewhere stores into, and tells, its new group.
TEST(Property, ListenersReshapingTheGroupMidWrite) {
    akTXN::Manager m;
    PropertyRef t = createTxdProperty(m, "t");
    PropertyRef writer = createUnTxdView(t);
    PropertyRef leaving = createUnTxdView(t);
    PropertyRef joined;
    Ear leavingEar(leaving), joinedEar;

    // Told first (transacted members lead): on Begin one view joins, one goes.
    struct Reshaper {
        PropertyRef* joined;
        PropertyRef* leaving;
        Ear* joinedEar;
        std::vector<int> types;
        void modified(ConstPropertyRef property, PropertyModType type) {
            types.push_back(int(type));
            if (type != kPropertyModBegin) return;
            *joined = createUnTxdView(PropertyRef(const_cast<Property*>(property.get())));
            // Listening starts while Begin is still being sent, and the turn of the new view is
            // yet to come, so it hears Begin too.
            joinedEar->listen(*joined);
            *leaving = nullptr;
        }
    } reshaper{&joined, &leaving, &joinedEar, {}};
    vnRTB::Client client;
    vnRTB::connectMember(t->modifiedSignal,
                         new vnRTB::Function2ArgsMember<ConstPropertyRef, PropertyModType, Reshaper>(
                             &reshaper, &Reshaper::modified),
                         client);
    ConstItemRef item = number(1);
    EXPECT_TRUE(writer->setValue(item));
    EXPECT_EQ(reshaper.types, full());
    EXPECT_EQ(joinedEar.types, full());
    // leaving went away during Begin, before its turn came, so not even Begin was heard.
    EXPECT_TRUE(leavingEar.types.empty());
    EXPECT_EQ(joined->value().get(), item.get());
    // Ends the reshaping before the second write; otherwise another view would join on its Begin.
    client.disconnectAll();

    // On Begin the writer moves to another group: the store and Change and
    // End go there; the group it left keeps its value.
    PropertyRef elsewhere = createUnTxdProperty("e");
    Ear elsewhereEar(elsewhere), tEar(t);
    struct Mover {
        PropertyRef writer;
        PropertyRef target;
        void modified(ConstPropertyRef, PropertyModType type) {
            if (type != kPropertyModBegin) return;
            static_cast<UnTxdProperty*>(writer.get())
                ->moveTo(static_cast<UnTxdProperty*>(target.get())->data());
        }
    } mover{writer, elsewhere};
    vnRTB::connectMember(
        joined->modifiedSignal,
        new vnRTB::Function2ArgsMember<ConstPropertyRef, PropertyModType, Mover>(&mover, &Mover::modified),
        client);
    joinedEar.reset();
    ConstItemRef moved = number(2);
    EXPECT_TRUE(writer->setValue(moved));
    // t and joined were told Begin before the writer had left. Change and End then went to
    // elsewhere, which in turn did not hear Begin.
    EXPECT_EQ(tEar.types, std::vector<int>{0});
    EXPECT_EQ(joinedEar.types, std::vector<int>{0});
    EXPECT_EQ(elsewhereEar.types, (std::vector<int>{1, 2}));
    EXPECT_EQ(elsewhere->value().get(), moved.get());
    EXPECT_EQ(t->value().get(), item.get());
    client.disconnectAll();
}
