/*
 * Steps a chain of stages from two bit masks, one for what is enabled and one for what is out of
 * date. Listeners on the pipeline's objects set dirty bits and attach a step to the change record;
 * the step calls a stage from a shared table, and that stage's own commits can come back through
 * the listeners to start the next. The masks and the auto-run flag are saved for undo, so they
 * change only after willModify. Finders and unit conversions read the attribute afresh on each
 * call.
 */
#include "Document/Fabrication/akDMAFabPipeline.h"

#include <type_traits>
#include <typeinfo>

#include "Document/Fabrication/akDMAAssemblyOrder.h"
#include "Document/Fabrication/akDMAPrepareMesh.h"
#include "Document/Fabrication/akDMASliceDistributions.h"
#include "Document/Fabrication/akDMASlicingStages.h"
#include "Document/Fabrication/akDMATxnManager.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDTxnManager.h"
#include "Support/akCallInfo.h"
#include "Support/akTxnSerialization.h"
#include "Support/akUnits.h"

namespace akDMA {

// One table serves all controllers, so a stage installed later takes effect at their next step.
PipelineStages& pipelineStages() {
    static PipelineStages stages;
    return stages;
}

void installStages(PipelineStages& stages) {
    stages.prepareMesh = [](FabPipeline& pipeline) { prepareMesh(&pipeline); };
    stages.updateSlices = [](FabPipeline& pipeline) { fabUpdateSlices(&pipeline); };
    installLayoutStage(stages, LayoutKind::Simple);
    stages.refreshDepths = [](FabPipeline& pipeline) { refreshDepths(&pipeline); };
    stages.refreshSplinePoints = [](FabPipeline& pipeline) { refreshSplinePoints(&pipeline); };
    stages.buildAssembly = [](FabPipeline& pipeline) { buildAssembly(&pipeline); };
}

void installLayoutStage(PipelineStages& stages, LayoutKind kind) {
    stages.updateLayout = [kind](FabPipeline& pipeline) { fabUpdateLayout(&pipeline, kind); };
}

namespace {

// Finds the first attribute of type A on the object that holds linked. A null link, or one without
// an object, gives null, so finders can be chained without checks between them.
template <class A>
A* attributeOn(const akDMD::Attribute* linked) {
    const akDMD::Object* object = linked ? linked->object() : nullptr;
    if (!object) return nullptr;
    // The parameters are looked up on every change of the pipeline's object;
    // a final class has no subclasses, so its exact type answers the cast
    // without walking the class hierarchy.
    if constexpr (std::is_final_v<A>) {
        for (akDMD::Attribute* attribute : object->getAttributes())
            if (attribute && typeid(*attribute) == typeid(A)) return static_cast<A*>(attribute);
        return nullptr;
    } else {
        return object->findAttribute<A>();
    }
}

void listen(vnRTB::SignalArg<const akDMD::Modification&>& signal, FabPipeline* controller,
            void (FabPipeline::*method)(const akDMD::Modification&)) {
    vnRTB::connectMember(
        signal, new vnRTB::FunctionArgMember<const akDMD::Modification&, FabPipeline>(controller, method),
        controller->txnClient());
}

}  // namespace

// The manager named in the call context wins over the document's current one. The constructor
// needs the answer for its base class, before any member exists.
akTXN::Manager& pipelineTxnManager() {
    const TxnManager* entry = akSupport::CallInfo::current().get<TxnManager>();
    return entry && entry->manager ? *entry->manager : akDMD::currentTxnManager();
}

// The links are read once here: a mesh or slice set linked later gets no listener. Both parameter
// sets sit on the pipeline's own object, so the first connection covers them.
FabPipeline::FabPipeline(akDMD::FabPipeline* attribute)
    : akTXN::Object(pipelineTxnManager()), mAttribute(attribute) {
    if (akDMD::Object* object = attribute->object())
        listen(object->modified, this, &FabPipeline::onParamsModified);
    if (akDMD::Mesh* input = getInputMesh())
        listen(input->object()->modified, this, &FabPipeline::onInputMeshModified);
    if (akDMD::Mesh* prepared = getPreparedMesh())
        listen(prepared->object()->modified, this, &FabPipeline::onPreparedMeshModified);
    if (akDMD::FabSlices* slices = getSlices())
        listen(slices->object()->modified, this, &FabPipeline::onSlicesModified);
}

// A controller of another type fails the cast and is replaced, just as a missing one is.
FabPipeline* FabPipeline::getOrCreate(akDMD::FabPipeline* attribute) {
    if (auto* existing = dynamic_cast<FabPipeline*>(attribute->getController())) return existing;
    auto* controller = new FabPipeline(attribute);
    akDMD::TypedMod<akDMD::FabPipeline> m(attribute);
    attribute->setController(controller);
    m.commit();
    return controller;
}

// --- stepping -------------------------------------------------------------------

void FabPipeline::run(int bit, const std::function<void(FabPipeline&)>& stage) {
    // Saves the masks for undo before the first change.
    willModify();
    // Cleared before the stage runs, not after. The stage's commits can step this controller
    // again, and step starts layout only while Slice is clean; a bit set again during the run must
    // also survive.
    mDirtyStages &= ~bit;
    ++mRunning;
    try {
        // An empty entry still has its bit cleared, so the chain treats that stage as done.
        if (stage) stage(*this);
    } catch (...) {
        // The stage that threw is dirty again, so the next change of an
        // input retries it; the stages it ran inside kept their output.
        --mRunning;
        // Example: layout (4) throws inside a commit of slicing (2). Layout's run sets 4 and the
        // flag; as the exception passes on, slicing's run sees the flag and leaves 2 clear.
        if (!mFailureMarked) {
            willModify();
            mDirtyStages |= bit;
            mFailureMarked = true;
        }
        // The outermost run resets the flag, so the next separate failure is marked again.
        if (mRunning == 0) mFailureMarked = false;
        throw;
    }
    // A failure below that this stage handled is over: a later one is new.
    --mRunning;
    mFailureMarked = false;
}

// With the starting masks, enabled 7 and dirty 15, a step runs mesh preparation and returns. Later
// stages wait for another step, often one queued by a commit inside the stage.
void FabPipeline::step() {
    if (!mAutoRun) return;
    const PipelineStages& stages = pipelineStages();
    int e = mEnabledStages, d = mDirtyStages;
    if ((e & PrepareMesh) && (d & PrepareMesh)) {
        run(PrepareMesh, stages.prepareMesh);
        return;
    }
    // Slicing needs preparation enabled as well as clean, so disabling preparation holds slicing
    // back too.
    if ((e & PrepareMesh) && (e & Slice) && (d & Slice) && !(d & PrepareMesh)) {
        run(Slice, stages.updateSlices);
        return;
    }
    if ((e & Slice) && (e & Layout) && (d & Layout) && !(d & Slice)) {
        run(Layout, stages.updateLayout);
        // Layout ran the chain behind it: the masks may have changed.
        e = mEnabledStages;
        // Without reading the masks again, assembly ordering that already ran inside layout's
        // commits would run twice.
        d = mDirtyStages;
    }
    // Layout need not be enabled for this: enabled 10 and dirty 8 runs assembly ordering alone.
    // The starting enabled mask, 7, leaves it off.
    if ((e & Slice) && (e & Assembly) && (d & Assembly) && !(d & Slice)) run(Assembly, stages.buildAssembly);
}

void FabPipeline::enableStages(int mask) {
    willModify();
    mEnabledStages |= mask;
    step();
}

// Dirty bits stay set, so a stage enabled again later catches up on what it missed.
void FabPipeline::disableStages(int mask) {
    willModify();
    mEnabledStages &= ~mask;
}

// Changes made while auto-run is off still collect in the dirty mask; turning it on starts the
// first stage that is due.
void FabPipeline::setAutoRun(bool on) {
    willModify();
    mAutoRun = on;
    if (on) step();
}

// --- finders --------------------------------------------------------------------

akDMD::Mesh* FabPipeline::getInputMesh() const { return mAttribute->getInputMeshAttribute(); }
akDMD::Mesh* FabPipeline::getPreparedMesh() const { return mAttribute->getPreparedMeshAttribute(); }
akDMD::FabSlices* FabPipeline::getSlices() const { return mAttribute->getSlicesAttribute(); }
// Parameters are found beside the pipeline attribute, the half-edge form beside the prepared mesh,
// and layout and assembly beside the slice set.
akDMD::FabSliceParams* FabPipeline::getSliceParams() const {
    return attributeOn<akDMD::FabSliceParams>(mAttribute);
}
akDMD::FabPrepParams* FabPipeline::getPrepParams() const {
    return attributeOn<akDMD::FabPrepParams>(mAttribute);
}
akDMD::FabMesh* FabPipeline::getFabMesh() const { return attributeOn<akDMD::FabMesh>(getPreparedMesh()); }
akDMD::FabLayout* FabPipeline::getLayout() const { return attributeOn<akDMD::FabLayout>(getSlices()); }
akDMD::FabAssembly* FabPipeline::getAssembly() const { return attributeOn<akDMD::FabAssembly>(getSlices()); }

// --- units ----------------------------------------------------------------------

double FabPipeline::inchesPer(int unit) {
    if (unit == inchUnitIndex()) return 1.0;
    return akSupport::UnitValue::metresPerUnit(unit) / 0.0254;
}

double FabPipeline::perInch(int unit) {
    return akSupport::UnitValue(1.0, inchUnitIndex()).convertTo(unit).value;
}

akSupport::Unit FabPipeline::storedUnit() const {
    akSupport::Unit unit = akSupport::Inch;
    if (const akDMD::FabSliceParams* params = getSliceParams())
        akSupport::unitFromText(params->units.get().c_str(), unit);
    return unit;
}

// With a project in millimetres, one inch gives 25.4 here and about 0.03937 from perStored.
double FabPipeline::storedPer(int unit) const {
    const akSupport::Unit stored = storedUnit();
    return unit == stored ? 1.0 : akSupport::UnitValue(1.0, unit).convertTo(stored).value;
}

double FabPipeline::perStored(int unit) const {
    const akSupport::Unit stored = storedUnit();
    return unit == stored ? 1.0 : akSupport::UnitValue(1.0, stored).convertTo(unit).value;
}

double FabPipeline::inchesPerModelUnit() const { return inchesPer(mAttribute->getModelUnits()); }
double FabPipeline::inchesPerStockUnit() const { return inchesPer(mAttribute->getStockUnits()); }
double FabPipeline::inchesPerUnit() const { return inchesPer(mAttribute->getThirdUnits()); }
double FabPipeline::modelUnitsPerInch() const { return perInch(mAttribute->getModelUnits()); }
double FabPipeline::stockUnitsPerInch() const { return perInch(mAttribute->getStockUnits()); }
double FabPipeline::unitsPerInch() const { return perInch(mAttribute->getThirdUnits()); }

// --- listeners ------------------------------------------------------------------

void FabPipeline::markDirty(int bits) {
    willModify();
    mDirtyStages |= bits;
}

// The method is not called here but attached to the record, which calls it later as a response.
void FabPipeline::queue(const akDMD::Modification& m,
                        void (FabPipeline::*method)(const akDMD::Modification&)) {
    m.addResponse(new akDMD::Modification::Response<FabPipeline>(this, method));
}

void FabPipeline::onInputMeshModified(const akDMD::Modification& m) {
    markDirty(PrepareMesh);
    queue(m, &FabPipeline::stepResponse);
}

void FabPipeline::onParamsModified(const akDMD::Modification& m) {
    const akDMD::Attribute* changed = m.attribute();
    // The test for null matters: a record without an attribute would otherwise equal a missing
    // parameter set and mark a stage dirty.
    if (changed && changed == getPrepParams())
        markDirty(PrepareMesh);
    else if (changed && changed == getSliceParams())
        markDirty(Slice);
    else
        return;
    queue(m, &FabPipeline::stepResponse);
}

void FabPipeline::onPreparedMeshModified(const akDMD::Modification& m) {
    const auto* record = dynamic_cast<const akDMD::TypedMod<akDMD::Mesh>*>(&m);
    // The half-edge form shares this object, so its records are dropped here, as are mesh changes
    // that leave the geometry alone.
    if (!record || m.attribute() != getPreparedMesh() || !record->geometryChanged) return;
    // With refresh off, slicing is marked directly and the slice parameters are left alone. With
    // it on, Slice is not marked here; the refreshes are queued instead, spline points before
    // depths.
    if (!mRefreshOnMeshChange) {
        markDirty(Slice);
        queue(m, &FabPipeline::stepResponse);
        return;
    }
    const akDMD::FabSliceParams* params = getSliceParams();
    if (params && params->isSplineMode()) queue(m, &FabPipeline::refreshSplineResponse);
    queue(m, &FabPipeline::refreshDepthsResponse);
}

void FabPipeline::onSlicesModified(const akDMD::Modification& m) {
    // Layout and assembly live on the same object. Without this test, committing their results
    // would mark them dirty again.
    if (m.attribute() != getSlices()) return;
    // Display meshes built for the parts leave what is laid out as it was.
    const auto* record = dynamic_cast<const akDMD::TypedMod<akDMD::FabSlices>*>(&m);
    // A record of another type on the slice set counts as a change of parts.
    if (record && !record->partsChanged) return;
    // Both bits are set before the responses run, so the first step can do layout and assembly
    // ordering together and the second usually finds nothing due.
    markDirty(Layout);
    queue(m, &FabPipeline::stepResponse);
    markDirty(Assembly);
    queue(m, &FabPipeline::stepResponse);
}

void FabPipeline::refreshSplineResponse(const akDMD::Modification&) {
    if (pipelineStages().refreshSplinePoints) pipelineStages().refreshSplinePoints(*this);
}

void FabPipeline::refreshDepthsResponse(const akDMD::Modification&) {
    if (pipelineStages().refreshDepths) pipelineStages().refreshDepths(*this);
}

// The run depth and failure flag stay out: they follow the live call stack, and restoring old
// values would upset the count in run.
void FabPipeline::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    akTXN::Object::onTxnSerialize(s);
    s.member(&mAutoRun);
    s.member(&mEnabledStages);
    s.member(&mDirtyStages);
    s.endObject(this);
}

}  // namespace akDMA
