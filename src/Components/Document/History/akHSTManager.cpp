/*
 * Binds relations to integer keys and keeps both directions in step: the manager's set holds
 * counted references, while each key's participant lists the same relations as uncounted pointers.
 * addRelation and associateKeys enter relations through associate; removeRelation undoes that by
 * dropping the editor, the bindings and then the set's reference. Keys come from allocateKey and
 * go back through removeKey, which share nextKey and freeKeys. Code that changes a transacted
 * member calls willModify on its owner first, so that undo can restore the old value.
 */
#include "Document/History/akHSTManager.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>

#include "Base/vnMemory.h"
#include "Document/History/akHSTJournal.h"
#include "PacketFile/akPFPacketRegistry.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"
#include "Support/akTxnManager.h"

namespace akHST {

namespace {

enum { kChannelUpdate = 23, kChannelStructure = 24 };

// An entry that carries a null manager throws just as a missing entry does.
akTXN::Manager& contextTxnManager() {
    const TxnManager* entry = akSupport::CallInfo::current().get<TxnManager>();
    if (!entry || !entry->get()) throw std::logic_error("akHST: no transaction manager in the call context");
    return *entry->get();
}

// The hierarchy pointer is journaled so that undoing a manager's deletion
// gets its hierarchy back; clearing a deactivated manager lets go of it,
// since the transaction manager then owns the hierarchy.
struct HierarchyPointerForms {
    static void write(akTXN::Writer& w, KeyHierarchy* const* v) { w.writePointer(*v); }
    static void read(akTXN::Reader& r, KeyHierarchy** v) { *v = static_cast<KeyHierarchy*>(r.readPointer()); }
    static void clear(akTXN::Clear&, KeyHierarchy** v) { *v = nullptr; }
};

bool containsSorted(const vn::vector<int>& sorted, int key) {
    return std::binary_search(sorted.begin(), sorted.end(), key);
}

// Removes every occurrence of value from key's list; drops an emptied list.
void removeFromList(KeyLists& lists, int key, int value) {
    // Dropping the emptied list matters: KeyHierarchy::isChild only tests whether the key has an
    // entry in parents.
    auto found = lists.find(key);
    if (found == lists.end()) return;
    found->second.remove(value);
    if (found->second.empty()) lists.erase(found);
}

}  // namespace

// --- participants --------------------------------------------------------------------

Relation** ParticipantRelations::lowerBound(const Relation* relation) const {
    // Yields the first slot whose pointer does not sort before relation, or the end. std::less
    // gives a total order even for pointers into unrelated blocks, which the plain operator does
    // not promise.
    return std::lower_bound(mData, mData + mSize, relation, std::less<const Relation*>());
}

ParticipantRelations::const_iterator ParticipantRelations::find(const Relation* relation) const {
    Relation** at = lowerBound(relation);
    return at != mData + mSize && *at == relation ? at : end();
}

void ParticipantRelations::reserve(int n) {
    if (n <= mCapacity) return;
    Relation** grown = static_cast<Relation**>(vn::checkedMalloc(sizeof(Relation*) * std::size_t(n)));
    std::copy(mData, mData + mSize, grown);
    // Only after the copy: release frees the old heap block and resets the capacity, but leaves
    // mSize, which still counts the copied elements.
    release();
    mData = grown;
    mCapacity = n;
}

bool ParticipantRelations::insert(Relation* relation) {
    Relation** at = lowerBound(relation);
    if (at != mData + mSize && *at == relation) return false;
    // An index, because reserve may move the array and leave the pointer dangling. Inserting B
    // into [A, C] gives index 1: C moves to slot 2 and B takes slot 1. A fourth relation grows the
    // capacity from 3 to 6.
    const std::ptrdiff_t index = at - mData;
    if (mSize == mCapacity) reserve(2 * mCapacity);
    std::copy_backward(mData + index, mData + mSize, mData + mSize + 1);
    mData[index] = relation;
    ++mSize;
    return true;
}

// The order is not checked; a relation appended out of order would break the binary search behind
// find, insert and erase.
void ParticipantRelations::append(Relation* relation) {
    if (mSize == mCapacity) reserve(2 * mCapacity);
    mData[mSize++] = relation;
}

int ParticipantRelations::erase(const Relation* relation) {
    Relation** at = lowerBound(relation);
    if (at == mData + mSize || *at != relation) return 0;
    std::copy(at + 1, mData + mSize, at);
    --mSize;
    return 1;
}

void ParticipantRelations::assign(const ParticipantRelations& other) {
    // With the size at 0, reserve copies none of the old elements. This would also empty other if
    // it were this object, so operator= rules that case out beforehand.
    mSize = 0;
    reserve(other.mSize);
    std::copy(other.begin(), other.end(), mData);
    mSize = other.mSize;
}

void ParticipantRelations::release() {
    if (mData != mInline) std::free(mData);
    mData = mInline;
    mCapacity = kInline;
}

Participant::Participant() : RefCountedObject(contextTxnManager()) {}

void Participant::onTxnSerialize(akTXN::Serializer& serializer) {
    serializer.beginObject(this, nullptr);
    RefCountedObject::onTxnSerialize(serializer);
    serializer.member(&state);
    serializer.member(&relations);
    serializer.endObject(this);
}

// --- key hierarchy -------------------------------------------------------------------

void KeyHierarchy::onTxnSerialize(akTXN::Serializer& serializer) {
    serializer.beginObject(this, nullptr);
    Object::onTxnSerialize(serializer);
    serializer.member(&children);
    serializer.member(&parents);
    serializer.endObject(this);
}

// Indexing creates a's list on first use. The linear search keeps each b once, so repeating a pair
// changes nothing.
void KeyHierarchy::addPair(KeyLists& lists, int a, int b) {
    vn::list<int>& list = lists[a];
    if (std::find(list.begin(), list.end(), b) == list.end()) list.push_back(b);
}

void KeyHierarchy::addPair(int parent, int child) {
    willModify();
    addPair(children, parent, child);
    addPair(parents, child, parent);
}

void KeyHierarchy::merge(KeyHierarchy& other, const vn::map<int, int>& keyMap) {
    willModify();
    other.willModify();
    // Merging into itself would add to the lists being walked.
    if (&other == this) return;
    for (const auto& entry : other.children) {
        auto parent = keyMap.find(entry.first);
        if (parent == keyMap.end()) continue;
        for (int child : entry.second) {
            auto mapped = keyMap.find(child);
            if (mapped == keyMap.end()) continue;
            // Both directions get the renumbered pair: 0 -> 1 with keyMap {0: 4, 1: 5} puts 5 in
            // children[4] and 4 in parents[5].
            addPair(children, parent->second, mapped->second);
            addPair(parents, mapped->second, parent->second);
        }
    }
}

void KeyHierarchy::removeKey(int key) {
    willModify();
    // Copies: with a pair (k, k) the loops would edit the list they walk.
    auto down = children.find(key);
    if (down != children.end()) {
        const vn::list<int> kids = down->second;
        for (int child : kids) removeFromList(parents, child, key);
        children.erase(key);
    }
    // Looked up only now, since for a pair (k, k) the loop above may have erased this very entry.
    auto up = parents.find(key);
    if (up != parents.end()) {
        const vn::list<int> elders = up->second;
        for (int parent : elders) removeFromList(children, parent, key);
        parents.erase(key);
    }
}

// --- manager -------------------------------------------------------------------------

Manager* Manager::create() { return new Manager(); }

Manager::Manager() : Object(contextTxnManager()) {
    // Created before the announcement, so that listeners receive a manager that already has its
    // hierarchy.
    keyHierarchy = new KeyHierarchy(*manager());
    broadcastRegisterRelations();
}

Manager::Manager(akPF::ReadInterface& in) : Object(*in.txnManager()) {
    keyHierarchy = new KeyHierarchy(*manager());
}

Manager::~Manager() {
    editorFactories.clear();
    editors.clear();
    freeKeys.clear();
    // Participants hold uncounted relation pointers, so they go while the relations are still
    // held.
    participants.clear();
    relations.clear();
    if (keyHierarchy) keyHierarchy->destroy();
}

// updatePending, currentRelation, editors and editorFactories are not journaled here, so undo
// leaves them as they are.
void Manager::onTxnSerialize(akTXN::Serializer& serializer) {
    serializer.beginObject(this, nullptr);
    Object::onTxnSerialize(serializer);
    serializer.member(&relations);
    serializer.member(&participants);
    serializer.member(&nextKey);
    serializer.member(&freeKeys);
    serializer.member(&keyHierarchy, &akTXN::IOMethods<KeyHierarchy*, HierarchyPointerForms>::s_methods);
    serializer.endObject(this);
}

// willModify comes before the pointer is nulled, so undo can bring it back. Nulling it keeps the
// destructor from destroying a hierarchy that the transaction manager now owns.
void Manager::onTxnDestroy() {
    willModify();
    if (keyHierarchy) keyHierarchy->txnDelete();
    keyHierarchy = nullptr;
    Object::onTxnDestroy();
}

Participant* Manager::participant(int key) const {
    auto found = participants.find(key);
    return found == participants.end() ? nullptr : found->second.get();
}

// With nextKey 5 and freeKeys {2}, the allocated keys are 0, 1, 3 and 4.
bool Manager::isAllocated(int key) const {
    return key >= 0 && key < nextKey && !containsSorted(freeKeys, key);
}

// True for Modified as well as Locked, since both states lie above Free.
bool Manager::isLocked(int key) const {
    Participant* p = participant(key);
    return p && p->state > Participant::Free;
}

bool Manager::isModified(int key) const {
    Participant* p = participant(key);
    return p && p->state == Participant::Modified;
}

int Manager::relationCount(int key) const {
    Participant* p = participant(key);
    return p ? p->relations.size() : 0;
}

// Sets Locked whatever the state was, so a Modified key becomes Locked again; requestLock leaves
// such a key alone. A key without a participant gets no record.
void Manager::lockKey(int key) {
    if (Participant* p = participant(key)) {
        p->willModify();
        p->state = Participant::Locked;
    }
}

// Creates the participant on the key's first use, in state Free. Binding the same pair twice keeps
// one entry. The relation is not added to the manager's set here; callers do that, because the
// participant's pointer does not keep it alive.
bool Manager::associate(int key, Relation* relation) {
    if (!relation) return false;
    akSupport::DebugScope scope("associate", kChannelStructure);
    scope.print("Manager::associate Key %d with Relation \"%s\" (%p)", key, relation->name.c_str(),
                static_cast<void*>(relation));
    willModify();
    Participant* p = participant(key);
    if (!p) {
        p = new Participant(*manager());
        participants.insert(key, vn::Reference<Participant>(p));
    }
    p->willModify();
    p->relations.insert(relation);
    // unbindRelation walks the relation's associated keys, so a binding not noted here could leave
    // a stale pointer behind.
    relation->noteAssociated(key);
    return true;
}

// Hands out the highest free key first: with freeKeys {2, 5} and nextKey 8 the results are 5, 2,
// then 8. Callers must have called willModify, as both members are transacted.
int Manager::allocateKey() {
    if (freeKeys.empty()) return nextKey++;
    const int key = freeKeys.back();
    freeKeys.pop_back();
    return key;
}

// inUse is taken by value and serves as the collecting set, so a key found in several places
// counts once. With nextKey 5000, 100 free keys and 3000 distinct keys in use, 4900 exceeds 3000 +
// 1024 and the result is false.
bool Manager::keysAccountedFor(std::set<int> inUse) const {
    for (const auto& entry : participants) inUse.insert(entry.first);
    for (const auto& entry : keyHierarchy->pairs()) {
        inUse.insert(entry.first);
        for (int child : entry.second) inUse.insert(child);
    }
    for (const vn::Reference<Relation>& relation : relations)
        for (int key : relation->keys) inUse.insert(key);
    const long long handedOut = (long long)nextKey - freeKeys.size();
    return handedOut <= (long long)inUse.size() + kSpareKeys;
}

bool Manager::associateKeys(Manager& other, vn::map<int, int>& keyMap) {
    keyMap.clear();
    // The keys other handed out take this manager's free keys, then new ones.
    const long long wanted = (long long)other.nextKey - other.freeKeys.size() - freeKeys.size();
    // Checked before the first willModify, so a refusal leaves both managers untouched; only
    // keyMap has been cleared.
    if (&other != this && wanted > (long long)std::numeric_limits<int>::max() - nextKey) return false;
    willModify();
    other.willModify();
    if (&other == this) {
        // Taking over oneself keeps every key where it is.
        for (int k = 0; k < nextKey; ++k)
            if (!containsSorted(freeKeys, k)) keyMap.insert(k, k);
        return true;
    }
    // Both walks ascend: other's free keys are skipped in step, and each
    // new entry lands at the end of keyMap.
    auto freeAt = other.freeKeys.begin();
    // If other has nextKey 4 and freeKeys {1}, and this manager has nextKey 10 and freeKeys {3},
    // then 0 maps to 3, key 1 is skipped, 2 maps to 10 and 3 to 11.
    for (int k = 0; k < other.nextKey; ++k) {
        while (freeAt != other.freeKeys.end() && *freeAt < k) ++freeAt;
        if (freeAt != other.freeKeys.end() && *freeAt == k) continue;
        keyMap.insert(keyMap.end(), vn::map<int, int>::value_type(k, allocateKey()));
    }
    keyHierarchy->merge(*other.keyHierarchy, keyMap);
    for (const vn::Reference<Relation>& held : other.relations) {
        vn::Reference<Relation> relation = held;
        relation->willModify();
        relation->manager = this;
        for (int i = 0; i < relation->keys.size(); ++i) {
            // A key other never allocated has no new number and stays as it is.
            auto mapped = keyMap.find(relation->keys[i]);
            // Renumbered before associate, which must bind the relation under its new key.
            // Participant states are not copied from other.
            if (mapped != keyMap.end()) relation->keys[i] = mapped->second;
            associate(relation->keys[i], relation.get());
        }
        relations.insert(relation);
    }
    return true;
}

bool Manager::removeKey(int key) {
    // A key freed twice would later be handed out twice.
    if (!isAllocated(key)) return false;
    willModify();
    akSupport::DebugScope scope("removeKey", kChannelStructure);
    scope.print("Manager::remove Key %d", key);
    // A relation on this key is removed whole, so its other keys lose it too. This runs while the
    // participant that lists the relations still exists.
    removeRelationsOfKey(key);
    participants.erase(key);
    keyHierarchy->removeKey(key);
    willModify();
    // Keeps every free key below nextKey. With nextKey 5, removing 4 lowers nextKey to 4, while
    // removing 2 puts it in freeKeys. Free keys just below the new nextKey stay in the list.
    if (key + 1 == nextKey) {
        nextKey = key;
    } else {
        // Where sorting after an append would put it (the key is not free).
        freeKeys.insert(std::lower_bound(freeKeys.begin(), freeKeys.end(), key), key);
    }
    return true;
}

bool Manager::removeRelationsOfKey(int key) {
    Participant* p = participant(key);
    if (!p || p->relations.empty()) return false;
    // A snapshot, because removeRelation erases from the very list being walked.
    vn::vector<Relation*> copy;
    for (Relation* r : p->relations) copy.push_back(r);
    for (Relation* r : copy) removeRelation(r);
    return true;
}

// Leaves the participants in place even when their lists become empty, and does not touch the
// relation set. A second call for the same relation finds nothing to erase.
void Manager::unbindRelation(Relation* relation) {
    willModify();
    // Only the keys the relation was ever bound under can hold it; the rest
    // would be marked modified without change.
    for (int key : relation->associatedKeys()) {
        Participant* p = participant(key);
        if (!p || p->relations.find(relation) == p->relations.end()) continue;
        p->willModify();
        p->relations.erase(relation);
    }
}

void Manager::removeRelation(Relation* relation) {
    if (!relation) return;
    akSupport::DebugScope scope("removeRelation", kChannelStructure);
    {
        // Held: erasing the editor must not free it early; dropped inside
        // the scope, so a destruction traces under it.
        vn::Reference<Relation> hold(relation);
        willModify();
        // The cache is keyed by address: an entry left behind would give this editor to a later
        // relation allocated at the same place.
        editors.erase(relation);
        unbindRelation(relation);
        scope.print("Relation %p removed", static_cast<void*>(relation));
        // Last, after the participants have let go of their uncounted pointers.
        relations.erase(hold);
    }
}

void Manager::requestLock(const vn::set<int>& keys) {
    if (keys.empty()) return;
    willModify();
    akSupport::DebugScope scope("requestLock", kChannelUpdate);
    scope.print("  - RequestLock of %d keys", keys.size());
    // Set for any non-empty request, even if every key turns out to be locked already.
    updatePending = true;
    for (int key : keys) {
        Participant* p = participant(key);
        if (p && p->state > Participant::Free) continue;
        akSupport::DebugScope inner("requestLock", kChannelUpdate);
        inner.print("   locking [%d]", key);
        // A key without a participant has no state to set and stays unlocked.
        if (p) {
            p->willModify();
            p->state = Participant::Locked;
        }
    }
}

// A group takes effect once one of its keys is Locked; Modified does not trigger it. Locks are
// collected and requested after the loop, so one call does not chain between groups: with {1, 2}
// and {2, 3} and only 1 Locked, key 2 gets locked but 3 does not.
void Manager::propagateLocks(EditorBase* editor) {
    if (!editor || !editor->description || editor->description->lockGroups.empty()) return;
    vn::set<int> toLock;
    for (int g = 0; g < editor->description->lockGroups.size(); ++g) {
        vn::Reference<LockGroup> group = editor->description->lockGroups[g];
        const vn::vector<int>& keys = group->keys;
        int first = -1;
        for (int i = 0; i < keys.size() && first < 0; ++i) {
            Participant* p = participant(keys[i]);
            if (p && p->state == Participant::Locked) first = i;
        }
        if (first < 0) continue;
        for (int i = 0; i < keys.size(); ++i) {
            if (i == first) continue;
            Participant* p = participant(keys[i]);
            if (!p || p->state <= Participant::Free) toLock.insert(keys[i]);
        }
    }
    requestLock(toLock);
}

void Manager::degradeRelation(Relation* relation) {
    EditorBase* editor = relation ? getEditor(relation) : nullptr;
    if (!editor) return;
    vn::Reference<Relation> hold(relation);
    // removeRelation erases the cached editor, so both references keep the pair alive until this
    // method ends.
    vn::Reference<EditorBase> editorHold(editor);
    akSupport::DebugScope scope("degradeRelation", kChannelUpdate);
    scope.print(" d d d d  Degrade requested for \"%s\" (%p)! d d d d", relation->name.c_str(),
                static_cast<void*>(relation));
    // The old relation stays in the set until removeRelation below, so it does not distort the
    // difference printed later.
    const int before = relations.size();
    // Unbound first, so the editor works on participants that no longer list the old relation.
    unbindRelation(relation);
    editor->degrade(relation);
    {
        akSupport::DebugScope inner("degradeRelation", kChannelUpdate);
        inner.print("          Degrade generated %d new relations", relations.size() - before);
    }
    removeRelation(relation);
}

// Creates the editor on first request and caches it by relation address. A cached null also
// sticks: a factory registered later is not consulted for that relation while the entry exists.
EditorBase* Manager::getEditor(Relation* relation) {
    auto found = editors.find(relation);
    if (found != editors.end()) return found->second.get();
    EditorBase* editor = nullptr;
    if (relation) {
        auto factory = editorFactories.find(relation->name);
        if (factory != editorFactories.end() && factory->second) editor = factory->second->create();
    }
    // A null entry too, so a name without factory is not looked up again.
    editors.insert_unique(relation, vn::Reference<EditorBase>(editor));
    return editor;
}

void Manager::broadcastRegisterRelations() {
    akSupport::Broadcaster* bus = akSupport::CallInfo::current().get<akSupport::Broadcaster>();
    // Without a bus nothing is announced, and editorFactories stays as it was.
    if (!bus) return;
    RegisterRelationsMsg message(this);
    bus->broadcast(message);
}

// The keys are bound as given; none is allocated or checked here. A key listed twice is bound
// once, and the set's counted reference is what keeps the relation in the manager.
void Manager::addRelation(Relation* relation) {
    if (!relation) return;
    vn::Reference<Relation> hold(relation);
    willModify();
    relation->manager = this;
    for (int i = 0; i < relation->keys.size(); ++i) associate(relation->keys[i], relation);
    relations.insert(hold);
}

}  // namespace akHST
