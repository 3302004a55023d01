/*
 * Carries a committed change from an attribute outward and keeps the attributes' doubly linked
 * rings intact through joining, undo and destruction. A commit enters at propagate, which tells
 * the attribute, the later ones in its owner's list, then the object's and the document's
 * listeners. Undo and redo go through onTxnRead and onTxnRestored instead, which neither count a
 * change nor call onModified. Recorded changes to the links call willModify on each attribute
 * involved before the first link is written.
 */
#include "Document/Model/akDMDAttribute.h"

#include <stdexcept>
#include <typeindex>

#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDLinks.h"
#include "Document/Model/akDMDModification.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDPacketInterface.h"
#include "Document/Model/akDMDTxnManager.h"
#include "Support/akCallInfo.h"
#include "Support/akTxnManager.h"

namespace akDMD {

// Throws when the call context has no manager, so an attribute cannot be constructed for an owner
// or as a copy outside such a context.
akTXN::Manager& currentTxnManager() {
    const TxnManager* entry = akSupport::CallInfo::current().get<TxnManager>();
    if (!entry || !entry->manager) throw std::logic_error("no transaction manager in the call context");
    return *entry->manager;
}

// The document's own read interface is asked first; the manager of the general one is the
// fallback, and having neither throws.
akTXN::Manager& ReadInterface::managerOf(akPF::ReadInterface& in) {
    if (ReadInterface* own = of(in))
        if (own->txnManager()) return *own->txnManager();
    if (in.txnManager()) return *in.txnManager();
    throw std::logic_error("no transaction manager for the document read");
}

namespace {

// The index of attribute in its owner's list, or -1.
int indexIn(const vn::vector<Attribute*>& list, const Attribute* attribute) {
    for (int i = 0; i < list.size(); ++i)
        if (list[i] == attribute) return i;
    return -1;
}

}  // namespace

Attribute::Attribute(akDMD::Object* owner)
    : akTXN::Object(currentTxnManager()), mOwner(owner), mRingNext(this), mRingPrev(this) {}

// The links stay null until readPacketBase and the resolving of references fill them, so the ring
// must not be followed before that.
Attribute::Attribute(akPF::ReadInterface& in) : akTXN::Object(ReadInterface::managerOf(in)) {
    if (ReadInterface* own = ReadInterface::of(in)) own->noteAttributeRead(this);
}

Attribute::Attribute(int, const CopyContext& context)
    : akTXN::Object(currentTxnManager()), mOwner(context.owner), mRingNext(this), mRingPrev(this) {}

// In a list A, B, C a change of B reaches B, then C, but not A: attributes may depend on those
// before them. A suppressed modification is not even counted, and an attribute without an owner is
// counted and told, with no one else to notify.
void Attribute::propagate(const Modification& m) {
    if (m.isSuppressed()) return;
    // Has to come before the counter changes, so that undo brings the old count back.
    if (isTransacted()) willModify();
    ++mModificationCount;
    onModified(m);
    akDMD::Object* owner = mOwner;
    if (!owner) return;
    const vn::vector<Attribute*>& list = owner->getAttributes();
    // An attribute missing from the list gives -1; without the test below, the loop would start at
    // 0 and tell the whole list.
    const int at = indexIn(list, this);
    if (at >= 0)
        for (int i = at + 1; i < list.size(); ++i) list[i]->onEarlierModified(m);
    // Most signals have no listener: skip the call then.
    if (owner->modified.head) owner->modified.send(m);
    if (Document* document = owner->getDocument())
        if (document->modified.head) document->modified.send(m);
}

Attribute* Attribute::createInstance(int, const CopyContext&) { return nullptr; }
void Attribute::onModified(const Modification&) {}
void Attribute::onEarlierModified(const Modification&) {}
void Attribute::onEarlierRestored(Attribute*) {}
bool Attribute::isTransacted() const { return true; }

void Attribute::visitLinks(LinkVisitor& visitor) {
    visitor.visit(mOwner);
    visitor.visit(mRingNext);
    visitor.visit(mRingPrev);
}

void Attribute::doWriteSubObject(akPF::WriteInterface&, const SubObject&) {}
SubObject Attribute::doReadSubObject(akPF::ReadInterface&) { return SubObject(); }
void Attribute::doAddedToDocument() {}
void Attribute::doRemovedFromDocument() {}
bool Attribute::doIsComparable() const { return false; }
int Attribute::doCompare(const Attribute&) const { return 0; }

// Compares the dynamic types. The order of std::type_index holds within one run but may differ in
// the next, so it must not be stored.
int Attribute::compareClasses(const Attribute& a, const Attribute& b) {
    const std::type_index x(typeid(a)), y(typeid(b));
    return x == y ? 0 : (x < y ? -1 : 1);
}
void Attribute::doRemapObjects(const ObjectMap&) {}

// With other O followed by N, the ring becomes O, this, N. If O was alone, next is O itself and
// the same four writes make a ring of two. An attribute still in another ring would leave its old
// neighbours pointing at it, hence the precondition.
void Attribute::joinRing(Attribute& other) {
    if (&other == this) return;
    Attribute* next = other.mRingNext;
    willModify();
    other.willModify();
    next->willModify();
    mRingPrev = &other;
    mRingNext = next;
    other.mRingNext = this;
    next->mRingPrev = this;
}

void Attribute::readPacketBase(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    // The owner's packet and often the ring partners' come later in the file.
    ReadInterface::readReference(in, &mOwner);
    ReadInterface::readReference(in, &mRingNext);
    ReadInterface::readReference(in, &mRingPrev);
    c.endSubPacket();
    mModificationCount = 0;
}

// The order owner, next, previous must match readPacketBase. The modification count is not
// written.
void Attribute::writePacketBase(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    c.beginSubPacket();
    c.writeReference(mOwner, false);
    c.writeReference(mRingNext, false);
    c.writeReference(mRingPrev, false);
    c.endSubPacket();
}

void Attribute::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    akTXN::Object::onTxnSerialize(s);
    s.member(&mOwner);
    s.member(&mRingNext);
    s.member(&mRingPrev);
    // isTransacted decides whether the counter is part of the record, so an override should give
    // the same answer for the whole life of an object.
    if (isTransacted()) s.member(&mModificationCount);
    s.endObject(this);
}

void Attribute::onTxnRead() {
    if (mOwner) mOwner->mRestorePending = true;
}

// Restoring B in a list A, B, C tells C, then the owner. The base class goes first.
void Attribute::onTxnRestored() {
    akTXN::Object::onTxnRestored();
    akDMD::Object* owner = mOwner;
    if (!owner) return;
    const vn::vector<Attribute*>& list = owner->getAttributes();
    const int at = indexIn(list, this);
    if (at >= 0)
        for (int i = at + 1; i < list.size(); ++i) list[i]->onEarlierRestored(this);
    owner->noteRestored();
}

// Closes the ring over the gap: P, this, N becomes P, N. In a ring of two both neighbours are the
// same attribute, which ends up linked to itself. The neighbours are kept in locals because the
// own links are reset before theirs are written.
void Attribute::onTxnDestroy() {
    akTXN::Object::onTxnDestroy();
    Attribute* next = mRingNext;
    Attribute* prev = mRingPrev;
    willModify();
    // A file may leave a link unresolved; such an end is simply dropped.
    if (next && next != this) next->willModify();
    if (prev && prev != this) prev->willModify();
    mRingNext = mRingPrev = this;
    if (prev && prev != this) prev->mRingNext = next;
    if (next && next != this) next->mRingPrev = prev;
}

}  // namespace akDMD
