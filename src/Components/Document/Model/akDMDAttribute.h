#pragma once

// Attributes: the typed pieces of data of a document object (camera, mesh,
// transform, materials, fabrication data). An attribute is changed only
// inside a modification record; committing the record propagates the change
// through the attribute: it is counted, the attribute and the attributes
// after it in its object's list are told, then the object's and the
// document's listeners.

#include <cstdint>

#include "Document/Model/akDMDSubObject.h"
#include "Support/akTxnObject.h"

namespace akPF {
class ReadInterface;
class WriteInterface;
}  // namespace akPF

namespace akDMD {

class LinkVisitor;
class Modification;
class Object;
class ObjectMap;

// What a copy of an attribute is made from: the new owner and the source.
struct CopyContext {
    akDMD::Object* owner = nullptr;
    const class Attribute* source = nullptr;
};

class Attribute : public akTXN::Object {
public:
    // Under the manager of the call context's TxnManager entry; a ring of one.
    explicit Attribute(akDMD::Object* owner);
    // While a file is read: the manager of the file's document read interface;
    // owner and links come from readPacketBase.
    explicit Attribute(akPF::ReadInterface& in);
    // For createInstance overrides: owned by the context's new object, nothing
    // of the source's base copied.
    Attribute(int, const CopyContext& context);

    akDMD::Object* object() { return mOwner; }
    const akDMD::Object* object() const { return mOwner; }
    Attribute* ringNext() const { return mRingNext; }
    Attribute* ringPrev() const { return mRingPrev; }
    // For a read whose rings do not close: stands alone, so freeing it
    // follows no link.
    void leaveRingUnrecorded() { mRingNext = mRingPrev = this; }
    // For a reader mending a damaged file: the object whose list holds the
    // attribute is its owner, whatever object the file named.
    void setOwnerUnrecorded(akDMD::Object* owner) { mOwner = owner; }
    std::uint64_t modificationCount() const { return mModificationCount; }
    int openModifications() const { return mOpenModifications; }
    // True while a modification record of the attribute is open.
    bool isBeingModified() const { return mOpenModifications > 0; }

    // Called by the modification records.
    void beginModification(Modification&) { ++mOpenModifications; }
    void endModification(Modification&) { --mOpenModifications; }
    // Counts the change and tells the attribute, the later attributes of its
    // object, the object and the document; only Modification::commit calls it.
    void propagate(const Modification& m);

    void writeSubObject(akPF::WriteInterface& out, const SubObject& key) { doWriteSubObject(out, key); }
    SubObject readSubObject(akPF::ReadInterface& in) { return doReadSubObject(in); }
    void onAddedToDocument() { doAddedToDocument(); }
    void onRemovedFromDocument() { doRemovedFromDocument(); }
    bool isComparable() const { return doIsComparable(); }
    int compare(const Attribute& other) const { return doCompare(other); }
    void remapObjects(const ObjectMap& map) { doRemapObjects(map); }

    // A new attribute of the same class owned by the context's object; null
    // for classes that cannot be copied.
    virtual Attribute* createInstance(int, const CopyContext& context);
    // The change of this attribute committed with m.
    virtual void onModified(const Modification& m);
    // A change committed on an attribute before this one in the object's list.
    virtual void onEarlierModified(const Modification& m);
    // Undo or redo restored an attribute before this one.
    virtual void onEarlierRestored(Attribute* restored);
    // False for attributes whose changes are not journaled (their counter
    // then survives undo).
    virtual bool isTransacted() const;
    // Every link to another part of the document (akDMDLinks.h): the owner
    // and ring links here, the attribute's own in overrides, which call this
    // first. Clearing is not recorded: only a reader does it, on what it
    // has just made.
    virtual void visitLinks(LinkVisitor& visitor);

    // The base group of every attribute packet: owner and both ring links.
    // Reading leaves the references to be resolved when the file is read and
    // the counter at 0.
    void readPacketBase(akPF::ReadInterface& in);
    void writePacketBase(akPF::WriteInterface& out) const;

    void onTxnSerialize(akTXN::Serializer& s) override;
    void onTxnRead() override;
    void onTxnRestored() override;
    // Leaves the ring.
    void onTxnDestroy() override;

protected:
    // Puts this attribute, alone in its ring, into other's ring after other.
    void joinRing(Attribute& other);

    virtual void doWriteSubObject(akPF::WriteInterface& out, const SubObject& key);
    virtual SubObject doReadSubObject(akPF::ReadInterface& in);
    virtual void doAddedToDocument();
    virtual void doRemovedFromDocument();
    virtual bool doIsComparable() const;
    virtual int doCompare(const Attribute& other) const;
    // For a compare override whose other is not of its class (objects read
    // from a file may pair any two attributes): the order of the classes.
    static int compareClasses(const Attribute& a, const Attribute& b);
    virtual void doRemapObjects(const ObjectMap& map);

private:
    akDMD::Object* mOwner = nullptr;
    Attribute* mRingNext = nullptr;
    Attribute* mRingPrev = nullptr;
    std::uint64_t mModificationCount = 0;
    std::int32_t mOpenModifications = 0;
};

}  // namespace akDMD
