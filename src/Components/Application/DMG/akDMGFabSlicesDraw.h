#pragma once

// The draw of the slice-set object: every part of every slice as a plate of
// the stock's thickness standing in its slice's plane (both caps, the
// outline on both caps, the side walls), coloured by its state in the
// pipeline, with each slice's outline in its family's colour for its
// selection and candidate state. The pipeline made the display meshes; this
// draw only places and emits them. Also the walk over every part of a slice
// set and the lookup from a part to its display meshes, which the assembly
// draw shares.

#include <boost/shared_ptr.hpp>

#include "Application/DMG/akDMGObjectDraw.h"
#include "Base/vnLinear.h"
#include "Base/vnMap.h"
#include "Base/vnReference.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDSubObject.h"

namespace akGR {
class FabShader;
}

namespace akDMG {

// Every part position of a slice set, slice by slice and part by part;
// slices without tessellations are passed over. The set must outlive it.
class FabSlicesMeshIterator {
public:
    explicit FabSlicesMeshIterator(akDMD::FabSlices* slices);
    virtual ~FabSlicesMeshIterator() = default;

    bool isValid() const { return mSlice < mSlices->numSlices(); }
    void next();
    int sliceIndex() const { return mSlice; }
    int partIndex() const { return mPart; }

    // May be null.
    vn::Reference<akDMD::FabPartTessellation> tessellation() const;
    // The part the tessellation belongs to; null when the slice lists fewer
    // parts than tessellations.
    boost::shared_ptr<corvel::part_t> part() const;
    akDMD::SubObject subObject() const;
    // False for a position without a part.
    bool partHasErrors() const;
    vnLinear::Vector thicknessOffset() const;

private:
    // From slice index on, the first slice with tessellations, or the end.
    void seek(int slice);

    akDMD::FabSlices* mSlices;
    int mSlice = 0;
    int mPart = 0;
    akDMD::FabSlices::TessellationList* mList = nullptr;
};

// Each part of a slice set to its tessellation, by part pointer.
class FabPartTessellationMap {
public:
    // A later position of the same part replaces an earlier one.
    explicit FabPartTessellationMap(akDMD::FabSlices* slices);
    FabPartTessellationMap(const FabPartTessellationMap&) = delete;
    FabPartTessellationMap& operator=(const FabPartTessellationMap&) = delete;

    // Null when the part has none.
    vn::Reference<akDMD::FabPartTessellation> find(const boost::shared_ptr<corvel::part_t>& part) const;
    int size() const { return mMap.size(); }

private:
    [[maybe_unused]] akDMD::FabSlices* mSlices;  // the slices the map was made from
    vn::map<boost::shared_ptr<corvel::part_t>, vn::Reference<akDMD::FabPartTessellation>> mMap;
};

// The slice of the object's slice set that a hit's label names, as a
// selection item; an item without an object when the label names none.
SelectionItem sliceSelectionItem(akDMD::Object* object, const akGR::HitRecord& hit);

class FabSlicesDraw : public ObjectDraw {
public:
    // Reads the slice colours, then makes its six shaders in them.
    FabSlicesDraw(DocumentDraw* documentDraw, akDMD::Object* object);
    ~FabSlicesDraw() override;

    void draw(const akGR::DrawHandle& handle, ItemIterator selBegin, ItemIterator selEnd,
              ItemIterator candBegin, ItemIterator candEnd, vn::Reference<akGR::DrawPolicy> policy) override;
    // The slice the hit item's label names; no object when it names none.
    SelectionItem getSelectionItem(const akGR::HitRecord& hit) override;
    void onObjectRestored() override {}

    // Cap and side shaders of a part in the largest group without errors,
    // with errors, and outside the largest group.
    enum ShaderSlot { SliceCap, SliceSide, ErrorCap, ErrorSide, ComponentCap, ComponentSide, ShaderCount };
    const vn::Reference<akGR::FabShader>& getShader(int slot) const { return mShaders[slot]; }

private:
    vn::Reference<akGR::FabShader> mShaders[ShaderCount];
};

}  // namespace akDMG
