#pragma once

// The draw of a mesh object: one item per mesh of its mesh attribute, in
// the document's material for that mesh, tinted by its selection and
// candidate state; nothing while the attribute is hidden.

#include <vector>

#include "Application/DMG/akDMGObjectDraw.h"
#include "Base/vnReference.h"

namespace akDMD {
class Mesh;
class ShadingData;
}  // namespace akDMD
namespace vnGeom {
class CompactMesh;
}
namespace akGR {
class DrawSystem;
}
namespace akMAT {
class Material;
}

namespace akDMG {

class MeshDraw : public ObjectDraw {
public:
    // Draws the mesh attribute's owner object.
    MeshDraw(DocumentDraw* documentDraw, akDMD::Mesh* mesh);
    ~MeshDraw() override;

    void draw(const akGR::DrawHandle& handle, ItemIterator selBegin, ItemIterator selEnd,
              ItemIterator candBegin, ItemIterator candEnd, vn::Reference<akGR::DrawPolicy> policy) override;
    // The whole object, whichever of its items was hit.
    SelectionItem getSelectionItem(const akGR::HitRecord& hit) override;
    // One snap item for the mesh attribute.
    vn::Reference<SnapItemFactory> getSnapItemFactory() override;
    void onModification(const akDMD::Modification& mod) override;
    void onObjectRestored() override;

private:
    // An object's attributes are fixed when it is made: looked up once.
    const akDMD::Mesh* mMesh;
    const akDMD::ShadingData* mShading;
    // Stored meshes never change, so the drawable copy of one (normals and
    // strips made) serves every emission until the attribute holds another:
    // a selection change then costs no geometry work. The render material
    // is kept beside it: a material data makes a new one only when restored,
    // and then the object's restored signal arrives.
    struct Prepared {
        vn::Reference<const vnGeom::CompactMesh> stored;
        vn::Reference<vnGeom::CompactMesh> drawable;
        vn::Reference<akMAT::Material> material;
    };
    std::vector<Prepared> mPrepared;
    // The mesh and shading attributes are read again only after one of them
    // changed or the object was restored; a selection change re-emits what
    // was read last.
    bool mStale = true;
    bool mVisible = false;
    // What the last emission was made from. A change of another attribute
    // (the transform, say) marks the draw modified but leaves its items as
    // they are, so it emits nothing again.
    bool mEmitted = false;
    bool mEmittedSelected = false;
    bool mEmittedCandidate = false;
    const akGR::DrawSystem* mEmittedSystem = nullptr;
    int mEmittedId = -1;
};

// The factory the registry registers for mesh objects: a mesh draw of the
// object's first mesh attribute, null for an object without one.
ObjectDraw* createMeshDraw(DocumentDraw* documentDraw, akDMD::Object* object);

}  // namespace akDMG
