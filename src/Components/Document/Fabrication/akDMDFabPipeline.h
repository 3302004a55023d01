#pragma once

// The pipeline attribute: the document's record of its fabrication
// pipeline. It links the attributes the pipeline reads and writes (input
// mesh, prepared mesh, slice set), holds the pipeline controller (a
// transacted object deleted with the attribute, so undo brings it back),
// the errors of the last slicing and layout runs, the unit settings of the
// model, the stock and the kerf, and the model's parent asset identifier.
// The pipeline object holds it with the preparation switches and the slice
// parameters.

#include <memory>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Base/vnString.h"
#include "Document/Model/akDMDAttribute.h"
#include "Document/Model/akDMDClass.h"
#include "Document/Model/akDMDModification.h"
#include "Support/akUnits.h"

namespace corvel {
class error_t;
}

namespace akDMD {

class FabSlices;
class Mesh;
struct PipelineImpl;

class FabPipeline : public Attribute {
public:
    using ErrorList = std::vector<boost::shared_ptr<corvel::error_t>>;

    // A unit setting is an akSupport::Unit from millimetres to miles, stored
    // as its index. Any other value, read or assigned, becomes inches.
    static constexpr int kInches = akSupport::Inch;
    static int validUnit(int unit) {
        return unit >= akSupport::Millimetre && unit <= akSupport::Mile ? unit : kInches;
    }

    explicit FabPipeline(akDMD::Object* owner);
    explicit FabPipeline(akPF::ReadInterface& in);
    FabPipeline(int, const CopyContext& context);
    ~FabPipeline() override;
    static Attribute* create(akDMD::Object* owner) { return new FabPipeline(owner); }

    Mesh* getInputMeshAttribute() const;
    Mesh* getPreparedMeshAttribute() const;
    FabSlices* getSlicesAttribute() const;
    akTXN::Object* getController() const;
    // The fields themselves: callers read them and assign through them.
    Value<int>& getModelUnits() const;
    Value<int>& getStockUnits() const;
    Value<int>& getThirdUnits() const;
    const vnString::CString& getParentAssetId() const;
    int numErrors() const;
    // index < numErrors().
    boost::shared_ptr<corvel::error_t> getError(int index) const;

    // Inside a TypedMod<FabPipeline>.
    void setInputMeshAttribute(Mesh* mesh);
    void setPreparedMeshAttribute(Mesh* mesh);
    void setSlicesAttribute(FabSlices* slices);
    void setController(akTXN::Object* controller);
    void setParentAssetId(const vnString::CString& id);
    void clearErrors();
    // Nothing, not even a journal mark, for no errors; otherwise a new list
    // of the earlier errors followed by these.
    void appendErrors(const ErrorList& errors);

    Attribute* createInstance(int, const CopyContext& context) override;
    // Puts a unit setting outside the table back to inches.
    void onModified(const Modification& m) override;
    void onTxnSerialize(akTXN::Serializer& s) override;
    // Deletes the controller through the transaction manager.
    void onTxnDestroy() override;
    // The three linked attributes.
    void visitLinks(LinkVisitor& visitor) override;

    // The base group, then a group: references to the three linked
    // attributes, an array of the three units and an array of the asset
    // identifier. Empty arrays keep the defaults; links that name no
    // attribute of the right class of the same file read as none.
    void readPacket(akPF::ReadInterface& in);
    void writePacket(akPF::WriteInterface& out) const;
    void prepareAfterRead();

private:
    PipelineImpl* mImpl;
    bool mOwnsImpl = true;
};

inline constexpr const char* kFabPipelineClassId = "tvnx.ak.dmd.fabPipelineClass";

// Pipeline, preparation switches, slice parameters.
class FabPipelineClass : public Class {
public:
    FabPipelineClass() : Class(kFabPipelineClassId) {}
    // A new object in no document; its pipeline attribute, or null when the
    // class is not registered.
    static FabPipeline* createPipeline();

protected:
    akDMD::Object* buildObject() override;
};

}  // namespace akDMD
