#pragma once

// The document module's client interfaces of one document file written or
// read. Through them a packet member writes the packets of the objects it
// refers to and writes and reads sub-object keys; reading constructors find
// the transaction manager under which every object read is made.

#include <type_traits>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "Document/Model/akDMDSubObject.h"
#include "PacketFile/akPFPacketRegistry.h"

namespace vnGeom::packetFile {
class ReadInterface;
}
namespace vnImage::packetFile {
class ReadInterface;
}

namespace akDMD {

class Attribute;
class Document;
class MaterialData;
class Object;

class WriteInterface : public akPF::BaseWriteInterface {
public:
    explicit WriteInterface(akPF::WriteInterface& owner) : BaseWriteInterface(owner) {}
    // The first document write interface of out, or null.
    static WriteInterface* of(akPF::WriteInterface& out) { return out.clientInterface<WriteInterface>(); }

    // Writes the packet of object under the class registered for its dynamic
    // type; nothing for null. An unregistered class fails the file.
    template <class T>
    void writeObject(const T* object) {
        if (object) writePacketOf(dynamic_cast<const void*>(object), typeid(*object));
    }
    // The same unless the object's packet is already in the file.
    template <class T>
    void writeObjectOnce(const T* object) {
        if (object && !context->isDefined(dynamic_cast<const void*>(object)))
            writePacketOf(dynamic_cast<const void*>(object), typeid(*object));
    }
    // A sub-packet with a reference to the key's object and what its first
    // attribute adds; writes the object's packet first when needed.
    void writeSubObject(SubObject key);

private:
    void writePacketOf(const void* object, const std::type_info& type);
};

class ReadInterface : public akPF::BaseReadInterface {
public:
    ReadInterface(akPF::ReadInterface& owner, akTXN::Manager* manager,
                  vnGeom::packetFile::ReadInterface* meshes = nullptr,
                  vnImage::packetFile::ReadInterface* images = nullptr)
        : BaseReadInterface(owner), mMeshes(meshes), mImages(images), mManager(manager) {}
    // A read that stopped before finishRead (a damaged file, another
    // module's refusal) still empties its wrong slots: freeing what was
    // read follows them.
    ~ReadInterface() override { finishRead(); }
    static ReadInterface* of(akPF::ReadInterface& in) { return in.clientInterface<ReadInterface>(); }
    // The manager of in's document read interface, else in's own; throws
    // std::logic_error when neither has one.
    static akTXN::Manager& managerOf(akPF::ReadInterface& in);

    akTXN::Manager* txnManager() const { return mManager; }
    vnGeom::packetFile::ReadInterface* meshReader() const { return mMeshes; }
    vnImage::packetFile::ReadInterface* imageReader() const { return mImages; }

    // Reads a key written by writeSubObject. Only an object read from this
    // file is asked to build the key; any other reference gives the empty key.
    SubObject readSubObject();

    // What the reading constructors made from this file. A reference read is
    // taken as an object or an attribute only when it is one of these, so a
    // damaged file cannot make one kind stand for another.
    void noteObjectRead(const void* object) { mObjectsRead.insert(object); }
    void noteAttributeRead(Attribute* attribute) {
        mAttributesRead.insert(attribute);
        if (attributeLog) attributeLog->push_back(attribute);
    }
    bool isObjectRead(const void* p) const { return mObjectsRead.count(p) != 0; }
    bool isAttributeRead(const void* p) const { return mAttributesRead.count(p) != 0; }
    // True the first time p is claimed: an attribute belongs to one object
    // and an object to one document, so a later claim is not granted.
    bool claim(const void* p) { return mClaimed.insert(p).second; }
    void noteDocumentRead(const void* document) { mDocumentsRead.insert(document); }
    bool isDocumentRead(const void* p) const { return mDocumentsRead.count(p) != 0; }
    // Material data records are neither objects nor attributes.
    void noteMaterialDataRead(MaterialData* record) {
        mMaterialDataRead.insert(record);
        if (materialDataLog) materialDataLog->push_back(record);
    }
    bool isMaterialDataRead(const void* p) const { return mMaterialDataRead.count(p) != 0; }
    // A reference resolved once the whole file is read, into a slot for a
    // T: finishRead fails the file when it names anything but a T of this
    // file, so no slot ever holds an object of another class.
    template <class T>
    void readReferenceInto(T** slot) {
        readCheckedInto(reinterpret_cast<void**>(const_cast<std::remove_const_t<T>**>(slot)),
                        &accepts<std::remove_const_t<T>>);
    }
    // The same for a slot kept untyped until the object is prepared.
    template <class T>
    void readReferenceAs(void** slot) {
        readCheckedInto(slot, &accepts<T>);
    }
    // With the document read interface of in when there is one, else unchecked.
    template <class T>
    static void readReference(akPF::ReadInterface& in, T** slot) {
        if (ReadInterface* own = of(in))
            own->readReferenceInto(slot);
        else
            in.context->readObjectInto(reinterpret_cast<void**>(const_cast<std::remove_const_t<T>**>(slot)),
                                       0);
    }
    bool finishRead() override;

    // When set, every attribute read is also appended here, so a reader
    // can free the ones no object took.
    std::vector<Attribute*>* attributeLog = nullptr;
    // The same for material data records, which only a shading data owns.
    std::vector<MaterialData*>* materialDataLog = nullptr;

private:
    using Accept = bool (*)(const ReadInterface&, void*);
    struct Check {
        void** slot;
        Accept accept;
    };
    void readCheckedInto(void** slot, Accept accept) {
        context->readObjectInto(slot, 0);
        mChecks.push_back(Check{slot, accept});
    }
    template <class T>
    static bool accepts(const ReadInterface& in, void* p);

    vnGeom::packetFile::ReadInterface* mMeshes;
    vnImage::packetFile::ReadInterface* mImages;
    akTXN::Manager* mManager;
    std::unordered_set<const void*> mObjectsRead;
    std::unordered_set<const void*> mAttributesRead;
    std::unordered_set<const void*> mMaterialDataRead;
    std::unordered_set<const void*> mDocumentsRead;
    std::unordered_set<const void*> mClaimed;
    std::vector<Check> mChecks;
};

template <class T>
bool ReadInterface::accepts(const ReadInterface& in, void* p) {
    if constexpr (std::is_same_v<T, Object>)
        return in.isObjectRead(p);
    else if constexpr (std::is_same_v<T, Document>)
        return in.isDocumentRead(p);
    else
        return in.isAttributeRead(p) && dynamic_cast<T*>(static_cast<Attribute*>(p));
}

}  // namespace akDMD
