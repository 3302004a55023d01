/*
 * Records what happens to objects inside nested transactions and moves the objects between the
 * states those transactions lead to. An object reports in before it changes, and the innermost
 * open level keeps one record for it. Commit folds an inner level into the one around it, or ends
 * the outermost one with a new state. States and transactions form a tree from the first state,
 * and gotoState takes transactions back or reapplies them along the path between two states.
 * Saving, restoring and clearing rest on the member list each object gives in onTxnSerialize.
 * States that need not be kept are pruned.
 */
#include "Support/akTxnManager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unordered_set>

#include "Base/vnHash.h"

namespace akTXN {

// What one history works with; clear replaces it as a whole. It must outlive the history, whose
// removal still returns state numbers and ended transactions to it.
struct ManagerContext {
    vn::Reference<SerializationFactory> factory;
    int serializedBytes = 0;
    StateIdPool stateIds;
    // Null unless AK_TXN_CHECKSUM is set when the history starts, so each use tests it.
    ObjectChecksum* checksums = nullptr;
    // The sum of mKeptSize over the objects that are out of use but still in memory for undo or
    // redo.
    int keptObjectBytes = 0;
    // Ended transactions kept for the next ones: every undo step opens one
    // or two, and a kept one has its record map's buckets already.
    std::vector<Transaction*> spares;
    // The numbers of the levels around the innermost open one, outermost
    // first (0 for the outermost level's surroundings).
    std::vector<unsigned long long> outerLevels;

    ~ManagerContext() {
        delete checksums;
        for (Transaction* t : spares) delete t;
    }

    // New or reused, the transaction has no levels, no records and no end states, so the caller
    // only sets from.
    Transaction* takeTransaction() {
        if (spares.empty()) return new Transaction;
        Transaction* t = spares.back();
        spares.pop_back();
        return t;
    }

    // Frees t's records as its deletion would, in the same order.
    void endTransaction(Transaction* t) {
        // At most four are kept, so a fifth is deleted, and so is one whose map has grown past 64
        // buckets, which would otherwise hold its memory while idle.
        constexpr std::size_t kSpares = 4, kKeptBuckets = 64;
        if (spares.size() >= kSpares || t->base.bucket_count() > kKeptBuckets) {
            delete t;
            return;
        }
        for (BulletinSet* level : t->levels) delete level;
        t->levels.clear();
        t->base.clear();
        t->from = t->to = nullptr;
        t->undone = false;
        spares.push_back(t);
    }
};

// Transacted objects ---------------------------------------------------------------

Object::Object(Manager& manager) : mManager(&manager) { manager.recordCreation(this); }

// Only the checksum entry goes here. Records that name the object must be gone already or be
// dropped by the caller.
Object::~Object() {
    if (mManager) mManager->objectDestroyed(this);
}

// With no callback and no members, restoring this part reads nothing.
void Object::onTxnSerialize(Serializer& serializer) {
    serializer.beginObject(this, nullptr);
    serializer.endObject(this);
}

void Object::onTxnGetSize(ObjectSize& size) const { size.raiseOwn(24); }

bool Object::destroy() {
    delete this;
    return true;
}

// Must be called before the change: the record saves the values the object has at this moment.
void Object::willModify() { mManager->recordModification(this); }

void Object::txnDelete() { mManager->recordDeletion(this); }

int Object::txnSize() const {
    ObjectSize size;
    onTxnGetSize(size);
    return size.total();
}

// Connections are blocked or unblocked only on a real change, which keeps the two calls paired.
// onTxnActiveChanged is called even when the value stays the same.
void Object::setTxnActive(bool active) {
    if (active != mActive) {
        // The client records' partners are the signal-side records that send skips.
        for (vnRTB::Connection* c = mClient.head; c; c = c->next)
            if (c->partner) {
                if (active)
                    vnRTB::Connection::unblock(c->partner);
                else
                    vnRTB::Connection::block(c->partner);
            }
    }
    mActive = active;
    onTxnActiveChanged();
}

// Returns false while references remain; freeObjects then takes back its mark, so that the last
// release can delete the object later.
bool RefCountedObject::destroy() {
    if (mRefCount != 0) return false;
    delete this;
    return true;
}

// Losing the last reference does not free the object outright: inside a transaction it becomes a
// deletion record, and undo can bring the object back.
void RefCountedObject::releaseLast() { manager()->deleteObject(this); }

// Saving, restoring, clearing ------------------------------------------------------

namespace {

// Fills two lists in step: records tells which members were visited and where they lie, writer
// holds their bytes. Reading back relies on both having the same order.
class SavingSerializer : public Serializer {
public:
    // Room for an object with a few bases and members in one allocation: the
    // list grows by eight otherwise, which costs a second one (and a copy)
    // for most objects.
    SavingSerializer() { records.reserve(16); }

    void beginObject(void* object, RestoreCallback callback) override {
        Record r;
        r.kind = Record::Begin;
        r.address = object;
        r.callback = callback;
        records.push_back(r);
    }
    // The address itself is recorded, so a state can only be restored into the same object at the
    // same place. That is why deleted objects stay in memory while a record needs them.
    void member(void* address, const IOMethodsBase* methods) override {
        Record r;
        r.kind = Record::Member;
        r.address = address;
        r.methods = methods;
        records.push_back(r);
        methods->write(writer, address);
    }
    void endObject(void* object) override {
        Record r;
        r.kind = Record::End;
        r.address = object;
        r.methods = nullptr;
        records.push_back(r);
    }

    vn::vector<Record> records;
    Writer writer;
};

class ClearingSerializer : public Serializer {
public:
    void beginObject(void*, RestoreCallback) override {}
    void member(void* address, const IOMethodsBase* methods) override { methods->clear(clear, address); }
    void endObject(void*) override {}

    Clear clear;
};

// Walks the records and the bytes together. mIndex is shared by nested calls, including those made
// through callbacks, so each must leave it on the end record of its part.
class RestorerImpl : public Restorer {
public:
    RestorerImpl(const vn::vector<Record>& records, const char* data, int size)
        : mRecords(records), mReader(data, size) {}

    // Reads nested parts first, then members. For Begin, Begin, Member a, End, Member b, End,
    // restoreObject takes record 0 and calls this with mIndex 1; the inner call reads a at 2, the
    // End at 3 is skipped, b is read at 4, and restoreObject skips the End at 5.
    void restore() override {
        while (mIndex < mRecords.size() && mRecords[mIndex].kind == Record::Begin) {
            const Record& begin = mRecords[mIndex++];
            // A callback has to call restore itself, or the step below would skip its first inner
            // record instead of the end record.
            if (begin.callback)
                begin.callback(begin.address, *this);
            else
                restore();
            ++mIndex;  // the end record closing that begin
        }
        while (mIndex < mRecords.size() && mRecords[mIndex].kind == Record::Member) {
            const Record& m = mRecords[mIndex++];
            m.methods->read(mReader, m.address);
        }
    }

    // The object's own begin record, its contents, its end record.
    void restoreObject() {
        if (mRecords.empty()) return;
        const Record& begin = mRecords[mIndex++];
        if (begin.callback)
            begin.callback(begin.address, *this);
        else
            restore();
        ++mIndex;
    }

private:
    const vn::vector<Record>& mRecords;
    int mIndex = 0;
    Reader mReader;
};

}  // namespace

// The caller owns the result. The object is only read, so this may be called at any time before
// its members are cleared.
Serialization* Manager::saveState(Object* object) {
    SavingSerializer serializer;
    object->onTxnSerialize(serializer);
    const int size = serializer.writer.size();
    char* data = serializer.writer.take();
    return mContext->factory->create(&mContext->serializedBytes, serializer.records, data, size);
}

// onTxnRead is called even if the state was unreadable, and only after reading has ended.
void Manager::restoreState(Object* object, Serialization* state) {
    state->setInUse(true);
    state->beginRead();
    if (state->readable()) {
        RestorerImpl restorer(state->records(), state->data(), state->size());
        restorer.restoreObject();
    } else {
        // Issue 65: a damaged state would restore garbage; the object keeps its values.
        std::fprintf(stderr,
                     "Saved state of object %p could not be read back; the object was not restored.\n",
                     static_cast<void*>(object));
    }
    state->endRead();
    state->setInUse(false);
    object->onTxnRead();
}

// Runs the clear method of each member the object serializes. The object no longer matches its
// checksum afterwards, so its mark goes too.
void Manager::clearObject(Object* object) {
    ClearingSerializer serializer;
    object->onTxnSerialize(serializer);
    if (mContext->checksums) mContext->checksums->unmark(object);
}

// Checksums ------------------------------------------------------------------------

void ObjectChecksum::unmarkAll() {
    for (auto& entry : mTable) entry.second.marked = false;
}

// Saves every known object in full, hashes the bytes and drops the copy. A mark stands for an
// object unchanged since then as far as the manager was told: willModify, clearing and restoring
// remove it.
void ObjectChecksum::recompute() {
    for (auto& entry : mTable) {
        Serialization* state = mManager.saveState(entry.first);
        state->beginRead();
        entry.second.checksum = int(vn::hashBytes(state->data(), state->size()));
        state->endRead();
        delete state;
        entry.second.marked = true;
    }
}

// States ---------------------------------------------------------------------------

Transaction::~Transaction() {
    for (BulletinSet* level : levels) delete level;
}

// A state still in the history is not deleted here, since its transactions must first be merged or
// discarded; prune does that. One already removed has no manager and deletes itself.
void StateImpl::release() {
    if (--mRefCount != 0) return;
    if (mManager)
        mManager->stateReleased(this);
    else
        delete this;
}

// Manager --------------------------------------------------------------------------

Manager::Manager() { startHistory(); }

// The history goes first: discarding it uses the context's number pool and spare transactions.
Manager::~Manager() {
    discardHistory();
    delete mContext;
}

// The context must exist before the first state, which takes its number from it. First and current
// state start out as the same one, with no incoming transaction.
void Manager::startHistory() {
    mContext = new ManagerContext;
    mContext->factory = new SerializationFactory;
    if (std::getenv("AK_TXN_CHECKSUM")) mContext->checksums = new ObjectChecksum(*this);
    mFirstState = mCurrentState = new StateImpl(this, mContext->stateIds.take());
}

ObjectChecksum* Manager::checksums() const { return mContext ? mContext->checksums : nullptr; }

// While disabled, recordModification returns before it unmarks anything, so all marks are dropped
// up front.
void Manager::setEnabled(bool enabled) {
    mEnabled = enabled;
    if (!enabled && mContext->checksums) mContext->checksums->unmarkAll();
}

void Manager::setSerializationFactory(vn::Reference<SerializationFactory> factory) {
    mContext->factory = factory;
}

Transaction* Manager::openTransaction() const {
    return mCurrentState ? mCurrentState->openTransaction() : nullptr;
}

// Makes a put-off transaction real as soon as something needs it, and returns null when none is
// open. Queries that must not have this effect test mDeferredOpen themselves.
Transaction* Manager::openForRecording() {
    if (!mDeferredOpen) return openTransaction();
    mDeferredOpen = false;
    Transaction* t = mContext->takeTransaction();
    t->from = mCurrentState;
    mCurrentState->outgoing.push_back(t);
    openLevelNumbered();
    return t;
}

// A put-off transaction counts as open. During a restore the answer is false even though revert
// works inside an open one.
bool Manager::isTransactionOpen() const {
    return mEnabled && !mRestoring && (mDeferredOpen || openTransaction());
}

bool Manager::isOpenTransactionEmpty() const {
    if (mDeferredOpen) return mEnabled;
    Transaction* t = openTransaction();
    return mEnabled && t && t->innermost().empty();
}

int Manager::memoryUsage() const { return mContext->keptObjectBytes + mContext->serializedBytes; }

// Null means nothing is open; a put-off transaction gives the shared empty set instead, so callers
// can tell the two apart.
const BulletinSet* Manager::openRecords() const {
    static const BulletinSet kNone;
    if (mDeferredOpen) return &kNone;
    Transaction* t = openTransaction();
    return t ? &t->innermost() : nullptr;
}

// The records of the transaction that led to state; null for the first state, which nothing leads
// to.
const BulletinSet* Manager::stepRecords(vn::Reference<State> state) const {
    StateImpl* s = static_cast<StateImpl*>(state.get());
    return s && s->incoming ? &s->incoming->base : nullptr;
}

// With a transaction open this adds a level to it. One that was put off is made real first, so the
// outer level gets the lower number and the inner one the next.
void Manager::beginTransaction() {
    if (!mEnabled) return;
    if (mContext->checksums) mContext->checksums->recompute();
    if (Transaction* open = openForRecording()) {
        open->levels.push_back(new BulletinSet);
        openLevelNumbered();
        return;
    }
    Transaction* t = mContext->takeTransaction();
    t->from = mCurrentState;
    mCurrentState->outgoing.push_back(t);
    openLevelNumbered();
}

// The counter only goes up. With levels 1 and 2 open, closing 2 brings back 1, and the next nested
// level is 3, so an object tied to level 2 cannot be taken for one of level 3.
void Manager::openLevelNumbered() {
    mContext->outerLevels.push_back(mOpenLevel);
    mOpenLevel = ++mLevelNumbers;
}

// Needs a matching openLevelNumbered: the stack must not be empty.
void Manager::closeLevelNumbered() {
    mOpenLevel = mContext->outerLevels.back();
    mContext->outerLevels.pop_back();
}

void Manager::beginTransactionLazily() {
    if (!mEnabled) return;
    // The checksums are taken at every begin and commit: no putting off.
    if (mContext->checksums || mDeferredOpen || openTransaction()) {
        beginTransaction();
        return;
    }
    // Only the flag is set. There is no transaction and no level number until openForRecording, so
    // a begin that nothing follows costs nothing.
    mDeferredOpen = true;
}

// Only the outermost commit returns a state; a nested one returns null, as does a call with
// nothing open. A put-off transaction is made real here and so gives an empty step with a state of
// its own.
vn::Reference<State> Manager::commit() {
    Transaction* t = mEnabled ? openForRecording() : nullptr;
    if (!t) return vn::Reference<State>();
    vn::Reference<State> result;
    closeLevelNumbered();
    if (!t->levels.empty()) {
        BulletinSet* inner = t->levels.back();
        t->levels.pop_back();
        merge(t->innermost(), *inner, false);
        delete inner;
    } else {
        StateImpl* previous = mCurrentState;
        StateImpl* s = new StateImpl(this, mContext->stateIds.take());
        t->to = s;
        s->incoming = t;
        mCurrentState = s;
        result = s;
        // With nobody holding the previous state, its step and the new one can become one. This
        // has to follow the move of mCurrentState, because prune leaves the current state alone.
        if (previous->refCount() == 0) prune(previous);
    }
    if (mContext->checksums) mContext->checksums->recompute();
    return result;
}

// Ends the outermost transaction without a new state. Returns false and changes nothing if there
// are nested levels or records, or if nobody holds the current state.
bool Manager::closeEmptyTransaction() {
    if (mEnabled && mDeferredOpen && mCurrentState->refCount() != 0) {
        mDeferredOpen = false;
        return true;
    }
    Transaction* t = mEnabled ? openTransaction() : nullptr;
    if (!t || !t->levels.empty() || !t->base.empty() || mCurrentState->refCount() == 0) return false;
    // The open transaction is the last one in outgoing: it was appended at its begin, and no other
    // is added until it closes.
    mCurrentState->outgoing.pop_back();
    closeLevelNumbered();
    mContext->endTransaction(t);
    if (mContext->checksums) mContext->checksums->recompute();
    return true;
}

// Takes back the innermost level but leaves it open and empty; rollback closes it. While
// mRestoring is set, deleteObject ignores references that drop to zero because members are
// overwritten.
void Manager::revert() {
    Transaction* t = mEnabled ? openTransaction() : nullptr;
    if (!t) return;  // also when put off: nothing was recorded
    mRestoring = true;
    BulletinSet& level = t->innermost();
    std::vector<Object*> restored;
    takeBack(level, restored);
    notifyRestored(restored);
    // Objects made in this level are collected before the records are cleared, since the records
    // are what names them.
    std::vector<Object*> created;
    for (auto& entry : level)
        if (entry.second->kind() == Bulletin::Created) created.push_back(entry.first);
    level.clear();
    // The level's creation records are gone; survivors must not match it.
    mOpenLevel = ++mLevelNumbers;
    freeObjects(created);
    mRestoring = false;
}

void Manager::rollback() {
    if (mEnabled && mDeferredOpen) {
        // Nothing recorded: the outermost level just closes.
        mDeferredOpen = false;
        return;
    }
    Transaction* t = mEnabled ? openTransaction() : nullptr;
    if (!t) return;
    const bool nested = !t->levels.empty();
    revert();
    closeLevelNumbered();
    if (nested) {
        // The level was emptied by revert, so this carries over at most what was recorded while
        // the created objects were being freed.
        BulletinSet* inner = t->levels.back();
        t->levels.pop_back();
        merge(t->innermost(), *inner, false);
        delete inner;
    } else {
        mCurrentState->outgoing.pop_back();
        mContext->endTransaction(t);
    }
    if (mContext->checksums) mContext->checksums->recompute();
}

// Records --------------------------------------------------------------------------

void Manager::recordCreation(Object* object) {
    if (mContext->checksums) mContext->checksums->add(object);
    Transaction* t = mEnabled ? openForRecording() : nullptr;
    if (!t) return;
    t->innermost()[object] = new Bulletin(object, Bulletin::Created, nullptr);
}

// Only the first change in a level saves a state, so the record holds the values from before all
// changes of that level. A nested level saves its own, which lets it be reverted alone.
void Manager::recordModification(Object* object) {
    if (!mEnabled) return;
    if (mContext->checksums) mContext->checksums->unmark(object);
    Transaction* t = openForRecording();
    if (!t) return;
    BulletinSet& level = t->innermost();
    if (level.find(object) != level.end()) return;
    level[object] = new Bulletin(object, Bulletin::Modified, saveState(object));
}

void Manager::recordDeletion(Object* object) {
    if (!mEnabled) {
        destroyNow(object);
        return;
    }
    Transaction* t = openForRecording();
    if (!t) return;  // refused: the caller keeps the object
    BulletinSet& level = t->innermost();
    BulletinSet::iterator found = level.find(object);
    // Deleting twice in one level does nothing the second time.
    if (found != level.end() && found->second->kind() == Bulletin::Deleted) return;
    if (found != level.end() && found->second->kind() == Bulletin::Created) {
        // The creation record stays while the object is destroyed, so a
        // willModify from its onTxnDestroy finds it and records nothing that
        // would outlive the object.
        destroyNow(object);
        level.erase(object);
        return;
    }
    // An object changed earlier in the level passes on the state saved then. If a member went from
    // 1 to 5 before the deletion, undo brings back 1, the value at the start of the level.
    Serialization* state = nullptr;
    if (found != level.end() && found->second->kind() == Bulletin::Modified)
        state = found->second->takeState();
    else
        state = saveState(object);
    level[object] = new Bulletin(object, Bulletin::Deleted, state);
    // Comes after the state is saved, because it clears the members.
    deactivate(object, true);
}

// Handles the loss of a last reference. Inside a transaction this is a deletion like any other;
// outside one the object is destroyed at once.
void Manager::deleteObject(Object* object) {
    if (mRestoring) return;
    if (mEnabled && (mDeferredOpen || openTransaction())) {
        recordDeletion(object);
        return;
    }
    // freeObjects has this object on its list and will destroy it; doing so here would delete it
    // twice.
    if (object->isPendingDestroy()) return;
    if (!mEnabled) {
        destroyNow(object);
        return;
    }
    mContext->keptObjectBytes -= object->mKeptSize;
    object->mKeptSize = 0;
    object->destroy();
}

void Manager::objectDestroyed(Object* object) {
    if (mContext && mContext->checksums) mContext->checksums->remove(object);
}

// onTxnDestroy comes first, while the members still have their values. The kept size is taken off
// before destroy, after which the object must not be touched.
void Manager::destroyNow(Object* object) {
    object->onTxnDestroy();
    clearObject(object);
    mContext->keptObjectBytes -= object->mKeptSize;
    object->mKeptSize = 0;
    object->destroy();
}

// Takes the object out of use but keeps it in memory for undo or redo. Its state must be saved
// beforehand. callDestroy is true only for a new deletion, not when a creation is undone or a
// deletion redone.
void Manager::deactivate(Object* object, bool callDestroy) {
    if (callDestroy) object->onTxnDestroy();
    clearObject(object);
    object->mKeptSize = object->txnSize();
    mContext->keptObjectBytes += object->mKeptSize;
    object->setTxnActive(false);
}

// Subtracts the size noted by deactivate instead of measuring again, so the total stays right if
// the object's size has changed since.
void Manager::reactivate(Object* object) {
    mContext->keptObjectBytes -= object->mKeptSize;
    object->mKeptSize = 0;
    object->setTxnActive(true);
}

// All are marked before the first is destroyed: destroying one may release the last reference to
// another on the list, and deleteObject must then leave that one to this loop.
void Manager::freeObjects(std::vector<Object*>& objects) {
    for (Object* o : objects) o->mPendingDestroy = true;
    for (Object* o : objects) {
        mContext->keptObjectBytes -= o->mKeptSize;
        o->mKeptSize = 0;
        // Still referenced, so it stays; without the mark, its last release can delete it.
        if (!o->destroy()) o->mPendingDestroy = false;
    }
}

// Picks the objects that no undo or redo can bring back once these records go: those created, if
// the transaction was undone, otherwise those deleted.
void Manager::freeDiscarded(BulletinSet& set, bool undone) {
    const int kind = undone ? Bulletin::Created : Bulletin::Deleted;
    std::vector<Object*> chosen;
    for (auto& entry : set)
        if (entry.second->kind() == kind) chosen.push_back(entry.first);
    set.clear();
    freeObjects(chosen);
}

void Manager::discardTransaction(Transaction* t) {
    freeDiscarded(t->base, t->undone);
    mContext->endTransaction(t);
}

// Folds later into earlier so that one step has the effect of both. If they are in effect, the
// states hold values from before each step and the older one counts; if both are undone, they hold
// values from after it and the newer one counts.
void Manager::merge(BulletinSet& earlier, BulletinSet& later, bool undone) {
    std::vector<Object*> freed;
    for (auto& entry : later) {
        Object* object = entry.first;
        vn::Reference<Bulletin>& next = entry.second;
        BulletinSet::iterator found = earlier.find(object);
        if (found == earlier.end()) {
            earlier[object] = next;
            continue;
        }
        Bulletin& prev = *found->second;
        const int a = prev.kind(), b = next->kind();
        if (a == Bulletin::Deleted || b == Bulletin::Created) continue;  // cannot occur
        // Created and then deleted: seen from outside the merged step, the object never existed,
        // so both records go and it is freed.
        if (a == Bulletin::Created && b == Bulletin::Deleted) {
            earlier.erase(found);
            freed.push_back(object);
        } else if (!undone) {
            // The deletion record takes the older state. With a member changed from 1 to 5 in the
            // earlier step and the object deleted in the later one, undoing the merged step
            // restores 1.
            if (a == Bulletin::Modified && b == Bulletin::Deleted) {
                next->setState(prev.takeState());
                found->second = next;
            }
            // otherwise keep the earlier record
        } else if (a == Bulletin::Created) {  // modified later, both undone
            // Redoing the merged creation must give the values at the end of the later step.
            prev.setState(next->takeState());
        } else {  // modified earlier, both undone
            found->second = next;
        }
    }
    later.clear();
    freeObjects(freed);
}

// Undoes each record and turns it round for reapply: what gets overwritten or cleared is saved
// into the record, and a state that is no longer needed is dropped.
void Manager::takeBack(BulletinSet& set, std::vector<Object*>& restored) {
    for (auto& entry : set) {
        Object* object = entry.first;
        Bulletin& b = *entry.second;
        switch (b.kind()) {
            case Bulletin::Created:
                b.setState(saveState(object));
                deactivate(object, false);
                break;
            case Bulletin::Modified: {
                // Saved before the restore overwrites it, and put into the record only afterwards,
                // because the restore still reads the state held there.
                Serialization* now = saveState(object);
                restoreState(object, b.state());
                restored.push_back(object);
                b.setState(now);
                break;
            }
            case Bulletin::Deleted:
                restoreState(object, b.state());
                restored.push_back(object);
                b.setState(nullptr);
                // The members are restored first, so onTxnActiveChanged, called from here, finds
                // their values in place.
                reactivate(object);
                break;
        }
    }
}

// The counterpart of takeBack, for records it has turned round. Creations and deletions swap
// roles: a creation restores and reactivates, a deletion saves and deactivates.
void Manager::reapply(BulletinSet& set, std::vector<Object*>& restored) {
    for (auto& entry : set) {
        Object* object = entry.first;
        Bulletin& b = *entry.second;
        switch (b.kind()) {
            case Bulletin::Created:
                restoreState(object, b.state());
                restored.push_back(object);
                b.setState(nullptr);
                reactivate(object);
                break;
            case Bulletin::Modified: {
                Serialization* now = saveState(object);
                restoreState(object, b.state());
                restored.push_back(object);
                b.setState(now);
                break;
            }
            case Bulletin::Deleted:
                b.setState(saveState(object));
                deactivate(object, false);
                break;
        }
    }
}

// Called after the whole set is restored, so an object's onTxnRestored finds the others in place
// too. Sorting brings repeats together, so each object is told once.
void Manager::notifyRestored(std::vector<Object*>& restored) {
    std::sort(restored.begin(), restored.end(), std::less<Object*>());
    restored.erase(std::unique(restored.begin(), restored.end()), restored.end());
    for (Object* o : restored) {
        o->onTxnRestored();
        if (mContext->checksums) mContext->checksums->unmark(o);
    }
}

// History --------------------------------------------------------------------------

vn::Reference<State> Manager::currentState() const { return vn::Reference<State>(mCurrentState); }

vn::Reference<State> Manager::previousState(vn::Reference<State> state) const {
    StateImpl* s = static_cast<StateImpl*>(state.get());
    return vn::Reference<State>(s && s->incoming ? s->incoming->from : nullptr);
}

bool Manager::isStepEmpty(vn::Reference<State> state) const {
    StateImpl* s = static_cast<StateImpl*>(state.get());
    return s && s->incoming && s->incoming->base.empty();
}

// Does nothing for null, for a state of another manager or one removed from the history, or while
// a transaction is open or put off.
void Manager::gotoState(vn::Reference<State> targetRef) {
    StateImpl* target = static_cast<StateImpl*>(targetRef.get());
    if (!target || target->mManager != this || mDeferredOpen || openTransaction()) return;
    // Already there: nothing to undo or redo (the undo manager asks before
    // every transaction it opens).
    if (target == mCurrentState) return;
    mRestoring = true;
    std::vector<Transaction*> undo, redo;
    if (mCurrentState->incoming && mCurrentState->incoming->from == target) {
        // One step back, as every undo and every settling of an empty
        // commit goes: no walk over the whole history.
        undo.push_back(mCurrentState->incoming);
    } else if (target->incoming && target->incoming->from == mCurrentState) {
        redo.push_back(target->incoming);
    } else {
        // Ancestors of the current state, nearest first; the walk up from
        // the target stops at the first of them, the nearest common
        // ancestor.
        std::unordered_set<StateImpl*> above;
        // Example: A leads to B and C in turn, and A also to D. From C to D, the ancestors are C,
        // B and A; the walk from D stops at A with D's step to redo, and the steps of C and B are
        // undone first, in that order.
        for (StateImpl* s = mCurrentState; s; s = s->incoming ? s->incoming->from : nullptr) above.insert(s);
        StateImpl* ancestor = target;
        while (!above.count(ancestor)) {
            redo.push_back(ancestor->incoming);
            ancestor = ancestor->incoming->from;
        }
        // The redo steps were gathered from the target upwards but must run from the ancestor
        // down.
        std::reverse(redo.begin(), redo.end());
        for (StateImpl* s = mCurrentState; s != ancestor; s = s->incoming->from) undo.push_back(s->incoming);
    }

    for (Transaction* t : undo) {
        t->undone = true;
        std::vector<Object*> restored;
        takeBack(t->base, restored);
        notifyRestored(restored);
    }
    for (Transaction* t : redo) {
        t->undone = false;
        std::vector<Object*> restored;
        reapply(t->base, restored);
        notifyRestored(restored);
    }
    StateImpl* previous = mCurrentState;
    mCurrentState = target;
    // A state left behind that nobody holds may go along with its step, so whoever wants to redo
    // must keep a reference to it.
    if (previous != target && previous->refCount() == 0) prune(previous);
    mRestoring = false;
}

void Manager::stateReleased(StateImpl* state) { prune(state); }

// The first loop removes s and then its parents, as long as each may be freed and has at most one
// way out. The second moves the start of the history forward.
void Manager::prune(StateImpl* s) {
    // A state already removed (detached, still referenced) has nothing to prune.
    if (!s || s->mManager != this) return;
    while (s && s != mFirstState && s != mCurrentState && s->incoming && s->mayBeFreed() &&
           s->outgoing.size() <= 1) {
        Transaction* in = s->incoming;
        StateImpl* parent = in->from;
        if (s->outgoing.size() == 1) {
            Transaction* out = s->outgoing.front();
            // Both steps are in effect or both undone: s is not the current state and has one way
            // out, so the current state lies beyond both or beyond neither. One flag therefore
            // serves for the two.
            merge(in->base, out->base, in->undone);
            in->to = out->to;
            out->to->incoming = in;
            s->outgoing.clear();
            discardTransaction(out);
        } else {
            // Nothing follows s, so the step into it leads nowhere and is discarded along with it.
            parent->outgoing.erase(std::find(parent->outgoing.begin(), parent->outgoing.end(), in));
            discardTransaction(in);
        }
        removeState(s);
        s = parent;
    }
    // The oldest step can no longer be undone once its start goes, so the objects it deleted are
    // freed for good. An open transaction has no end state yet and stops the loop.
    while (mFirstState != mCurrentState && mFirstState->mayBeFreed() && mFirstState->outgoing.size() == 1 &&
           mFirstState->outgoing.front()->to) {
        Transaction* t = mFirstState->outgoing.front();
        StateImpl* next = t->to;
        mFirstState->outgoing.clear();
        discardTransaction(t);
        next->incoming = nullptr;
        StateImpl* old = mFirstState;
        mFirstState = next;
        removeState(old);
    }
}

// A state still referenced outside lives on without a manager, which makes gotoState ignore it,
// and is deleted by its last release.
void Manager::removeState(StateImpl* s) {
    mContext->stateIds.give(s->id());
    s->mManager = nullptr;
    s->incoming = nullptr;
    if (s->refCount() == 0) delete s;
}

// Changes of an open transaction are not taken back: its levels are folded together and discarded
// as if in effect, so live objects keep their values and the deleted ones are freed.
void Manager::discardHistory() {
    mDeferredOpen = false;
    if (!mFirstState) return;
    if (Transaction* open = openTransaction()) {
        while (!open->levels.empty()) {
            BulletinSet* inner = open->levels.back();
            open->levels.pop_back();
            merge(open->innermost(), *inner, false);
            delete inner;
        }
        mCurrentState->outgoing.pop_back();
        open->undone = false;
        mOpenLevel = 0;
        mContext->outerLevels.clear();
        discardTransaction(open);
    }
    std::vector<StateImpl*> stack;
    mFirstState->retain();
    stack.push_back(mFirstState);
    while (!stack.empty()) {
        StateImpl* s = stack.back();
        stack.pop_back();
        // Each following state is retained before s is let go, since pruning s must not remove a
        // state that is still on the stack.
        for (Transaction* t : s->outgoing) {
            t->to->retain();
            stack.push_back(t->to);
        }
        s->detached = true;
        // Read before the release, which may delete s. If others hold s, the release does not
        // reach prune, so it is called directly.
        const bool heldElsewhere = s->refCount() >= 2;
        s->release();
        if (heldElsewhere) prune(s);
    }
    StateImpl* last = mFirstState;
    mFirstState = mCurrentState = nullptr;
    last->detached = true;
    removeState(last);
}

// The new context starts with a plain SerializationFactory; one set before does not carry over.
void Manager::clear() {
    discardHistory();
    delete mContext;
    startHistory();
}

}  // namespace akTXN
