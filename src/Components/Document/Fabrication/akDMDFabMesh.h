#pragma once

// The prepared mesh of the fabrication pipeline: a half-edge mesh of the
// fabrication library with a box tree over its triangles, both immutable
// once stored so undo states share them. Neither is stored in a file: the
// preparation stage rebuilds them. Beside it, the three preparation
// switches of the pipeline object, and the class of the prepared-mesh
// object, which also carries the displayed copy of the mesh.

#include <boost/shared_ptr.hpp>

#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDClass.h"
#include "Document/Model/akDMDModification.h"

namespace corvel {
struct MyTraits;
template <int D, int N>
class abb_tree_t;
}  // namespace corvel
namespace OpenMesh {
template <class Traits>
class TriMesh_ArrayKernelT;
}

namespace akDMD {

class Mesh;
struct FabMeshImpl;

// The memory estimate of a prepared mesh: 71 bytes per vertex, 16 per
// half-edge, 32 per edge and 4 per face.
template <class M>
long long preparedMeshBytes(const M& mesh) {
    return 71LL * mesh.n_vertices() + 16LL * mesh.n_halfedges() + 32LL * mesh.n_edges() +
           4LL * mesh.n_faces();
}

class FabMesh : public Attribute {
public:
    using PreparedMesh = OpenMesh::TriMesh_ArrayKernelT<corvel::MyTraits>;
    using Tree = corvel::abb_tree_t<3, 2>;

    explicit FabMesh(akDMD::Object* owner);
    explicit FabMesh(akPF::ReadInterface& in);
    FabMesh(int, const CopyContext& context);
    ~FabMesh() override;
    static Attribute* create(akDMD::Object* owner) { return new FabMesh(owner); }

    bool hasMesh() const;
    bool hasTree() const;
    // Require a stored mesh, a stored tree.
    boost::shared_ptr<PreparedMesh> getMesh() const;
    const Tree* getTree() const;
    // The estimates the holders report (0 for none).
    int meshBytes() const;
    int treeBytes() const;

    // Inside a TypedMod<FabMesh>; store new immutable holders. setTree takes
    // the tree over; its estimate is that of the mesh held now.
    void setMesh(const boost::shared_ptr<PreparedMesh>& mesh);
    void setTree(Tree* tree);

    Attribute* createInstance(int, const CopyContext& context) override;
    void onTxnSerialize(akTXN::Serializer& s) override;

    // The base group, then an empty group: neither payload is stored.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;

private:
    FabMeshImpl* mImpl;
    bool mOwnsImpl = true;
};

// The mesh-preparation switches, false at first; only shrinkwrap is read
// by a stage.
class FabPrepParams final : public Attribute {
public:
    explicit FabPrepParams(akDMD::Object* owner) : Attribute(owner) {}
    explicit FabPrepParams(akPF::ReadInterface& in) : Attribute(in) {}
    FabPrepParams(int, const CopyContext& context) : Attribute(0, context) {}
    static Attribute* create(akDMD::Object* owner) { return new FabPrepParams(owner); }

    Value<bool> shrinkwrap{this};
    Value<bool> hollow{this};
    Value<bool> thicken{this};

    Attribute* createInstance(int, const CopyContext& context) override;
    void onTxnSerialize(akTXN::Serializer& s) override;

    // The base group, then a group with the three switches in member order.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;
};

inline constexpr const char* kFabPrepMeshClassId = "tvnx.ak.dmd.fabPrepMeshClass";

// Mesh, transform, box, shading data, prepared mesh.
class FabPrepMeshClass : public Class {
public:
    FabPrepMeshClass() : Class(kFabPrepMeshClassId) {}
    // A new object in no document, made by the call context's registry; its
    // mesh attribute, or null when the class is not registered.
    static Mesh* createPrepMesh();

protected:
    akDMD::Object* buildObject() override;
};

}  // namespace akDMD
