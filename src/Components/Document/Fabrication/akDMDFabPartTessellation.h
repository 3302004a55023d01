#pragma once

// The display meshes of one flat part: filled faces and outlines per
// component of the part and one side wall per outline loop, all in the part
// plane (z across the stock thickness). Built after every slicing run and
// shared by reference between undo states; only the connected-component
// group is journaled.

#include <cstdint>

#include "Base/vnReference.h"
#include "Base/vnVector.h"
#include "Geom/vnGeomMesh.h"
#include "Support/akTxnObject.h"

namespace akDMD {

class FabPartTessellation : public akTXN::RefCountedObject {
public:
    using MeshList = vn::vector<vn::Reference<vnGeom::CompactMesh>>;

    // A new tessellation in the call context's document manager; takes the
    // three lists' contents and leaves them empty.
    static vn::Reference<FabPartTessellation> create(MeshList& faces, MeshList& outlines, MeshList& sides);

    // One triangulated face mesh per component.
    const MeshList& getFaces() const { return mFaces; }
    // One outline mesh (line sequences) per component.
    const MeshList& getOutlines() const { return mOutlines; }
    // One side-wall mesh per outline loop of every component.
    const MeshList& getSides() const { return mSides; }

    // The index of the part's group of connected parts; 0 at creation.
    int getGroup() const { return mGroup; }
    // Marks the tessellation modified, then stores.
    void setGroup(int group);

    void onTxnSerialize(akTXN::Serializer& s) override;
    // Its own size plus what every mesh reports.
    void onTxnGetSize(akTXN::ObjectSize& size) const override;

private:
    FabPartTessellation(akTXN::Manager& manager, MeshList& faces, MeshList& outlines, MeshList& sides);

    MeshList mFaces;
    MeshList mOutlines;
    MeshList mSides;
    std::int32_t mGroup = 0;
};

}  // namespace akDMD
