/*
 * Implements the life of a document object: reading and writing its packet, journaling its
 * members, reporting restores and deleting its attributes. The packet holds the attribute
 * references in a sub-packet, then the class identifier, then the document reference, and reading
 * must follow that order. During a read, the document read interface decides which references may
 * enter the attribute list.
 */
#include "Document/Model/akDMDObject.h"

#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDClass.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDLinks.h"
#include "Document/Model/akDMDPacketInterface.h"
#include "Document/Model/akDMDTxnManager.h"
#include "Support/akCallInfo.h"
#include "Support/akTxnSerialization.h"

namespace akDMD {

bool Object::isExactly(const Attribute* attribute, const std::type_info& type) {
    // The null test comes first because typeid of a dereferenced null pointer throws
    // std::bad_typeid.
    return attribute && typeid(*attribute) == type;
}

Object::Object(Class* objectClass) : akTXN::Object(currentTxnManager()), mClass(objectClass) {}

Object::Object(akPF::ReadInterface& in) : akTXN::Object(ReadInterface::managerOf(in)) {
    // Registration lets later references to this object pass isObjectRead.
    if (ReadInterface* own = ReadInterface::of(in)) own->noteObjectRead(this);
}

void Object::setDocument(Document* document) {
    willModify();
    mDocument = document;
}

void Object::destroyObject() {
    if (mDocument)
        mDocument->deleteObject(this);
    else
        txnDelete();
}

void Object::readPacket(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    const int count = c.readInt();
    // Each reference costs at least a byte: a count beyond what a sound
    // file holds ends as soon as the reads fail.
    ReadInterface* own = ReadInterface::of(in);
    for (int i = 0; i < count && !c.failed(); ++i) {
        void* attribute = c.readObject();
        if (attribute && own && own->isAttributeRead(attribute)) {
            // A list naming one attribute twice keeps it once, as the second claim returns false;
            // a double entry would make onTxnDestroy delete it twice.
            if (!own->claim(attribute)) continue;  // another one holds it already
            mAttributes.push_back(static_cast<Attribute*>(attribute));
        }
    }
    c.endSubPacket();
    const vnString::CString identifier(c.readCString());
    const ClassRegistry* registry = akSupport::CallInfo::current().get<ClassRegistry>();
    // Without a registry in the call context the class stays null; writePacket stores a null class
    // as an empty identifier.
    mClass = registry ? registry->find(identifier) : nullptr;
    // The slot is checked only in finishRead, so the document must not be relied on before then.
    ReadInterface::readReference(in, &mDocument);
}

void Object::visitLinks(LinkVisitor& visitor) {
    visitor.visit(mDocument);
    visitor.visitList(mAttributes);
}

void Object::writePacket(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    WriteInterface* own = WriteInterface::of(out);
    c.beginSubPacket();
    c.writeInt(mAttributes.size());
    for (Attribute* attribute : mAttributes) {
        // The attribute's packet goes in ahead of the reference to it, unless the file already has
        // it.
        if (own) own->writeObjectOnce(attribute);
        c.writeReference(attribute, false);
    }
    c.endSubPacket();
    c.writeCString(mClass ? mClass->getIdentifier().c_str() : "");
    c.writeReference(mDocument, false);
}

// The class is not journaled, so undo and redo leave it as it is.
void Object::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    akTXN::Object::onTxnSerialize(s);
    s.member(&mAttributes);
    s.member(&mDocument);
    s.endObject(this);
}

void Object::onTxnRead() { mRestorePending = true; }

void Object::onTxnRestored() {
    akTXN::Object::onTxnRestored();
    noteRestored();
}

void Object::noteRestored() {
    // The object and each of its attributes restored in one step report
    // here; listeners hear of the step once.
    if (!mRestorePending) return;
    // Cleared before sending, so a call to noteRestored from within a listener returns at once
    // instead of sending again.
    mRestorePending = false;
    restored.send(this);
}

void Object::onTxnDestroy() {
    willModify();
    for (int i = mAttributes.size(); i-- > 0;) mAttributes[i]->txnDelete();
    mAttributes.clear();
    akTXN::Object::onTxnDestroy();
}

}  // namespace akDMD
