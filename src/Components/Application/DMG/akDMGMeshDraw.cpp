/*
 * Emits the meshes of a mesh attribute from prepared copies and skips the work when nothing it
 * depends on has changed. Modifications and restores merely set a stale flag; the next draw()
 * reads visibility, meshes and materials again and then emits from what it stored. A change of
 * selection or candidate state emits again from the same stored copies.
 */
#include "Application/DMG/akDMGMeshDraw.h"

#include "Application/DMG/akDMGMeshSnap.h"
#include "Document/Model/akDMDMaterialData.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshStrip.h"
#include "Geom/vnGeomMeshWeld.h"
#include "Geom/vnGeomNormals.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/akMATMaterial.h"

namespace akDMG {

namespace {

// The tints differ in opacity as well as in hue: selected is about 0.32 opaque, selected and
// candidate 0.4, candidate alone about 0.04.
vnUtil::Color stateColor(bool selected, bool candidate) {
    if (selected && candidate) return {240 / 255.0f, 100 / 255.0f, 165 / 255.0f, 102 / 255.0f};
    if (selected) return {240 / 255.0f, 100 / 255.0f, 165 / 255.0f, 82 / 255.0f};
    if (candidate) return {1.0f, 1.0f, 1.0f, 10 / 255.0f};
    return {0.5f, 0.5f, 0.7f, 0.2f};
}

// A copy of a stored mesh with normals and triangle strips for drawing.
vn::Reference<vnGeom::CompactMesh> drawable(const vnGeom::CompactMesh& stored) {
    // The stored mesh is const and belongs to the document, so normals and strips are added to a
    // copy.
    vn::Reference<vnGeom::CompactMesh> copy(new vnGeom::CompactMesh);
    *copy = stored;
    vnGeom::meshComputeNormals(*copy);
    // Strips that came with the stored mesh are kept; building them needs the triangle adjacency
    // first.
    if (copy->getNumStrips() == 0) {
        vnGeom::MeshAdjTris adjacency;
        vnGeom::meshAdjTris(*copy, adjacency);
        vnGeom::MeshTriStrip(copy.get(), &adjacency).run(128, false);
    }
    return copy;
}

}  // namespace

// The base class is initialised first, so object is already set when the shading attribute is
// looked up on it.
MeshDraw::MeshDraw(DocumentDraw* owner, akDMD::Mesh* mesh)
    : ObjectDraw(owner, mesh->object()), mMesh(mesh), mShading(object->findAttribute<akDMD::ShadingData>()) {}

MeshDraw::~MeshDraw() = default;

void MeshDraw::draw(const akGR::DrawHandle& handle, ItemIterator selBegin, ItemIterator selEnd,
                    ItemIterator candBegin, ItemIterator candEnd, vn::Reference<akGR::DrawPolicy>) {
    const akDMD::Mesh* mesh = mMesh;
    const akDMD::ShadingData* shading = mShading;
    // The state covers the whole object: one item in a range is enough to tint all its meshes.
    const bool selected = selBegin != selEnd;
    const bool candidate = candBegin != candEnd;
    // This return must come before the emitter is made, since an emission that ends without items
    // drops the earlier ones. The draw system and id are compared as well, so a different target
    // gets its own emission, as does draw data no longer attached to this system.
    if (!mStale && mEmitted && selected == mEmittedSelected && candidate == mEmittedCandidate &&
        handle.drawSystem == mEmittedSystem && handle.id == mEmittedId && getDrawData() &&
        getDrawData()->isAttached() == handle.drawSystem)
        return;
    mEmitted = true;
    mEmittedSelected = selected;
    mEmittedCandidate = candidate;
    mEmittedSystem = handle.drawSystem;
    mEmittedId = handle.id;
    akGR::DrawEmitter emitter(handle, this, getDrawData(), false);
    if (mStale) {
        mStale = false;
        mVisible = mesh->isVisible();
        if (!mVisible) {
            // Hiding releases the prepared copies, so showing the mesh again builds them anew.
            mPrepared.clear();
        } else {
            mPrepared.resize(mesh->numMeshes());
            for (int i = 0; i < mesh->numMeshes(); ++i) {
                Prepared& prepared = mPrepared[i];
                // Comparing addresses is enough because the entry holds a reference to the stored
                // mesh, so its address cannot be reused by another. The material below is
                // refreshed in any case, as it can change while the mesh stays.
                if (prepared.stored.get() != mesh->getMesh(i)) {
                    prepared.stored = mesh->getMesh(i);
                    prepared.drawable = drawable(*prepared.stored);
                }
                const akDMD::MaterialData* data =
                    shading ? shading->getMaterialData(mesh->getSubObject(i)) : nullptr;
                prepared.material = data ? data->getMaterial() : vn::Reference<akMAT::Material>();
            }
        }
    }
    // Hidden: the emission ends empty, which drops the earlier items.
    if (!mVisible) return;
    const vnUtil::Color color = stateColor(selected, candidate);
    for (int i = 0; i < int(mPrepared.size()); ++i) {
        const Prepared& prepared = mPrepared[i];
        // The label is the mesh's index in the attribute, although getSelectionItem() ignores it
        // and selects the whole object.
        emitter.setLabel(i);
        emitter.setItemProperty(0);
        emitter.setLayer(0);
        emitter.setMesh(prepared.drawable);
        emitter.setDrawEnabled(true);
        emitter.setSubitem(true);
        emitter.setDrawnSeparately(selected || candidate);
        emitter.setColor(color);
        emitter.setName(vnString::CString("Mesh"));
        emitter.setMaterial(prepared.material);
        emitter.setPickable(true);
        emitter.emit();
    }
}

SelectionItem MeshDraw::getSelectionItem(const akGR::HitRecord&) { return SelectionItem(object); }

vn::Reference<SnapItemFactory> MeshDraw::getSnapItemFactory() { return new MeshSnapFactory(mMesh); }

void MeshDraw::onModification(const akDMD::Modification& mod) {
    const akDMD::Attribute* changed = mod.attribute();
    // A modification that names no attribute may concern anything, so it counts as a change of the
    // mesh.
    if (!changed || changed == mMesh || changed == mShading) mStale = true;
}

void MeshDraw::onObjectRestored() { mStale = true; }

ObjectDraw* createMeshDraw(DocumentDraw* documentDraw, akDMD::Object* object) {
    akDMD::Mesh* mesh = object->findAttribute<akDMD::Mesh>();
    return mesh ? new MeshDraw(documentDraw, mesh) : nullptr;
}

}  // namespace akDMG
