/*
 * Checks the typed service list CallInfo, the process-wide provider behind CallInfo::current(),
 * and the cursor requests of CursorSlot. The list tests add pointers of several types and look
 * them up by type, also after entries were removed, cleared or refilled. The provider tests
 * install a function that reads gContext, and leave an empty provider behind because the setting
 * outlives a test. Two of the slot tests switch on debug channel 36, capture the trace text and
 * switch the channel off again, while SlotWatcher records what the slot signals.
 */
#include <gtest/gtest.h>

#include <boost/function.hpp>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Support/akCallInfo.h"
#include "Support/akMNPTxnManager.h"
#include "Support/akService.h"
#include "TraceCapture.h"

using akSupport::CallInfo;
using akSupport::CursorSlot;

namespace {

struct Service {
    virtual ~Service() = default;
    int id = 0;
};
// Adds nothing but a second type: a pointer to it converts to Service*, yet a look-up for Service
// must not find it.
struct DerivedService : Service {};

// currentContext() dereferences this without a check, so a test sets it before asking for the
// current context through that provider.
CallInfo* gContext = nullptr;
const CallInfo& currentContext() { return *gContext; }

}  // namespace

TEST(CallInfo, LookupMatchesExactTypeAndFirstEntry) {
    Service first, second;
    DerivedService derived;
    first.id = 1;
    second.id = 2;
    CallInfo info;
    EXPECT_EQ(info.get<Service>(), nullptr);
    info.add(&first);
    info.add(&second);
    info.add(&derived);
    EXPECT_EQ(info.get<Service>(), &first);
    EXPECT_EQ(info.get<DerivedService>(), &derived);

    CallInfo onlyDerived;
    onlyDerived.add(&derived);
    EXPECT_EQ(onlyDerived.get<Service>(), nullptr);
    // The pointer's static type decides what an entry is listed as. The same object, now added as
    // a Service*, answers for Service.
    onlyDerived.add(static_cast<Service*>(&derived));
    EXPECT_EQ(onlyDerived.get<Service>(), &derived);
}

TEST(CallInfo, GrowsPast32EntriesAndFindsTheCarrier) {
    int values[40];
    CallInfo info;
    for (int& v : values) info.add(&v);
    akMNP::TxnManager carrier;
    // The carrier goes in last, at index 40, so the look-up has to get past 40 entries of another
    // type to reach it.
    info.add(&carrier);
    EXPECT_EQ(info.size(), 41);
    EXPECT_EQ(info.get<int>(), &values[0]);
    EXPECT_EQ(info.get<akMNP::TxnManager>(), &carrier);
}

// Whatever the list's length and wherever a type first appears, its first
// entry answers; a type not listed finds nothing.
TEST(CallInfo, FirstEntryOfATypeAnswersAtEveryPosition) {
    // The arrays stay uninitialised because the test compares addresses and reads no values.
    int ints[9];
    double others[9];
    for (int count = 1; count <= 9; ++count)
        for (int first = 0; first < count; ++first) {
            SCOPED_TRACE(testing::Message() << count << " entries, first int at " << first);
            CallInfo info;
            // One index runs across both arrays, so an entry's address also tells its position.
            // With count 5 and first 2, others[0] and others[1] come before ints[2] to ints[4],
            // and ints[2] must answer for int.
            for (int i = 0; i < count; ++i)
                if (i < first)
                    info.add(&others[i]);
                else
                    info.add(&ints[i]);
            EXPECT_EQ(info.get<int>(), &ints[first]);
            EXPECT_EQ(info.get<double>(), first > 0 ? &others[0] : nullptr);
            EXPECT_EQ(info.get<char>(), nullptr);
        }
}

// Appending keeps both lists' orders, so the first entry of a type still
// wins; appending a list to itself doubles it; clearing empties it for
// the next filling.
TEST(CallInfo, AddAllAppendsInOrderAndClearEmpties) {
    Service first, second;
    DerivedService derived;
    CallInfo a, b;
    a.add(&first);
    a.add(&derived);
    b.add(&second);
    b.addAll(a);
    ASSERT_EQ(b.size(), 3);
    EXPECT_EQ(b.get<Service>(), &second);
    EXPECT_EQ(b.get<DerivedService>(), &derived);
    EXPECT_EQ(b.entry(1).service, &first);
    // The source grows during this call, which must therefore append just the two entries present
    // at its start. The result is first, derived, first, derived.
    a.addAll(a);
    ASSERT_EQ(a.size(), 4);
    EXPECT_EQ(a.entry(2).service, &first);
    EXPECT_EQ(a.entry(3).service, &derived);
    b.clear();
    EXPECT_EQ(b.size(), 0);
    EXPECT_EQ(b.get<Service>(), nullptr);
}

// An answer once given does not outlive the list it came from: a removal,
// a clear or a refilling between two look-ups of a type is seen by the
// second, wherever the type's first entry now is.
TEST(CallInfo, LookupsAfterRemoveClearAndRefillAnswerTheList) {
    Service first, second, third;
    int number = 0;
    double other = 0;
    CallInfo info;
    info.add(&first);
    info.add(&number);
    info.add(&second);
    EXPECT_EQ(info.get<Service>(), &first);
    // Takes out one entry, the first of its type, so second is still listed and becomes the
    // answer.
    info.remove<Service>();
    EXPECT_EQ(info.get<Service>(), &second) << "the next entry of the type";
    EXPECT_EQ(info.get<int>(), &number) << "entries moved up by the removal";
    info.remove<int>();
    EXPECT_EQ(info.get<int>(), nullptr);
    // Taken after both removals, when second is the one Service left; the last check of the test
    // comes back to it after info has been refilled many times.
    const CallInfo copy = info;
    EXPECT_EQ(copy.get<Service>(), &second);

    struct Refill {
        const char* name;
        std::vector<void*> services;  // &other stands for a double, the rest are Services
        Service* expected;
    };
    const Refill refills[] = {
        {"the same list", {&other, &first}, &first},
        {"the same list again", {&other, &first}, &first},
        {"another service in the found place", {&other, &third}, &third},
        {"the type listed earlier", {&second, &other}, &second},
        {"a shorter list", {&other}, nullptr},
        {"the type listed later", {&other, &other, &other, &first}, &first},
    };
    info.clear();
    for (const Refill& refill : refills) {
        SCOPED_TRACE(refill.name);
        info.clear();
        // Makes null the latest answer for Service just before the refill, so a remembered "not
        // found" would show up in the next look-up as well as a remembered pointer.
        EXPECT_EQ(info.get<Service>(), nullptr) << "cleared";
        // A void* has lost the type that add() lists an entry under, so each pointer is turned
        // back into a double* or a Service* first.
        for (void* service : refill.services)
            if (service == &other)
                info.add(&other);
            else
                info.add(static_cast<Service*>(service));
        EXPECT_EQ(info.get<Service>(), refill.expected);
        EXPECT_EQ(info.get<Service>(), refill.expected) << "asked twice";
        EXPECT_EQ(info.get<double>(), &other);
    }
    EXPECT_EQ(copy.get<Service>(), &second) << "a copy keeps its own list";
}

namespace {

// Each N makes a type of its own, which gives the test as many distinct look-up types as it wants
// without writing them out.
template <int N>
struct Tag {
    int value = N;
};

// Asks for each of Tags 0..N-1 in turn; true when every answer is right.
template <int... N>
bool answersEach(const CallInfo& info, const std::tuple<Tag<N>...>& tags, std::integer_sequence<int, N...>) {
    // The fold over && stops at the first wrong answer, so the types after it are not asked in
    // that round.
    return ((info.get<Tag<N>>() == &std::get<N>(tags)) && ...);
}

}  // namespace

// More types than the look-ups remember, asked in turn, each time round.
TEST(CallInfo, ManyTypesAskedInTurnAreAnsweredEachTime) {
    std::tuple<Tag<0>, Tag<1>, Tag<2>, Tag<3>, Tag<4>, Tag<5>, Tag<6>, Tag<7>, Tag<8>, Tag<9>, Tag<10>> tags;
    CallInfo info;
    std::apply([&info](auto&... tag) { (info.add(&tag), ...); }, tags);
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(answersEach(info, tags, std::make_integer_sequence<int, 11>())) << "round " << round;
        // The next round asks a list that was emptied and filled again, so answers remembered from
        // this round must be found afresh.
        info.clear();
        std::apply([&info](auto&... tag) { (info.add(&tag), ...); }, tags);
    }
}

TEST(CallInfo, CurrentGoesThroughTheProvider) {
    CallInfo::setProvider(CallInfo::Provider());
    try {
        // An empty boost::function throws when it is called; FAIL() is reached if current()
        // returns instead.
        CallInfo::current();
        FAIL() << "no exception without a provider";
    } catch (const boost::bad_function_call& e) {
        EXPECT_EQ(std::string(e.what()), "call to empty boost::function");
    }

    CallInfo a, b;
    Service s;
    b.add(&s);
    CallInfo::setProvider(&currentContext);
    gContext = &a;
    EXPECT_EQ(&CallInfo::current(), &a);
    // Just gContext changes here, not the provider. The next look-up therefore shows that the
    // provider is asked on each call and its first answer is not kept.
    gContext = &b;
    EXPECT_EQ(CallInfo::current().get<Service>(), &s);
    // Until the provider is emptied, current() would still lead through gContext to the local
    // lists, which end with this test.
    CallInfo::setProvider(CallInfo::Provider());
}

// The one look-up the layers above use: null wherever current() throws or
// nothing is published, never an exception.
TEST(CallInfo, ServiceIsNullWithoutAContextInForce) {
    CallInfo::setProvider(CallInfo::Provider());
    EXPECT_EQ(akSupport::contextInForce(), nullptr) << "no provider";
    EXPECT_EQ(akSupport::service<Service>(), nullptr) << "no provider";

    // Stands for a provider that is installed while no context is in force. Here service() has to
    // turn the exception into null, where a bare current() would let it through.
    CallInfo::setProvider(
        []() -> const CallInfo& { throw std::logic_error("no call information in force"); });
    EXPECT_EQ(akSupport::service<Service>(), nullptr) << "a provider with none in force";

    CallInfo empty, full;
    Service s;
    full.add(&s);
    CallInfo::setProvider(&currentContext);
    gContext = &empty;
    EXPECT_EQ(akSupport::service<Service>(), nullptr) << "nothing published";
    gContext = &full;
    EXPECT_EQ(akSupport::contextInForce(), &full);
    EXPECT_EQ(akSupport::service<Service>(), &s);
    EXPECT_EQ(akSupport::service<DerivedService>(), nullptr) << "exact type only";
    CallInfo::setProvider(CallInfo::Provider());
    gContext = nullptr;

    // The provider was emptied just above, so this answer can come from the context passed in and
    // from nowhere else.
    EXPECT_EQ(akSupport::service<Service>(&full), &s) << "a given context";
    EXPECT_EQ(akSupport::service<Service>(static_cast<const CallInfo*>(nullptr)), nullptr) << "none given";
}

namespace {

struct SlotWatcher {
    int changes = 0;
    CursorSlot* destroyedSlot = nullptr;
    vnRTB::Client client;
    void onChanged() { ++changes; }
    void onDestroyed(CursorSlot* slot) { destroyedSlot = slot; }

    // Both connections hold the watcher's address, so it must not be moved or copied in place of
    // the original once it watches a slot.
    void watch(CursorSlot& slot) {
        vnRTB::connectMember(
            slot.changed, new vnRTB::FunctionVoidMember<SlotWatcher>(this, &SlotWatcher::onChanged), client);
        vnRTB::connectMember(
            slot.destroyed,
            new vnRTB::FunctionArgMember<CursorSlot*, SlotWatcher>(this, &SlotWatcher::onDestroyed), client);
    }
};

}  // namespace

TEST(CursorSlot, DisableFiresAndTracesOnlyOnChange) {
    akSupport::debugChannels().channel(36)->enable(true);
    vn::Reference<CursorSlot> slot(new CursorSlot(nullptr));
    SlotWatcher watcher;
    watcher.watch(*slot);
    std::string text;
    {
        TraceCapture capture;
        // A new slot is enabled, so the first call is a change and the second is not: one signal
        // and one trace line are expected from the two.
        slot->disable(true);
        slot->disable(true);
        text = capture.text();
    }
    EXPECT_EQ(watcher.changes, 1);
    EXPECT_EQ(text, "CursorSlot::disable 1\n");
    EXPECT_EQ(akSupport::debugChannels().indent, 0);
    akSupport::debugChannels().channel(36)->enable(false);
}

TEST(CursorSlot, PrecedenceNullWhenDisabledOrEmpty) {
    akSupport::debugChannels().channel(36)->enable(true);
    int owner = 0, clientA = 0, clientB = 0;
    const akSupport::Cursor arrow{"arrow"}, hand{"hand"};
    vn::Reference<CursorSlot> slot(new CursorSlot(&owner));
    EXPECT_EQ(slot->owner(), &owner);
    std::string quiet, loud;
    {
        TraceCapture capture;
        // Asking an empty slot gives null and must leave no trace line, as the count for quiet
        // checks below.
        EXPECT_EQ(slot->cursorWithPrecedence(), nullptr);
        EXPECT_EQ(slot->client(), nullptr);
        slot->addRequest(&clientA, &arrow);
        slot->addRequest(&clientB, &hand);
        slot->disable(true);
        quiet = capture.text();
    }
    {
        TraceCapture capture;
        // Both requests are still held while the slot is disabled; they just do not count until it
        // is enabled again.
        EXPECT_EQ(slot->cursorWithPrecedence(), nullptr);
        slot->disable(false);
        EXPECT_EQ(slot->cursorWithPrecedence(), &hand);
        EXPECT_EQ(slot->client(), &clientB);
        // The latest request wins, so hand comes before arrow. Taking away clientB's requests lets
        // the older one from clientA through again.
        slot->removeRequests(&clientB);
        EXPECT_EQ(slot->cursorWithPrecedence(), &arrow);
        loud = capture.text();
    }
    akSupport::debugChannels().channel(36)->enable(false);
    EXPECT_EQ(countLines(quiet), 1);  // the disable only
    // The three are the enabling and the two answers that found a cursor, hand and then arrow. The
    // query made while disabled adds none.
    EXPECT_EQ(countLines(loud), 3);
    EXPECT_NE(loud.find("gave precedence to cursor hand for client"), std::string::npos);
    EXPECT_NE(loud.find("gave precedence to cursor arrow for client"), std::string::npos);
}

TEST(CursorSlot, DestroyFiresDestroyedWithTheSlot) {
    SlotWatcher watcher;
    // Kept to compare addresses after the slot is gone; it must not be dereferenced at that point.
    CursorSlot* raw = new CursorSlot(nullptr);
    {
        // Holds the one reference, so the end of this block destroys the slot. The watcher is
        // declared outside and is still alive to receive the signal.
        vn::Reference<CursorSlot> slot(raw);
        watcher.watch(*slot);
    }
    EXPECT_EQ(watcher.destroyedSlot, raw);
}
