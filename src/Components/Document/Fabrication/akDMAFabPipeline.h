#pragma once

// The pipeline controller: decides when the four stages of the fabrication
// pipeline run (mesh preparation 1, slicing 2, sheet layout 4, assembly
// ordering 8). It keeps the enabled and dirty stage masks, listens to the
// committed changes of the objects that hold the pipeline's inputs and
// outputs, marks stages dirty and queues responses that step the pipeline,
// so each stage runs inside the commit of the one before it. Undo restores
// the masks and the auto-run flag.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "Document/Fabrication/akDMASlicingStages.h"
#include "Document/Model/akDMDModification.h"
#include "Support/akTxnObject.h"
#include "Support/akUnits.h"

namespace akDMD {
class FabAssembly;
class FabLayout;
class FabMesh;
class FabPipeline;
class FabPrepParams;
class FabSliceParams;
class FabSlices;
class Mesh;
}  // namespace akDMD

namespace akDMA {

class FabPipeline;
struct KeptConversion;

// The functions the controller runs; the stages install themselves here,
// tests install fakes. An empty entry does nothing.
struct PipelineStages {
    std::function<void(FabPipeline&)> prepareMesh;
    std::function<void(FabPipeline&)> updateSlices;
    std::function<void(FabPipeline&)> updateLayout;
    std::function<void(FabPipeline&)> buildAssembly;
    std::function<void(FabPipeline&)> refreshSplinePoints;
    std::function<void(FabPipeline&)> refreshDepths;
};
PipelineStages& pipelineStages();
// Puts the stages built so far into the table: mesh preparation, slicing,
// the simple layout, the depth refresh and the assembly ordering.
void installStages(PipelineStages& stages);
// Puts the layout stage of the given kind into the table.
void installLayoutStage(PipelineStages& stages, LayoutKind kind);

class FabPipeline : public akTXN::Object {
public:
    enum Stage { PrepareMesh = 1, Slice = 2, Layout = 4, Assembly = 8 };

    // The attribute's controller; a new one is stored on the attribute in a
    // committed record of it. The attribute's links must be set.
    static FabPipeline* getOrCreate(akDMD::FabPipeline* attribute);

    // Runs at most one stage, or layout then assembly ordering.
    void step();
    // Enables stages, then steps.
    void enableStages(int mask);
    // Disables stages; never steps.
    void disableStages(int mask);
    // Steps when turned on.
    void setAutoRun(bool on);
    bool getAutoRun() const { return mAutoRun; }
    int getEnabledStages() const { return mEnabledStages; }
    int getDirtyStages() const { return mDirtyStages; }
    // Sets stage bits; a stage that reports its own failure keeps its bit.
    void markDirty(int bits);
    // Not undoable; the document-restored hook turns it off for one step.
    void setRefreshOnMeshChange(bool on) { mRefreshOnMeshChange = on; }
    bool getRefreshOnMeshChange() const { return mRefreshOnMeshChange; }

    // The conversion the fabrication objects were created with, until the
    // preparation takes it; not undoable (the preparation checks its source).
    void keepConversion(std::shared_ptr<KeptConversion> kept) { mKeptConversion = std::move(kept); }
    std::shared_ptr<KeptConversion> takeConversion() { return std::exchange(mKeptConversion, nullptr); }

    akDMD::FabPipeline* getPipelineAttribute() const { return mAttribute; }
    akDMD::Mesh* getInputMesh() const;
    akDMD::Mesh* getPreparedMesh() const;
    akDMD::FabSlices* getSlices() const;
    akDMD::FabSliceParams* getSliceParams() const;
    akDMD::FabPrepParams* getPrepParams() const;
    akDMD::FabMesh* getFabMesh() const;
    akDMD::FabLayout* getLayout() const;
    akDMD::FabAssembly* getAssembly() const;

    // Lengths between the attribute's unit settings and inches; inches give
    // exactly 1 both ways.
    double inchesPerModelUnit() const;
    double inchesPerStockUnit() const;
    double inchesPerUnit() const;
    double modelUnitsPerInch() const;
    double stockUnitsPerInch() const;
    double unitsPerInch() const;
    static int inchUnitIndex() { return akSupport::Inch; }
    // The project's unit: the slice parameters' ("in", "ft", "mm" or "cm"),
    // in which they hold every length and the slicer reads the model's own
    // numbers (plans --units sets it, lumetra's own projects are in inches);
    // inches without slice parameters.
    akSupport::Unit storedUnit() const;
    // The one conversion between a unit of the attribute's settings (the
    // tool's stock, kerf and model units) and the project's unit: the stored
    // length of one unit, and units per stored length; exactly 1 both ways
    // for the project's unit itself. The fabrication tool shows, takes and
    // checks every length through these.
    double storedPer(int unit) const;
    double perStored(int unit) const;
    static double inchesPer(int unit);
    static double perInch(int unit);

    // Listeners of the four objects' modified signals.
    void onParamsModified(const akDMD::Modification& m);
    void onInputMeshModified(const akDMD::Modification& m);
    void onPreparedMeshModified(const akDMD::Modification& m);
    void onSlicesModified(const akDMD::Modification& m);

    void onTxnSerialize(akTXN::Serializer& s) override;

private:
    explicit FabPipeline(akDMD::FabPipeline* attribute);

    // Clears bit, runs the stage; the stage that throws (not the stages
    // whose commits ran it) has its bit set again.
    void run(int bit, const std::function<void(FabPipeline&)>& stage);
    void queue(const akDMD::Modification& m, void (FabPipeline::*method)(const akDMD::Modification&));
    void stepResponse(const akDMD::Modification&) { step(); }
    void refreshSplineResponse(const akDMD::Modification&);
    void refreshDepthsResponse(const akDMD::Modification&);

    akDMD::FabPipeline* mAttribute;
    bool mAutoRun = false;
    bool mRefreshOnMeshChange = true;
    std::int32_t mEnabledStages = PrepareMesh | Slice | Layout;
    std::int32_t mDirtyStages = PrepareMesh | Slice | Layout | Assembly;
    // Stages running, nested; whether the failure on its way out was marked.
    int mRunning = 0;
    bool mFailureMarked = false;
    std::shared_ptr<KeptConversion> mKeptConversion;
};

}  // namespace akDMA
