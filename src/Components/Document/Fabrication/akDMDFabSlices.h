#pragma once

// The slice set of a document: what the last slicing run made (slices, flat
// parts, registration pins, which part came from which slice), a display
// tessellation per part, the grouping of parts into connected components,
// and one generator per slice position. A generator ties an entry of a
// position list of the slice parameters (or, stacked, a slice's own
// position) to the slice cut there, so a slice picked in the view leads
// back to its entry. The slicing stage fills the set with reset.
//
// The heavy results are immutable shared values, so undo keeps them without
// copies. Only the parameter link and the visibility are stored in a file;
// the pipeline slices again after reading.

#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Base/vnLinear.h"
#include "Base/vnLinearMatrix.h"
#include "Base/vnMap.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"
#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDModification.h"
#include "Support/akTxnObject.h"

namespace corvel {
class error_t;
class part_t;
class slice_t;
}  // namespace corvel

namespace akDMD {

class FabPartTessellation;
class FabSliceParams;
struct FabSlicesImpl;

class FabSlices : public Attribute {
public:
    using SliceList = std::vector<boost::shared_ptr<corvel::slice_t>>;
    using PartList = std::vector<boost::shared_ptr<corvel::part_t>>;
    using PartToSlice = vn::map<boost::shared_ptr<corvel::part_t>, boost::shared_ptr<corvel::slice_t>>;
    using ErrorList = std::vector<boost::shared_ptr<corvel::error_t>>;
    using TessellationList = vn::vector<vn::Reference<FabPartTessellation>>;

    // One slice position: an entry of depths1 or depths2 of the parameters
    // (value set), or a stacked slice's own position kept by the set (list
    // set), with the index of the slice cut there.
    class Generator : public akTXN::RefCountedObject {
    public:
        Generator(akTXN::Manager& manager, std::uint32_t id, Value<vn::vector<double>>* value,
                  vn::vector<double>* list, int index, int sliceIndex);

        // The key of sub-objects naming this generator; never reused by its set.
        std::uint32_t id() const { return mId; }
        Value<vn::vector<double>>* value() const { return mValue; }
        vn::vector<double>* list() const { return mList; }
        int index() const { return mIndex; }
        // -1 when no slice was cut at the position.
        int sliceIndex() const { return mSliceIndex; }
        void setSliceIndex(int sliceIndex);
        // Entry index of its list; NaN once the list no longer has it.
        double position() const;

        void onTxnSerialize(akTXN::Serializer& s) override;

    private:
        std::uint32_t mId;
        Value<vn::vector<double>>* mValue;
        vn::vector<double>* mList;
        std::int32_t mIndex;
        std::int32_t mSliceIndex;
    };

    explicit FabSlices(akDMD::Object* owner);
    // While a file is read: the parameter link and the visibility only.
    explicit FabSlices(akPF::ReadInterface& in);
    // A new, empty set for the context's owner.
    FabSlices(int, const CopyContext& context);
    ~FabSlices() override;

    int numSlices() const;
    // Slice i, unchecked: callers iterate below numSlices.
    boost::shared_ptr<corvel::slice_t> getSlice(int i) const;
    const PartList& getParts() const;
    const PartList& getBiscuits() const;
    // The slice part was cut from, or null.
    boost::shared_ptr<corvel::slice_t> sliceOf(const boost::shared_ptr<corvel::part_t>& part) const;
    FabSliceParams* getSliceParams() const;
    bool isVisible() const;
    int componentCount() const;
    int largestComponent() const;
    // Stacked mode: each slice's position, by slice index.
    const vn::vector<double>& stackedDepths() const;
    // The generators in list order: all of depths1, then all of depths2 (or
    // one per stacked slice).
    const vn::vector<vn::Reference<Generator>>& generators() const;
    // The generator of slice i, or null.
    Generator* generatorOfSlice(int i) const;

    // Slice i's part tessellations, unchecked.
    TessellationList& partTessellations(int i);
    // Places the slice plane in model space: axes = the slice frame's
    // columns, moved along the normal by the slice's plane offset.
    static void sliceMatrix(const boost::shared_ptr<corvel::slice_t>& slice, vnLinear::AffineMatrix& out);
    // Half the stock depth along slice i's unit normal; zero without parameters.
    vnLinear::Vector sliceThicknessOffset(int i) const;

    // Sub-object keys of this set name a generator by its id (the key's first
    // index). A key of another object, or whose generator is gone, has no
    // slice and no family.
    int sliceIndex(const SubObject& key) const;
    bool hasSlice(const SubObject& key) const { return sliceIndex(key) >= 0; }
    bool isFirstFamily(const SubObject& key) const;
    // The key of slice i's generator; a key with a null object when none.
    // Not const: the key names the object as changeable.
    SubObject getSubObject(int sliceIndex);

    // Changes: each marks the set modified; callers commit a TypedMod<FabSlices>.
    void setVisible(bool visible);
    void setSliceParams(FabSliceParams* params);
    // Swaps list into slot i.
    void setPartTessellations(int i, TessellationList& list);
    // Groups the tessellations by the slicer's multiple-components error.
    void setComponents(const ErrorList& errors);
    // Takes a slicing run's results and relinks the generators; the four
    // inputs end empty. Throws std::logic_error, changing nothing, when the
    // set has no parameters.
    void reset(SliceList& slices, PartList& parts, PartList& biscuits, PartToSlice& partToSlice);
    void updateSliceMap();
    void rebuildStackedGenerators();
    void rebuildInterlockedGenerators();

    // The packet of type "tvnx.ak.dmd.fab.slices". A link that names no
    // slice parameters of the same file reads as none.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;
    void prepareAfterRead();

    Attribute* createInstance(int, const CopyContext& context) override;
    void onTxnSerialize(akTXN::Serializer& s) override;
    // The slice parameters; the generators, which point into them, go with
    // them when they are cleared.
    void visitLinks(LinkVisitor& visitor) override;

private:
    Generator* findGenerator(const SubObject& key) const;
    Generator* newGenerator(Value<vn::vector<double>>* value, vn::vector<double>* list, int index,
                            int sliceIndex);

    FabSlicesImpl* mImpl;
    bool mOwnsImpl = true;
};

// A change of a slice set. A caller that changed only the display meshes
// (the tessellations and their grouping) clears partsChanged, so the stages
// made from the parts (layout, assembly) can ignore the record.
template <>
class TypedMod<FabSlices> : public Modification {
public:
    explicit TypedMod(FabSlices* attribute) : Modification(attribute) {}
    FabSlices* typedAttribute() const { return static_cast<FabSlices*>(attribute()); }

    bool partsChanged = true;
};

}  // namespace akDMD
