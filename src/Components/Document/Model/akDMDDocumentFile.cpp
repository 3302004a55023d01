#include "Document/Model/akDMDDocumentFile.h"

#include <memory>
#include <set>
#include <vector>

#include "Document/History/akHSTManager.h"
#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDCamera.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDHistory.h"
#include "Document/Model/akDMDLinks.h"
#include "Document/Model/akDMDMaterialData.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDPacketInterface.h"
#include "Geom/vnGeomMeshPackets.h"
#include "PacketFile/akPFDocumentFile.h"
#include "PacketFile/akPFHeader.h"
#include "PacketFile/ioBufferedStream.h"
#include "Render/vnImagePackets.h"
#include "Support/akCallInfo.h"
#include "Support/akTxnManager.h"

namespace akDMD {

namespace {

akSupport::Broadcaster* currentBus() { return akSupport::CallInfo::current().get<akSupport::Broadcaster>(); }

// Writes the document; its listener runs first for the file, so the mesh
// and image types come right after the packet layer's own.
class WriterImpl : public akPF::Writer {
public:
    explicit WriterImpl(Document* document) : mDocument(document) {
        if (akSupport::Broadcaster* bus = currentBus())
            vnRTB::connectMember(bus->getSignal<akPF::RegisterPacketsMsg>(0),
                                 new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, WriterImpl>(
                                     this, &WriterImpl::onRegisterPackets),
                                 client);
    }

    void onRegisterPackets(akPF::RegisterPacketsMsg& message) {
        akPF::WriteInterface* out = message.writeInterface();
        if (!out) return;
        ioSimplePacketRegistry& types = *message.registry()->packetTypes();
        vnGeom::registerMeshPacketTypes(types, nullptr);
        vnImage::registerImagePacketTypes(types, nullptr);
        out->clientInterfaces.push_back(new WriteInterface(*out));
    }

    void writeObjects(akPF::WriteInterface& out) override {
        if (WriteInterface* own = WriteInterface::of(out)) own->writeObject(mDocument);
    }

private:
    Document* mDocument;
};

// The parts a document holds: its objects (list, camera, history object),
// their attributes, the shading data's records and the history managers.
// Tells them from anything else by address alone.
class HeldParts : public LinkVisitor {
public:
    explicit HeldParts(Document& document) : mDocument(&document) {
        std::vector<akDMD::Object*> objects(document.getObjects().begin(), document.getObjects().end());
        objects.push_back(document.getCameraObject());
        objects.push_back(document.getHistoryObject());
        for (akDMD::Object* o : objects) {
            if (!o) continue;
            mObjects.insert(o);
            for (Attribute* a : o->getAttributes()) {
                mAttributes.insert(a);
                if (auto* shading = dynamic_cast<ShadingData*>(a)) {
                    mRecords.insert(shading->getDefaultMaterialData());
                    if (auto* mesh = dynamic_cast<MeshShadingData*>(shading))
                        for (const auto& entry : mesh->getMaterials()) mRecords.insert(entry.second);
                } else if (auto* history = dynamic_cast<History*>(a)) {
                    mManagers.insert(history->getManager());
                }
            }
        }
    }

    bool keeps(const Document* target) override { return target == mDocument; }
    bool keeps(const akDMD::Object* target) override { return mObjects.count(target) != 0; }
    bool keeps(const Attribute* target) override { return mAttributes.count(target) != 0; }
    bool keeps(const MaterialData* target) override { return mRecords.count(target) != 0; }
    bool keeps(const akHST::Manager* target) override { return mManagers.count(target) != 0; }

private:
    const Document* mDocument;
    std::set<const akDMD::Object*> mObjects;
    std::set<const Attribute*> mAttributes;
    std::set<const MaterialData*> mRecords;
    std::set<const akHST::Manager*> mManagers;
};

// Builds the objects of one file under its manager and keeps what it read
// until a caller takes the document.
class ReaderImpl : public akPF::Reader {
public:
    explicit ReaderImpl(akTXN::Manager* manager) : mManager(manager), mOwnsManager(!manager) {
        if (mOwnsManager) {
            mManager = new akTXN::Manager;
            mManager->setEnabled(false);
        }
        if (akSupport::Broadcaster* bus = currentBus())
            vnRTB::connectMember(bus->getSignal<akPF::RegisterPacketsMsg>(0),
                                 new vnRTB::FunctionArgMember<akPF::RegisterPacketsMsg&, ReaderImpl>(
                                     this, &ReaderImpl::onRegisterPackets),
                                 client);
    }

    ~ReaderImpl() override {
        client.disconnectAll();
        discard();
        if (mOwnsManager) {
            mManager->clear();
            delete mManager;
        }
    }

    void onRegisterPackets(akPF::RegisterPacketsMsg& message) {
        akPF::ReadInterface* in = message.readInterface();
        if (!in) return;
        ioSimplePacketRegistry& types = *message.registry()->packetTypes();
        mMeshes.reset(new vnGeom::packetFile::ReadInterface(in->context));
        vnGeom::registerMeshPacketTypes(types, mMeshes.get());
        mImages.reset(new vnImage::packetFile::ReadInterface(in->context));
        vnImage::registerImagePacketTypes(types, mImages.get());
        auto* own = new ReadInterface(*in, mManager, mMeshes.get(), mImages.get());
        own->attributeLog = &mAttributes;
        own->materialDataLog = &mMaterialData;
        in->clientInterfaces.push_back(own);
        vnRTB::connectMember(
            message.registry()->objectsRead,
            new vnRTB::Function2ArgsMember<vn::TypeInfo, void*, ReaderImpl>(this, &ReaderImpl::onObjectRead),
            client);
    }

    void onObjectRead(vn::TypeInfo type, void* object) {
        if (type == vn::TypeInfo::of<Document>())
            mDocuments.push_back(static_cast<Document*>(object));
        else if (type == vn::TypeInfo::of<Object>())
            mObjects.push_back(static_cast<Object*>(object));
        else if (type == vn::TypeInfo::of<akHST::Manager>())
            mHistories.push_back(static_cast<akHST::Manager*>(object));
    }

    akTXN::Manager* manager() const { return mManager; }
    // The last document read; an earlier one is discarded with the reader.
    Document* document() const { return mDocuments.empty() ? nullptr : mDocuments.back(); }

    // Hands the last document and the manager over; objects read that it
    // does not hold are freed, and no link of what it holds names them.
    void release() {
        Document* kept = mDocuments.back();
        mDocuments.pop_back();
        discard(kept);
        // A damaged reference may leave a listed object naming no document,
        // or one that is gone, and a listed attribute naming another owner.
        for (Object* o : kept->getObjects())
            if (o->getDocument() != kept) o->setDocument(kept);
        for (Object* o : {kept->getCameraObject(), kept->getHistoryObject()})
            if (o && o->getDocument() != kept) o->setDocument(kept);
        for (Object* o : kept->getObjects())
            for (Attribute* a : o->getAttributes())
                if (a->object() != o) a->setOwnerUnrecorded(o);
        for (Object* o : {kept->getCameraObject(), kept->getHistoryObject()})
            if (o)
                for (Attribute* a : o->getAttributes())
                    if (a->object() != o) a->setOwnerUnrecorded(o);
        // A pipeline may link a mesh of an object the document does not
        // hold, a material data record a material of one: those are freed
        // above, so the links go.
        HeldParts held(*kept);
        visitDocumentLinks(*kept, held);
        mOwnsManager = false;
    }
    // Lets go of everything read without freeing it: a rollback of the
    // manager's open level frees it instead.
    void forget() {
        mDocuments.clear();
        mObjects.clear();
        mAttributes.clear();
        mMaterialData.clear();
        mHistories.clear();
    }

private:
    // Deletes the documents still held and every object read that no
    // document holds (kept's objects stay). Under a recording manager the
    // objects were made in the level still open, so deleting them there
    // leaves no record behind.
    void discard(const Document* kept = nullptr) {
        // Records no shading data read took (a damaged file) have no owner
        // to free them; the others go with their attribute.
        std::set<const MaterialData*> recordsHeld;
        for (Attribute* a : mAttributes)
            if (auto* shading = dynamic_cast<ShadingData*>(a)) {
                recordsHeld.insert(shading->getDefaultMaterialData());
                if (auto* mesh = dynamic_cast<MeshShadingData*>(shading))
                    for (const auto& entry : mesh->getMaterials()) recordsHeld.insert(entry.second);
            }
        for (MaterialData* record : mMaterialData)
            if (!recordsHeld.count(record)) record->txnDelete();
        std::set<const Object*> held;
        if (kept) {
            for (const Object* o : kept->getObjects()) held.insert(o);
            held.insert(kept->getCameraObject());
            held.insert(kept->getHistoryObject());
        }
        std::vector<Object*> orphans;
        std::set<const Attribute*> owned;
        for (Object* o : mObjects) {
            if (!held.count(o)) orphans.push_back(o);
            for (const Attribute* a : o->getAttributes()) owned.insert(a);
        }
        // Attributes of no object read (a file cut before their object).
        std::vector<Attribute*> loose;
        for (Attribute* a : mAttributes)
            if (!owned.count(a)) loose.push_back(a);
        // History managers no history attribute took (a damaged file).
        std::set<const akHST::Manager*> taken;
        for (Attribute* a : mAttributes)
            if (auto* history = dynamic_cast<History*>(a)) taken.insert(history->getManager());
        std::vector<akHST::Manager*> untaken;
        for (akHST::Manager* m : mHistories)
            if (!taken.count(m)) untaken.push_back(m);
        // Documents own no objects: they go first, and the objects no kept
        // document holds go through their manager, whatever document a
        // damaged link names.
        for (Document* d : mDocuments) d->txnDelete();
        for (Object* o : orphans) {
            o->setDocument(nullptr);
            o->txnDelete();
        }
        for (Attribute* a : loose) a->txnDelete();
        for (akHST::Manager* m : untaken) m->txnDelete();
        mDocuments.clear();
        mObjects.clear();
        mAttributes.clear();
        mMaterialData.clear();
        mHistories.clear();
    }

    akTXN::Manager* mManager;
    bool mOwnsManager;
    std::unique_ptr<vnGeom::packetFile::ReadInterface> mMeshes;
    std::unique_ptr<vnImage::packetFile::ReadInterface> mImages;
    std::vector<Document*> mDocuments;
    std::vector<Object*> mObjects;
    std::vector<Attribute*> mAttributes;
    std::vector<MaterialData*> mMaterialData;
    std::vector<akHST::Manager*> mHistories;
};

}  // namespace

bool writeDocument(Document* document, akPF::Header& header, const vnString::IString& path) {
    if (!header.isValid() || !document) return false;
    WriterImpl writer(document);
    return akPF::saveDocumentFile(path, header, writer, true);
}

bool readDocumentHeader(akPF::Header& header, const vnString::IString& path) {
    ioBufferedStreamInput stream;
    stream.open(path);
    const bool read = stream.status() == ioStreamGood && header.read(stream);
    stream.close();
    return read;
}

bool readObjectsInto(akTXN::Manager* manager, Document* target, akPF::Header& header,
                     const vnString::IString& path) {
    if (!manager || !target || target->manager() != manager) return false;
    ioBufferedStreamInput stream;
    stream.open(path);
    if (stream.status() != ioStreamGood) {
        stream.close();
        return false;
    }
    // Under a recording manager everything read is made in a level of its
    // own: a failed read rolls it back, leaving the target as it was.
    const bool recording = manager->isEnabled();
    if (recording) manager->beginTransaction();
    bool merged = false;
    {
        ReaderImpl reader(manager);
        const bool read = akPF::readDocumentFile(stream, header, manager);
        stream.close();
        // Without a document packet there is nothing to merge: a failure.
        if (read && reader.document()) {
            Document* source = reader.document();
            reader.release();
            target->merge(*source);
            source->destroyDocument();
            merged = true;
        } else if (recording) {
            reader.forget();
        }
    }
    if (recording) {
        if (merged)
            manager->commit();
        else
            manager->rollback();
    }
    return merged;
}

bool readNewDocument(akTXN::Manager** manager, Document** document, akPF::Header& header,
                     const vnString::IString& path) {
    *manager = nullptr;
    *document = nullptr;
    ioBufferedStreamInput stream;
    stream.open(path);
    if (stream.status() != ioStreamGood) {
        stream.close();
        return false;
    }
    ReaderImpl reader(nullptr);
    const bool read = akPF::readDocumentFile(stream, header, reader.manager());
    stream.close();
    // A file without a document packet is refused like a damaged one, and
    // so is a document without its camera: every document has one, and the
    // application views and draws through it.
    if (!read || !reader.document() || !reader.document()->getCamera()) return false;
    *manager = reader.manager();
    *document = reader.document();
    reader.release();
    return true;
}

}  // namespace akDMD
