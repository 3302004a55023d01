/*
 * Notifies listeners of entity changes and records what a mesh change altered and what is still
 * valid. A MeshModification starts from masks preset by its kind, which later calls adjust before
 * listeners query it. The five standard array names resolve to mask bits, while other names go
 * into two sets.
 */
#include "Geom/vnGeomEntity.h"

namespace vnGeom {

Entity::~Entity() {
    // Derived parts are already destroyed here, so listeners may use the pointer only as an
    // Entity.
    destroyedSignal.send(this);
    // The signals' own destructors disconnect and free every connection.
}

void Entity::deliverModification(EntityModification& record) { modifiedSignal.send(record); }

void Entity::signalModification(int code) {
    EntityModification record(this, code, 0);
    // Sent directly, so an override of deliverModification does not see plain records.
    modifiedSignal.send(record);
}

MeshModification::MeshModification(Entity* mesh, int kind, MeshRemapPair* remaps)
    : EntityModification(mesh, 0, 2), mKind(kind), mRemaps(remaps) {
    if (kind == 0) {
        mChanged = kVertices;
        // Moving positions leaves all but the two kinds of normals valid.
        mKept = ~std::uint32_t(kNormals | kTriangleNormals);
        mKeepOtherArrays = true;
    } else if (kind == 1) {
        mChanged = kVertices | kTopology;
        mKept = kVertices | kTopology;
        mKeepOtherArrays = false;
    } else {
        mChanged = 0;
        mKept = ~std::uint32_t(0);
        mKeepOtherArrays = true;
    }
}

std::uint32_t standardArrayBit(const vnString::CString& name) {
    static const char* const kNames[] = {"vertices", "normals", "uvs", "sts", "colours"};
    // The order of kNames must match the enum: "sts" at index 3 gives 0x8, kSTs.
    for (int i = 0; i < 5; ++i)
        if (name == kNames[i]) return std::uint32_t(1) << i;
    return 0;
}

void MeshModification::setArrayChanged(const vnString::CString& name) {
    if (std::uint32_t bit = standardArrayBit(name)) {
        mark(bit);
        return;
    }
    // Entered in both sets, as mark does with bits: a rewritten array is changed yet valid.
    mChangedNames.insert(name);
    mKeptNames.insert(name);
}

bool MeshModification::isArrayChanged(const vnString::CString& name) const {
    if (std::uint32_t bit = standardArrayBit(name)) return (mChanged & bit) != 0;
    return mChangedNames.count(name) != 0;
}

bool MeshModification::isArrayKept(const vnString::CString& name) const {
    if (std::uint32_t bit = standardArrayBit(name)) return (mKept & bit) != 0;
    return mKeepOtherArrays || mKeptNames.count(name) != 0;
}

vnOS::DebugChannel& meshDebugChannel() {
    static vnOS::DebugChannel channel;
    return channel;
}

}  // namespace vnGeom
