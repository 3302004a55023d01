/*
 * Saves history managers as packet files in binary, text and typed form, reads them back and
 * compares the contents. Files come from two sources: an AttributeWriter saves a real manager
 * through its attribute, while a PlainWriter writes a PlainFile, a plain description whose counts
 * and references can be falsified. A Reader attached to the service bus collects the relations,
 * managers and attributes that a read produces, so it has to exist before the read starts. The
 * later tests cut or damage files and demand that reading either fails or leaves a manager that
 * passes expectSound.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "HistoryTestSupport.h"

using namespace history_test;

namespace {

const Form kForms[] = {Form::Binary, Form::Text, Form::Typed};

// Two relations, three participants (one modified), children {1: [2, 3], 4: [2]}.
PlainFile fixture() {
    PlainFile f;
    // Key 2 appears twice in the first relation and the second lists 4 before 3, so a reader that
    // sorted keys or dropped repeats would be noticed.
    f.relations = {{"first", {1, 2, 2}}, {"second", {4, 3}}};
    f.participants = {{1, 0, {rel(0)}}, {2, 2, {rel(0), rel(1)}}, {4, 0, {rel(1)}}};
    f.children = {{1, {2, 3}}, {4, {2}}};
    // Keys 1 to 4 are in use. Free keys must ascend, must not repeat and must lie below the next
    // key; the damaged cases break each of these rules in turn.
    f.nextKey = 6;
    f.freeKeys = {0, 5};
    return f;
}

// The fixture as a manager read from a file (held by reader).
akHST::Manager* readFixture(Services& s, Reader& reader) {
    PlainWriter writer(fixture());
    // EXPECT rather than ASSERT, because the ASSERT macros can only be used in functions returning
    // void.
    EXPECT_TRUE(read(write(writer, Form::Typed, false), Form::Typed, s.txn, false));
    akHST::Manager* m = reader.manager();
    // Callers go on to attach further readers to the same bus; this one must not collect what they
    // read. It still holds the manager, so it has to outlive the returned pointer.
    reader.client.disconnectAll();
    return m;
}

// Takes the route of a real save: the manager is not written directly but as part of an attribute
// that refers to it.
Bytes save(akTXN::Manager& txn, akHST::Manager* m, Form form, bool document = true) {
    Attribute attribute(txn, m);
    AttributeWriter writer;
    writer.attributes = {&attribute};
    return write(writer, form, document);
}

}  // namespace

TEST(HistoryFiles, AnEmptyManagerWritesZeroCountsAndItsNextKey) {
    for (Form form : kForms) {
        Services s;
        std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
        m->nextKey = 5;
        PlainFile empty;
        empty.nextKey = 5;
        PlainWriter plain(empty);
        const Bytes written = save(s.txn, m.get(), form);
        // Compares bytes, not just contents: the manager's own output must match the file
        // described by hand.
        EXPECT_EQ(written, write(plain, form)) << name(form);

        Reader reader(s.base.bus);
        ASSERT_TRUE(read(written, form, s.txn)) << name(form);
        akHST::Manager* back = reader.manager();
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->relations.empty());
        EXPECT_TRUE(back->participants.empty());
        EXPECT_TRUE(back->keyHierarchy->children.empty());
        EXPECT_EQ(back->nextKey, 5);
        EXPECT_TRUE(back->freeKeys.empty());
        // A manager that has just been read still has its update outstanding, even when it is
        // empty.
        EXPECT_TRUE(back->updatePending);
        // The attribute must have been given the very manager the reader collected, not a second
        // copy.
        EXPECT_EQ(reader.attributes.at(0)->readManager, back);
    }
}

TEST(HistoryFiles, TheFixtureRoundTripsInEveryForm) {
    for (Form form : kForms) {
        Services s;
        Reader first(s.base.bus);
        akHST::Manager* original = readFixture(s, first);
        ASSERT_NE(original, nullptr);
        const Bytes file = save(s.txn, original, form);

        Reader reader(s.base.bus);
        ASSERT_TRUE(read(file, form, s.txn)) << name(form);
        // Relations first, then the manager, then the attribute.
        EXPECT_EQ(reader.order, "rrma") << name(form);
        akHST::Manager* back = reader.manager();
        ASSERT_NE(back, nullptr);
        expectSound(*back);
        const View v = view(*back);
        EXPECT_EQ(v, view(*original)) << name(form);
        // The original came out of a file as well, so equal views could share one mistake. The
        // literals pin down the actual contents.
        EXPECT_EQ(v.relations, (std::vector<std::pair<std::string, std::vector<int>>>{{"first", {1, 2, 2}},
                                                                                      {"second", {4, 3}}}));
        EXPECT_EQ(v.children, Lists({{1, {2, 3}}, {4, {2}}}));
        // The fixture lists no parents. These are the child lists turned round: 2 is a child of
        // both 1 and 4, 3 of 1 alone.
        EXPECT_EQ(v.parents, Lists({{2, {1, 4}}, {3, {1}}}));
        // State 2, and membership in both relations.
        EXPECT_EQ(v.participants.at(2), (std::pair<int, std::set<int>>(2, {0, 1})));
        EXPECT_EQ(v.freeKeys, std::vector<int>({0, 5}));
        EXPECT_EQ(v.nextKey, 6);
        // One relation object for the manager and the participants, each
        // naming the manager read, although read before it.
        for (const auto& entry : back->participants)
            for (akHST::Relation* r : entry.second->relations) EXPECT_EQ(r->manager, back);
        ASSERT_EQ(reader.relations.size(), 2u);
        for (const auto& r : reader.relations)
            EXPECT_TRUE(back->relations.find(r) != back->relations.end()) << name(form);
        // Behaviour comes back only by name: no factory is registered.
        EXPECT_TRUE(back->editorFactories.empty());
        EXPECT_EQ(back->getEditor(reader.relations[0].get()), nullptr);
    }
}

// associate does not add the relation to the manager: the file then holds
// a reference no packet defines, which reads back as nothing.
TEST(HistoryFiles, AParticipantsRelationOutsideTheManagerIsDroppedOnReading) {
    for (Form form : kForms) {
        Services s;
        Reader sources(s.base.bus);
        akHST::Manager* m = readFixture(s, sources);
        // A relation with key 7 that the manager does not own; it is linked to a new key and to
        // one that already has a relation.
        Pool outside(s, {{"outside", {7}}});
        m->associate(7, outside[0]);
        m->associate(1, outside[0]);
        const Bytes file = save(s.txn, m, form);
        Reader reader(s.base.bus);
        ASSERT_TRUE(read(file, form, s.txn)) << name(form);
        akHST::Manager* back = reader.manager();
        ASSERT_NE(back, nullptr);
        expectSound(*back);
        EXPECT_EQ(back->relations.size(), 2);
        // Key 7 had no other relation and ends up with none. Key 1 falls from two back to one, the
        // relation it has in the fixture.
        EXPECT_EQ(back->relationCount(7), 0);
        EXPECT_EQ(back->relationCount(1), 1);
    }
}

TEST(HistoryFiles, EachManagerIsAnnouncedOnceAfterTheWholeStream) {
    Services s;
    Reader sources(s.base.bus);
    akHST::Manager* a = readFixture(s, sources);
    // The second manager has no relations, so in the order string it adds just "ma" to the "rrma"
    // of the first.
    std::unique_ptr<akHST::Manager> b(akHST::Manager::create());
    b->nextKey = 2;
    Attribute first(s.txn, a), second(s.txn, b.get());
    AttributeWriter writer;
    writer.attributes = {&first, &second};
    const Bytes file = write(writer, Form::Typed);

    Reader reader(s.base.bus);
    Announcements heard(s.base.bus);
    std::vector<std::string> orderWhenHeard;
    heard.onHeard = [&](akHST::RegisterRelationsMsg& msg) {
        // Notes how far reading had come when the message arrived. Both entries must show the
        // complete stream, so neither manager may be announced while packets are still being read.
        orderWhenHeard.push_back(reader.order);
        for (const auto& r : msg.manager->relations) EXPECT_EQ(r->manager, msg.manager);
    };
    ASSERT_TRUE(read(file, Form::Typed, s.txn));
    ASSERT_EQ(reader.managers.size(), 2u);
    EXPECT_EQ(reader.order, "rrmama");
    ASSERT_EQ(heard.managers.size(), 2u);
    // Compared as sets, because the order of the announcements is left open.
    EXPECT_EQ(std::set<akHST::Manager*>(heard.managers.begin(), heard.managers.end()),
              std::set<akHST::Manager*>(reader.managers.begin(), reader.managers.end()));
    EXPECT_EQ(orderWhenHeard, std::vector<std::string>(2, "rrmama"));
}

TEST(HistoryFiles, TheHookConnectsOncePerBus) {
    // Each round has its own Services and thus a new bus. Calling the hook twice must connect it
    // once, yet the second bus must be connected again, so a flag kept for the whole process would
    // fail in round two.
    for (int bus = 0; bus < 2; ++bus) {
        Services s;
        akHST::registerPacketsHook();
        akHST::registerPacketsHook();
        std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
        Attribute attribute(s.txn, m.get());
        AttributeWriter writer;
        writer.attributes = {&attribute};
        write(writer, Form::Typed);
        EXPECT_EQ(attribute.historyInterfacesSeen, 1) << bus;
        EXPECT_EQ(attribute.historyInterfaces, 1) << bus;
    }
}

TEST(HistoryFiles, EverySaveWritesTheRelationsAgain) {
    Services s;
    Reader sources(s.base.bus);
    akHST::Manager* m = readFixture(s, sources);
    Attribute attribute(s.txn, m);
    // The same writer and attribute serve both saves. Each file is then read on its own, so the
    // second may not rely on relations having been written to the first.
    AttributeWriter writer;
    writer.attributes = {&attribute};
    const Bytes one = write(writer, Form::Typed);
    const Bytes two = write(writer, Form::Typed);
    for (const Bytes* file : {&one, &two}) {
        Reader reader(s.base.bus);
        ASSERT_TRUE(read(*file, Form::Typed, s.txn));
        EXPECT_EQ(reader.order, "rrma");
        EXPECT_EQ(reader.manager()->relations.size(), 2);
    }
}

// --- damaged files ------------------------------------------------------------------------

TEST(HistoryFiles, ACutFileFailsOrGivesASoundManager) {
    for (Form form : kForms) {
        for (bool document : {false, true}) {
            if (document && form == Form::Text) continue;
            // Shared by all cuts of one form, so a failed read must leave the services usable; the
            // read of the whole file at the end confirms it.
            Services s;
            const Bytes whole = write(*std::make_unique<PlainWriter>(fixture()), form, document);
            // Counts the shortened files that were still read successfully. The limit at the end
            // is one for text and none for the other forms.
            int sound = 0;
            // Tries every length short of the full one, starting with the empty file.
            for (std::size_t n = 0; n < whole.size(); ++n) {
                Reader reader(s.base.bus);
                const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
                // Refusing a cut file is a correct outcome; only an accepted one has to prove
                // itself.
                if (!read(cut, form, s.txn, document)) continue;
                ++sound;
                for (akHST::Manager* m : reader.managers) expectSound(*m);
            }
            Reader reader(s.base.bus);
            EXPECT_TRUE(read(whole, form, s.txn, document)) << name(form);
            // Only the end-of-file packet may go missing unnoticed, never history data.
            // A text file may lose its last line break unnoticed, never history data.
            EXPECT_LE(sound, form == Form::Text ? 1 : 0) << name(form) << document;
        }
    }
}

TEST(HistoryFiles, CorruptedCountsAndReferencesFailOrGiveASoundManager) {
    // Either leaves open whether the read succeeds, but an accepted file must still give exactly
    // one sound manager.
    enum Expect { Fails, Sound, Either };
    struct Case {
        const char* name;
        std::function<void(PlainFile&)> damage;
        Expect expect;
        // Runs after the general soundness check and may be null when there is nothing more to
        // ask.
        std::function<void(const akHST::Manager&)> check;
    };
    auto relations = [](int n) { return [n](const akHST::Manager& m) { EXPECT_EQ(m.relations.size(), n); }; };
    // Positive, so a check for negative counts alone would let it through, yet far beyond the
    // handful of entries the file holds.
    const int huge = 1 << 30;
    const Case cases[] = {
        {"negative relation count", [](PlainFile& f) { f.relationCount = -1; }, Fails, nullptr},
        {"huge relation count", [&](PlainFile& f) { f.relationCount = huge; }, Fails, nullptr},
        {"negative key count", [](PlainFile& f) { f.relations[0].keyCount = -5; }, Fails, nullptr},
        {"huge key count", [&](PlainFile& f) { f.relations[1].keyCount = huge; }, Fails, nullptr},
        {"key count one too many", [](PlainFile& f) { f.relations[1].keyCount = 3; }, Either, nullptr},
        {"negative participant count", [](PlainFile& f) { f.participantCount = -1; }, Fails, nullptr},
        {"huge participant count", [&](PlainFile& f) { f.participantCount = huge; }, Fails, nullptr},
        {"negative count of a participant's relations",
         [](PlainFile& f) { f.participants[1].relationCount = -1; }, Fails, nullptr},
        {"huge count of a participant's relations",
         [&](PlainFile& f) { f.participants[1].relationCount = huge; }, Fails, nullptr},
        {"negative child entry count", [](PlainFile& f) { f.childEntryCount = -1; }, Fails, nullptr},
        {"negative child list count", [](PlainFile& f) { f.childListCount = -1; }, Fails, nullptr},
        {"huge child list count", [&](PlainFile& f) { f.childListCount = huge; }, Fails, nullptr},
        {"child list count one too many", [](PlainFile& f) { f.childListCount = 3; }, Either, nullptr},
        {"negative free key count", [](PlainFile& f) { f.freeKeyCount = -1; }, Fails, nullptr},
        {"huge free key count", [&](PlainFile& f) { f.freeKeyCount = huge; }, Fails, nullptr},
        {"negative next key", [](PlainFile& f) { f.nextKey = -3; }, Fails, nullptr},
        {"free keys out of order",
         [](PlainFile& f) {
             f.freeKeys = {5, 0};
         },
         Fails, nullptr},
        {"free key twice",
         [](PlainFile& f) {
             f.freeKeys = {5, 5};
         },
         Fails, nullptr},
        {"free key not below next key",
         [](PlainFile& f) {
             // With a next key of 6, the 6 is the first value to be refused; 5 would still be
             // valid.
             f.freeKeys = {0, 6};
         },
         Fails, nullptr},
        {"negative free key",
         [](PlainFile& f) {
             f.freeKeys = {-1, 5};
         },
         Fails, nullptr},
        {"state out of range", [](PlainFile& f) { f.participants[0].state = 7; }, Fails, nullptr},
        {"a key listed twice", [](PlainFile& f) { f.participants[2].key = 1; }, Fails, nullptr},
        {"counters sub-packet missing", [](PlainFile& f) { f.skipCountersSubPacket = true; }, Either,
         nullptr},
        {"the manager listed as its own relation",
         [](PlainFile& f) {
             // The reference resolves, but to an object that is not a relation. It has to be
             // skipped without losing the two real ones around it.
             f.managerRelations = {rel(0), Ref{Ref::Manager, 0}, rel(1)};
         },
         Sound, relations(2)},
        {"a null and an undefined relation reference",
         [](PlainFile& f) {
             // Neither reference leads to an object. Both are passed over, and the entries after
             // them must still be read.
             f.managerRelations = {Ref{Ref::Nothing, 0}, rel(0), Ref{Ref::Undefined, 0}, rel(1)};
         },
         Sound, relations(2)},
        {"a relation listed twice",
         [](PlainFile& f) {
             // A repeated reference must not count twice.
             f.managerRelations = {rel(0), rel(1), rel(0)};
         },
         Sound, relations(2)},
        {"a participant's relation the manager lacks", [](PlainFile& f) { f.managerRelations = {rel(0)}; },
         Sound,
         [](const akHST::Manager& m) {
             EXPECT_EQ(m.relations.size(), 1);
             // Participant 2 refers to both relations and keeps the listed one. Participant 4
             // refers only to the other and is left with none.
             EXPECT_EQ(m.relationCount(2), 1);
             EXPECT_EQ(m.relationCount(4), 0);
         }},
        {"a participant refers to the manager",
         [](PlainFile& f) {
             f.participants[0].relations = {Ref{Ref::Manager, 0}, rel(0)};
         },
         Sound, [](const akHST::Manager& m) { EXPECT_EQ(m.relationCount(1), 1); }},
        {"a relation naming another relation as its manager",
         [](PlainFile& f) { f.relations[1].manager = rel(0); }, Sound,
         [](const akHST::Manager& m) {
             // The second relation does not name a manager in its manager field, so it is dropped,
             // and participant 4, which had no other, ends with none.
             EXPECT_EQ(m.relations.size(), 1);
             EXPECT_EQ(m.relationCount(4), 0);
         }},
        {"a relation without manager",
         [](PlainFile& f) {
             // A relation that names no manager is dropped in the same way, leaving one.
             f.relations[0].manager = Ref{Ref::Nothing, 0};
         },
         Sound, relations(1)},
    };
    for (Form form : kForms) {
        for (const Case& c : cases) {
            Services s;
            // A new copy for each case and form, so a file never carries more than one kind of
            // damage.
            PlainFile f = fixture();
            c.damage(f);
            PlainWriter writer(f);
            const Bytes file = write(writer, form, false);
            Reader reader(s.base.bus);
            const bool ok = read(file, form, s.txn, false);
            if (c.expect != Either) {
                EXPECT_EQ(ok, c.expect == Sound) << c.name << " " << name(form);
            }
            if (!ok) continue;
            // Lost relations or participants are acceptable here, a missing or second manager is
            // not.
            ASSERT_EQ(reader.managers.size(), 1u) << c.name;
            expectSound(*reader.managers[0]);
            if (c.check) c.check(*reader.managers[0]);
        }
    }
}

// With VN_HISTORY_SEED_DIR set, writes the fixture's document files there
// as seeds of the document-file fuzz target.
TEST(HistoryFiles, SeedsForTheDocumentFuzzTarget) {
    const char* folder = std::getenv("VN_HISTORY_SEED_DIR");
    // An ordinary test run therefore writes nothing to disk.
    if (!folder) GTEST_SKIP() << "VN_HISTORY_SEED_DIR not set";
    Services s;
    for (Form form : {Form::Binary, Form::Typed}) {
        PlainWriter writer(fixture());
        const Bytes file = write(writer, form);
        // The folder has to exist already, since ofstream creates files but no directories.
        std::ofstream out(std::string(folder) + "/history-" + name(form), std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }
    // Without the checksum and compression layers, so mutations reach the packets.
    PlainWriter writer(fixture());
    const akPF::Header header = document_test::headerWithFlags(false, false);
    const Bytes file = document_test::writeToMemory([&](ioBufferedStreamOutput& out) {
        EXPECT_TRUE(akPF::writeDocumentFile(out, header, writer, true));
    });
    Reader reader(s.base.bus);
    // Reads the plain seed back, so that fuzzing starts from a file the reader accepts. A failure
    // is reported, but the seed is written all the same.
    EXPECT_TRUE(read(file, Form::Typed, s.txn));
    std::ofstream out(std::string(folder) + "/history-plain", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}
