#pragma once

// The transaction manager: journals the changes of its transacted objects in
// nested transactions; each outermost commit makes a new history state. The
// states form a tree through which undo and redo move (gotoState).

#include <unordered_map>
#include <vector>

#include "Base/vnReference.h"
#include "Support/akTxnObject.h"
#include "Support/akTxnSerialization.h"

namespace akTXN {

class Manager;
class StateImpl;
struct ManagerContext;

// One object's record in a transaction level.
class Bulletin : public vn::ReferenceCount {
public:
    enum Kind { Created = 0, Modified = 1, Deleted = 2 };

    Bulletin(Object* object, int kind, Serialization* state) : mObject(object), mKind(kind), mState(state) {}
    ~Bulletin() override { delete mState; }

    Object* object() const { return mObject; }
    int kind() const { return mKind; }
    void setKind(int kind) { mKind = kind; }
    Serialization* state() const { return mState; }
    void setState(Serialization* state) {
        if (state == mState) return;
        delete mState;
        mState = state;
    }
    Serialization* takeState() {
        Serialization* s = mState;
        mState = nullptr;
        return s;
    }

private:
    Object* mObject;
    int mKind;
    Serialization* mState;
};

// At most one record per object per level; the order carries no meaning.
using BulletinSet = std::unordered_map<Object*, vn::Reference<Bulletin>>;

struct Transaction {
    StateImpl* from = nullptr;
    StateImpl* to = nullptr;  // null while open
    bool undone = false;
    std::vector<BulletinSet*> levels;  // nested levels, innermost last
    BulletinSet base;

    ~Transaction();
    BulletinSet& innermost() { return levels.empty() ? base : *levels.back(); }
};

// A position in the history, held through vn::Reference<State>.
class State {
public:
    virtual ~State() = default;
    virtual void retain() = 0;
    virtual void release() = 0;
    int id() const { return mId; }
    int refCount() const { return mRefCount; }

protected:
    int mRefCount = 0;
    int mId = 0;
};

class StateImpl : public State {
public:
    StateImpl(Manager* manager, int id) : mManager(manager) { mId = id; }
    void retain() override { ++mRefCount; }
    // At 0: reports to the manager, or deletes itself once detached.
    void release() override;

    Transaction* incoming = nullptr;
    std::vector<Transaction*> outgoing;
    Manager* mManager;
    bool detached = false;

    bool mayBeFreed() const { return detached || mRefCount == 0; }
    Transaction* openTransaction() const {
        return !outgoing.empty() && outgoing.back()->to == nullptr ? outgoing.back() : nullptr;
    }
};

// Identifiers of states; returned ones are reused, newest first.
struct StateIdPool {
    int next = 0;
    std::vector<int> returned;
    int take() {
        if (returned.empty()) return next++;
        const int id = returned.back();
        returned.pop_back();
        return id;
    }
    void give(int id) { returned.push_back(id); }
};

// Hashes of saved states of every object, for finding changes made without
// willModify; exists only when AK_TXN_CHECKSUM is set at creation.
class ObjectChecksum {
public:
    struct ObjectData {
        int checksum = 0;
        bool marked = false;
    };

    explicit ObjectChecksum(Manager& manager) : mManager(manager) {}
    void add(Object* object) { mTable[object] = ObjectData(); }
    void remove(Object* object) { mTable.erase(object); }
    void unmark(Object* object) { mTable[object].marked = false; }
    void unmarkAll();
    void recompute();

    const std::unordered_map<Object*, ObjectData>& table() const { return mTable; }

private:
    Manager& mManager;
    std::unordered_map<Object*, ObjectData> mTable;
};

class Manager {
public:
    Manager();
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    void setEnabled(bool enabled);
    bool isEnabled() const { return mEnabled; }
    bool isRestoring() const { return mRestoring; }
    void setSerializationFactory(vn::Reference<SerializationFactory> factory);

    // On an enabled manager, commit, revert and rollback need an open
    // transaction; without one they do nothing (commit returns null).
    void beginTransaction();
    // An outermost transaction made only when something is recorded in it
    // or a level opens inside it; meanwhile it reads as open and empty. A
    // manager that records nothing in most transactions saves their making.
    void beginTransactionLazily();
    vn::Reference<State> commit();
    void revert();
    void rollback();
    // Closes the open transaction without making a state when it is
    // outermost, recorded nothing and the current state is held by someone:
    // the same end as a commit whose empty state is at once left for its
    // parent, without making and pruning that state. True when it closed.
    bool closeEmptyTransaction();
    bool isTransactionOpen() const;
    bool isOpenTransactionEmpty() const;
    int memoryUsage() const;

    // History.
    vn::Reference<State> currentState() const;
    vn::Reference<State> previousState(vn::Reference<State> state) const;
    bool isStepEmpty(vn::Reference<State> state) const;
    void gotoState(vn::Reference<State> target);
    void clear();
    void stateReleased(StateImpl* state);

    // From transacted objects.
    void recordCreation(Object* object);
    void recordModification(Object* object);
    void recordDeletion(Object* object);
    void deleteObject(Object* object);
    void objectDestroyed(Object* object);

    // Saved states of one object (also used by the checksum table).
    Serialization* saveState(Object* object);
    void restoreState(Object* object, Serialization* state);
    void clearObject(Object* object);

    ObjectChecksum* checksums() const;
    // The records of a state's incoming step (null for the first state).
    const BulletinSet* stepRecords(vn::Reference<State> state) const;
    // The records of the innermost open level (null when none is open).
    const BulletinSet* openRecords() const;
    // The innermost open level's number, 0 when none is open (or the open
    // one is begun lazily and not made yet: it records nothing). Every level
    // opened takes a new number, and so does a level that revert emptied: an
    // object that noted the number its creation was recorded under still has
    // its creation record in the innermost level while the two are equal (a
    // deletion there frees it).
    unsigned long long openLevel() const { return mOpenLevel; }
    // The number a creation is recorded under now; 0 when none is recorded.
    unsigned long long recordingLevel() const { return mEnabled ? mOpenLevel : 0; }

private:
    void startHistory();
    void discardHistory();
    Transaction* openTransaction() const;
    // The open transaction, made now if its making was put off.
    Transaction* openForRecording();
    void destroyNow(Object* object);
    void deactivate(Object* object, bool callDestroy);
    void reactivate(Object* object);
    void freeObjects(std::vector<Object*>& objects);
    void freeDiscarded(BulletinSet& set, bool undone);
    void discardTransaction(Transaction* t);
    void merge(BulletinSet& earlier, BulletinSet& later, bool undone);
    void takeBack(BulletinSet& set, std::vector<Object*>& restored);
    void reapply(BulletinSet& set, std::vector<Object*>& restored);
    void notifyRestored(std::vector<Object*>& restored);
    void prune(StateImpl* state);
    void removeState(StateImpl* state);
    void openLevelNumbered();
    void closeLevelNumbered();

    bool mEnabled = true;
    bool mRestoring = false;
    // A lazily begun transaction not made yet.
    bool mDeferredOpen = false;
    StateImpl* mFirstState = nullptr;
    StateImpl* mCurrentState = nullptr;
    ManagerContext* mContext = nullptr;
    unsigned long long mOpenLevel = 0;
    unsigned long long mLevelNumbers = 0;
};

}  // namespace akTXN
