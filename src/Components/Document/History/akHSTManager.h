#pragma once

// The history manager: the per-document registry of relations between
// integer keys, the participant record of every key in use, the key
// hierarchy, and the handing out and taking back of keys. Everything undo
// must bring back is a transacted member, so reverting the document
// reverts its history with it.
//
// Keys are handed out densely from 0; a key is allocated while it is below
// nextKey and not in freeKeys. Constructors other than the reading ones
// find the document's transaction manager in the call context's TxnManager
// entry and throw std::logic_error without one.

#include <set>

#include "Base/vnList.h"
#include "Base/vnMap.h"
#include "Base/vnUnorderedMap.h"
#include "Document/History/akHSTRelation.h"
#include "Support/akBroadcaster.h"

namespace akTXN {
class Manager;
}

namespace akHST {

class Manager;

// The call-context entry that carries the document's transaction manager.
class TxnManager {
public:
    explicit TxnManager(akTXN::Manager* manager) : mManager(manager) {}
    akTXN::Manager* get() const { return mManager; }

private:
    akTXN::Manager* mManager;
};

// Sent on the call context's bus for a new manager and for one read from a
// file; listeners register the editor factories of their relation types.
class RegisterRelationsMsg : public akSupport::Broadcaster::Message {
public:
    explicit RegisterRelationsMsg(Manager* m) : manager(m) {}
    Manager* manager;
};

// The relations of one participant, ascending by address. Most keys have
// one or two relations, so a few live inline: a document with 10^5 keys
// would otherwise make a heap block per key.
class ParticipantRelations {
public:
    using const_iterator = Relation* const*;
    using iterator = const_iterator;

    ParticipantRelations() = default;
    ParticipantRelations(const ParticipantRelations& other) { assign(other); }
    ParticipantRelations& operator=(const ParticipantRelations& other) {
        if (this != &other) assign(other);
        return *this;
    }
    ~ParticipantRelations() { release(); }

    int size() const { return mSize; }
    bool empty() const { return mSize == 0; }
    const_iterator begin() const { return mData; }
    const_iterator end() const { return mData + mSize; }
    const_iterator find(const Relation* relation) const;
    // False when relation is held already.
    bool insert(Relation* relation);
    // Adds a relation known to sort after every one held.
    void append(Relation* relation);
    int erase(const Relation* relation);
    void clear() { mSize = 0; }
    void reserve(int n);

private:
    static constexpr int kInline = 3;
    void assign(const ParticipantRelations& other);
    void release();
    Relation** lowerBound(const Relation* relation) const;

    Relation* mInline[kInline] = {};
    Relation** mData = mInline;
    int mSize = 0;
    int mCapacity = kInline;
};

// The record of one key: its update state and the relations that use it.
class Participant : public akTXN::RefCountedObject {
public:
    enum State { Free = 0, Locked = 1, Modified = 2 };

    // On the call context's transaction manager.
    Participant();
    explicit Participant(akTXN::Manager& manager) : RefCountedObject(manager) {}

    void onTxnSerialize(akTXN::Serializer& serializer) override;

    // Reads state and relations; relations not in allowed (ascending by
    // address, no repeats) are skipped.
    void read(akPF::ReadInterface& in, const vn::vector<Relation*>& allowed);
    void write(akPF::WriteInterface& out) const;

    int state = Free;
    ParticipantRelations relations;  // not counted
};

using KeyLists = vn::map<int, vn::list<int>>;

// Pairs (parent key, child key), kept in both directions.
class KeyHierarchy : public akTXN::Object {
public:
    explicit KeyHierarchy(akTXN::Manager& manager) : Object(manager) {}

    void onTxnSerialize(akTXN::Serializer& serializer) override;

    // Adds b to a's list in lists unless it is there already.
    static void addPair(KeyLists& lists, int a, int b);
    void addPair(int parent, int child);
    // Adds every pair of other, renumbered through keyMap; pairs with a key
    // that keyMap lacks are left out.
    void merge(KeyHierarchy& other, const vn::map<int, int>& keyMap);
    void removeKey(int key);
    bool isChild(int key) const { return parents.find(key) != parents.end(); }
    const KeyLists& pairs() const { return children; }

    void read(akPF::ReadInterface& in);
    void write(akPF::WriteInterface& out) const;

    KeyLists children;
    KeyLists parents;
};

class Manager : public akTXN::Object {
public:
    using RelationSet = vn::set<vn::Reference<Relation>>;
    using ParticipantMap = vn::map<int, vn::Reference<Participant>>;

    // A new manager, owned by the caller.
    static Manager* create();
    // Announces itself with RegisterRelationsMsg.
    Manager();
    // The reading constructor; the announcement follows the whole file.
    explicit Manager(akPF::ReadInterface& in);
    // Frees the key hierarchy only when the manager still owns it (it was
    // never handed to the transaction manager by onTxnDestroy).
    ~Manager() override;

    void onTxnSerialize(akTXN::Serializer& serializer) override;
    // Deletes the key hierarchy through the transaction manager.
    void onTxnDestroy() override;

    // Queries by key; a key without participant is free.
    bool isAllocated(int key) const;
    bool isLocked(int key) const;
    bool isModified(int key) const;
    int relationCount(int key) const;
    void lockKey(int key);

    // Binds key to relation; false for a null relation.
    bool associate(int key, Relation* relation);
    // Takes over the keys, the pairs and the relations of other; keyMap maps
    // other's keys to the ones allocated here. False, changing nothing, when
    // the keys would pass the range of int.
    bool associateKeys(Manager& other, vn::map<int, int>& keyMap);
    // Whether the keys handed out (below nextKey, not free) are at most
    // kSpareKeys more than the distinct keys in use: the participants', the
    // pairs', the relations' and inUse (those the owner keeps). A file whose
    // nextKey lies far past them is damaged: a merge walks every key below it.
    bool keysAccountedFor(std::set<int> inUse) const;
    static constexpr int kSpareKeys = 1024;
    // False, changing nothing, for a key that is not allocated.
    bool removeKey(int key);
    bool removeRelationsOfKey(int key);
    void removeRelation(Relation* relation);
    void requestLock(const vn::set<int>& keys);
    // Null editors, and editors without description, lock nothing.
    void propagateLocks(EditorBase* editor);
    // Does nothing for a relation without editor.
    void degradeRelation(Relation* relation);
    // The cached editor of relation (null when its name has no factory).
    EditorBase* getEditor(Relation* relation);
    void broadcastRegisterRelations();
    // For editors that degrade: adds relation, names this manager in it and
    // binds each of its keys.
    void addRelation(Relation* relation);

    // The per-frame update of the open document: 0 when nothing went wrong
    // (or nothing was pending), 1 when a relation was degraded, 2 when a
    // relation function failed. Any result but 0 makes the caller roll the
    // document back. Each relation body runs in a transaction level of its
    // own.
    int update();
    // One whole update: passes of analysis, schedule and terminal layers.
    int updateV3();
    // Runs one planned call; 0, 1 or 2 as update.
    int callFunction(const FunctionCall* call);
    // Writes DebugOutput/relations.txt beside the executable.
    void writeRelationsDump();

    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;
    // After the whole file: keeps the relations whose stored manager is this
    // one, names it in them, and announces the manager.
    void prepareAfterRead();

    // Forward iteration over the relations.
    class RelationIterator {
    public:
        explicit RelationIterator(const Manager& manager)
            : mAt(manager.relations.begin()), mEnd(manager.relations.end()) {}
        Relation* operator*() const { return mAt->get(); }
        bool atEnd() const { return mAt == mEnd; }
        RelationIterator& operator++() {
            ++mAt;
            return *this;
        }

    private:
        RelationSet::const_iterator mAt;
        RelationSet::const_iterator mEnd;
    };

    RelationSet relations;
    ParticipantMap participants;
    KeyHierarchy* keyHierarchy = nullptr;  // owned
    int nextKey = 0;
    vn::vector<int> freeKeys;  // ascending
    bool updatePending = true;
    Relation* currentRelation = nullptr;
    vn::unordered_map<Relation*, vn::Reference<EditorBase>> editors;
    vn::map<vnString::CString, const EditorFactoryBase*, StringLess> editorFactories;

private:
    int allocateKey();
    // Erases relation from every participant that may hold it.
    void unbindRelation(Relation* relation);
    Participant* participant(int key) const;
};

}  // namespace akHST
