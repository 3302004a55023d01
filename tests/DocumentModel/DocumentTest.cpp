/*
 * Checks how a document holds, adds, removes, clears and deletes objects, and that going back to
 * an earlier transaction state restores them exactly. The first tests each drive one operation and
 * watch both the document's contents and its signals, using the small counters below. The last
 * test walks at random through edits, undo and redo, and after each step compares the document
 * with a plain model of ids, values and counters. In that walk the recorded states and the
 * recorded expectations run in parallel and share one index, so the two must always grow and
 * shrink together.
 */
#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <map>
#include <set>

#include "ModelTestSupport.h"

using namespace model_test;

namespace {

// Copies the document's list, so a snapshot taken before a change stays valid for comparison
// afterwards.
std::vector<akDMD::Object*> objectsOf(const akDMD::Document* document) {
    return std::vector<akDMD::Object*>(document->getObjects().begin(), document->getObjects().end());
}

// Counts the objects a document signal hands out.
struct ObjectCounter {
    // One entry per signal in order of arrival, so a repeated signal shows up as a repeated entry.
    std::vector<akDMD::Object*> seen;
    int cleared = 0;
    vnRTB::Client client;
    void onObject(akDMD::Object* o) { seen.push_back(o); }
    void onCleared(akDMD::Document*) { ++cleared; }
    void listen(vnRTB::SignalArg<akDMD::Object*>& signal) {
        vnRTB::connectMember(
            signal,
            new vnRTB::FunctionArgMember<akDMD::Object*, ObjectCounter>(this, &ObjectCounter::onObject),
            client);
    }
};

// Ignores the argument and counts calls, for tests where only the number of signals matters.
template <class Arg>
struct SignalCount {
    int count = 0;
    vnRTB::Client client;
    void on(Arg) { ++count; }
    void listen(vnRTB::SignalArg<Arg>& signal) {
        vnRTB::connectMember(signal, new vnRTB::FunctionArgMember<Arg, SignalCount>(this, &SignalCount::on),
                             client);
    }
};

}  // namespace

// The order is checked too: the camera object comes before the history object. The random walk
// further down relies on this when it takes ids 0 and 1 for them.
TEST(Document, ANewOneHoldsItsCameraAndHistoryObjectsAndTheTolerances) {
    Services services;
    akDMD::Document* document = akDMD::Document::create(&services.manager);
    ASSERT_EQ(document->getObjects().size(), 2);
    EXPECT_EQ(objectsOf(document),
              (std::vector<akDMD::Object*>{document->getCameraObject(), document->getHistoryObject()}));
    EXPECT_EQ(document->getCameraObject()->getClass()->getIdentifier(), akDMD::kCameraClassId);
    EXPECT_EQ(document->getHistoryObject()->getClass()->getIdentifier(), akDMD::kHistoryClassId);
    EXPECT_EQ(document->getCameraObject()->getDocument(), document);
    // Both tolerances are compared exactly, not within a margin, so a default that differs in the
    // last bit fails.
    EXPECT_EQ(document->getDistanceTolerance(), 1e-6);
    EXPECT_EQ(document->getAngleTolerance(), 0.03490658503988659);
    services.dispose(document);
}

TEST(Document, WithoutTheCameraAndHistoryClassesItHasNeitherObject) {
    Services services(false);
    akDMD::Document* document = akDMD::Document::create(&services.manager);
    EXPECT_TRUE(document->getObjects().empty());
    EXPECT_EQ(document->getCameraObject(), nullptr);
    EXPECT_EQ(document->getHistoryObject(), nullptr);
    services.dispose(document);
}

// A refusal must return false, emit no signal and leave both documents as they were. The one
// successful add comes first, so the signal list must stay at one entry through all the refused
// cases.
TEST(Document, AddingTwiceOrAnotherDocumentsObjectIsRefusedSilently) {
    Services services;
    akDMD::Document* document = akDMD::Document::create(&services.manager);
    akDMD::Document* other = akDMD::Document::create(&services.manager);
    akDMD::Object* object = services.makeObject(2);
    ObjectCounter added;
    added.listen(document->objectAdded);
    EXPECT_TRUE(document->addObject(object));
    EXPECT_EQ(added.seen, std::vector<akDMD::Object*>{object});

    struct Case {
        const char* name;
        akDMD::Object* object;
    };
    const Case cases[] = {{"the same object", object},
                          {"an object of another document", other->getCameraObject()},
                          {"null", nullptr}};
    for (const Case& c : cases) {
        EXPECT_FALSE(document->addObject(c.object)) << c.name;
        EXPECT_EQ(added.seen.size(), 1u) << c.name;
    }
    // Three objects: camera, history and the one added. The refused camera must also still report
    // its own document.
    EXPECT_EQ(document->getObjects().size(), 3);
    EXPECT_EQ(other->getCameraObject()->getDocument(), other);
    // Removing is refused the same way for what the document does not hold.
    EXPECT_FALSE(document->removeObject(other->getCameraObject()));
    EXPECT_FALSE(document->removeObject(nullptr));
    services.dispose(other);
    services.dispose(document);
}

// Removing differs from deleting: the object leaves the list and loses its document, yet can still
// be used. The document must also drop its camera pointer, or it would go on handing out an object
// it no longer holds.
TEST(Document, RemovingTheCameraObjectForgetsItButKeepsIt) {
    Services services;
    akDMD::Document* document = akDMD::Document::create(&services.manager);
    akDMD::Object* camera = document->getCameraObject();
    ObjectCounter removed;
    removed.listen(document->objectRemoved);
    EXPECT_TRUE(document->removeObject(camera));
    EXPECT_EQ(document->getCameraObject(), nullptr);
    EXPECT_EQ(camera->getDocument(), nullptr);
    EXPECT_EQ(removed.seen, std::vector<akDMD::Object*>{camera});
    EXPECT_EQ(objectsOf(document), std::vector<akDMD::Object*>{document->getHistoryObject()});
    // The camera belongs to no document any more, so the test disposes of it separately.
    services.dispose(camera);
    services.dispose(document);
}

TEST(Document, ClearDeletesEveryObjectAndSignalsOnce) {
    Services services;
    akDMD::Document* document = akDMD::Document::create(&services.manager);
    document->addObject(services.makeObject(3));
    document->addObject(services.makeObject(1));
    SignalCount<akDMD::Document*> cleared;
    cleared.listen(document->cleared);
    ObjectCounter removed;
    removed.listen(document->objectRemoved);
    services.manager.setEnabled(false);  // deletions happen at once
    document->clear();
    services.manager.setEnabled(true);
    EXPECT_EQ(cleared.count, 1);
    EXPECT_TRUE(document->getObjects().empty());
    // The camera and history objects plus the two added ones make four removals, against a single
    // cleared signal for the whole operation.
    EXPECT_EQ(removed.seen.size(), 4u);
    EXPECT_EQ(document->getCameraObject(), nullptr);
    EXPECT_EQ(document->getHistoryObject(), nullptr);
    services.dispose(document);
}

// Deletes an object whose probe shares a ring with a probe of another object, then returns to the
// state before. The neighbour is touched by the deletion as well, so both sides of the ring have
// to come back.
TEST(Document, UndoingADeletionPutsTheObjectBackWithItsAttributesAndRing) {
    Services services;
    akTXN::Manager& manager = services.manager;
    akDMD::Document* document = akDMD::Document::create(&manager);
    akDMD::Object* a = services.makeObject(4);
    akDMD::Object* b = services.makeObject(4);
    document->addObject(a);
    document->addObject(b);
    // Forms a ring of two across the objects: probe 1 of a and probe 2 of b, each the other's next
    // and previous.
    probe(a, 1)->link(*probe(b, 2));
    probe(a, 1)->x.assign(7.0);
    const std::vector<akDMD::Object*> order = objectsOf(document);
    const vn::vector<akDMD::Attribute*> attributes = a->getAttributes();

    SignalCount<const akDMD::Object*> objectRestored;
    // The listeners are connected after the setup, so the counts cover just the deletion and the
    // return.
    objectRestored.listen(a->restored);
    SignalCount<const akDMD::Document*> documentRestored;
    documentRestored.listen(document->restored);

    // The state is held by reference so that it is still there to go back to after the commit.
    const vn::Reference<akTXN::State> before = manager.currentState();
    manager.beginTransaction();
    EXPECT_TRUE(document->deleteObject(a));
    manager.commit();
    // Camera, history and b remain.
    EXPECT_EQ(objectsOf(document).size(), 3u);
    EXPECT_EQ(probe(b, 2)->ringNext(), probe(b, 2));  // the ring closed over the gap

    manager.gotoState(before);
    EXPECT_EQ(objectsOf(document), order);
    EXPECT_EQ(a->getDocument(), document);
    ASSERT_EQ(a->getAttributes().size(), 4);
    // Compares pointers: the same attributes must return in the same order, not copies with equal
    // values.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a->getAttributes()[i], attributes[i]);
    EXPECT_EQ(probe(a, 1)->ringNext(), probe(b, 2));
    EXPECT_EQ(probe(a, 1)->ringPrev(), probe(b, 2));
    EXPECT_EQ(probe(b, 2)->ringNext(), probe(a, 1));
    EXPECT_EQ(probe(a, 1)->x.get(), 7.0);
    // The count stays at 1 from the single assignment of 7.0. Restoring must bring back the old
    // counter and not count as a modification itself.
    EXPECT_EQ(probe(a, 1)->modificationCount(), 1u);
    EXPECT_EQ(objectRestored.count, 1);
    EXPECT_EQ(documentRestored.count, 1);
    services.dispose(document);
}

namespace {

// The plain model of the document: object order, one value and one counter
// per probe, and the objects taken out of the document.
struct Expected {
    // Ids in the document's own order; an object put back after removal goes to the end.
    std::vector<int> order;
    // Entries are kept for objects that leave the document, since a loose object brings its old
    // values and counters along when it is added again.
    std::map<int, std::vector<double>> values;
    std::map<int, std::vector<std::uint64_t>> counters;
    std::set<int> loose;
};

// Pairs each recorded state with the contents expected in it: states[i] goes with expected[i], and
// at is the index of the current pair. The members are initialised in the order declared, so
// services must stay before manager, and both before document.
struct UndoModel {
    Services services;
    akTXN::Manager& manager = services.manager;
    akDMD::Document* document = akDMD::Document::create(&manager);
    std::map<akDMD::Object*, int> ids;
    std::map<int, akDMD::Object*> objects;
    std::vector<vn::Reference<akTXN::State>> states;
    std::vector<Expected> expected;
    std::size_t at = 0;
    // Ids only grow and are never given out twice, even after an undone addition is discarded.
    int nextId = 0;

    UndoModel() {
        Expected start;
        // Gives the camera object id 0 and the history object id 1. Index 0 then describes the new
        // document, the furthest back an undo can go.
        for (akDMD::Object* o : objectsOf(document)) note(o, start);
        states.push_back(manager.currentState());
        expected.push_back(start);
    }
    // Objects other than the camera and history objects are made of probes.
    static bool probes(const akDMD::Object* o) { return o->findAttribute<Probe>() != nullptr; }

    // Enters a new object at the end of the expected order with zeroed values and counters.
    void note(akDMD::Object* o, Expected& e) {
        const int id = nextId++;
        // Assigns instead of inserting, so if a new object gets the address of a freed one, the
        // address leads to the new id.
        ids[o] = id;
        objects[id] = o;
        e.order.push_back(id);
        // Objects without probes get empty vectors, which is how the walk recognises that it has
        // nothing to assign.
        const int n = probes(o) ? o->getAttributes().size() : 0;
        e.values[id].assign(n, 0.0);
        e.counters[id].assign(n, 0);
    }

    // Runs change in a transaction and records the state it makes.
    void step(const std::function<void(Expected&)>& change) {
        // A copy, so the expectation of the state being left stays intact for a later undo.
        Expected next = expected[at];
        manager.beginTransaction();
        change(next);
        manager.commit();
        // Drops whatever lay ahead for redo, since a new change starts a new branch. With six
        // states and at equal to 3, the lists shrink to four entries, the new one becomes index 4,
        // and at follows it.
        states.resize(at + 1);
        expected.resize(at + 1);
        states.push_back(manager.currentState());
        expected.push_back(next);
        ++at;
    }

    void check(int stepNumber) const {
        const Expected& e = expected[at];
        std::vector<int> order;
        // The lookup throws for an object that was never noted, so a stranger in the document
        // cannot pass unnoticed.
        for (akDMD::Object* o : objectsOf(document)) order.push_back(ids.at(o));
        // Order goes first because the checks below look up objects by these ids. A failed ASSERT
        // only leaves this function, so the caller has to test for fatal failures itself.
        ASSERT_EQ(order, e.order) << "step " << stepNumber;
        for (int id : e.order) {
            const akDMD::Object* o = objects.at(id);
            ASSERT_EQ(o->getDocument(), document) << "step " << stepNumber;
            if (!probes(o)) continue;
            ASSERT_EQ(o->getAttributes().size(), int(e.values.at(id).size())) << "step " << stepNumber;
            for (int k = 0; k < o->getAttributes().size(); ++k) {
                ASSERT_EQ(probe(o, k)->x.get(), e.values.at(id)[k]) << "step " << stepNumber;
                ASSERT_EQ(probe(o, k)->modificationCount(), e.counters.at(id)[k]) << "step " << stepNumber;
                ASSERT_EQ(probe(o, k)->object(), o) << "step " << stepNumber;
            }
        }
        for (int id : e.loose) ASSERT_EQ(objects.at(id)->getDocument(), nullptr) << "step " << stepNumber;
    }

    ~UndoModel() {
        // Everything alive in the current state goes in one last step; the
        // manager frees the rest with its history.
        manager.beginTransaction();
        // Loose objects are in no document, so destroying the document would not reach them.
        for (int id : expected[at].loose) objects.at(id)->destroyObject();
        document->destroyDocument();
        manager.commit();
        // Lets go of the held states while the manager still exists.
        states.clear();
    }
};

}  // namespace

// The fixed seed makes the walk repeat from run to run, so the step number in a failure message
// can be reached again.
TEST(Undo, FiveHundredRandomStepsAgreeWithAPlainModel) {
    UndoModel m;
    boost::random::mt19937 random(62);
    // Both bounds are inclusive, giving 0 to n - 1. The argument must be at least 1, so callers
    // test for empty lists first.
    auto pick = [&](int n) { return boost::random::uniform_int_distribution<int>(0, n - 1)(random); };
    // Objects other than the camera and history objects (ids 0 and 1).
    auto removable = [&](const Expected& e) {
        std::vector<int> out;
        for (int id : e.order)
            if (id > 1) out.push_back(id);
        return out;
    };
    int undos = 0, redos = 0;
    for (int s = 0; s < 500; ++s) {
        // Refers into a vector that step may reallocate, so everything read from it is read before
        // step is called.
        const Expected& now = m.expected[m.at];
        const std::vector<int> candidates = removable(now);
        // Seven equal chances, two of them for assigning values.
        switch (pick(7)) {
            case 0:  // add a new object
                m.step([&](Expected& e) {
                    akDMD::Object* o = m.services.makeObject(1 + pick(3), pick(2) ? "test.one" : "test.two");
                    m.note(o, e);
                    m.document->addObject(o);
                });
                break;
            case 1:  // take an object out, or put a loose one back
                // The coin is tossed only when something is loose; otherwise, or when it comes up
                // 0, an object is taken out if there is one.
                if (!now.loose.empty() && pick(2)) {
                    const int id = *std::next(now.loose.begin(), pick(int(now.loose.size())));
                    m.step([&](Expected& e) {
                        EXPECT_TRUE(m.document->addObject(m.objects[id]));
                        e.loose.erase(id);
                        e.order.push_back(id);
                    });
                } else if (!candidates.empty()) {
                    const int id = candidates[pick(int(candidates.size()))];
                    m.step([&](Expected& e) {
                        EXPECT_TRUE(m.document->removeObject(m.objects[id]));
                        e.order.erase(std::find(e.order.begin(), e.order.end(), id));
                        e.loose.insert(id);
                    });
                }
                break;
            // The id leaves the order without becoming loose, so it can return only through an
            // undo.
            case 2:  // delete an object
                if (!candidates.empty()) {
                    const int id = candidates[pick(int(candidates.size()))];
                    m.step([&](Expected& e) {
                        EXPECT_TRUE(m.document->deleteObject(m.objects[id]));
                        e.order.erase(std::find(e.order.begin(), e.order.end(), id));
                    });
                }
                break;
            case 3:
            case 4: {  // assign values, sometimes the current one
                // The order is never empty, because the camera and history objects are not
                // candidates for removal.
                const int id = now.order[pick(int(now.order.size()))];
                if (now.values.at(id).empty()) break;  // the camera object
                const int k = pick(int(now.values.at(id).size()));
                // Just four values, 0 to 3, so the current one is often drawn. Assigning 2 over 2
                // must leave the counter alone, while 3 over 2 raises it by one.
                const double v = pick(4);
                m.step([&](Expected& e) {
                    probe(m.objects[id], k)->x.assign(v);
                    if (e.values[id][k] != v) {
                        e.values[id][k] = v;
                        e.counters[id][k] += 1;
                    }
                });
                break;
            }
            case 5:  // undo
                if (m.at > 0) {
                    // The index moves first, so the state gone to and the expectation checked
                    // below belong together.
                    m.manager.gotoState(m.states[--m.at]);
                    ++undos;
                }
                break;
            case 6:  // redo
                if (m.at + 1 < m.states.size()) {
                    m.manager.gotoState(m.states[++m.at]);
                    ++redos;
                }
                break;
        }
        m.check(s);
        if (testing::Test::HasFatalFailure()) return;
    }
    // The walk must have exercised both directions.
    EXPECT_GT(undos, 30);
    // The bound is lower than for undo because a redo needs an earlier undo with no new step in
    // between.
    EXPECT_GT(redos, 10);
}
