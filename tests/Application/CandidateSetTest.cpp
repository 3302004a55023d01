// The hit candidates: the document hit tester's signals and the candidate
// set that rebuilds its items from the hit records sent for its
// configuration.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Application/DMG/akDMGCandidateSet.h"
#include "Application/DMG/akDMGDocumentDraw.h"
#include "Application/DMG/akDMGDocumentHitTester.h"
#include "Application/DMG/akDMGObjectDraw.h"
#include "DocumentModel/CoreTestSupport.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Support/TraceCapture.h"
#include "Support/akDebug.h"

using akDMG::CandidateSet;
using akDMG::DocumentHitTester;
using akDMG::SelectionItem;
using akGR::HitRecord;

namespace {

// One small item; a hit on a sub-item stands for the part named by the
// record's label, or for nothing when the label is 0.
class PartsDraw : public akDMG::ObjectDraw {
public:
    using ObjectDraw::ObjectDraw;
    // Emits a single one-triangle mesh with this draw as the emitter's owner argument. The tests
    // build their hit records by hand, so the geometry itself is never checked.
    void draw(const akGR::DrawHandle& handle, ItemIterator, ItemIterator, ItemIterator, ItemIterator,
              vn::Reference<akGR::DrawPolicy>) override {
        akGR::DrawEmitter emitter(handle, this, false);
        emitter.setMesh(core_test::triangles(1));
        emitter.emit();
    }
    // The record's label alone decides the result: label 3 gives part 3 of this draw's object, and
    // label 0 gives a default-constructed item that names no object.
    SelectionItem getSelectionItem(const HitRecord& hit) override {
        return hit.label ? SelectionItem(object, hit.label, 0) : SelectionItem();
    }
};

akDMG::ObjectDraw* partsDraw(akDMG::DocumentDraw* registry, akDMD::Object* object) {
    return new PartsDraw(registry, object);
}

// The document's frame services as its set-up orders them: draw system,
// hit tester, registry of draws, then the candidate set.
struct CandidateWorld : core_test::Core {
    // Declared ahead of the draw system, which is constructed with its address. Members are
    // destroyed in reverse order, so the context also outlives the draw system.
    akGR::DeviceContext deviceContext{nullptr};
    akGR::DrawSystem drawSystem{&deviceContext};
    DocumentHitTester hitTester;
    akDMG::DocumentDraw* registry = nullptr;
    // Held by pointer so that it can be created after the services are registered and destroyed
    // before the registry.
    std::unique_ptr<CandidateSet> candidates;
    akDMD::Object* a = nullptr;
    akDMD::Object* b = nullptr;

    // One entry per modified signal, so comparing the whole vector checks the number of signals as
    // well as their contents.
    std::vector<std::set<SelectionItem>> modified;
    std::vector<int> changedTypes;
    vnRTB::Client client;

    // The candidate set takes no arguments, so the hit tester and the registry are put into the
    // document's services before it is made. The two recording slots are connected last, once the
    // objects exist.
    CandidateWorld() {
        services.base.info.add(&drawSystem);
        services.base.info.add(&hitTester);
        registry = new akDMG::DocumentDraw(document);
        services.base.info.add(registry);
        registry->registerObjectDraw(vn::TypeInfo::of<model_test::ProbeClass>(), &partsDraw);
        candidates = std::make_unique<CandidateSet>();
        step([&] {
            a = services.makeObject(1);
            b = services.makeObject(2);
            document->addObject(a);
            document->addObject(b);
        });
        // Runs after both objects are in the document and before a record is built, because hit()
        // looks up each object's draw in the registry.
        registry->update();
        vnRTB::connectMember(candidates->modifiedSignal,
                             new vnRTB::FunctionArgMember<const akDMG::SelectionItems&, CandidateWorld>(
                                 this, &CandidateWorld::onModified),
                             client);
        vnRTB::connectMember(candidates->candidatesChangedSignal,
                             new vnRTB::FunctionArgMember<DocumentHitTester::EventType, CandidateWorld>(
                                 this, &CandidateWorld::onChanged),
                             client);
    }
    // The slots hold a pointer to this world, so they are disconnected first. The candidate set
    // then goes while the registry and the hit tester it works with still exist.
    ~CandidateWorld() {
        client.disconnectAll();
        candidates.reset();
        registry->destroy();
    }
    // Copies the items during the call. The set makes later comparisons independent of the order
    // in which the signal lists them.
    void onModified(const akDMG::SelectionItems& items) { modified.emplace_back(items.begin(), items.end()); }
    void onChanged(DocumentHitTester::EventType type) { changedTypes.push_back(int(type)); }

    // A record of the object's draw as the registry's draw emitted it.
    HitRecord hit(akDMD::Object* object, int label = 0, bool subitem = false, int id = -2) {
        // The cast to const void* yields the address of the complete object, whichever base class
        // the registry's pointer refers to.
        const void* owner = dynamic_cast<const void*>(registry->getObjectDraw(object));
        // An id of -2 means the registry's own draw id; another value is passed on unchanged,
        // which lets a test forge a record from a foreign draw.
        return HitRecord{owner, id == -2 ? registry->getId() : id, label, subitem};
    }
    // The signal is always the one keyed by Hover, while the type argument is only the value
    // delivered with the hits. The two can differ: most tests send NoEvent through the Hover
    // signal.
    void send(const vn::vector<HitRecord>& hits, DocumentHitTester::EventType type) {
        hitTester.getSignal(candidates->getHitTestConfig(), DocumentHitTester::Hover).send(hits, type);
    }
    std::set<SelectionItem> items() const {
        return std::set<SelectionItem>(candidates->getItems().begin(), candidates->getItems().end());
    }
};

// Keeps the whole objects only.
class DropPartsFilter : public akDMG::SelectionFilter {
public:
    void filter(akDMG::SelectionSet& set) override {
        akDMG::SelectionSet kept;
        {
            // The batch lives in its own block so that it has ended before the kept items are
            // swapped into the caller's set.
            akDMG::SelectionSet::Batch batch(kept);
            for (const SelectionItem& item : set.getItems())
                if (!item.subObject.object) batch.add(item);
        }
        set.swap(kept);
    }
};

// Stands in for any candidate with the whole of the object it names and
// the other object.
class PairResolver : public akDMG::CandidateResolver {
public:
    explicit PairResolver(akDMD::Object* other) : mOther(other) {}
    // Only items naming a part are taken over; a whole object is declined.
    bool accepts(const SelectionItem& item) override { return item.subObject.object != nullptr; }
    // The incoming item is not added to the output, so a part of b comes out as whole b plus the
    // other object, and the part itself is gone.
    void resolve(const SelectionItem& item, akDMG::SelectionSet& out) override {
        akDMG::SelectionSet::Batch batch(out);
        batch.add(SelectionItem(item.object));
        batch.add(SelectionItem(mOther));
    }

private:
    akDMD::Object* mOther;
};

}  // namespace

TEST(DocumentHitTester, OneSignalPerConfigurationAndEventType) {
    DocumentHitTester tester;
    EXPECT_EQ(tester.getPropertyFilter()->id, -1);
    EXPECT_EQ(tester.getPropertyFilter()->drawPass, -1);
    EXPECT_EQ(tester.getPropertyFilter()->itemProperty, -1);
    // The composing filter of a new tester holds exactly one entry, and it is the same property
    // filter object, not a copy.
    ASSERT_EQ(tester.getComposingFilter()->filters.size(), 1);
    EXPECT_EQ(tester.getComposingFilter()->filters[0].get(), tester.getPropertyFilter());

    akGR::HitTestConfig wide;
    wide.area = 18;
    akGR::HitTestConfig deep = wide;
    deep.depthTolerance = 2.0f;
    const auto hover = DocumentHitTester::Hover, none = DocumentHitTester::NoEvent;
    DocumentHitTester::Signal* first = &tester.getSignal(deep, hover);
    EXPECT_EQ(&tester.getSignal(deep, hover), first);
    // The temporary copy shows that configurations are matched by value, not by address.
    EXPECT_EQ(&tester.getSignal(akGR::HitTestConfig(deep), hover), first) << "an equal configuration";
    EXPECT_NE(&tester.getSignal(deep, none), first);
    EXPECT_NE(&tester.getSignal(wide, hover), first);
    // The three are deep with Hover, deep with NoEvent and wide with Hover; the repeated requests
    // added none.
    EXPECT_EQ(tester.getSignalCount(), 3);
}

TEST(CandidateSet, SubscribesWithItsConfigurationAndIgnoresEventType1) {
    CandidateWorld w;
    const akGR::HitTestConfig& config = w.candidates->getHitTestConfig();
    EXPECT_EQ(config.area, 18);
    EXPECT_EQ(config.depthTolerance, 2.0f);
    EXPECT_TRUE(config.alphaTest);
    EXPECT_FALSE(config.candidateFilter);
    EXPECT_FALSE(config.visibleFilter);
    // Counted before the requests below, since asking for an unknown configuration creates another
    // signal.
    EXPECT_EQ(w.hitTester.getSignalCount(), 1);
    EXPECT_NE(w.hitTester.getSignal(config, DocumentHitTester::Hover).head, nullptr);

    w.send({w.hit(w.a)}, DocumentHitTester::Hover);
    EXPECT_TRUE(w.candidates->isEmpty()) << "events of type 1 change nothing";
    EXPECT_TRUE(w.changedTypes.empty());

    // A signal of another configuration is not the set's.
    akGR::HitTestConfig other = config;
    other.area = 16;
    // Sent as NoEvent, a type the set does act on, so only the differing area can explain why it
    // stays empty.
    w.hitTester.getSignal(other, DocumentHitTester::Hover).send({w.hit(w.a)}, DocumentHitTester::NoEvent);
    EXPECT_TRUE(w.candidates->isEmpty());
}

TEST(CandidateSet, HitsBecomeCandidatesAndOnlyRealChangesSignal) {
    CandidateWorld w;
    // The foreign-id case below uses this id plus one, and hit() reserves -2, so the registry must
    // have a real id first.
    ASSERT_GE(w.registry->getId(), 0);
    const auto send = DocumentHitTester::NoEvent;
    const SelectionItem A(w.a), B(w.b), B3(w.b, 3, 0);
    struct Case {
        const char* name;
        vn::vector<HitRecord> hits;
        std::set<SelectionItem> candidates;
        // The difference the one change signal carries; none when empty.
        std::set<SelectionItem> difference;
    };
    // The cases run in order on one world, each starting from the candidates the previous one
    // left. The difference is symmetric: going from {A, B} to {B3} reports A and B, which left,
    // and B3, which came. A label counts only on a sub-item record, so label 4 on a plain hit
    // still gives whole a.
    const Case cases[] = {
        {"a hit on a", {w.hit(w.a)}, {A}, {A}},
        {"the same hit again", {w.hit(w.a)}, {A}, {}},
        {"two hits on a's items", {w.hit(w.a), w.hit(w.a, 4)}, {A}, {}},
        {"a new hit on b", {w.hit(w.a), w.hit(w.b)}, {A, B}, {B}},
        {"a sub-item of b names part 3", {w.hit(w.b, 3, true)}, {B3}, {A, B, B3}},
        {"a sub-item that stands for nothing", {w.hit(w.a, 0, true), w.hit(w.b, 3, true)}, {B3}, {}},
        {"records of another draw id", {w.hit(w.a, 0, false, w.registry->getId() + 1)}, {}, {B3}},
        {"nothing again", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the recordings are reset; the candidates carry over to the next case.
        w.modified.clear();
        w.changedTypes.clear();
        w.send(c.hits, send);
        EXPECT_EQ(w.items(), c.candidates);
        if (c.difference.empty()) {
            EXPECT_TRUE(w.modified.empty());
            EXPECT_TRUE(w.changedTypes.empty());
        } else {
            // Exactly one signal is expected, carrying items that left together with items that
            // joined.
            EXPECT_EQ(w.modified, std::vector<std::set<SelectionItem>>{c.difference});
            EXPECT_EQ(w.changedTypes, std::vector<int>{int(send)});
        }
    }
}

TEST(CandidateSet, FiltersRunBeforeTheResolverReplacesTheCandidates) {
    CandidateWorld w;
    const auto send = DocumentHitTester::NoEvent;
    w.candidates->getFirstFilters().push_back(new DropPartsFilter);
    w.send({w.hit(w.a), w.hit(w.b, 3, true)}, send);
    EXPECT_EQ(w.items(), std::set<SelectionItem>{SelectionItem(w.a)}) << "the filter dropped the part";

    // With the filter still in place the part of b would be dropped before the resolver could
    // accept it.
    w.candidates->getFirstFilters().clear();
    w.candidates->setResolver(new PairResolver(w.a));
    w.modified.clear();
    w.send({w.hit(w.b, 3, true)}, send);
    EXPECT_EQ(w.items(), (std::set<SelectionItem>{SelectionItem(w.a), SelectionItem(w.b)}));
    // The set held a before and holds a and b after resolving, so only b is reported. The part
    // that was hit never shows up in the signal, which means the comparison is made on the
    // resolved candidates.
    EXPECT_EQ(w.modified, std::vector<std::set<SelectionItem>>{{SelectionItem(w.b)}});
}

TEST(CandidateSet, TheTraceCountsEveryHitRecordAndTheNewCandidates) {
    CandidateWorld w;
    // The trace text is expected on this channel, so it is enabled before the hits are sent.
    akSupport::debugChannels().channel(21)->enable(true);
    std::string text;
    {
        TraceCapture trace;
        // Three records go in, but the second has a foreign draw id and the third names a again,
        // so the trace should report 3 records and 1 candidate.
        w.send({w.hit(w.a), w.hit(w.b, 0, false, w.registry->getId() + 1), w.hit(w.a, 2)},
               DocumentHitTester::NoEvent);
        // Copied out while the capture is still alive, since the checks run after it has ended.
        text = trace.text();
    }
    // The channel is not part of this world, so it is switched off here to keep the tracing from
    // reaching later tests.
    akSupport::debugChannels().channel(21)->enable(false);
    EXPECT_NE(text.find("CandidateSet::onHitsChanged"), std::string::npos) << text;
    // The trailing space keeps a longer number such as 30 from matching.
    EXPECT_NE(text.find("Number of hit records obtained = 3 "), std::string::npos) << text;
    EXPECT_NE(text.find("CandidateSet changed (have 1 items)."), std::string::npos) << text;
}
