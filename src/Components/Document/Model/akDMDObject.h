#pragma once

// Document objects: an instance of one object class, owning an ordered list
// of attributes. The list order is the order in which changes propagate and
// is fixed by the class when the object is made.

#include <typeinfo>

#include "Base/vnRTB.h"
#include "Base/vnVector.h"
#include "Support/akTxnObject.h"

namespace akPF {
class ReadInterface;
class WriteInterface;
}  // namespace akPF

namespace akDMD {

class Attribute;
class Class;
class Document;
class LinkVisitor;
class Modification;

class Object : public akTXN::Object {
public:
    // Under the manager of the call context's TxnManager entry.
    explicit Object(Class* objectClass);
    // While a file is read; readPacket fills it.
    explicit Object(akPF::ReadInterface& in);
    static Object* create(Class* objectClass) { return new Object(objectClass); }

    Class* getClass() const { return mClass; }
    Document* getDocument() const { return mDocument; }
    const vn::vector<Attribute*>& getAttributes() const { return mAttributes; }
    // The first attribute of dynamic type A, or null.
    template <class A>
    A* findAttribute() const;
    // Whether attribute is of exactly that type (here, where the attribute's type is complete).
    static bool isExactly(const Attribute* attribute, const std::type_info& type);

    // Appends without a journal mark: only while the object is made or read.
    void addAttribute(Attribute* attribute) { mAttributes.push_back(attribute); }
    void setDocument(Document* document);
    // Deletes the object through its document, or through its manager when
    // it is in none.
    void destroyObject();

    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;
    // The document link and the attribute list (akDMDLinks.h); not the
    // attributes' own links.
    void visitLinks(LinkVisitor& visitor);

    void onTxnSerialize(akTXN::Serializer& s) override;
    void onTxnRead() override;
    void onTxnRestored() override;
    // Deletes the attributes through the manager, the last first.
    void onTxnDestroy() override;

    // Every change propagated by one of the attributes.
    vnRTB::SignalArg<const Modification&> modified;
    // Undo or redo restored the object or attributes of it; once per step.
    vnRTB::SignalArg<const Object*> restored;

private:
    friend class Attribute;
    // Emits restored once for a restore step in which the object or one of
    // its attributes was read back.
    void noteRestored();

    Class* mClass = nullptr;
    vn::vector<Attribute*> mAttributes;
    Document* mDocument = nullptr;
    bool mRestorePending = false;
};

template <class A>
A* Object::findAttribute() const {
    for (Attribute* attribute : mAttributes) {
        // Mostly asked for by exact type (the camera, the history): a type
        // comparison settles those without a cast's walk of the hierarchy.
        if (isExactly(attribute, typeid(A))) return static_cast<A*>(attribute);
        if (A* found = dynamic_cast<A*>(attribute)) return found;
    }
    return nullptr;
}

}  // namespace akDMD
