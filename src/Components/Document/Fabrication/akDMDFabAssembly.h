#pragma once

// The assembly attribute of the slice-set object: the order in which the
// cut parts go together, the current step of the animated assembly (a
// double, 1 to n in use, so it can stand between whole steps) and the name
// of the material preset it is shown in. The order is rebuilt by the
// pipeline and never stored in a file; the step is not undone.

#include <cstdint>

#include <boost/shared_ptr.hpp>

#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDModification.h"
#include "Support/akTxnObject.h"

namespace corvel {
class part_t;
class slice_t;
}  // namespace corvel

namespace akDMD {

// One entry of the order; its fields are not journaled.
class AssembledPart : public akTXN::RefCountedObject {
public:
    // In the call context's document manager.
    static vn::Reference<AssembledPart> create(int sliceIndex, int partIndex,
                                               boost::shared_ptr<corvel::part_t> part,
                                               boost::shared_ptr<corvel::slice_t> slice, int pendingCount);

    const boost::shared_ptr<corvel::slice_t>& getSlice() const { return mSlice; }
    const boost::shared_ptr<corvel::part_t>& getPart() const { return mPart; }
    int getSliceIndex() const { return mSliceIndex; }
    int getPartIndex() const { return mPartIndex; }
    int getPendingCount() const { return mPendingCount; }
    void decrementPending() { --mPendingCount; }
    void clearPending() { mPendingCount = 0; }

private:
    AssembledPart(akTXN::Manager& manager, int sliceIndex, int partIndex,
                  boost::shared_ptr<corvel::part_t> part, boost::shared_ptr<corvel::slice_t> slice,
                  int pendingCount);

    boost::shared_ptr<corvel::slice_t> mSlice;
    boost::shared_ptr<corvel::part_t> mPart;
    std::int32_t mSliceIndex;
    std::int32_t mPartIndex;
    std::int32_t mPendingCount;
};

class FabAssembly : public Attribute {
public:
    using PartList = vn::vector<vn::Reference<AssembledPart>>;

    // Empty, step 1, the first preset's name (empty without presets).
    explicit FabAssembly(akDMD::Object* owner);
    explicit FabAssembly(akPF::ReadInterface& in);
    // As new, with the material name of the context's source assembly.
    FabAssembly(int, const CopyContext& context);
    static Attribute* create(akDMD::Object* owner) { return new FabAssembly(owner); }

    int numParts() const { return mParts.size(); }
    const PartList& getParts() const { return mParts; }
    double getStep() const { return mStep; }
    const vnString::CString& getMaterialName() const { return mMaterialName; }

    // Inside a TypedMod<FabAssembly>. setParts swaps list in (list leaves
    // with the old entries) and rescales the step from m to n entries to
    // step * n / m within [1, n]; from none it becomes n, except that the
    // step read from a file is kept (within [1, n]) for the first list;
    // with no entries it is 0.
    void setParts(PartList& list);
    // These three do nothing, marking nothing, while there are no entries.
    void setStep(double step);
    // To trunc(step + 1), at most n.
    void nextStep();
    // To trunc(step - 1), at least 1.
    void prevStep();
    void setMaterialName(const vnString::CString& name);

    Attribute* createInstance(int, const CopyContext& context) override;
    void onTxnSerialize(akTXN::Serializer& s) override;

    // The base group, then a group with the step as an Int (truncated) and
    // an array with the name; a missing name reads as the first preset's.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;

private:
    PartList mParts;
    double mStep = 1.0;
    vnString::CString mMaterialName;
    // The step came from a file and waits for the first rebuilt list.
    bool mStepFromFile = false;
};

// A change of the assembly with what changed: 1 the order, 2 the material
// preset, 4 the step.
template <>
class TypedMod<FabAssembly> : public Modification {
public:
    enum Change { Order = 1, Material = 2, Step = 4 };
    TypedMod(FabAssembly* attribute, int changes) : Modification(attribute), mChanges(changes) {}
    FabAssembly* typedAttribute() const { return static_cast<FabAssembly*>(attribute()); }
    int getChanges() const { return mChanges; }

private:
    std::int32_t mChanges;
};

}  // namespace akDMD
