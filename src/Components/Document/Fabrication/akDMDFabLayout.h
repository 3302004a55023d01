#pragma once

// The other attributes of the slice-set object and its class: the sheet
// layout of the cut parts (immutable once stored, rebuilt by the pipeline,
// never stored in a file), the layout error of a part too large for the
// stock, and the cached box of the displayed slices. A slice-set object
// lists slices, box, layout and assembly, so every change of the slices
// reaches the box.

#include <vector>

#include "Base/vnLinearGeometry.h"
#include "Base/vnReference.h"
#include "Document/Model/akDMDBoundingBox.h"
#include "Document/Model/akDMDClass.h"
#include "Document/Model/akDMDModification.h"
#include "ExternalLibraries/Corvel/base/src/error.h"

namespace corvel {
struct LayoutInfo;
}

namespace akDMD {

class FabSlices;
struct FabLayoutImpl;

class FabLayout : public Attribute {
public:
    using Sheets = std::vector<std::vector<corvel::LayoutInfo>>;

    explicit FabLayout(akDMD::Object* owner);
    explicit FabLayout(akPF::ReadInterface& in);
    FabLayout(int, const CopyContext& context);
    ~FabLayout() override;
    static Attribute* create(akDMD::Object* owner) { return new FabLayout(owner); }

    // Null and 0 while no layout is stored.
    const Sheets* getSheets() const;
    int numSheets() const;
    // The estimate the layout reports to the undo accounting (0 for none).
    int layoutBytes() const;
    // Inside a record of the attribute: takes the sheets over, leaving the
    // caller's list empty.
    void setSheets(Sheets& sheets);

    Attribute* createInstance(int, const CopyContext& context) override;
    void onTxnSerialize(akTXN::Serializer& s) override;

    // The base group, then an empty group.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;

private:
    FabLayoutImpl* mImpl;
    bool mOwnsImpl = true;
};

// The layout error of a part that does not fit on the stock.
class part_too_large_error_t : public corvel::error_t {
public:
    ~part_too_large_error_t() override;
    std::string message() const override;
};

// The local box of all displayed slices: each slice's face meshes placed by
// its slice matrix. Computed on demand and kept until the slices change or
// a state is restored.
class FabSlicesBBox : public BoundingBox {
public:
    explicit FabSlicesBBox(akDMD::Object* owner) : BoundingBox(owner) {}
    explicit FabSlicesBBox(akPF::ReadInterface& in) : BoundingBox(in) {}
    FabSlicesBBox(int, const CopyContext& context) : BoundingBox(0, context) {}
    static Attribute* create(akDMD::Object* owner) { return new FabSlicesBBox(owner); }

    vnLinear::Box3 computeBox() const override;
    // The box of the slice the key names; empty for a key naming none.
    vnLinear::Box3 computeBox(const SubObject& key) const override;
    bool isValid() const { return mValid; }
    // How often the whole box was computed.
    int computations() const { return mComputations; }

    // Queues onSlicesModified on a change of the object's slice set.
    void onEarlierModified(const Modification& m) override;
    // Invalidates the box and commits a change of its own.
    void onSlicesModified(const Modification& m);
    void onTxnRestored() override;
    Attribute* createInstance(int, const CopyContext& context) override;

    // A group holding the bounding-box packet, then an empty group.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;

private:
    FabSlices* slices() const;

    mutable vnLinear::Box3 mBox;
    mutable bool mValid = false;
    mutable int mComputations = 0;
};

inline constexpr const char* kFabSlicesClassId = "tvnx.ak.dmd.fabSlicesClass";

// Slices, box, layout, assembly.
class FabSlicesClass : public Class {
public:
    FabSlicesClass() : Class(kFabSlicesClassId) {}
    // A new object in no document; its slice set, or null when the class is
    // not registered.
    static FabSlices* createSlices();

protected:
    akDMD::Object* buildObject() override;
};

}  // namespace akDMD
