/*
 * Holds the order of the cut parts together with a step that follows the length of that order.
 * Setting a new list through setParts is what adapts the step: it is rescaled, clamped or put at
 * the end, depending on the old count and on whether readPacket has just supplied it. A packet
 * carries the step and the material name but no parts, so a loaded step waits for the first list.
 * The transaction serializer covers the parts and the name, not the step.
 */
#include "Document/Fabrication/akDMDFabAssembly.h"

#include <cmath>

#include "Document/Fabrication/akDMAMaterialPresets.h"
#include "Document/Model/akDMDTxnManager.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/slice.h"
#include "PacketFile/akPFPacketRegistry.h"
#include "Support/akTxnSerialization.h"

namespace akDMD {

AssembledPart::AssembledPart(akTXN::Manager& manager, int sliceIndex, int partIndex,
                             boost::shared_ptr<corvel::part_t> part, boost::shared_ptr<corvel::slice_t> slice,
                             int pendingCount)
    : RefCountedObject(manager),
      mSlice(std::move(slice)),
      mPart(std::move(part)),
      mSliceIndex(sliceIndex),
      mPartIndex(partIndex),
      mPendingCount(pendingCount) {}

vn::Reference<AssembledPart> AssembledPart::create(int sliceIndex, int partIndex,
                                                   boost::shared_ptr<corvel::part_t> part,
                                                   boost::shared_ptr<corvel::slice_t> slice,
                                                   int pendingCount) {
    return vn::Reference<AssembledPart>(new AssembledPart(currentTxnManager(), sliceIndex, partIndex,
                                                          std::move(part), std::move(slice), pendingCount));
}

FabAssembly::FabAssembly(akDMD::Object* owner)
    : Attribute(owner), mMaterialName(akDMA::getMaterialPresetName(0)) {}

FabAssembly::FabAssembly(akPF::ReadInterface& in)
    : Attribute(in), mMaterialName(akDMA::getMaterialPresetName(0)) {}

// Parts and step start as in a new assembly; the name falls back to the first preset when the
// source is not a FabAssembly.
FabAssembly::FabAssembly(int, const CopyContext& context) : Attribute(0, context) {
    const auto* source = dynamic_cast<const FabAssembly*>(context.source);
    mMaterialName = source ? source->mMaterialName : akDMA::getMaterialPresetName(0);
}

void FabAssembly::setParts(PartList& list) {
    willModify();
    // Taken before the swap, because the rescaling below needs the old count.
    const int m = mParts.size();
    // Swapped, not copied: the old entries leave with the caller's list.
    mParts.swap(list);
    const int n = mParts.size();
    if (n == 0) {
        mStep = 0;
    } else if (m == 0) {
        // With 5 parts, a step of 7 from a file becomes 5 and one of 0 becomes 1; without a file
        // the assembly starts complete, at 5.
        mStep = mStepFromFile ? std::fmin(std::fmax(mStep, 1.0), double(n)) : double(n);
    } else if (n != m) {
        // Keeps the relative progress: step 5 of 10 becomes 2 of 4, while step 1 of 10 would give
        // 0.4 and is raised to 1. An equal count leaves the step alone.
        mStep = std::fmin(std::fmax(mStep * n / m, 1.0), double(n));
    }
    mStepFromFile = false;
}

void FabAssembly::setStep(double step) {
    if (mParts.empty()) return;
    willModify();
    mStep = step;
}

void FabAssembly::nextStep() {
    if (mParts.empty()) return;
    willModify();
    mStep = std::fmin(double(mParts.size()), std::trunc(mStep + 1));
}

void FabAssembly::prevStep() {
    if (mParts.empty()) return;
    willModify();
    // Truncation follows the subtraction, so 3.5 goes to 2, just as 3 does.
    const double a = std::trunc(mStep - 1);
    mStep = a < 1 ? 1.0 : a;
}

void FabAssembly::setMaterialName(const vnString::CString& name) {
    willModify();
    mMaterialName = name;
}

Attribute* FabAssembly::createInstance(int, const CopyContext& context) {
    return new FabAssembly(0, context);
}

void FabAssembly::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Attribute::onTxnSerialize(s);
    s.member(&mParts);
    s.member(&mMaterialName);
    s.endObject(this);
}

void FabAssembly::writePacket(akPF::WriteInterface& out) const {
    ioWriteContext& c = *out.context;
    c.beginSubPacket();
    writePacketBase(out);
    c.endSubPacket();
    c.beginSubPacket();
    // Truncated toward zero; a step outside the int range cannot be written.
    const double step = std::trunc(mStep);
    // The limits are tested on the double, since converting a value beyond the int range is
    // undefined. The lowest int is spelled as a difference because 2147483648 does not itself fit
    // an int.
    c.writeInt(step >= 2147483647.0 ? 2147483647 : step <= -2147483648.0 ? int(-2147483647 - 1) : int(step));
    c.beginArray();
    c.writeCString(mMaterialName.c_str());
    c.endSubPacket();
    c.endSubPacket();
}

void FabAssembly::readPacket(akPF::ReadInterface& in) {
    ioReadContext& c = *in.context;
    c.beginSubPacket();
    readPacketBase(in);
    c.endSubPacket();
    c.beginSubPacket();
    mStep = double(c.readInt());
    // No parts exist yet to clamp against; the flag makes setParts keep this step instead of
    // jumping to the last one.
    mStepFromFile = true;
    c.beginArray();
    if (c.arrayHasData()) mMaterialName = vnString::CString(c.readCString());
    c.endSubPacket();
    c.endSubPacket();
}

}  // namespace akDMD
