/*
 * Holds the display meshes of one part as a reference-counted transaction object. The mesh lists
 * are filled by the constructor and have no setter, so only the group number needs journaling.
 * Memory accounting still covers the meshes.
 */
#include "Document/Fabrication/akDMDFabPartTessellation.h"

#include "Document/Model/akDMDTxnManager.h"
#include "Support/akTxnSerialization.h"

namespace akDMD {

FabPartTessellation::FabPartTessellation(akTXN::Manager& manager, MeshList& faces, MeshList& outlines,
                                         MeshList& sides)
    : RefCountedObject(manager) {
    // The members start empty, so each swap empties the caller's list without copying a reference.
    mFaces.swap(faces);
    mOutlines.swap(outlines);
    mSides.swap(sides);
}

vn::Reference<FabPartTessellation> FabPartTessellation::create(MeshList& faces, MeshList& outlines,
                                                               MeshList& sides) {
    return vn::Reference<FabPartTessellation>(
        new FabPartTessellation(currentTxnManager(), faces, outlines, sides));
}

void FabPartTessellation::setGroup(int group) {
    willModify();
    mGroup = group;
}

void FabPartTessellation::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    RefCountedObject::onTxnSerialize(s);
    // A new member that can change after construction must be added here, or undo would miss it.
    s.member(&mGroup);
    s.endObject(this);
}

void FabPartTessellation::onTxnGetSize(akTXN::ObjectSize& size) const {
    size.raiseOwn(int(sizeof(FabPartTessellation)));
    RefCountedObject::onTxnGetSize(size);
    for (const MeshList* list : {&mFaces, &mOutlines, &mSides})
        for (const vn::Reference<vnGeom::CompactMesh>& mesh : *list)
            if (mesh) size.add(mesh->getMemorySize());
}

}  // namespace akDMD
