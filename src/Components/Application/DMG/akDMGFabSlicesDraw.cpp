/*
 * Places the caps, outlines and side walls of a slice set and hands them to a draw emitter.
 * FabSlicesMeshIterator supplies the positions, pairing a slice's tessellations with its parts by
 * index, and both FabPartTessellationMap and FabSlicesDraw::draw walk the set through it. The draw
 * labels its items with the slice index, and sliceSelectionItem later turns the label of a hit
 * back into that slice's sub-object. Cap and side colours are fixed in the shaders at
 * construction, while outline colours are read from the colour table at every emission.
 */
#include "Application/DMG/akDMGFabSlicesDraw.h"

#include <set>

#include "Application/DMG/akDMGFabDraws.h"
#include "Document/Fabrication/akDMDFabPartTessellation.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Model/akDMDObject.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/slice.h"
#include "Graphics/Scene/akGRDrawEmitter.h"
#include "Graphics/Scene/akGRHitTest.h"
#include "Graphics/Scene/akGRLitShaders.h"

namespace akDMG {

namespace {

const vnUtil::Color kWhite{1, 1, 1, 1};

// The translation by v in model space, after m.
vnLinear::AffineMatrix translatedAfter(const vnLinear::AffineMatrix& m, const vnLinear::Vector& v) {
    // Row 3 holds the translation, so v is added along the model axes and is not turned by the
    // rotation in m. With a translation of (10, 0, 0) in m and v = (0, 0, 2), the result
    // translates by (10, 0, 2).
    vnLinear::AffineMatrix out = m;
    out.m[3][0] += v.x;
    out.m[3][1] += v.y;
    out.m[3][2] += v.z;
    return out;
}

// Duplicate sub-objects collapse, and an empty range gives an empty set.
std::set<akDMD::SubObject> subObjectsOf(ObjectDraw::ItemIterator begin, ObjectDraw::ItemIterator end) {
    std::set<akDMD::SubObject> out;
    for (auto it = begin; it != end; ++it) out.insert(it->subObject);
    return out;
}

}  // namespace

// FabSlicesMeshIterator ---------------------------------------------------------------

FabSlicesMeshIterator::FabSlicesMeshIterator(akDMD::FabSlices* slices) : mSlices(slices) { seek(0); }

// Starts at the given slice itself, so next() passes mSlice + 1. When no later slice has
// tessellations, mSlice ends at numSlices() with a null list, which is the state isValid() reports
// as the end.
void FabSlicesMeshIterator::seek(int slice) {
    mPart = 0;
    mList = nullptr;
    for (mSlice = slice; mSlice < mSlices->numSlices(); ++mSlice) {
        akDMD::FabSlices::TessellationList& list = mSlices->partTessellations(mSlice);
        if (list.size() > 0) {
            // The address of the slice set's own list is kept, not a copy, so the lists must not
            // be rebuilt or moved during a walk.
            mList = &list;
            return;
        }
    }
}

void FabSlicesMeshIterator::next() {
    if (!isValid()) return;
    // With lists of 2, 0 and 1 tessellations the walk visits (slice 0, part 0), (0, 1) and (2, 0);
    // the next step leaves mSlice at 3, the end.
    if (++mPart < mList->size()) return;
    seek(mSlice + 1);
}

vn::Reference<akDMD::FabPartTessellation> FabSlicesMeshIterator::tessellation() const {
    return isValid() ? (*mList)[mPart] : vn::Reference<akDMD::FabPartTessellation>();
}

boost::shared_ptr<corvel::part_t> FabSlicesMeshIterator::part() const {
    if (!isValid()) return {};
    const boost::shared_ptr<corvel::slice_t> slice = mSlices->getSlice(mSlice);
    // The slice's parts and its tessellations are separate lists matched by index, so the index is
    // checked against the parts as well before it is used.
    if (!slice || std::size_t(mPart) >= slice->parts.size()) return {};
    return slice->parts[std::size_t(mPart)];
}

// Unlike tessellation() and part(), this does not check for the end, so call it on a valid
// position; thicknessOffset() needs the same.
akDMD::SubObject FabSlicesMeshIterator::subObject() const { return mSlices->getSubObject(mSlice); }

bool FabSlicesMeshIterator::partHasErrors() const {
    const boost::shared_ptr<corvel::part_t> p = part();
    return p && !p->errors.empty();
}

vnLinear::Vector FabSlicesMeshIterator::thicknessOffset() const {
    return mSlices->sliceThicknessOffset(mSlice);
}

// FabPartTessellationMap ----------------------------------------------------------------

FabPartTessellationMap::FabPartTessellationMap(akDMD::FabSlices* slices) : mSlices(slices) {
    if (!slices) return;
    for (FabSlicesMeshIterator it(slices); it.isValid(); it.next()) {
        const boost::shared_ptr<corvel::part_t> part = it.part();
        // The key is the shared pointer, so two parts with equal contents stay separate entries. A
        // null tessellation is stored as it is, and find() then answers just as it does for an
        // unknown part.
        if (part) mMap[part] = it.tessellation();
    }
}

vn::Reference<akDMD::FabPartTessellation> FabPartTessellationMap::find(
    const boost::shared_ptr<corvel::part_t>& part) const {
    const auto found = mMap.find(part);
    return found == mMap.end() ? vn::Reference<akDMD::FabPartTessellation>() : found->second;
}

// FabSlicesDraw -------------------------------------------------------------------------

FabSlicesDraw::FabSlicesDraw(DocumentDraw* owner, akDMD::Object* shown) : ObjectDraw(owner, shown) {
    // The colours must be read before the loop below, because the shaders take copies of the
    // table's values and do not follow the table afterwards.
    readFabColors(FabColors::Slices);
    const FabColorTable& table = fabColorTable();
    // The shader slots follow the table's first six entries.
    for (int i = 0; i < ShaderCount; ++i) {
        mShaders[i] = new akGR::FabShader;
        const vnUtil::Color& c = table.slice[i];
        mShaders[i]->color[0] = c.red;
        mShaders[i]->color[1] = c.green;
        mShaders[i]->color[2] = c.blue;
        mShaders[i]->color[3] = c.alpha;
    }
}

FabSlicesDraw::~FabSlicesDraw() = default;

void FabSlicesDraw::draw(const akGR::DrawHandle& handle, ItemIterator selBegin, ItemIterator selEnd,
                         ItemIterator candBegin, ItemIterator candEnd, vn::Reference<akGR::DrawPolicy>) {
    // The emitter has to exist before the visibility test: returning without one would leave the
    // earlier items in place.
    akGR::DrawEmitter emitter(handle, this, getDrawData(), false);
    akDMD::FabSlices* slices = object->findAttribute<akDMD::FabSlices>();
    // Hidden: the emission ends empty, which drops the earlier items.
    if (!slices || !slices->isVisible()) return;

    // The lights follow the slicing direction.
    if (const akDMD::FabSliceParams* params = slices->getSliceParams()) {
        // The frame's Z and Y axes go to all six shaders, since the parts below may use any of the
        // slots. Without slice parameters the shaders keep the directions they had.
        const vnLinear::AffineMatrix& frame = params->sliceFrame.get();
        const vnLinear::Vector third = frame.getZAxis(), second = frame.getYAxis();
        for (const vn::Reference<akGR::FabShader>& shader : mShaders)
            shader->setLightDirections(third, second);
    }

    emitter.setName(vnString::CString("FabSlices"));
    emitter.setItemProperty(0);
    emitter.setLayer(0);
    emitter.setDrawEnabled(true);
    emitter.setPickable(true);

    // Sets make the test for each part a lookup instead of a scan through the selection and
    // candidate ranges.
    const std::set<akDMD::SubObject> candidates = subObjectsOf(candBegin, candEnd);
    const std::set<akDMD::SubObject> selected = subObjectsOf(selBegin, selEnd);
    const int largest = slices->largestComponent();
    const FabColorTable& table = fabColorTable();

    for (FabSlicesMeshIterator it(slices); it.isValid(); it.next()) {
        const vn::Reference<akDMD::FabPartTessellation> tessellation = it.tessellation();
        // A position without a part has nothing to show either.
        if (!tessellation || !it.part()) continue;
        const int s = it.sliceIndex();
        // Not null here: it.part() has just returned a part, which it does only after finding the
        // slice. The label test further down relies on this.
        const boost::shared_ptr<corvel::slice_t> slice = slices->getSlice(s);
        vnLinear::AffineMatrix sliceMatrix;
        akDMD::FabSlices::sliceMatrix(slice, sliceMatrix);
        const vnLinear::Vector h = it.thicknessOffset();
        const vnLinear::AffineMatrix up = translatedAfter(sliceMatrix, h);
        // The caps stand at +h and -h from the slice's plane, so the plate is twice h thick. With
        // h = (0, 0, 1.5) the caps lie 3 apart.
        const vnLinear::AffineMatrix down = translatedAfter(sliceMatrix, vnLinear::Vector(-h.x, -h.y, -h.z));

        // Being outside the largest group takes precedence over errors: such a part gets
        // ComponentCap even when it has errors. The side slot is the cap slot plus one, for
        // example ErrorCap 2 and ErrorSide 3, so each cap must stay directly before its side in
        // ShaderSlot.
        int capSlot = ComponentCap;
        if (tessellation->getGroup() == largest) capSlot = it.partHasErrors() ? ErrorCap : SliceCap;
        const vn::Reference<akGR::Shader> capShader = mShaders[capSlot];
        const vn::Reference<akGR::Shader> sideShader = mShaders[capSlot + 1];

        for (const vn::Reference<vnGeom::CompactMesh>& mesh : tessellation->getFaces()) {
            emitter.setSubitem(true);
            for (const vnLinear::AffineMatrix* placement : {&up, &down}) {
                emitter.pushTransform();
                emitter.setTransform(*placement);
                // The label is the slice index, not the part index, so a hit on any item of the
                // plate resolves to the whole slice.
                emitter.setLabel(s);
                emitter.setMesh(mesh);
                emitter.setShader(capShader);
                emitter.setColor(kWhite);
                emitter.emit();
                // Cleared so that the cap shader does not carry over to the outlines, which take
                // their colour from setColor.
                emitter.setShader(vn::Reference<akGR::Shader>());
                emitter.popTransform();
            }
        }

        // The key belongs to the slice, so the outlines of all its parts change state together.
        const akDMD::SubObject key = it.subObject();
        const bool candidate = candidates.count(key) > 0;
        const bool isSelected = selected.count(key) > 0;
        int outline = slice->label == "Y" ? FabColorTable::SecondaryLine : FabColorTable::PrimaryLine;
        // Line, candidate, selection, both: in the table's order.
        outline += (candidate ? 1 : 0) + (isSelected ? 2 : 0);
        const vnUtil::Color outlineColor = table.slice[outline];
        for (const vn::Reference<vnGeom::CompactMesh>& mesh : tessellation->getOutlines()) {
            for (const vnLinear::AffineMatrix* placement : {&up, &down}) {
                emitter.pushTransform();
                emitter.setTransform(*placement);
                emitter.setLabel(s);
                emitter.setMesh(mesh);
                emitter.setColor(outlineColor);
                emitter.setDrawnSeparately(candidate || isSelected);
                emitter.emit();
                emitter.setShader(vn::Reference<akGR::Shader>());
                // The separate drawing and the outline colour are undone before the next item, so
                // a highlighted slice does not affect the ones after it.
                emitter.setDrawnSeparately(false);
                emitter.setColor(kWhite);
                emitter.popTransform();
            }
        }

        // The side walls are placed once, by the slice's matrix without h, so their extent across
        // the plate has to be in the mesh itself.
        emitter.pushTransform();
        emitter.setTransform(sliceMatrix);
        for (const vn::Reference<vnGeom::CompactMesh>& mesh : tessellation->getSides()) {
            emitter.setLabel(s);
            emitter.setMesh(mesh);
            emitter.setSubitem(true);
            emitter.setShader(sideShader);
            emitter.emit();
            emitter.setShader(vn::Reference<akGR::Shader>());
        }
        emitter.popTransform();
    }
}

SelectionItem FabSlicesDraw::getSelectionItem(const akGR::HitRecord& hit) {
    return sliceSelectionItem(object, hit);
}

SelectionItem sliceSelectionItem(akDMD::Object* object, const akGR::HitRecord& hit) {
    akDMD::FabSlices* slices = object->findAttribute<akDMD::FabSlices>();
    if (!slices) return SelectionItem();
    // The label is the slice index that draw() set on the item; a key without an object yields an
    // empty selection item.
    const akDMD::SubObject key = slices->getSubObject(hit.label);
    if (!key.object) return SelectionItem();
    return SelectionItem(key.object, key.index1, key.index2);
}

}  // namespace akDMG
