#pragma once

// Transacted objects: objects whose changes can be undone. Each belongs to
// one transaction manager, reports a change before making it (willModify),
// is deleted through its manager (txnDelete) and describes its transacted
// members to a serializer (onTxnSerialize).

#include "Base/vnRTB.h"

namespace akTXN {

class Manager;
class Serializer;

// The memory an object reports: its own size plus the bytes it owns.
struct ObjectSize {
    int own = 0;
    int extra = 0;
    void add(int n) { extra += n; }
    void raiseOwn(int n) {
        if (own < n) own = n;
    }
    int total() const { return own + extra; }
};

class Object {
public:
    // Reports the creation to manager (journaled while it is enabled).
    explicit Object(Manager& manager);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    // Leaves the checksum table and disconnects the object's connections.
    virtual ~Object();

    // Overrides call beginObject(this, callback), the base's onTxnSerialize,
    // member() for each own transacted member, then endObject(this).
    virtual void onTxnSerialize(Serializer& serializer);
    // After the recorded members were read back.
    virtual void onTxnRead() {}
    // After a whole undo, redo or revert step restored the object.
    virtual void onTxnRestored() {}
    // When the object is deleted; release what it owns.
    virtual void onTxnDestroy() {}
    virtual void onTxnActiveChanged() {}
    // Raise the own size to the class's size, call the base, add owned bytes.
    virtual void onTxnGetSize(ObjectSize& size) const;
    // Frees the object; true when it was deleted.
    virtual bool destroy();

    // Call before changing any transacted member.
    void willModify();
    // Deletes the object through its manager.
    void txnDelete();
    int txnSize() const;
    // Deactivating blocks the object's listening connections; activating
    // unblocks them.
    void setTxnActive(bool active);
    bool isTxnActive() const { return mActive; }
    bool isPendingDestroy() const { return mPendingDestroy; }
    Manager* manager() const { return mManager; }
    // The client list of the connections through which the object listens.
    vnRTB::Client& txnClient() { return mClient; }

private:
    friend class Manager;
    friend class ManagerImpl;

    vnRTB::Client mClient;
    bool mActive = true;
    bool mPendingDestroy = false;
    int mKeptSize = 0;
    Manager* mManager;
};

// A transacted object with an intrusive count; the last release deletes it
// through its manager.
class RefCountedObject : public Object {
public:
    explicit RefCountedObject(Manager& manager) : Object(manager) {}

    bool destroy() override;
    virtual void retain() { ++mRefCount; }
    // Inline: a qualified call (the holders' own) costs no call but the last.
    virtual void release() {
        if (--mRefCount == 0) releaseLast();
    }
    int refCount() const { return mRefCount; }

private:
    // The count reached zero: the manager deletes the object.
    [[gnu::noinline]] void releaseLast();

    int mRefCount = 0;
};

}  // namespace akTXN
