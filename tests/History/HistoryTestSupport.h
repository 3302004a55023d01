/*
 * Sends akHST managers through an in-memory packet file and reduces what comes back to values a
 * test can compare. Bytes come from an AttributeWriter, which lets the history write real
 * managers, or from a PlainWriter, which emits the packets field by field; write() and read() must
 * be given the same form and document flag. A Services object has to exist first, since it
 * registers the packet types on the bus, and a Reader has to be connected before read() runs,
 * since objects reach it by signal and it owns them afterwards. view() then gives a copy for
 * equality, and expectSound() checks the invariants a manager keeps even after damaged input.
 */
#pragma once

// Fixtures of the history tests: the services a document provides (bus,
// image service, transaction manager in the call context), a stand-in for
// the document's history attribute, a reader that keeps what a file brings,
// a writer of history packets from plain values (so files can be written
// that the manager never would), and plain views of a manager to compare.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Document/History/akHSTManager.h"
#include "Document/History/akHSTPackets.h"
#include "PacketFile/DocumentTestSupport.h"
#include "PacketFile/ioSimpleFile.h"
#include "Support/akTxnManager.h"

namespace history_test {

using document_test::Bytes;

// Declared ahead because the constructor of Services calls it, while its definition needs
// Attribute, which comes later.
inline void hookAttribute(akSupport::Broadcaster& bus);

// The document's side of the call context: bus, image service and the
// transaction manager entry; the history's packet hook is installed.
class Services {
public:
    Services() : entry(&txn) {
        base.info.add(&entry);
        akHST::registerPacketsHook();
        hookAttribute(base.bus);
        // Silences packet messages, which damaged files would otherwise produce. The hook is
        // shared, so when two Services overlap, the first one destroyed clears it for the other as
        // well.
        ioContext::setMessageHook([](const char*) {});
    }
    ~Services() { ioContext::setMessageHook(nullptr); }

    // Member order matters: entry is built from the address of txn, and base, which holds the
    // address of entry in its info, is destroyed before both.
    akTXN::Manager txn;
    akHST::TxnManager entry;
    document_test::Services base;
};

// Stand-in for the document's history attribute: writes its manager's
// packet through the history, then a reference to it.
class Attribute : public akTXN::Object {
public:
    Attribute(akTXN::Manager& m, akHST::Manager* h) : Object(m), history(h) {}
    // Dereferences the transaction manager of the read, so one must be set before any attribute
    // packet is met; read() does this ahead of readAllPackets().
    explicit Attribute(akPF::ReadInterface& in) : Object(*in.txnManager()) {}

    // The result goes into readManager, not history: an attribute that was read keeps a null
    // history, and readManager can be compared with the manager the Reader collected.
    void readPacket(akPF::ReadInterface& in) { readManager = in.context->readObject(); }
    void writePacket(akPF::WriteInterface& out) const {
        akHST::WriteInterface* found = nullptr;
        // Stops at the first history interface. When there is none, found ends up null and is
        // passed on as such.
        for (akPF::BaseWriteInterface* i : out.clientInterfaces)
            if ((found = dynamic_cast<akHST::WriteInterface*>(i))) break;
        ++historyInterfacesSeen;
        for (akPF::BaseWriteInterface* i : out.clientInterfaces)
            if (dynamic_cast<akHST::WriteInterface*>(i)) ++historyInterfaces;
        akHST::writeManagerReference(found, history);
        out.context->writeReference(history, false);
    }

    akHST::Manager* history = nullptr;
    void* readManager = nullptr;
    // Summed over all writes of this attribute, like the counter below, which rises by one per
    // writePacket() call. After three writes that each saw exactly one history interface both are
    // 3; a higher value here means an interface was present twice.
    mutable int historyInterfaces = 0;
    mutable int historyInterfacesSeen = 0;
};

// The type name must stay equal to the one PlainWriter puts on its outer packet, or hand-written
// files would no longer be read as an Attribute.
inline void registerAttribute(akPF::RegisterPacketsMsg& message) {
    message.registry()->add<Attribute>("test.history.attribute");
}

// Hooks the attribute's type on the bus (order 1, after the history's).
inline void hookAttribute(akSupport::Broadcaster& bus) {
    vnRTB::connectGlobal(bus.getSignal<akPF::RegisterPacketsMsg>(1),
                         new vnRTB::FunctionArgGlobal<akPF::RegisterPacketsMsg&>(&registerAttribute));
}

// Writes attributes (and through them their managers).
class AttributeWriter : public akPF::Writer {
public:
    void writeObjects(akPF::WriteInterface& out) override {
        for (const Attribute* a : attributes) {
            akPF::PacketRegistry::Wrapper* wrapper = out.registry()->wrapperFor(*a);
            // Leaves writeObjects() on failure, so the remaining attributes are not written
            // either.
            ASSERT_NE(wrapper, nullptr);
            wrapper->writeObject(a, out);
        }
    }
    std::vector<const Attribute*> attributes;
};

// Keeps what a read brings: managers and attributes owned, relations held.
class Reader : public akPF::Reader {
public:
    // Order 2 places this behind the attribute's registration at order 1. The connection stores
    // this, so a Reader must stay at its address while connected.
    explicit Reader(akSupport::Broadcaster& bus) {
        vnRTB::connectMember(
            bus.getSignal<akPF::RegisterPacketsMsg>(2),
            new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, Reader>(this, &Reader::onRegister),
            client);
    }
    ~Reader() override { clear(); }

    // Deletes the attributes and managers and drops the references to the relations, so pointers
    // obtained earlier from manager() dangle afterwards.
    void clear() {
        for (Attribute* a : attributes) delete a;
        for (akHST::Manager* m : managers) delete m;
        attributes.clear();
        managers.clear();
        relations.clear();
        order.clear();
    }

    void onRegister(akPF::RegisterPacketsMsg& message) {
        // The same message is sent for writing, where there are no read objects to listen for.
        if (message.isWriting()) return;
        vnRTB::connectMember(
            message.registry()->objectsRead,
            new vnRTB::Function2ArgsMember<vn::TypeInfo, void*, Reader>(this, &Reader::onRead), client);
    }
    // Called for each object read. The exact type decides the cast from void*, and a relation is
    // put in a counted reference while managers and attributes are kept as raw pointers for
    // clear() to delete.
    void onRead(vn::TypeInfo type, void* object) {
        if (type == vn::TypeInfo::of<akHST::Relation>()) {
            relations.push_back(vn::Reference<akHST::Relation>(static_cast<akHST::Relation*>(object)));
            order.push_back('r');
        } else if (type == vn::TypeInfo::of<akHST::Manager>()) {
            managers.push_back(static_cast<akHST::Manager*>(object));
            order.push_back('m');
        } else if (type == vn::TypeInfo::of<Attribute>()) {
            attributes.push_back(static_cast<Attribute*>(object));
            order.push_back('a');
        } else {
            ADD_FAILURE() << "an object of an unexpected class: " << type.name();
        }
    }
    // The only manager read; fails the test otherwise.
    akHST::Manager* manager() const {
        EXPECT_EQ(managers.size(), 1u);
        // The expectation above does not stop the test: callers get null when nothing was read and
        // the first manager when there were several.
        return managers.empty() ? nullptr : managers.front();
    }

    std::vector<Attribute*> attributes;
    std::vector<akHST::Manager*> managers;
    std::vector<vn::Reference<akHST::Relation>> relations;
    std::string order;  // r, m, a in reading order
};

// --- forms ---------------------------------------------------------------------------------

// Binary and Typed go through the document file (header, checksum and
// compression layers); Text, which the document file does not offer, and
// every form with document false go through the same document packet
// layer without the header.
enum class Form { Binary, Text, Typed };

inline const char* name(Form f) { return f == Form::Binary ? "binary" : f == Form::Text ? "text" : "typed"; }

inline Bytes write(akPF::Writer& writer, Form form, bool document = true) {
    // Text takes the plain path even when document is true. read() tests the same condition, which
    // keeps the two in step.
    if (document && form != Form::Text) {
        akPF::Header header;
        EXPECT_TRUE(header.init(document_test::image(16, 16)));
        return document_test::writeToMemory([&](ioBufferedStreamOutput& out) {
            EXPECT_TRUE(akPF::writeDocumentFile(out, header, writer, form == Form::Typed));
        });
    }
    const ioWriteMethod method = form == Form::Binary ? ioWriteBinary
                                 : form == Form::Text ? ioWriteText
                                                      : ioWriteTaggedBinary;
    return document_test::writeToMemory([&](ioBufferedStreamOutput& out) {
        ioSimpleWriter<akPF::WriteInterface> simple;
        // Returns from the lambda only; write() then still hands back whatever bytes were
        // produced.
        ASSERT_TRUE(simple.initialize(out, method));
        // Must be connected before writeAllPackets(), which is what triggers the writer's
        // writeObjects().
        vnRTB::connectMember(simple.interface()->writeSignal,
                             new vnRTB::FunctionArgMember<akPF::WriteInterface&, akPF::Writer>(
                                 &writer, &akPF::Writer::writeObjects),
                             writer.client);
        simple.writeAllPackets();
        EXPECT_EQ(simple.status, ioStateGood);
    });
}

// True only for a read that succeeded (and was prepared).
inline bool read(const Bytes& file, Form form, akTXN::Manager& txn, bool document = true) {
    if (document && form != Form::Text) {
        akPF::Header header;
        return document_test::readFromMemory(file, header, &txn);
    }
    vnOS::MemoryIOStream memory;
    packet_test::fill(memory, file);
    ioBufferedStreamInput in;
    in.attach(&memory);
    bool ok = false;
    {
        ioSimpleReader<akPF::ReadInterface> simple;
        if (simple.initialize(in)) {
            // Needed before any packet is read, because the reading constructor of Attribute
            // dereferences it.
            simple.interface()->setTxnManager(&txn);
            simple.readAllPackets();
            ok = simple.status == ioStateGood;
            // Preparation is skipped after a failed read, so objects from a damaged file may have
            // reached the Reader without being prepared.
            if (ok && simple.interface()->registry()) simple.interface()->registry()->prepareAll();
        }
    }
    ok = ok && in.status() == ioStreamGood;
    in.close();
    return ok;
}

// --- history packets from plain values -----------------------------------------------------

// What a written reference names.
struct Ref {
    enum Kind { Relation, Manager, Nothing, Undefined } kind = Relation;
    // Used for Relation alone; the other kinds ignore it.
    int index = 0;
};
inline Ref rel(int i) { return Ref{Ref::Relation, i}; }

struct PlainRelation {
    std::string name;
    std::vector<int> keys;
    int keyCount = -2;  // -2: the real count
    Ref manager{Ref::Manager, 0};
};

struct PlainParticipant {
    int key = 0;
    int state = 0;
    std::vector<Ref> relations;
    int relationCount = -2;
};

// One manager packet with its relation packets, field by field; every
// count can be replaced to write a damaged file.
struct PlainFile {
    std::vector<PlainRelation> relations;
    std::vector<Ref> managerRelations;  // default: every relation
    // Matters only while managerRelations is empty. Set to false, it makes the manager list no
    // relations, though their packets are still written.
    bool listAllRelations = true;
    int relationCount = -2;
    std::vector<PlainParticipant> participants;
    int participantCount = -2;
    // Pairs of a key and its child keys. A vector rather than a map, so a file can repeat a key or
    // give the keys in any order. Parents are not part of the file.
    std::vector<std::pair<int, std::vector<int>>> children;
    int childEntryCount = -2;
    int childListCount = -2;  // replaces every list's count
    int nextKey = 0;
    std::vector<int> freeKeys;
    int freeKeyCount = -2;
    // Leaves out nextKey and freeKeys together, as both live in that last subpacket.
    bool skipCountersSubPacket = false;
};

// Since -2 means "no override", it is the one count that cannot be forced. With three real keys,
// -2 writes 3, while -1, 0 or 7 are written as they are and still followed by the three keys.
inline int countOr(int override, std::size_t real) {
    return override == -2 ? static_cast<int>(real) : override;
}

// Writes a PlainFile as the history would, followed by an attribute packet
// that refers to the manager.
class PlainWriter : public akPF::Writer {
public:
    explicit PlainWriter(PlainFile f) : file(std::move(f)) {}

    void writeObjects(akPF::WriteInterface& out) override {
        ioWriteContext& c = *out.context;
        mContext = &c;
        // The manager's packet is nested inside the attribute's and is complete before the
        // reference to it is written.
        c.beginPacket("test.history.attribute", &mAttribute);
        c.beginSubPacket();
        writeManager(c);
        c.writeReference(&mManager, false);
        c.endSubPacket();
        c.endPacket();
    }

    PlainFile file;

private:
    // Gives each object an address as its identity. References and packets match only because both
    // ask here. The address of mUndefined never gets a packet, so a reference to it names an
    // object the file does not contain; Nothing yields a null reference instead.
    const void* target(const Ref& r) const {
        switch (r.kind) {
            case Ref::Relation:
                return &mRelations[static_cast<std::size_t>(r.index)];
            case Ref::Manager:
                return &mManager;
            case Ref::Nothing:
                return nullptr;
            case Ref::Undefined:
                break;
        }
        return &mUndefined;
    }

    // The nesting of subpackets is part of the format: name, keys in a subpacket of their own,
    // then the manager. Calls must stay balanced and in this order.
    void writeRelation(ioWriteContext& c, int i) {
        const PlainRelation& r = file.relations[static_cast<std::size_t>(i)];
        c.beginPacket("tvnx.ak.hst.relation", target(rel(i)));
        c.beginSubPacket();
        c.beginSubPacket();
        c.writeCString(r.name.c_str());
        c.beginSubPacket();
        c.writeInt(countOr(r.keyCount, r.keys.size()));
        for (int k : r.keys) c.writeInt(k);
        c.endSubPacket();
        // Written while the manager's own packet is still open, so by default the relation refers
        // to an object whose packet has begun but not ended.
        c.writeReference(target(r.manager), false);
        c.endSubPacket();
        c.endSubPacket();
        c.endPacket();
    }

    void writeManager(ioWriteContext& c) {
        // A copy, so that filling in the default leaves the caller's PlainFile unchanged.
        std::vector<Ref> listed = file.managerRelations;
        if (file.listAllRelations && listed.empty())
            for (std::size_t i = 0; i < file.relations.size(); ++i)
                listed.push_back(rel(static_cast<int>(i)));
        c.beginPacket("tvnx.ak.hst.manager", &mManager);
        c.beginSubPacket();
        c.beginSubPacket();

        c.beginSubPacket();
        c.writeInt(countOr(file.relationCount, listed.size()));
        // Ensures one packet per relation, placed before its first reference. With two relations
        // and managerRelations {rel(1), rel(1)}, the output is count 2, packet 1, two references
        // to it, then packet 0. Relation indices listed here must lie within file.relations.
        std::vector<bool> written(file.relations.size(), false);
        for (const Ref& r : listed) {
            if (r.kind == Ref::Relation && !written[static_cast<std::size_t>(r.index)]) {
                writeRelation(c, r.index);
                written[static_cast<std::size_t>(r.index)] = true;
            }
            c.writeReference(target(r), false);
        }
        // Relations the manager does not list still get their packets.
        for (std::size_t i = 0; i < file.relations.size(); ++i)
            if (!written[i]) writeRelation(c, static_cast<int>(i));
        c.endSubPacket();

        c.beginSubPacket();
        c.writeInt(countOr(file.participantCount, file.participants.size()));
        for (const PlainParticipant& p : file.participants) {
            c.beginSubPacket();
            c.writeInt(p.key);
            c.beginSubPacket();
            c.writeInt(p.state);
            c.beginSubPacket();
            c.writeInt(countOr(p.relationCount, p.relations.size()));
            // Relations have their packets by now, so these are plain references. An index past
            // file.relations but below 64 is allowed here and names an object without a packet.
            for (const Ref& r : p.relations) c.writeReference(target(r), false);
            c.endSubPacket();
            c.endSubPacket();
            c.endSubPacket();
        }
        c.endSubPacket();

        c.beginSubPacket();
        c.writeInt(countOr(file.childEntryCount, file.children.size()));
        for (const auto& entry : file.children) {
            c.writeInt(entry.first);
            // One override serves all lists, so with childListCount 5 a list of two keys claims
            // five and a reader runs on into the following values.
            c.writeInt(countOr(file.childListCount, entry.second.size()));
            for (int k : entry.second) c.writeInt(k);
        }
        c.endSubPacket();

        if (!file.skipCountersSubPacket) {
            c.beginSubPacket();
            c.writeInt(file.nextKey);
            c.writeInt(countOr(file.freeKeyCount, file.freeKeys.size()));
            for (int k : file.freeKeys) c.writeInt(k);
            c.endSubPacket();
        }

        c.endSubPacket();
        c.endSubPacket();
        c.endPacket();
    }

    ioWriteContext* mContext = nullptr;
    char mAttribute = 0;
    char mManager = 0;
    char mUndefined = 0;
    // One byte per relation, used only for its address. The size is fixed so addresses never move
    // during a write, which limits relation indices to 0 through 63.
    std::vector<char> mRelations = std::vector<char>(64, 0);
};

// --- plain views -------------------------------------------------------------------------

using Lists = std::map<int, std::vector<int>>;

inline Lists lists(const akHST::KeyLists& from) {
    Lists out;
    for (const auto& entry : from)
        out[entry.first] = std::vector<int>(entry.second.begin(), entry.second.end());
    return out;
}

inline std::vector<int> keysOf(const vn::vector<int>& v) { return std::vector<int>(v.begin(), v.end()); }

// A manager without pointers: relations by (name, keys), sorted; a
// participant's relations as indices into that order.
struct View {
    std::vector<std::pair<std::string, std::vector<int>>> relations;
    // Key to state and relation indices.
    std::map<int, std::pair<int, std::set<int>>> participants;
    Lists children;
    Lists parents;
    int nextKey = 0;
    std::vector<int> freeKeys;
    bool operator==(const View&) const = default;
};

// Expects a non-null keyHierarchy, which expectSound() checks first.
inline View view(const akHST::Manager& m) {
    View v;
    std::vector<const akHST::Relation*> order;
    for (const auto& r : m.relations) order.push_back(r.get());
    // Sorting by content makes views of separately read managers comparable. Relations equal in
    // both name and keys have no defined order among themselves, so indices are dependable only
    // when those pairs differ.
    std::sort(order.begin(), order.end(), [](const akHST::Relation* a, const akHST::Relation* b) {
        return std::make_pair(std::string(a->name.c_str()), keysOf(a->keys)) <
               std::make_pair(std::string(b->name.c_str()), keysOf(b->keys));
    });
    for (const akHST::Relation* r : order) v.relations.emplace_back(r->name.c_str(), keysOf(r->keys));
    for (const auto& entry : m.participants) {
        auto& p = v.participants[entry.first];
        p.first = entry.second->state;
        for (const akHST::Relation* r : entry.second->relations) {
            auto at = std::find(order.begin(), order.end(), r);
            // -1 marks a relation the manager itself does not hold. As the indices form a set,
            // several such relations show up as a single -1.
            p.second.insert(at == order.end() ? -1 : static_cast<int>(at - order.begin()));
        }
    }
    v.children = lists(m.keyHierarchy->children);
    v.parents = lists(m.keyHierarchy->parents);
    v.nextKey = m.nextKey;
    v.freeKeys = keysOf(m.freeKeys);
    return v;
}

// What every manager must satisfy, however damaged its file was.
inline void expectSound(const akHST::Manager& m) {
    // Ends this function only, before the hierarchy is dereferenced; the calling test continues.
    ASSERT_NE(m.keyHierarchy, nullptr);
    const Lists children = lists(m.keyHierarchy->children);
    const Lists parents = lists(m.keyHierarchy->parents);
    // For each key of a, demands a non-empty list without duplicates whose members each name the
    // key exactly once in b. Children {1: [2, 3]} therefore need 1 in the parents of both 2 and 3.
    auto mirrored = [](const Lists& a, const Lists& b) {
        for (const auto& [key, list] : a) {
            EXPECT_FALSE(list.empty()) << key;
            EXPECT_EQ(std::set<int>(list.begin(), list.end()).size(), list.size()) << key;
            for (int other : list) {
                auto back = b.find(other);
                EXPECT_TRUE(back != b.end() && std::count(back->second.begin(), back->second.end(), key) == 1)
                    << key << " " << other;
            }
        }
    };
    mirrored(children, parents);
    // The reverse pass finds links that exist only in parents, which the first pass cannot see.
    mirrored(parents, children);
    for (const auto& r : m.relations) EXPECT_EQ(r->manager, &m);
    for (const auto& entry : m.participants) {
        EXPECT_GE(entry.second->state, 0);
        EXPECT_LE(entry.second->state, 2);
        for (akHST::Relation* r : entry.second->relations)
            EXPECT_TRUE(m.relations.find(vn::Reference<akHST::Relation>(r)) != m.relations.end());
    }
    EXPECT_GE(m.nextKey, 0);
    // Free keys are strictly ascending, hence unique, and below nextKey. With nextKey 5, {1, 3}
    // passes, while {3, 3} and {5} fail.
    for (int i = 0; i < m.freeKeys.size(); ++i) {
        EXPECT_GE(m.freeKeys[i], 0);
        EXPECT_LT(m.freeKeys[i], m.nextKey);
        if (i) {
            EXPECT_LT(m.freeKeys[i - 1], m.freeKeys[i]);
        }
    }
}

// Counts announcements of managers on a bus.
struct Announcements {
    explicit Announcements(akSupport::Broadcaster& bus) {
        vnRTB::connectMember(bus.getSignal<akHST::RegisterRelationsMsg>(0),
                             new vnRTB::FunctionArgMember<akHST::RegisterRelationsMsg&, Announcements>(
                                 this, &Announcements::heard),
                             client);
    }
    void heard(akHST::RegisterRelationsMsg& message) {
        // Recorded before onHeard runs, so the callback already finds its manager at the end of
        // the list. The pointers are not owned and may outlive their managers.
        managers.push_back(message.manager);
        if (onHeard) onHeard(message);
    }
    std::vector<akHST::Manager*> managers;
    std::function<void(akHST::RegisterRelationsMsg&)> onHeard;
    vnRTB::Client client;
};

// Relations read from a plain file, with the manager that holds them.
struct Pool {
    // The reader is connected in the initializer list, before the body reads the file, so it
    // receives the objects.
    Pool(Services& s, std::vector<PlainRelation> plain) : reader(s.base.bus) {
        PlainFile f;
        f.relations = std::move(plain);
        PlainWriter writer(f);
        EXPECT_TRUE(read(write(writer, Form::Typed, false), Form::Typed, s.txn, false));
        // Later reads are another reader's.
        reader.client.disconnectAll();
        manager = reader.manager();
        // Raw pointers, valid as long as the reader keeps its references. They follow file order,
        // which matches the order of plain because the default listing writes packet i as the
        // i-th.
        for (const auto& r : reader.relations) relations.push_back(r.get());
    }
    // The relation read as the index-th packet of its file.
    akHST::Relation* operator[](int index) const { return relations[static_cast<std::size_t>(index)]; }

    Reader reader;
    akHST::Manager* manager = nullptr;
    std::vector<akHST::Relation*> relations;
};

}  // namespace history_test
