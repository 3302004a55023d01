/*
 * Follows a modification record from opening to commit: through the changed attribute, the later
 * attributes of its object, the object's signal and the document's signal, then the responses
 * queued on it. Listeners and responses append names to one shared event log, so a test can
 * compare the order of a whole commit with a list of strings. The log has to be cleared after any
 * preparing assignment, since that propagates too. Value assignments take the same path, either in
 * a record of their own or in one that the caller passes in and commits.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Document/Model/akDMDValueProperty.h"
#include "ModelTestSupport.h"

using namespace model_test;
using akDMD::Modification;
using akDMD::TypedMod;

namespace {

// A document with one object of four probes, whose object and document
// signals log "object" and "document".
struct FourProbes {
    // Declared first because the initialisers below use its manager and makeObject, and members
    // are built in declaration order.
    Services services;
    akDMD::Document* document = akDMD::Document::create(&services.manager);
    akDMD::Object* object = services.makeObject(4);
    Listener objectListener{"object"};
    Listener documentListener{"document"};

    // The log is cleared last, so nothing logged while the object is added can show up in a test's
    // expected list.
    FourProbes() {
        document->addObject(object);
        objectListener.listen(object->modified);
        documentListener.listen(document->modified);
        events().clear();
    }
    // The body runs before the members are destroyed, so the manager and both listeners still
    // exist while the document is disposed.
    ~FourProbes() { services.dispose(document); }

    Probe* at(int k) const { return probe(object, k); }
    std::vector<std::uint64_t> counters() const {
        std::vector<std::uint64_t> out;
        for (int k = 0; k < 4; ++k) out.push_back(at(k)->modificationCount());
        return out;
    }
};

// Counts live responses so a test sees every one deleted.
struct Counted : Modification::ResponseBase {
    // Without a body the response only logs its name when it is sent.
    Counted(std::string name, std::function<void(const Modification&)> body = nullptr)
        : mName(std::move(name)), mBody(std::move(body)) {
        ++sLive;
    }
    ~Counted() override { --sLive; }
    // The name is logged before the body runs, so whatever the body commits or queues appears
    // after it in the log.
    void send(const Modification& m) override {
        events().push_back(mName);
        if (mBody) mBody(m);
    }
    // Shared by the tests and not reset between them, so a response leaked in one would also fail
    // the zero checks of those that follow.
    static inline int sLive = 0;

private:
    std::string mName;
    std::function<void(const Modification&)> mBody;
};

// Queues a response from the object's modified signal, once per commit.
struct Queuer {
    // May be unset or return null; in both cases nothing is queued.
    std::function<Modification::ResponseBase*()> make;
    vnRTB::Client client;
    void onModification(const Modification& m) {
        if (make)
            if (Modification::ResponseBase* r = make()) m.addResponse(r);
    }
    // The connection stores this object's address, so a Queuer must stay where it is once it
    // listens.
    void listen(akDMD::Object* object) {
        vnRTB::connectMember(
            object->modified,
            new vnRTB::FunctionArgMember<const Modification&, Queuer>(this, &Queuer::onModification), client);
    }
};

}  // namespace

// Each attribute notifies only those after it. For k = 1 the log has "modified 1", then "earlier
// 2" and "earlier 3", but nothing from attribute 0.
TEST(Propagation, ReachesTheAttributeTheLaterOnesTheObjectAndTheDocumentInOrder) {
    const std::vector<std::vector<std::string>> expected = {
        {"modified 0", "earlier 1", "earlier 2", "earlier 3", "object", "document"},
        {"modified 1", "earlier 2", "earlier 3", "object", "document"},
        {"modified 2", "earlier 3", "object", "document"},
        {"modified 3", "object", "document"},
    };
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        FourProbes f;
        std::vector<std::uint64_t> counters = f.counters();
        // Opening the record marks the attribute as being modified but logs nothing; the events
        // come with the commit.
        TypedMod<Probe> m(f.at(k));
        EXPECT_TRUE(f.at(k)->isBeingModified());
        EXPECT_TRUE(events().empty());
        m.commit();
        EXPECT_EQ(events(), expected[k]);
        EXPECT_FALSE(f.at(k)->isBeingModified());
        // Only the attribute the record was opened on counts. Those that logged "earlier" keep
        // their counters.
        counters[k] += 1;
        EXPECT_EQ(f.counters(), counters);
    }
}

// Both kinds go from 0 to 1 at the commit. Going back to the earlier state returns the transacted
// one to 0, while the other has nothing in the journal to restore it and stays at 1.
TEST(Propagation, AnUntransactedAttributeCountsWithoutAJournalMarkSoUndoKeepsItsCounter) {
    struct Case {
        bool transacted;
        std::uint64_t afterUndo;
    };
    for (Case c : {Case{true, 0}, Case{false, 1}}) {
        SCOPED_TRACE(c.transacted);
        Services services;
        akDMD::Object* object = akDMD::Object::create(nullptr);
        Probe* attribute = c.transacted ? new Probe(object, 0) : new Untransacted(object, 0);
        object->addAttribute(attribute);
        akTXN::Manager& manager = services.manager;
        const vn::Reference<akTXN::State> before = manager.currentState();  // kept, so undo can reach it
        manager.beginTransaction();
        TypedMod<Probe> m(attribute);
        m.commit();
        EXPECT_EQ(attribute->modificationCount(), 1u);
        // An attribute that marks the journal leaves content in the open transaction; the
        // untransacted one leaves it empty.
        EXPECT_EQ(manager.isOpenTransactionEmpty(), !c.transacted);
        manager.commit();
        manager.gotoState(before);
        EXPECT_EQ(attribute->modificationCount(), c.afterUndo);
        services.dispose(object);
    }
}

TEST(TypedValue, AssigningTheCurrentValueDoesNothingAtAll) {
    FourProbes f;
    f.at(1)->x.assign(2.5);
    f.at(1)->list.assign(vn::vector<double>{1.0, 2.0});
    // The two assignments above were real changes and have logged events, so the log must be
    // emptied before the equal ones are tried.
    events().clear();
    const std::vector<std::uint64_t> counters = f.counters();
    // Opened by hand so that the test can see whether the equal assignments put anything into it.
    f.services.manager.beginTransaction();
    f.at(1)->x.assign(2.5);
    f.at(1)->list.assign(vn::vector<double>{1.0, 2.0});  // equal element by element
    EXPECT_TRUE(f.services.manager.isOpenTransactionEmpty());
    f.services.manager.commit();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(f.counters(), counters);
    EXPECT_FALSE(f.at(1)->isBeingModified());
}

TEST(TypedValue, ADifferentValueWithoutARecordPropagatesOnceWithOnlyThatFieldChanged) {
    struct Case {
        const char* name;
        std::function<void(Probe&)> change;
        int field;  // 0 x, 1 y, 2 list, 3 viaAlloc
    };
    const Case cases[] = {
        {"double", [](Probe& p) { p.y.assign(-1.0); }, 1},
        {"longer vector",
         [](Probe& p) {
             p.list.assign(vn::vector<double>{1.0, 2.0, 3.0});
         },
         2},
        {"one element differs",
         [](Probe& p) {
             p.list.assign(vn::vector<double>{1.0, 2.5});
         },
         2},
        {"through the allocation function", [](Probe& p) { p.viaAlloc.assign(5.0); }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FourProbes f;
        Probe& p = *f.at(2);
        // The starting point for the two list cases: one is longer, the other has the same length
        // and differs in its second element only.
        p.list.assign(vn::vector<double>{1.0, 2.0});
        const std::vector<std::uint64_t> counters = f.counters();
        std::vector<std::vector<bool>> seen;
        Queuer q;
        q.make = [&]() -> Modification::ResponseBase* { return nullptr; };
        // The record belongs to the assign call, so the test cannot ask it afterwards. This
        // listener copies the answers out while the document's signal is being sent.
        struct Watch {
            Probe* p;
            std::vector<std::vector<bool>>* seen;
            vnRTB::Client client;
            void on(const Modification& m) {
                seen->push_back({m.hasChanged(&p->x), m.hasChanged(&p->y), m.hasChanged(&p->list),
                                 m.hasChanged(&p->viaAlloc)});
                // Listeners get the base type, but the record is still the one typed for the
                // attribute and can be cast back to it.
                EXPECT_NE(dynamic_cast<const TypedMod<Probe>*>(&m), nullptr);
            }
        } watch{&p, &seen, {}};
        vnRTB::connectMember(f.document->modified,
                             new vnRTB::FunctionArgMember<const Modification&, Watch>(&watch, &Watch::on),
                             watch.client);
        events().clear();
        c.change(p);
        ASSERT_EQ(seen.size(), 1u);
        std::vector<bool> expected(4, false);
        // For a list case field is 2, so the expected answers are false, false, true, false.
        expected[c.field] = true;
        EXPECT_EQ(seen[0], expected);
        // The list assignment that set the starting point has already counted once, so the value
        // goes from 1 to 2 here.
        EXPECT_EQ(p.modificationCount(), counters[2] + 1);
        EXPECT_EQ(events(), (std::vector<std::string>{"modified 2", "earlier 3", "object", "document"}));
        EXPECT_EQ(p.openModifications(), 0);
    }
}

TEST(TypedValue, TwoFieldsInOneCallerRecordPropagateOnceBothChanged) {
    FourProbes f;
    Probe& p = *f.at(0);
    TypedMod<Probe> m(&p);
    p.x.assign(1.0, &m);
    p.y.assign(2.0, &m);
    // The second write to y replaces the value at once, as the get below shows, but it joins the
    // same record and so adds no further propagation.
    p.y.assign(3.0, &m);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(p.y.get(), 3.0);
    m.commit();
    // The record still answers for its fields after its commit.
    EXPECT_TRUE(m.hasChanged(&p.x));
    EXPECT_TRUE(m.hasChanged(&p.y));
    EXPECT_FALSE(m.hasChanged(&p.list));
    EXPECT_EQ(p.modificationCount(), 1u);
    EXPECT_EQ(std::count(events().begin(), events().end(), "document"), 1);
}

// "second" is added while "first" is being sent, so sending must also pick up responses that
// arrive while it runs.
TEST(Responses, OneQueuedByAResponseRunsInTheSameCommitAfterIt) {
    FourProbes f;
    Queuer q;
    q.make = [] {
        return new Counted("first", [](const Modification& m) { m.addResponse(new Counted("second")); });
    };
    q.listen(f.object);
    TypedMod<Probe> m(f.at(3));
    m.commit();
    EXPECT_EQ(events(), (std::vector<std::string>{"modified 3", "object", "document", "first", "second"}));
    EXPECT_EQ(Counted::sLive, 0);
}

TEST(Responses, AResponseThatCommitsARecordFinishesItBeforeTheNextOuterResponse) {
    FourProbes f;
    Queuer q;
    // The inner commit fires the same object signal and calls make again. Without this flag every
    // pass would queue another response that commits, and the chain would not end.
    bool outer = true;
    q.make = [&]() -> Modification::ResponseBase* {
        if (!outer) return nullptr;
        outer = false;
        return new Counted("outer 1", [&](const Modification& m) {
            // Queued before the inner record is even opened, yet logged last: the inner commit
            // runs through its object and document signals before the outer record goes on to its
            // next response.
            m.addResponse(new Counted("outer 2"));
            TypedMod<Probe> inner(f.at(2));
            inner.commit();
        });
    };
    q.listen(f.object);
    TypedMod<Probe> m(f.at(3));
    m.commit();
    EXPECT_EQ(events(), (std::vector<std::string>{"modified 3", "object", "document", "outer 1", "modified 2",
                                                  "earlier 3", "object", "document", "outer 2"}));
}

// Open records are counted, not flagged: two are open, the first commit leaves one, and only the
// second ends the modified state. Each commit still propagates and counts separately.
TEST(Responses, TwoRecordsOnOneAttributeKeepItBeingModifiedUntilTheSecondCommit) {
    FourProbes f;
    Probe& p = *f.at(1);
    {
        TypedMod<Probe> first(&p);
        TypedMod<Probe> second(&p);
        EXPECT_EQ(p.openModifications(), 2);
        first.commit();
        EXPECT_TRUE(p.isBeingModified());
        second.commit();
        EXPECT_FALSE(p.isBeingModified());
    }
    EXPECT_EQ(p.modificationCount(), 2u);
    EXPECT_EQ(std::count(events().begin(), events().end(), "object"), 2);
}

// In the response case "thrower" throws while "later" is still waiting. In the listener case both
// are queued by the object's signal before the document's listener throws, so neither has been
// sent. Both ways the waiting responses must be deleted unsent.
TEST(Responses, AThrowingResponseOrListenerEndsTheRecordAndDropsWhatWasNotSent) {
    struct Case {
        const char* name;
        bool listenerThrows;
    };
    for (Case c : {Case{"response", false}, Case{"listener", true}}) {
        SCOPED_TRACE(c.name);
        FourProbes f;
        Queuer q;
        q.make = [] {
            return new Counted("thrower", [](const Modification& m) {
                m.addResponse(new Counted("never"));
                throw std::runtime_error("stage failed");
            });
        };
        Queuer q2;
        q2.make = [] { return new Counted("later"); };
        q2.listen(f.object);  // connected first: runs after q
        q.listen(f.object);
        // Listens to the document, whose signal comes after the object's, so the responses are
        // already queued when it throws.
        struct Thrower {
            bool armed;
            vnRTB::Client client;
            void on(const Modification&) {
                if (armed) throw std::runtime_error("listener failed");
            }
        } thrower{c.listenerThrows, {}};
        vnRTB::connectMember(
            f.document->modified,
            new vnRTB::FunctionArgMember<const Modification&, Thrower>(&thrower, &Thrower::on),
            thrower.client);
        Probe& p = *f.at(0);
        // The assignment opens a record of its own, so the exception passes through it and must
        // close it on the way out.
        EXPECT_THROW(p.x.assign(4.0), std::runtime_error);
        EXPECT_EQ(p.openModifications(), 0);
        EXPECT_EQ(Counted::sLive, 0);
        EXPECT_EQ(std::count(events().begin(), events().end(), "never"), 0);
        EXPECT_EQ(std::count(events().begin(), events().end(), "later"), 0);

        // The next record propagates and sends normally.
        q.make = nullptr;
        // Only the two throwing sources are switched off. q2 still listens, which is why "later"
        // ends the expected list.
        thrower.armed = false;
        events().clear();
        TypedMod<Probe> next(&p);
        next.commit();
        EXPECT_EQ(events(), (std::vector<std::string>{"modified 0", "earlier 1", "earlier 2", "earlier 3",
                                                      "object", "document", "later"}));
        EXPECT_EQ(p.openModifications(), 0);
        EXPECT_EQ(Counted::sLive, 0);
    }
}

TEST(Responses, ARecordDestroyedWithoutCommitEndsAndSendsNothing) {
    FourProbes f;
    Probe& p = *f.at(0);
    {
        TypedMod<Probe> m(&p);
        // Queued directly on the record, with no signal involved. Leaving the scope without a
        // commit must delete it unsent.
        m.addResponse(new Counted("queued"));
        EXPECT_TRUE(p.isBeingModified());
    }
    EXPECT_FALSE(p.isBeingModified());
    EXPECT_EQ(Counted::sLive, 0);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(p.modificationCount(), 0u);
}

TEST(TypedValue, ManyFieldsInOneRecordAreEachRecordedOnce) {
    // More fields than a record keeps in itself, each given twice.
    FourProbes f;
    std::vector<akDMD::Value<double>*> fields;
    for (int k = 0; k < 4; ++k) {
        fields.push_back(&f.at(k)->x);
        fields.push_back(&f.at(k)->y);
    }
    TypedMod<Probe> m(f.at(0));
    // The first round adds eight fields and the second offers the same eight again, so the count
    // must be 8 and not 16. Six of them belong to attributes other than the one the record was
    // opened on.
    for (int round = 0; round < 2; ++round)
        for (akDMD::Value<double>* v : fields) m.addChangedValue(v);
    EXPECT_EQ(m.changedValueCount(), 8);
    for (akDMD::Value<double>* v : fields) EXPECT_TRUE(m.hasChanged(v));
    EXPECT_FALSE(m.hasChanged(&f.at(0)->list));
    m.commit();
}

TEST(TypedValue, APropertyConnectionCopiesBothWays) {
    FourProbes f;
    Probe& p = *f.at(1);
    p.x.assign(1.5);
    events().clear();
    struct NoAdaptor {};
    auto* connection = new akDMD::TypedValuePropertyConnection<double, NoAdaptor>(&f.services.manager, &p.x);
    // This reference is given up by the release at the end of the test.
    connection->retain();
    // The connection needs a property before a value can be copied in either direction.
    connection->setProperty(akSupport::createUnTxdProperty("depth"));
    connection->valueToProperty();
    EXPECT_EQ(akSupport::get<double>(connection->getProperty()), 1.5);

    connection->propertyToValue();  // the same value: nothing
    EXPECT_TRUE(events().empty());
    // Changing the property does not touch the value by itself; the copy below does, and it
    // propagates like a normal assignment.
    akSupport::set(connection->getProperty(), 2.25);
    connection->propertyToValue();
    EXPECT_EQ(p.x.get(), 2.25);
    EXPECT_EQ(events(),
              (std::vector<std::string>{"modified 1", "earlier 2", "earlier 3", "object", "document"}));
    // Disabled only around the release. It is enabled again before the fixture disposes the
    // document.
    f.services.manager.setEnabled(false);
    connection->release();
    f.services.manager.setEnabled(true);
}
