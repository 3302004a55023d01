/*
 * Keeps the records that pair a Blinn material with a layered material for each mesh of an object,
 * and builds from each pair the render material a draw uses. Edits, undo, merges and link visits
 * change only the two pointers; the render material is derived from them by rebuild, so it is
 * neither journaled nor written to a file. Reading has two stages: readPacket leaves raw
 * references in a record and an attribute claims the record as its own, then prepareAfterRead
 * turns the references into typed pointers. An attribute deletes the records it owns, so a copied
 * attribute gets copies of them.
 */
#include "Document/Model/akDMDMaterialData.h"

#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDLinks.h"
#include "Document/Model/akDMDMaterial.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDObjectMap.h"
#include "Document/Model/akDMDPacketInterface.h"
#include "Document/Model/akDMDTxnManager.h"
#include "Support/akCallInfo.h"
#include "Support/akTxnSerialization.h"

namespace akDMD {

namespace {

// The journal form of the per-mesh records: the count, then index and
// pointer per entry in index order.
struct MaterialMapIO {
    using Map = MeshShadingData::Map;
    // Only the pointers go into the journal here; a record's contents are journaled by its own
    // onTxnSerialize. Records a and b at meshes 0 and 3 come out as 2, 0, a, 3, b, and read must
    // take them in that order.
    static void write(akTXN::Writer& w, const Map* map) {
        const int n = map->size();
        w.write(&n, int(sizeof n));
        for (const auto& entry : *map) {
            w.write(&entry.first, int(sizeof entry.first));
            w.writePointer(entry.second);
        }
    }
    // The map still holds the state being replaced, so it is emptied first; otherwise an entry
    // added after the journaled state would survive the undo.
    static void read(akTXN::Reader& r, Map* map) {
        map->clear();
        int n = 0;
        r.read(&n, int(sizeof n));
        for (int i = 0; i < n; ++i) {
            int key = 0;
            r.read(&key, int(sizeof key));
            map->insert(key, static_cast<MaterialData*>(r.readPointer()));
        }
    }
    static void clear(akTXN::Clear&, Map* map) { map->clear(); }
};

// The attribute of class A that a reference read from the file names, or
// null when it names anything else.
template <class A>
A* attributeRead(const ReadInterface* own, void* read) {
    // A void pointer carries no type, so the reader must confirm that the address is an attribute
    // before the static_cast. Only then can dynamic_cast test for class A.
    if (!read || !own || !own->isAttributeRead(read)) return nullptr;
    return dynamic_cast<A*>(static_cast<Attribute*>(read));
}

// Goes from the attribute to its object, to that object's destination in the map, to the attribute
// of the same class there. If a step finds nothing, the attribute comes back unchanged, so a
// material outside the merge is kept and null stays null.
template <class A>
A* mappedAttribute(const ObjectMap& map, A* attribute) {
    const akDMD::Object* owner = attribute ? attribute->object() : nullptr;
    akDMD::Object* destination = owner ? map.find(owner) : nullptr;
    A* replacement = destination ? destination->findAttribute<A>() : nullptr;
    return replacement ? replacement : attribute;
}

bool mapsOwnerOf(const ObjectMap& map, const Attribute* attribute) {
    return attribute && attribute->object() && map.contains(attribute->object());
}

}  // namespace

// --- MaterialData ---------------------------------------------------------------

MaterialData::MaterialData(ShadingData* owner)
    : akTXN::Object(currentTxnManager()), mShadingData(owner), mMaterial(new akMAT::Layered) {
    if (const Document* document = akSupport::CallInfo::current().get<Document>()) {
        mBaseMaterial = dynamic_cast<BlinnMaterial*>(document->getCurrentMaterial());
        mLayeredMaterial = document->getLayeredMaterial();
    }
    rebuild();
}

// mMaterial starts as an empty layered material, so getMaterial has something to return before
// prepareAfterRead. The owner stays null until an attribute claims the record, and
// readMaterialDataReference relies on that null to tell an unclaimed record.
MaterialData::MaterialData(akPF::ReadInterface& in)
    : akTXN::Object(ReadInterface::managerOf(in)), mMaterial(new akMAT::Layered) {
    if ((mReading = ReadInterface::of(in))) mReading->noteMaterialDataRead(this);
}

MaterialData::~MaterialData() = default;

// The constructor first fills in the current document's materials. They are then overwritten with
// this record's, which is why a second rebuild is needed.
MaterialData* MaterialData::copyFor(ShadingData* owner) const {
    auto* copy = new MaterialData(owner);
    copy->willModify();
    copy->mBaseMaterial = mBaseMaterial;
    copy->mLayeredMaterial = mLayeredMaterial;
    copy->rebuild();
    return copy;
}

vn::Reference<akMAT::Material> MaterialData::getMaterial() const {
    return vn::Reference<akMAT::Material>(mMaterial.get());
}

void MaterialData::rebuild() {
    // A draw still holding the old render material goes on with it.
    mMaterial = vn::Reference<akMAT::Layered>(new akMAT::Layered);
    // A null pointer adds no layer: both materials give two layers, one gives a single layer, and
    // none leaves the render material empty.
    if (mBaseMaterial)
        mMaterial->addLayer(vn::Reference<const akMAT::Material>(mBaseMaterial->getLayerMaterial().get()));
    if (mLayeredMaterial)
        mMaterial->addLayer(vn::Reference<const akMAT::Material>(mLayeredMaterial->getLayerMaterial().get()));
}

void MaterialData::remapObjects(const ObjectMap& map) {
    // Returning before willModify leaves the record, and the render material a draw may hold,
    // untouched by a merge that concerns neither material.
    if (!mapsOwnerOf(map, mBaseMaterial) && !mapsOwnerOf(map, mLayeredMaterial)) return;
    willModify();
    // Each pointer is mapped by itself, so if only the Blinn material's object is in the map, the
    // layered material stays as it is.
    mBaseMaterial = mappedAttribute(map, mBaseMaterial);
    mLayeredMaterial = mappedAttribute(map, mLayeredMaterial);
    rebuild();
}

void MaterialData::visitLinks(LinkVisitor& visitor) {
    visitor.visit(mShadingData);
    // The first result is stored so that both visits run. With the two calls joined directly by
    // ||, a cleared Blinn material would keep the layered one from being visited.
    const bool base = visitor.visit(mBaseMaterial);
    if (visitor.visit(mLayeredMaterial) || base) rebuild();
}

// mMaterial is left out because onTxnRestored makes it again from these two pointers. A further
// member that affects drawing must be added here and to rebuild.
void MaterialData::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    akTXN::Object::onTxnSerialize(s);
    s.member(&mBaseMaterial);
    s.member(&mLayeredMaterial);
    s.endObject(this);
}

void MaterialData::onTxnRestored() {
    akTXN::Object::onTxnRestored();
    // The journal brought back only the two pointers; mMaterial still shows the state before the
    // undo or redo.
    rebuild();
    // After the rebuild, so that a draw asking again gets the new material.
    if (akDMD::Object* owner = mShadingData ? mShadingData->object() : nullptr) owner->restored.send(owner);
}

// readPacket tells the three references apart by position alone, so the order here and there must
// change together.
void MaterialData::writePacket(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    c.beginSubPacket();
    c.writeReference(mShadingData, false);
    c.writeReference(mBaseMaterial, false);
    c.writeReference(mLayeredMaterial, false);
    c.endSubPacket();
}

void MaterialData::readPacket(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    // The materials' packets often come later in the file.
    if (ReadInterface* own = ReadInterface::of(in)) {
        // The reader is given the address of each field and may fill it after this method returns.
        // The fields are therefore not looked at before prepareAfterRead.
        own->readReferenceAs<ShadingData>(&mReadShadingData);
        own->readReferenceAs<BlinnMaterial>(&mReadBase);
        own->readReferenceAs<LayeredMaterial>(&mReadLayered);
    } else {
        c.readObjectInto(&mReadShadingData, 0);
        c.readObjectInto(&mReadBase, 0);
        c.readObjectInto(&mReadLayered, 0);
    }
    c.endSubPacket();
}

void MaterialData::prepareAfterRead() {
    // An owner set by readMaterialDataReference wins over the one the record's own packet names;
    // that reference counts only for a record no attribute has claimed.
    if (!mShadingData) mShadingData = attributeRead<ShadingData>(mReading, mReadShadingData);
    // A reference that fails the check becomes null, and the record is then drawn without that
    // layer.
    mBaseMaterial = attributeRead<BlinnMaterial>(mReading, mReadBase);
    mLayeredMaterial = attributeRead<LayeredMaterial>(mReading, mReadLayered);
    // The reader and the raw pointers are of use only during the load. This must not run twice on
    // a record: without a reader, attributeRead gives null and both materials would be lost.
    mReading = nullptr;
    mReadShadingData = mReadBase = mReadLayered = nullptr;
    rebuild();
}

// --- ShadingData ----------------------------------------------------------------

ShadingData::ShadingData(akDMD::Object* owner) : Attribute(owner) {
    mDefaultMaterialData = new MaterialData(this);
}

// The copy needs a default record of its own, since onTxnDestroy deletes it with the attribute and
// a shared one would be deleted by both. When the source has none to copy, a new one starts from
// the current document's materials.
ShadingData::ShadingData(int, const CopyContext& context) : Attribute(0, context) {
    const auto* source = dynamic_cast<const ShadingData*>(context.source);
    mDefaultMaterialData = source && source->mDefaultMaterialData
                               ? source->mDefaultMaterialData->copyFor(this)
                               : new MaterialData(this);
}

// Makes no record, so it suits drawing. The default can itself be null after a failed read, and
// then null is returned.
MaterialData* ShadingData::getMaterialData(SubObject key) const {
    if (MaterialData* found = findMaterialData(key)) return found;
    return mDefaultMaterialData;
}

void ShadingData::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Attribute::onTxnSerialize(s);
    s.member(&mDefaultMaterialData);
    s.endObject(this);
}

void ShadingData::onTxnDestroy() {
    Attribute::onTxnDestroy();
    if (mDefaultMaterialData) mDefaultMaterialData->txnDelete();
}

void ShadingData::visitLinks(LinkVisitor& visitor) {
    Attribute::visitLinks(visitor);
    visitor.visit(mDefaultMaterialData);
    // Tested only after the visit, because the visitor may have cleared the pointer.
    if (mDefaultMaterialData) mDefaultMaterialData->visitLinks(visitor);
}

void ShadingData::doRemapObjects(const ObjectMap& map) {
    Attribute::doRemapObjects(map);
    if (mDefaultMaterialData) mDefaultMaterialData->remapObjects(map);
}

MaterialData* ShadingData::readMaterialDataReference(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    // The record's packet comes just before the reference. A record that is
    // not one of this file's, or that another owner took already, would be
    // deleted twice: the read fails instead.
    void* read = c.readObject();
    const ReadInterface* own = ReadInterface::of(in);
    // The address is checked against the records read from this file before the cast, because
    // nothing else tells what it points to.
    auto* record = read && own && own->isMaterialDataRead(read) ? static_cast<MaterialData*>(read) : nullptr;
    if (!record || record->mShadingData) {
        c.failData();
        return nullptr;
    }
    // Claiming the record here is what makes a second reference to it fail: if two mesh entries
    // name one record, the first sets the owner and the second finds it set.
    record->mShadingData = this;
    return record;
}

void ShadingData::readShadingPart(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    readPacketBase(in);
    c.endSubPacket();
    c.beginSubPacket();
    mDefaultMaterialData = readMaterialDataReference(in);
    c.endSubPacket();
}

void ShadingData::writeShadingPart(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    c.beginSubPacket();
    writePacketBase(out);
    c.endSubPacket();
    c.beginSubPacket();
    // The packet has to come before the reference, since readMaterialDataReference resolves the
    // reference on the spot.
    if (WriteInterface* own = WriteInterface::of(out)) own->writeObjectOnce(mDefaultMaterialData);
    c.writeReference(mDefaultMaterialData, false);
    c.endSubPacket();
}

// --- MeshShadingData ------------------------------------------------------------

MeshShadingData::MeshShadingData(int, const CopyContext& context) : ShadingData(0, context) {
    // The base constructor has already copied the default record. The other records keep their
    // indices, which still fit because Mesh::createInstance copies the meshes in order.
    if (const auto* source = dynamic_cast<const MeshShadingData*>(context.source))
        for (const auto& entry : source->mMaterials)
            mMaterials.insert(entry.first, entry.second->copyFor(this));
}

// Lookup, creation and removal by key all turn the key into an index here, so they agree on the
// record meant. Without a mesh attribute the key's first index is used as it is.
int MeshShadingData::meshIndex(SubObject key) const {
    const akDMD::Object* owner = object();
    const Mesh* mesh = owner ? owner->findAttribute<Mesh>() : nullptr;
    return mesh ? mesh->getMeshIndex(key) : key.index1;
}

bool MeshShadingData::hasMaterialData(SubObject key) const {
    return mMaterials.find(meshIndex(key)) != mMaterials.end();
}

MaterialData* MeshShadingData::findMaterialData(SubObject key) const {
    auto found = mMaterials.find(meshIndex(key));
    return found == mMaterials.end() ? nullptr : found->second;
}

// An existing record is returned before willModify, so asking again for the same mesh changes
// nothing. A new record starts from the document's current materials, not from those of the
// default record.
MaterialData* MeshShadingData::getOrCreateMaterialData(SubObject key) {
    const int index = meshIndex(key);
    auto found = mMaterials.find(index);
    if (found != mMaterials.end()) return found->second;
    willModify();
    auto* record = new MaterialData(this);
    mMaterials.insert(index, record);
    return record;
}

void MeshShadingData::removeMaterialData(SubObject key) {
    (void)isBeingModified();
    auto found = mMaterials.find(meshIndex(key));
    if (found == mMaterials.end()) return;
    willModify();
    // The pointer is taken out before erase, which ends the iterator's use. Afterwards
    // getMaterialData gives the default for this mesh.
    MaterialData* record = found->second;
    mMaterials.erase(found);
    record->txnDelete();
}

void MeshShadingData::clearMaterialData() {
    (void)isBeingModified();
    willModify();
    // The records are deleted while the map can still list them; emptying it first would lose the
    // pointers.
    for (const auto& entry : mMaterials) entry.second->txnDelete();
    mMaterials.clear();
}

Attribute* MeshShadingData::createInstance(int, const CopyContext& context) {
    return new MeshShadingData(0, context);
}

void MeshShadingData::onEarlierModified(const Modification& m) {
    // Box and transform changes keep the mesh count; any mesh change may not.
    if (!dynamic_cast<const TypedMod<Mesh>*>(&m)) return;
    const akDMD::Object* owner = object();
    const Mesh* mesh = owner ? owner->findAttribute<Mesh>() : nullptr;
    if (!mesh) return;
    const int count = mesh->numMeshes();
    vn::vector<int> gone;
    // Meshes are numbered from 0, so the first missing index equals the count. If 5 meshes become
    // 3 and records exist for 1, 3 and 4, the search starts at 3 and collects 3 and 4, while 1
    // stays. Collecting first also means that no change is opened when there is nothing to drop.
    for (auto at = mMaterials.lower_bound(count); at != mMaterials.end(); ++at) gone.push_back(at->first);
    if (gone.empty()) return;
    TypedMod<ShadingData> own(this);
    willModify();
    for (int index : gone) {
        auto found = mMaterials.find(index);
        MaterialData* record = found->second;
        mMaterials.erase(found);
        record->txnDelete();
    }
    own.commit();
}

void MeshShadingData::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    ShadingData::onTxnSerialize(s);
    s.member(&mMaterials, &akTXN::IOMethods<Map, MaterialMapIO>::s_methods);
    s.endObject(this);
}

void MeshShadingData::visitLinks(LinkVisitor& visitor) {
    ShadingData::visitLinks(visitor);
    for (auto at = mMaterials.begin(); at != mMaterials.end();) {
        // A refused record is only taken out of the map, not deleted. erase returns the next
        // position, so the iterator is advanced by hand only for a kept record.
        if (!at->second || !visitor.keeps(at->second)) {
            at = mMaterials.erase(at);
            continue;
        }
        at->second->visitLinks(visitor);
        ++at;
    }
}

void MeshShadingData::onTxnDestroy() {
    ShadingData::onTxnDestroy();
    willModify();
    // The entries stay in the map, unlike in clearMaterialData, because the attribute itself is
    // going together with them.
    for (const auto& entry : mMaterials) entry.second->txnDelete();
}

void MeshShadingData::doRemapObjects(const ObjectMap& map) {
    ShadingData::doRemapObjects(map);
    for (const auto& entry : mMaterials) entry.second->remapObjects(map);
}

void MeshShadingData::writePacket(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    WriteInterface* own = WriteInterface::of(out);
    c.beginSubPacket();
    writeShadingPart(out);
    c.endSubPacket();
    c.beginSubPacket();
    // The default record is not counted, as writeShadingPart has written it. Records for meshes 0
    // and 3 give a count of 2, then 0 and its record, then 3 and its record.
    c.writeInt(mMaterials.size());
    for (const auto& entry : mMaterials) {
        c.writeInt(entry.first);
        if (own) own->writeObjectOnce(entry.second);
        c.writeReference(entry.second, false);
    }
    c.endSubPacket();
}

void MeshShadingData::readPacket(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    readShadingPart(in);
    c.endSubPacket();
    c.beginSubPacket();
    // Each entry costs bytes: a count beyond what the file holds ends as
    // soon as the reads fail.
    const int count = c.readInt();
    for (int i = 0; i < count && !c.failed(); ++i) {
        const int index = c.readInt();
        // The map holds one record per index. A repeated index is refused before its reference is
        // read, so no record is claimed that would have no place in the map.
        if (mMaterials.find(index) != mMaterials.end()) {
            c.failData();
            break;
        }
        MaterialData* record = readMaterialDataReference(in);
        // readMaterialDataReference has already failed the read. Leaving only the loop lets the
        // group still be closed below.
        if (!record) break;
        mMaterials.insert(index, record);
    }
    c.endSubPacket();
}

}  // namespace akDMD
