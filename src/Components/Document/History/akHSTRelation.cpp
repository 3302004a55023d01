#include "Document/History/akHSTRelation.h"

#include <algorithm>
#include <vector>

#include "Document/History/akHSTBitOps.h"
#include "Document/History/akHSTJournal.h"
#include "Document/History/akHSTManager.h"
#include "Document/History/akHSTPackets.h"
#include "PacketFile/akPFPacketRegistry.h"
#include "Support/akDebug.h"

namespace akHST {

namespace {

// Gives set a spare of d's word storage when its own is too small for n bits.
void widen(RelationDescription& d, Bits& set, int n) {
    const int words = (n + 31) / 32;
    if (set.words.capacity() >= words) return;
    for (int i = d.spareCount; i-- > 0;) {
        vn::vector<std::uint32_t>& spare = d.spareWords[i];
        if (spare.capacity() < words) continue;
        // The set's bits are cleared by its caller; its own storage goes.
        set.words.swap(spare);
        vn::vector<std::uint32_t>().swap(spare);
        if (i != d.spareCount - 1) spare.swap(d.spareWords[d.spareCount - 1]);
        --d.spareCount;
        return;
    }
}

// Keeps set's word storage as a spare of d while there is room.
void keepWords(RelationDescription& d, Bits& set) {
    if (set.words.capacity() == 0 || d.spareCount == RelationDescription::kSpareWords) return;
    set.words.clear();
    d.spareWords[d.spareCount++].swap(set.words);
}

// Moves set from relation positions to analysis positions. A relation key
// that is not an analysis key sets nothing, so no bit lands past the end.
// The set positions are read first, so set's own storage is reused.
void remap(RelationDescription& d, Bits& set, const vn::vector<int>& relationKeys,
           const vn::vector<int>& analysisKeys) {
    const int n = std::min(relationKeys.size(), set.size());
    int onStack[64];
    std::vector<int> onHeap;
    int* positions = onStack;
    if (n > 64) {
        onHeap.resize(std::size_t(n));
        positions = onHeap.data();
    }
    int count = 0;
    for (int p = 0; p < n; ++p)
        if (set.get(p)) positions[count++] = p;
    widen(d, set, analysisKeys.size());
    bitops::clear(set, analysisKeys.size());
    const int* begin = analysisKeys.data();
    const int* end = begin + analysisKeys.size();
    for (int i = 0; i < count; ++i) {
        const int key = relationKeys[positions[i]];
        const int* at = std::lower_bound(begin, end, key);
        if (at != end && *at == key) set.set(int(at - begin), true);
    }
}

// ORs into target the children of every relation key set in positions.
void gatherChildren(Bits& target, const Bits& positions, const vn::vector<int>& relationKeys,
                    const vn::map<int, Bits>& childKeyTable) {
    const int n = std::min(relationKeys.size(), positions.size());
    for (int p = 0; p < n; ++p) {
        if (!positions.get(p)) continue;
        auto found = childKeyTable.find(relationKeys[p]);
        if (found != childKeyTable.end() && found->second.size() == target.size()) target |= found->second;
    }
}

// Every update describes each relation afresh and drops the descriptions
// with the editors; emptied descriptions wait here with their storage, so a
// later update reuses it instead of allocating it again.
// Set once the thread's pool is gone: editors that outlive it (held by
// objects destroyed at exit) free their descriptions directly.
thread_local bool poolGone = false;

class DescriptionPool {
public:
    // Room for every kept description up front: growing the list later would
    // leave a block live for as long as the thread runs.
    DescriptionPool() { mFree.reserve(kKept); }
    ~DescriptionPool() {
        poolGone = true;
        for (RelationDescription* d : mFree) delete d;
    }
    RelationDescription* take() {
        if (mFree.empty()) return new RelationDescription;
        RelationDescription* d = mFree.back();
        mFree.pop_back();
        return d;
    }
    void give(RelationDescription* d) {
        if (mFree.size() >= kKept) {
            delete d;
            return;
        }
        // In the order the members would be destroyed. Functions released
        // here leave their word storage behind.
        d->keyGroups.clear();
        d->lockMasks.clear();
        d->lockGroups.clear();
        for (vn::Reference<Function>& f : d->functions) {
            if (!f || f->referenceCount() != 1) continue;
            keepWords(*d, f->inputs);
            keepWords(*d, f->inputChildren);
            keepWords(*d, f->outputs);
            keepWords(*d, f->outputChildren);
        }
        d->functions.clear();
        d->noFunctionOK = false;
        bitops::clear(d->allKeys, 0);
        mFree.push_back(d);
    }

private:
    static constexpr std::size_t kKept = 4096;
    std::vector<RelationDescription*> mFree;
};

DescriptionPool& descriptionPool() {
    static thread_local DescriptionPool pool;
    return pool;
}

}  // namespace

// --- editors -------------------------------------------------------------------------

EditorBase::~EditorBase() { clearDescription(); }

void EditorBase::describe(Relation* relation, const vn::vector<int>& analysisKeys,
                          const vn::map<int, Bits>& childKeyTable) {
    clearDescription();
    description = poolGone ? new RelationDescription : descriptionPool().take();
    // Every relation key, straight in analysis positions.
    Bits& all = description->allKeys;
    bitops::clear(all, analysisKeys.size());
    for (int key : relation->keys) {
        const int* at = std::lower_bound(analysisKeys.begin(), analysisKeys.end(), key);
        if (at != analysisKeys.end() && *at == key) all.set(int(at - analysisKeys.begin()), true);
    }

    fillDescription(relation);
    buildLockMasks(analysisKeys);
    RelationDescription& d = *description;
    for (const vn::Reference<KeyGroup>& group : d.keyGroups)
        remap(d, group->bits, relation->keys, analysisKeys);

    const int n = analysisKeys.size();
    for (const vn::Reference<Function>& f : d.functions) {
        widen(d, f->outputChildren, n);
        bitops::clear(f->outputChildren, n);
        gatherChildren(f->outputChildren, f->outputs, relation->keys, childKeyTable);
        widen(d, f->inputChildren, n);
        bitops::clear(f->inputChildren, n);
        gatherChildren(f->inputChildren, f->inputs, relation->keys, childKeyTable);
        remap(d, f->inputs, relation->keys, analysisKeys);
        remap(d, f->outputs, relation->keys, analysisKeys);
        // Writing a key writes its children too, except children the function reads.
        bitops::assign(f->outputs, n, [&](int w) {
            return bitops::at(f->outputs, w) | (bitops::at(f->outputChildren, w) & ~bitops::at(f->inputs, w));
        });
        description->allKeys |= f->outputs;
    }
}

void EditorBase::buildLockMasks(const vn::vector<int>& analysisKeys) {
    const int n = analysisKeys.size();
    for (const vn::Reference<LockGroup>& group : description->lockGroups) {
        Bits mask(n);
        for (int key : group->keys)
            for (int i = 0; i < n; ++i)
                if (analysisKeys[i] == key) {
                    mask.set(i, true);
                    break;
                }
        description->lockMasks.push_back(mask);
    }
}

void EditorBase::clearDescription() {
    if (!description) return;
    RelationDescription* d = description;
    description = nullptr;
    if (poolGone)
        delete d;
    else
        descriptionPool().give(d);
}

// --- relations -----------------------------------------------------------------------

Relation::Relation(akPF::ReadInterface& in) : RefCountedObject(*in.txnManager()) {
    if (auto* history = in.clientInterface<akHST::ReadInterface>()) history->relationsRead.insert(this);
}

Relation::~Relation() { destroyed.disconnectAll(); }

void Relation::onTxnSerialize(akTXN::Serializer& serializer) {
    serializer.beginObject(this, nullptr);
    RefCountedObject::onTxnSerialize(serializer);
    serializer.member(&keys);
    serializer.endObject(this);
}

void Relation::onTxnDestroy() {
    destroyed.send();
    RefCountedObject::onTxnDestroy();
    akSupport::DebugScope scope("onTxnDestroyed", 24);
    scope.print("~~~ Relation destroy()");
}

void Relation::setKeys(const vn::vector<int>& newKeys) {
    if (&newKeys == &keys) return;
    willModify();
    keys = newKeys;
}

void Relation::lockFreeKeys() {
    if (!manager) return;
    for (int i = 0; i < keys.size(); ++i)
        if (!manager->isLocked(keys[i])) manager->lockKey(keys[i]);
}

void Relation::sortedKeys(vn::vector<int>& out) const {
    vn::vector<int> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    out = sorted;
}

void Relation::readPacket(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    name = c.readCString();
    c.beginSubPacket();
    const int n = readCount(c);
    for (int i = 0; i < n && !c.failed(); ++i) keys.push_back(c.readInt());
    c.endSubPacket();
    c.readObjectInto(&mStoredManager, 0);
    c.endSubPacket();
}

void Relation::writePacket(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    c.beginSubPacket();
    c.writeCString(name.c_str());
    c.beginSubPacket();
    c.writeInt(keys.size());
    for (int key : keys) c.writeInt(key);
    c.endSubPacket();
    c.writeReference(manager, false);
    c.endSubPacket();
}

// --- planned calls -------------------------------------------------------------------

FunctionCall::FunctionCall() = default;

FunctionCall::FunctionCall(Relation* r, EditorBase* e, int index, FunctionCall* p, int penaltyValue,
                           int mismatchValue)
    : depth(p ? p->depth + 1 : 0),
      parent(p),
      relation(r),
      editor(e),
      functionIndex(index),
      penalty(penaltyValue),
      mismatch(mismatchValue) {}

Function* FunctionCall::function() const {
    if (!editor || !editor->description || functionIndex < 0) return nullptr;
    const auto& functions = editor->description->functions;
    return functionIndex < functions.size() ? functions[functionIndex].get() : nullptr;
}

}  // namespace akHST
