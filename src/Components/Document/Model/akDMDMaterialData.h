#pragma once

// Which material each mesh of a mesh object is drawn with. A material data
// is a small undoable record that layers a Blinn material of the document
// under the document's layered material into one render material. A
// shading data attribute owns a default record; the mesh shading data adds
// one record per mesh index, and a mesh without one is drawn with the
// default. Records are deleted only through their transaction manager.

#include "Base/vnMap.h"
#include "Base/vnReference.h"
#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDModification.h"
#include "Graphics/akMATMaterial.h"

namespace akDMD {

class BlinnMaterial;
class LayeredMaterial;
class LinkVisitor;
class ReadInterface;
class ShadingData;

class MaterialData : public akTXN::Object {
public:
    // Under the call context's TxnManager entry, starting from the current
    // document's current material (when it is a Blinn material) and its
    // layered material. Without a document in the call context both start
    // null, which draws as an empty layered material.
    explicit MaterialData(ShadingData* owner);
    // While a file is read; prepareAfterRead takes the references and rebuilds.
    explicit MaterialData(akPF::ReadInterface& in);
    ~MaterialData() override;

    // A new record for owner drawing the same two materials.
    MaterialData* copyFor(ShadingData* owner) const;

    ShadingData* getShadingData() const { return mShadingData; }
    BlinnMaterial* getBaseMaterial() const { return mBaseMaterial; }
    LayeredMaterial* getLayeredMaterial() const { return mLayeredMaterial; }
    // The combined render material; a new one after every rebuild, so a draw
    // that keeps it asks again after the owner object's restored signal.
    vn::Reference<akMAT::Material> getMaterial() const;

    // A fresh render material: the Blinn material's layer, then the
    // layered material's.
    void rebuild();
    // Takes over the merge's destinations of both materials' objects.
    void remapObjects(const ObjectMap& map);
    // The shading data and both materials (akDMDLinks.h); rebuilds when a
    // material is cleared.
    void visitLinks(LinkVisitor& visitor);

    void onTxnSerialize(akTXN::Serializer& s) override;
    // Rebuilds, then tells the owner object's restored listeners.
    void onTxnRestored() override;

    // A group of three references: shading data, Blinn and layered material.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;
    // Once the whole file is read: keeps only references that name
    // attributes of the right class read from the same file, then rebuilds.
    void prepareAfterRead();

private:
    friend class ShadingData;

    ShadingData* mShadingData = nullptr;
    BlinnMaterial* mBaseMaterial = nullptr;
    LayeredMaterial* mLayeredMaterial = nullptr;
    vn::Reference<akMAT::Layered> mMaterial;

    // What the file's references resolve to, checked before use.
    ReadInterface* mReading = nullptr;
    void* mReadShadingData = nullptr;
    void* mReadBase = nullptr;
    void* mReadLayered = nullptr;
};

// The attribute base of shading assignments: owns the default record.
class ShadingData : public Attribute {
public:
    explicit ShadingData(akDMD::Object* owner);
    explicit ShadingData(akPF::ReadInterface& in) : Attribute(in) {}
    // For createInstance: the default is a copy of the source's.
    ShadingData(int, const CopyContext& context);

    MaterialData* getDefaultMaterialData() const { return mDefaultMaterialData; }
    // The record of key when there is one, else the default.
    MaterialData* getMaterialData(SubObject key) const;

    virtual bool hasPartMaterials() const = 0;
    virtual bool hasMaterialData(SubObject key) const = 0;
    // Inside a change of the attribute when it makes a record.
    virtual MaterialData* getOrCreateMaterialData(SubObject key) = 0;
    // Null when key has no record.
    virtual MaterialData* findMaterialData(SubObject key) const = 0;
    virtual void removeMaterialData(SubObject key) = 0;
    // Deletes every record but the default.
    virtual void clearMaterialData() = 0;

    void onTxnSerialize(akTXN::Serializer& s) override;
    // Deletes the default record with the attribute, so undo brings both
    // back and nothing is left behind.
    void onTxnDestroy() override;
    // The default record, then its links.
    void visitLinks(LinkVisitor& visitor) override;

protected:
    void doRemapObjects(const ObjectMap& map) override;

    // A group holding the base group, then a group with the default
    // record's packet and a reference to it.
    void readShadingPart(akPF::ReadInterface& in);
    void writeShadingPart(akPF::WriteInterface& out) const;
    // The record a reference read now names, or null (and the read failed)
    // when it names no record of this file.
    MaterialData* readMaterialDataReference(akPF::ReadInterface& in);

    MaterialData* mDefaultMaterialData = nullptr;
};

// The fourth attribute of a mesh object: a record per mesh index.
class MeshShadingData : public ShadingData {
public:
    using Map = vn::map<int, MaterialData*>;

    explicit MeshShadingData(akDMD::Object* owner) : ShadingData(owner) {}
    explicit MeshShadingData(akPF::ReadInterface& in) : ShadingData(in) {}
    MeshShadingData(int, const CopyContext& context);
    static Attribute* create(akDMD::Object* owner) { return new MeshShadingData(owner); }

    const Map& getMaterials() const { return mMaterials; }

    bool hasPartMaterials() const override { return true; }
    bool hasMaterialData(SubObject key) const override;
    MaterialData* getOrCreateMaterialData(SubObject key) override;
    MaterialData* findMaterialData(SubObject key) const override;
    void removeMaterialData(SubObject key) override;
    void clearMaterialData() override;

    Attribute* createInstance(int, const CopyContext& context) override;
    // A change of the mesh attribute that leaves fewer meshes drops the
    // records of the missing ones in a committed change of its own.
    void onEarlierModified(const Modification& m) override;
    void onTxnSerialize(akTXN::Serializer& s) override;
    // The records by mesh index, then their links; a refused record leaves
    // the map.
    void visitLinks(LinkVisitor& visitor) override;
    void onTxnDestroy() override;

    // A group holding the shading part, then a group with the record count
    // and, per record, the mesh index, the record's packet and a reference.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;

protected:
    void doRemapObjects(const ObjectMap& map) override;

private:
    int meshIndex(SubObject key) const;

    Map mMaterials;
};

}  // namespace akDMD
