/*
 * Stores the prepared mesh and its box tree for the fabrication pipeline, together with the
 * preparation switches and the class that builds the prepared-mesh object. FabMesh keeps each
 * payload in its own immutable holder, and the setters replace a holder instead of changing its
 * contents. Store the mesh before the tree, because setTree takes its memory estimate from the
 * mesh held at that moment. Packets of FabMesh carry no payload, while those of FabPrepParams
 * carry the three switches.
 */
#include "Document/Fabrication/akDMDFabMesh.h"

#include <climits>

#include "Base/vnImplBase.h"
#include "Document/Model/akDMDCoreClasses.h"
#include "Document/Model/akDMDMaterialData.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDTransform.h"
#include "Document/Model/akDMDTxnManager.h"
#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/types-om.h"
#include "PacketFile/akPFPacketRegistry.h"
#include "Support/akCallInfo.h"
#include "Support/akTxnSerialization.h"

namespace akDMD {

using MeshHolder = akTXN::ImmutableValue<boost::shared_ptr<FabMesh::PreparedMesh>>;
using TreeHolder = akTXN::ImmutableObject<FabMesh::Tree>;

struct FabMeshImpl : vn::ImplBase {
    // Holders are null until the matching setter runs. The two are independent: replacing one
    // leaves the other as it was.
    vn::Reference<MeshHolder> mesh;
    vn::Reference<TreeHolder> tree;
};

namespace {

// Estimates are summed in long long and reported as int. A closed triangle mesh has about 6
// half-edges, 3 edges and 2 faces per vertex, so about 271 bytes each, and reaches the limit near
// 7.9 million vertices.
int clampedBytes(long long bytes) { return bytes > INT_MAX ? INT_MAX : int(bytes); }

}  // namespace

FabMesh::FabMesh(akDMD::Object* owner) : Attribute(owner), mImpl(new FabMeshImpl) {}
FabMesh::FabMesh(akPF::ReadInterface& in) : Attribute(in), mImpl(new FabMeshImpl) {}
FabMesh::FabMesh(int, const CopyContext& context) : Attribute(0, context), mImpl(new FabMeshImpl) {}

FabMesh::~FabMesh() {
    if (mOwnsImpl) delete mImpl;
    mImpl = nullptr;
}

// Tests the holder, not the pointer in it: after setMesh with a null mesh this is true and getMesh
// returns null.
bool FabMesh::hasMesh() const { return bool(mImpl->mesh); }
bool FabMesh::hasTree() const { return bool(mImpl->tree); }
// Neither getter checks its holder, so ask hasMesh or hasTree first.
boost::shared_ptr<FabMesh::PreparedMesh> FabMesh::getMesh() const { return mImpl->mesh->value(); }
const FabMesh::Tree* FabMesh::getTree() const { return mImpl->tree->value(); }
int FabMesh::meshBytes() const { return mImpl->mesh ? mImpl->mesh->bytes() : 0; }
int FabMesh::treeBytes() const { return mImpl->tree ? mImpl->tree->bytes() : 0; }

void FabMesh::setMesh(const boost::shared_ptr<PreparedMesh>& mesh) {
    willModify();
    // A tetrahedron has 4 vertices, 12 half-edges, 6 edges and 4 faces: 284 + 192 + 192 + 16 = 684
    // bytes. A null mesh counts 0.
    const int bytes = mesh ? clampedBytes(preparedMeshBytes(*mesh)) : 0;
    mImpl->mesh = vn::Reference<MeshHolder>(MeshHolder::create(currentTxnManager(), mesh, bytes));
}

void FabMesh::setTree(Tree* tree) {
    willModify();
    // Both checks are needed: there may be no holder yet, or a holder with a null mesh. Either way
    // the tree is stored with an estimate of 0.
    const boost::shared_ptr<PreparedMesh> held = hasMesh() ? getMesh() : boost::shared_ptr<PreparedMesh>();
    const int bytes = held ? clampedBytes(preparedMeshBytes(*held)) : 0;
    mImpl->tree = vn::Reference<TreeHolder>(TreeHolder::create(currentTxnManager(), tree, bytes));
}

Attribute* FabMesh::createInstance(int, const CopyContext& context) { return new FabMesh(0, context); }

void FabMesh::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Attribute::onTxnSerialize(s);
    // Journals the references to the holders, so a recorded state does not copy the mesh or the
    // tree.
    s.member(&mImpl->mesh);
    s.member(&mImpl->tree);
    s.endObject(this);
}

void FabMesh::writePacket(akPF::WriteInterface& out) const {
    out.context->beginSubPacket();
    writePacketBase(out);
    out.context->endSubPacket();
    out.context->beginSubPacket();
    out.context->endSubPacket();
}

void FabMesh::readPacket(akPF::ReadInterface& in) {
    in.context->beginSubPacket();
    readPacketBase(in);
    in.context->endSubPacket();
    in.context->beginSubPacket();
    in.context->endSubPacket();
}

// --- FabPrepParams --------------------------------------------------------------

Attribute* FabPrepParams::createInstance(int, const CopyContext& context) {
    return new FabPrepParams(0, context);
}

void FabPrepParams::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Attribute::onTxnSerialize(s);
    shrinkwrap.serialize(s);
    hollow.serialize(s);
    thicken.serialize(s);
    s.endObject(this);
}

void FabPrepParams::writePacket(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    c.beginSubPacket();
    writePacketBase(out);
    c.endSubPacket();
    c.beginSubPacket();
    // The packet has no names or tags for the switches: readPacket must read them in this same
    // order.
    c.writeBool(shrinkwrap);
    c.writeBool(hollow);
    c.writeBool(thicken);
    c.endSubPacket();
}

void FabPrepParams::readPacket(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    readPacketBase(in);
    c.endSubPacket();
    c.beginSubPacket();
    shrinkwrap.setUnrecorded(c.readBool());
    hollow.setUnrecorded(c.readBool());
    thicken.setUnrecorded(c.readBool());
    c.endSubPacket();
}

// --- FabPrepMeshClass -----------------------------------------------------------

Mesh* FabPrepMeshClass::createPrepMesh() {
    // The registry comes from the current call context, so the result is null when the context has
    // none, as well as when the class is not registered.
    const ClassRegistry* registry = akSupport::CallInfo::current().get<ClassRegistry>();
    Class* descriptor = registry ? registry->find(kFabPrepMeshClassId) : nullptr;
    return descriptor ? descriptor->createObject()->findAttribute<Mesh>() : nullptr;
}

akDMD::Object* FabPrepMeshClass::buildObject() {
    akDMD::Object* object = akDMD::Object::create(this);
    object->addAttribute(Mesh::create(object));
    object->addAttribute(MeshTransform::create(object));
    object->addAttribute(MeshBBox::create(object));
    object->addAttribute(MeshShadingData::create(object));
    object->addAttribute(FabMesh::create(object));
    return object;
}

}  // namespace akDMD
