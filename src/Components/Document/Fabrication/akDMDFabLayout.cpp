/*
 * Keeps the sheet layout of a slice set and the cached box of its displayed slices, and builds the
 * object that carries both. FabLayout holds its sheets in one immutable holder: setSheets stores a
 * new holder, onTxnSerialize journals the reference, and packets carry no sheets, so a layout read
 * from a file starts without any. FabSlicesBBox computes its whole box on demand and reuses it
 * until mValid is cleared. A change of the slices does that through a queued response, from
 * onEarlierModified to onSlicesModified; restoring a state or reading a packet does it directly.
 */
#include "Document/Fabrication/akDMDFabLayout.h"

#include <cfloat>
#include <climits>

#include "Base/vnImplBase.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "Document/Fabrication/akDMDFabPartTessellation.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDTransform.h"
#include "Document/Model/akDMDTxnManager.h"
#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "Geom/vnGeomBoundingBox.h"
#include "Geom/vnGeomMeshManifold.h"
#include "PacketFile/akPFPacketRegistry.h"
#include "Support/akCallInfo.h"
#include "Support/akTxnSerialization.h"

namespace akDMD {

using SheetsHolder = akTXN::ImmutableObject<FabLayout::Sheets>;

struct FabLayoutImpl : vn::ImplBase {
    // Null until the first setSheets. The stored list is replaced as a whole and not edited, so
    // journaled states can share a holder.
    vn::Reference<SheetsHolder> sheets;
};

namespace {

long long polygonBytes(const corvel::polygons_t& polygons) {
    long long bytes = 0;
    // sizeof does not evaluate p[0], so an empty polygon is fine and adds 0. With 16-byte points,
    // a 4-point outline adds 64 bytes. Only the points count, not the vectors' own headers or
    // spare capacity.
    for (const corvel::polygon_t& p : polygons) bytes += (long long)(p.size() * sizeof(p[0]));
    return bytes;
}

// Every placement with its outline points, and its part with the points of
// each of the part's lists.
long long layoutBytesOf(const FabLayout::Sheets& sheets) {
    // Summed in long long because a large layout can pass the int range; setSheets clamps the
    // result.
    long long bytes = 0;
    for (const auto& sheet : sheets)
        for (const corvel::LayoutInfo& placement : sheet) {
            bytes += (long long)sizeof placement + polygonBytes(placement.polygons);
            // A part counts once per placement, so one part placed three times adds its bytes
            // three times. A placement without a part adds only itself and its outlines.
            if (const corvel::part_t* part = placement.part.get()) {
                bytes += (long long)sizeof *part + polygonBytes(part->polygons) + polygonBytes(part->labels) +
                         polygonBytes(part->convex_pieces);
                bytes += (long long)(part->colors.size() * sizeof(part->colors[0]));
                bytes += (long long)(part->label_colors.size() * sizeof(part->label_colors[0]));
                bytes += (long long)(part->gaps.size() * sizeof(double));
                bytes += (long long)(part->mark_points.size() * sizeof(part->mark_points[0]));
            }
        }
    return bytes;
}

}  // namespace

// --- FabLayout ------------------------------------------------------------------

FabLayout::FabLayout(akDMD::Object* owner) : Attribute(owner), mImpl(new FabLayoutImpl) {}
FabLayout::FabLayout(akPF::ReadInterface& in) : Attribute(in), mImpl(new FabLayoutImpl) {}
FabLayout::FabLayout(int, const CopyContext& context) : Attribute(0, context), mImpl(new FabLayoutImpl) {}

FabLayout::~FabLayout() {
    if (mOwnsImpl) delete mImpl;
    mImpl = nullptr;
}

const FabLayout::Sheets* FabLayout::getSheets() const {
    // The pointer belongs to the holder: do not keep it across a setSheets call, which may release
    // that holder.
    return mImpl->sheets ? mImpl->sheets->value() : nullptr;
}

int FabLayout::numSheets() const {
    const Sheets* sheets = getSheets();
    return sheets ? int(sheets->size()) : 0;
}

int FabLayout::layoutBytes() const { return mImpl->sheets ? mImpl->sheets->bytes() : 0; }

void FabLayout::setSheets(Sheets& sheets) {
    // Has to come before the reference changes, so that the journal can keep the earlier holder.
    willModify();
    auto* taken = new Sheets;
    // Swapping with a new list moves the sheets without copying them. An empty list is stored too:
    // getSheets is then non-null while numSheets is 0.
    taken->swap(sheets);
    const long long bytes = layoutBytesOf(*taken);
    // The holder takes its estimate as an int: a sum of 3,000,000,000 is reported as INT_MAX,
    // 2,147,483,647, where a plain cast could turn negative.
    mImpl->sheets = vn::Reference<SheetsHolder>(
        SheetsHolder::create(currentTxnManager(), taken, bytes > INT_MAX ? INT_MAX : int(bytes)));
}

Attribute* FabLayout::createInstance(int, const CopyContext& context) { return new FabLayout(0, context); }

void FabLayout::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Attribute::onTxnSerialize(s);
    s.member(&mImpl->sheets);
    s.endObject(this);
}

void FabLayout::writePacket(akPF::WriteInterface& out) const {
    out.context->beginSubPacket();
    writePacketBase(out);
    out.context->endSubPacket();
    // The empty group keeps the packet at two groups. readPacket opens and closes the same two, so
    // both methods must change together.
    out.context->beginSubPacket();
    out.context->endSubPacket();
}

void FabLayout::readPacket(akPF::ReadInterface& in) {
    in.context->beginSubPacket();
    readPacketBase(in);
    in.context->endSubPacket();
    in.context->beginSubPacket();
    in.context->endSubPacket();
}

// --- part_too_large_error_t -----------------------------------------------------

part_too_large_error_t::~part_too_large_error_t() = default;

std::string part_too_large_error_t::message() const { return "part is larger than the material stock."; }

// --- FabSlicesBBox --------------------------------------------------------------

FabSlices* FabSlicesBBox::slices() const {
    // Looked up on each call instead of stored, so the box holds no pointer that could go stale.
    // Null without an owner or without a slice set on it.
    const akDMD::Object* owner = object();
    return owner ? owner->findAttribute<FabSlices>() : nullptr;
}

namespace {

// Slice i's face meshes placed by its slice matrix, in single precision.
vnGeom::BoundingBox sliceBoxOf(FabSlices& set, int i) {
    vnGeom::BoundingBox box;
    vnLinear::AffineMatrix matrix;
    FabSlices::sliceMatrix(set.getSlice(i), matrix);
    for (const vn::Reference<FabPartTessellation>& part : set.partTessellations(i)) {
        // A part that was not tessellated has no place in the box.
        if (!part) continue;
        for (const vn::Reference<vnGeom::CompactMesh>& face : part->getFaces()) {
            vnGeom::BoundingBox one;
            vnGeom::meshBoundingBox(*face, one);
            // The matrix is applied to the face's box instead of to its points, so each face costs
            // one box transform.
            one.transform(matrix);
            box.extend(one);
        }
    }
    return box;
}

}  // namespace

vnLinear::Box3 FabSlicesBBox::computeBox() const {
    if (mValid) return mBox;
    vnGeom::BoundingBox box;
    // Without a slice set the empty box is cached as well, and stays until something clears
    // mValid.
    if (FabSlices* set = slices())
        for (int i = 0; i < set->numSlices(); ++i) box.extend(sliceBoxOf(*set, i));
    mBox = box.toDoubleBox();
    mValid = true;
    ++mComputations;
    return mBox;
}

vnLinear::Box3 FabSlicesBBox::computeBox(const SubObject& key) const {
    FabSlices* set = slices();
    // A missing set gives -1, and an index outside the set is turned away below. The result is not
    // cached and leaves the whole box's cache alone.
    const int i = set ? set->sliceIndex(key) : -1;
    if (i < 0 || i >= set->numSlices()) return vnLinear::Box3();
    return sliceBoxOf(*set, i).toDoubleBox();
}

void FabSlicesBBox::onEarlierModified(const Modification& m) {
    // The first test matters when the object has no slice set: slices() is null then, and a
    // modification without an attribute would otherwise compare equal.
    if (m.attribute() && m.attribute() == slices())
        m.addResponse(new Modification::Response<FabSlicesBBox>(this, &FabSlicesBBox::onSlicesModified));
}

void FabSlicesBBox::onSlicesModified(const Modification& m) {
    // The box is in local coordinates, so a transform leaves it valid. The commit below runs in
    // both cases.
    if (!dynamic_cast<const MeshTransform*>(m.attribute())) {
        willModify();
        mValid = false;
    }
    TypedMod<FabSlicesBBox> own(this);
    own.commit();
}

void FabSlicesBBox::onTxnRestored() {
    // This class does not journal the cache, so after a restore it may describe other slices. It
    // is cleared before the base method runs, so that a computeBox from there would start afresh.
    mValid = false;
    BoundingBox::onTxnRestored();
}

Attribute* FabSlicesBBox::createInstance(int, const CopyContext& context) {
    return new FabSlicesBBox(0, context);
}

void FabSlicesBBox::readPacket(akPF::ReadInterface& in) {
    in.context->beginSubPacket();
    BoundingBox::readPacket(in);
    in.context->endSubPacket();
    in.context->beginSubPacket();
    in.context->endSubPacket();
    // Whatever box the packet held, the next computeBox works from the slices.
    mValid = false;
}

void FabSlicesBBox::writePacket(akPF::WriteInterface& out) const {
    out.context->beginSubPacket();
    BoundingBox::writePacket(out);
    out.context->endSubPacket();
    out.context->beginSubPacket();
    out.context->endSubPacket();
}

// --- FabSlicesClass -------------------------------------------------------------

FabSlices* FabSlicesClass::createSlices() {
    const ClassRegistry* registry = akSupport::CallInfo::current().get<ClassRegistry>();
    Class* descriptor = registry ? registry->find(kFabSlicesClassId) : nullptr;
    return descriptor ? descriptor->createObject()->findAttribute<FabSlices>() : nullptr;
}

akDMD::Object* FabSlicesClass::buildObject() {
    akDMD::Object* object = akDMD::Object::create(this);
    // The slices go in ahead of the box, which learns of their changes through onEarlierModified;
    // keep this order.
    object->addAttribute(new FabSlices(object));
    object->addAttribute(FabSlicesBBox::create(object));
    object->addAttribute(FabLayout::create(object));
    object->addAttribute(FabAssembly::create(object));
    return object;
}

}  // namespace akDMD
