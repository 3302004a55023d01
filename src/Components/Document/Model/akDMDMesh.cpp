/*
 * Holds an object's meshes as an undoable attribute, together with a second attribute that caches
 * the box around them. Each mesh sits in a Holder made under a transaction manager, and the
 * editing methods call willModify before they touch a member. A change of the meshes reaches
 * MeshBBox through onEarlierModified, which adds a response that marks the box stale and commits a
 * change of the box. The box is computed again only when computeBox is next asked for it. Reading
 * a file accepts only meshes that the file's own mesh packets made and whose coordinates are
 * within the model limit.
 */
#include "Document/Model/akDMDMesh.h"

#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDPacketInterface.h"
#include "Document/Model/akDMDTxnManager.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomMeshManifold.h"
#include "Geom/vnGeomMeshPackets.h"
#include "Support/akLimits.h"

#include <string>

namespace akDMD {

// --- Mesh ---------------------------------------------------------------------

vn::Reference<Mesh::Holder> Mesh::hold(vn::Reference<vnGeom::CompactMesh> mesh) const {
    // Uses the current transaction manager, so it serves edits and copies; readPacket makes its
    // holders under the reader's manager instead.
    return vn::Reference<Holder>(Holder::create(currentTxnManager(), mesh));
}

void Mesh::setMesh(int i, vn::Reference<vnGeom::CompactMesh> mesh) {
    (void)isBeingModified();
    willModify();
    // The slot gets a new Holder instead of a new value in the old one. The index is not checked
    // here: callers pass 0 to numMeshes() - 1.
    vn::Reference<Holder> held = hold(mesh);
    mMeshes[i] = held;
}

void Mesh::addMesh(vn::Reference<vnGeom::CompactMesh> mesh) {
    (void)isBeingModified();
    willModify();
    mMeshes.push_back(hold(mesh));
}

void Mesh::setVisible(bool visible) {
    (void)isBeingModified();
    willModify();
    mVisible = visible;
}

Attribute* Mesh::createInstance(int, const CopyContext& context) {
    auto* copy = new Mesh(0, context);
    if (const auto* source = dynamic_cast<const Mesh*>(context.source))
        for (int i = 0; i < source->numMeshes(); ++i) {
            // The mesh is assigned into a new CompactMesh, so the copy and its source do not hold
            // the same mesh object.
            vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh);
            *mesh = *source->getMesh(i);
            copy->mMeshes.push_back(copy->hold(mesh));
        }
    return copy;
}

void Mesh::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Attribute::onTxnSerialize(s);
    s.member(&mMeshes);
    s.member(&mVisible);
    s.endObject(this);
}

void Mesh::writePacket(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    writePacketBase(out);
    c.beginSubPacket();
    c.beginSubPacket();
    c.writeInt(mMeshes.size());
    for (const vn::Reference<Holder>& held : mMeshes) {
        const vnGeom::CompactMesh* mesh = held->value().get();
        // The mesh packet goes ahead of the reference, because readPacket looks the reference up
        // among the meshes already read.
        vnGeom::writeMeshPacket(c, mesh, 1.0, true);
        c.writeReference(mesh, false);
    }
    c.endSubPacket();
    c.beginArray();
    c.writeBool(mVisible);
    c.endSubPacket();
}

// Coordinates lie in one flat array, x, y, z for each vertex: i = 7 is vertex 7 / 3 = 2 and, with
// 7 % 3 = 1, its y. The first one out of range is reported, and an empty refusal means that all
// passed.
akSupport::Refusal vertexRefusal(const vnGeom::CompactMesh& mesh) {
    const float* v = mesh.getVertices();
    for (int i = 0; i < 3 * mesh.getNumVertices(); ++i)
        // Named only when refused: a model has millions of coordinates.
        if (!akSupport::withinLimit(akSupport::kModelCoordinate, v[i]))
            return akSupport::checkLimit(
                "mesh vertex " + std::to_string(i / 3) + "'s " + "xyz" [i % 3], akSupport::kModelCoordinate,
                v[i], {}, "");
    return {};
}

void Mesh::readPacket(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    ReadInterface* own = ReadInterface::of(in);
    // Without this program's own reader there is no mesh list to compare with, so a count above 0
    // fails at the first entry.
    vnGeom::packetFile::ReadInterface* meshes = own ? own->meshReader() : nullptr;
    akTXN::Manager& manager = ReadInterface::managerOf(in);
    readPacketBase(in);
    c.beginSubPacket();
    c.beginSubPacket();
    const int count = c.readInt();
    for (int i = 0; i < count && !c.failed(); ++i) {
        void* read = c.readObject();
        // Only a mesh this file's mesh packets made is taken as a mesh; any
        // other reference, 0 among them, fails the read.
        vnGeom::CompactMesh* mesh = nullptr;
        // The reference is only compared by address and is not used as a mesh until it equals one
        // in the list.
        if (read && meshes)
            for (const vn::Reference<vnGeom::CompactMesh>& m : meshes->getMeshes())
                if (m.get() == read) mesh = m.get();
        if (!mesh) {
            c.failData();
            break;
        }
        // Checked before the mesh is added, so a refused mesh does not enter mMeshes. Those
        // accepted earlier stay there, and the failed read is what tells the caller.
        if (const akSupport::Refusal why = vertexRefusal(*mesh); !why.empty()) {
            akSupport::noteRefusal("the project's " + why.text());
            c.failData();
            break;
        }
        mMeshes.push_back(
            vn::Reference<Holder>(Holder::create(manager, vn::Reference<vnGeom::CompactMesh>(mesh))));
    }
    c.endSubPacket();
    c.beginArray();
    // When the array is empty, mVisible keeps the value it had.
    if (c.arrayHasData()) mVisible = c.readBool();
    c.endSubPacket();
}

// --- MeshBBox -----------------------------------------------------------------

const Mesh* MeshBBox::meshAttribute() const {
    const akDMD::Object* owner = object();
    return owner ? owner->findAttribute<Mesh>() : nullptr;
}

namespace {

// Each mesh is measured in a box of its own and then merged: meshes spanning 0 to 2 and 5 to 6 in
// x give 0 to 6.
void extendByMesh(vnGeom::BoundingBox& box, const vnGeom::CompactMesh& mesh) {
    vnGeom::BoundingBox one;
    vnGeom::meshBoundingBox(mesh, one);
    box.extend(one);
}

}  // namespace

// The result is kept until mValid is cleared, so repeated calls cost nothing; mRecomputations
// counts the real computations. The result without a mesh attribute is cached as well.
vnLinear::Box3 MeshBBox::computeBox() const {
    if (mValid) return mBox;
    vnGeom::BoundingBox box;
    if (const Mesh* mesh = meshAttribute())
        for (int i = 0; i < mesh->numMeshes(); ++i) extendByMesh(box, *mesh->getMesh(i));
    mBox = box.toDoubleBox();
    mValid = true;
    ++mRecomputations;
    return mBox;
}

// Measured on every call, without touching the cached box. With 3 meshes the indices 0 to 2 are
// valid, and others give a default Box3.
vnLinear::Box3 MeshBBox::computeBox(const SubObject& key) const {
    const Mesh* mesh = meshAttribute();
    if (!mesh || key.index1 < 0 || key.index1 >= mesh->numMeshes()) return vnLinear::Box3();
    vnGeom::BoundingBox box;
    extendByMesh(box, *mesh->getMesh(key.index1));
    return box.toDoubleBox();
}

void MeshBBox::onEarlierModified(const Modification& m) {
    // The null test comes first because meshAttribute can be null too, and two nulls would count
    // as a match.
    if (m.attribute() && m.attribute() == meshAttribute())
        m.addResponse(new Modification::Response<MeshBBox>(this, &MeshBBox::onMeshModified));
}

// Only marks the box stale, so several mesh changes in a row cost one computation at the next
// computeBox. The committed change announces the box as changed in its own right.
void MeshBBox::onMeshModified(const Modification&) {
    willModify();
    mValid = false;
    TypedMod<MeshBBox> own(this);
    own.commit();
}

void MeshBBox::onTxnRestored() {
    // Undo or redo may have brought back other meshes.
    mValid = false;
    // Called last, so that whatever it sets off already finds the box marked stale.
    BoundingBox::onTxnRestored();
}

Attribute* MeshBBox::createInstance(int, const CopyContext& context) { return new MeshBBox(0, context); }

void MeshBBox::readPacket(akPF::ReadInterface& in) {
    in.context->beginSubPacket();
    BoundingBox::readPacket(in);
    in.context->endSubPacket();
    // The second group is empty but still has to be opened and closed, to stay in step with
    // writePacket.
    in.context->beginSubPacket();
    in.context->endSubPacket();
    // The next computeBox measures the meshes, whatever box the base packet held.
    mValid = false;
}

void MeshBBox::writePacket(akPF::WriteInterface& out) const {
    out.context->beginSubPacket();
    BoundingBox::writePacket(out);
    out.context->endSubPacket();
    out.context->beginSubPacket();
    out.context->endSubPacket();
}

}  // namespace akDMD
