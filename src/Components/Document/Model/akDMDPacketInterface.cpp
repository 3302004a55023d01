#include "Document/Model/akDMDPacketInterface.h"

#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDObject.h"

namespace akDMD {

void WriteInterface::writePacketOf(const void* object, const std::type_info& type) {
    akPF::PacketRegistry::Wrapper* wrapper = writeInterface().registry()->wrapperFor(vn::TypeInfo(type));
    if (!wrapper) {
        // A class without a packet type cannot be stored: the file fails
        // rather than lose the object silently.
        context->setState(ioStateFailed);
        return;
    }
    wrapper->writeObject(object, writeInterface());
}

void WriteInterface::writeSubObject(SubObject key) {
    if (key.object && !context->isDefined(key.object)) writeObject(key.object);
    context->beginSubPacket();
    context->writeReference(key.object, false);
    if (key.object && !key.object->getAttributes().empty())
        key.object->getAttributes()[0]->writeSubObject(writeInterface(), key);
    context->endSubPacket();
}

SubObject ReadInterface::readSubObject() {
    context->beginSubPacket();
    void* owner = context->readObject();
    SubObject key;
    if (owner && isObjectRead(owner)) {
        Object* object = static_cast<Object*>(owner);
        if (!object->getAttributes().empty())
            key = object->getAttributes()[0]->readSubObject(readInterface());
    }
    context->endSubPacket();
    return key;
}

bool ReadInterface::finishRead() {
    // Every wrong slot is emptied, not just the first: the objects of a
    // failed read are still freed, and freeing follows these links.
    bool sound = true;
    for (const Check& check : mChecks)
        if (*check.slot && !check.accept(*this, *check.slot)) {
            *check.slot = nullptr;
            sound = false;
        }
    mChecks.clear();
    // Every ring link must be answered by its partner, so the rings close;
    // otherwise unlinking one attribute leaves another pointing at it.
    for (const void* p : mAttributesRead) {
        const auto* a = static_cast<const Attribute*>(p);
        if (!a->ringNext() || a->ringNext()->ringPrev() != a || !a->ringPrev() ||
            a->ringPrev()->ringNext() != a)
            sound = false;
    }
    if (!sound)
        for (const void* p : mAttributesRead)
            static_cast<Attribute*>(const_cast<void*>(p))->leaveRingUnrecorded();
    return sound;
}

}  // namespace akDMD
