#pragma once

// Mesh attributes. Mesh holds an object's geometry as a list of triangle
// meshes and a visible flag. The meshes are immutable once stored and held
// through immutable transaction holders, so every undo state shares them and
// undo never copies geometry: changing geometry stores a new mesh. MeshBBox
// caches the local box of all meshes, is told when the mesh attribute
// changes, and recomputes the box when next asked.

#include "Base/vnReference.h"
#include "Base/vnVector.h"
#include "Document/Model/akDMDBoundingBox.h"
#include "Document/Model/akDMDModification.h"
#include "Geom/vnGeomMesh.h"
#include "Support/akLimits.h"
#include "Support/akTxnSerialization.h"

namespace akDMD {

// Why mesh holds no model's vertices: a coordinate outside
// akSupport::kModelCoordinate (NaN and the infinities among them), named
// "mesh vertex 7's y"; empty when each is within it.
akSupport::Refusal vertexRefusal(const vnGeom::CompactMesh& mesh);

class Mesh : public Attribute {
public:
    using Holder = akTXN::ImmutableReference<vnGeom::CompactMesh>;

    // No meshes, visible.
    explicit Mesh(akDMD::Object* owner) : Attribute(owner) {}
    explicit Mesh(akPF::ReadInterface& in) : Attribute(in) {}
    Mesh(int, const CopyContext& context) : Attribute(0, context) {}
    static Attribute* create(akDMD::Object* owner) { return new Mesh(owner); }

    int numMeshes() const { return mMeshes.size(); }
    // Requires 0 <= i < numMeshes().
    const vnGeom::CompactMesh* getMesh(int i) const { return mMeshes[i]->value().get(); }
    // Setters, inside a record of the attribute. setMesh replaces entry i
    // (0 <= i < numMeshes(); the list never grows there), addMesh appends.
    void setMesh(int i, vn::Reference<vnGeom::CompactMesh> mesh);
    void addMesh(vn::Reference<vnGeom::CompactMesh> mesh);
    bool isVisible() const { return mVisible; }
    void setVisible(bool visible);

    // The key of mesh i: {object, i, 0}.
    SubObject getSubObject(int i) const { return SubObject{const_cast<akDMD::Object*>(object()), i, 0}; }
    int getMeshIndex(SubObject key) const { return key.index1; }

    // Deep copies of the source's meshes, visible.
    Attribute* createInstance(int, const CopyContext& context) override;
    void onTxnSerialize(akTXN::Serializer& s) override;

    // The base group, then a group holding a group with the count and, per
    // mesh, its mesh packet and a reference to it, and an array with the
    // visible flag. A reference that names no mesh of the file, or a mesh
    // vertexRefusal refuses, fails the read (the reason noted,
    // akSupport::noteRefusal, for the door that opened the file).
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;

protected:
    vn::Reference<Holder> hold(vn::Reference<vnGeom::CompactMesh> mesh) const;

    vn::vector<vn::Reference<Holder>> mMeshes;
    bool mVisible = true;
};

// A change of a mesh attribute. A caller that changed only the visible flag
// clears geometryChanged, so geometry listeners can ignore the record.
template <>
class TypedMod<Mesh> : public Modification {
public:
    explicit TypedMod(Mesh* attribute) : Modification(attribute) {}
    Mesh* typedAttribute() const { return static_cast<Mesh*>(attribute()); }

    bool geometryChanged = true;
};

class MeshBBox : public BoundingBox {
public:
    explicit MeshBBox(akDMD::Object* owner) : BoundingBox(owner) {}
    explicit MeshBBox(akPF::ReadInterface& in) : BoundingBox(in) {}
    MeshBBox(int, const CopyContext& context) : BoundingBox(0, context) {}
    static Attribute* create(akDMD::Object* owner) { return new MeshBBox(owner); }

    // The box of all meshes of the object's mesh attribute, recomputed when
    // out of date.
    vnLinear::Box3 computeBox() const override;
    // The box of the mesh whose index is the key's first index, not cached;
    // empty for an index outside the list.
    vnLinear::Box3 computeBox(const SubObject& key) const override;
    bool isValid() const { return mValid; }
    // How often the cached box was recomputed.
    int recomputations() const { return mRecomputations; }

    // The response to a change of the mesh attribute: the box goes out of
    // date and its own change is committed.
    void onMeshModified(const Modification& m);
    void onEarlierModified(const Modification& m) override;
    void onTxnRestored() override;
    Attribute* createInstance(int, const CopyContext& context) override;

    // A group holding the bounding-box packet, then an empty group.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;

private:
    const Mesh* meshAttribute() const;

    mutable vnLinear::Box3 mBox;
    mutable bool mValid = false;
    mutable int mRecomputations = 0;
};

}  // namespace akDMD
