/*
 * Keeps a bounded time property and the step of a document's assembly in agreement. Commands
 * change the assembly inside a modification record and then publish the resulting step to the
 * property. A modification of an assembly on the object refreshes the property's value and range,
 * while a change arriving through the property is recorded as a new step. A flag set during the
 * refresh stops that write from coming back as another record.
 */
#include "Application/Fab/akUIFabAssembly.h"

#include <cmath>

#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDObject.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "Support/akProperty.h"

namespace akUI {

namespace {

// Makes one change to the assembly's step, recorded as a modification of that kind.
template <class Change>
void recordStep(akDMD::FabAssembly* assembly, int kind, Change change) {
    akDMD::TypedMod<akDMD::FabAssembly> record(assembly, kind);
    change(*assembly);
    record.commit();
}

}  // namespace

FabAssembly::FabAssembly(akDMA::FabPipeline* pipeline) : FabAssembly(pipeline->getSlices()->object()) {}

// The object must not be null, but it may lack an assembly: mAssembly is then null, and the
// methods that use it check for that first.
FabAssembly::FabAssembly(akDMD::Object* object) {
    vnRTB::connectMember(object->modified,
                         new vnRTB::FunctionArgMember<const akDMD::Modification&, FabAssembly>(
                             this, &FabAssembly::onModification),
                         mClient);
    mAssembly = object->findAttribute<akDMD::FabAssembly>();
    mTime.createUnTxd("assemblyTimeParam");
    mTime.set(akSupport::BoundedDouble(1.0, 1.0, 0.0), akSupport::kPropertyModFull);
    vnRTB::connectMember(
        mTime.property()->modifiedSignal,
        new vnRTB::Function2ArgsMember<akSupport::ConstPropertyRef, akSupport::PropertyModType, FabAssembly>(
            this, &FabAssembly::onPropertyChanged),
        mClient);
}

// Disconnects before the members go: mClient is declared first and so destroyed last, and until
// then a signal could still reach a half-destroyed controller.
FabAssembly::~FabAssembly() { mClient.disconnectAll(); }

void FabAssembly::assemblyNextStep() {
    if (!mAssembly) return;
    recordStep(mAssembly, kStepChange, [](akDMD::FabAssembly& a) { a.nextStep(); });
    publishStep();
}

void FabAssembly::assemblyPrevStep() {
    if (!mAssembly) return;
    recordStep(mAssembly, kStepChange, [](akDMD::FabAssembly& a) { a.prevStep(); });
    publishStep();
}

void FabAssembly::assemblyLastStep() {
    if (!mAssembly) return;
    recordStep(mAssembly, kStepAtOnce, [](akDMD::FabAssembly& a) { a.setStep(double(a.numParts())); });
    publishStep();
}

double FabAssembly::getStep() const { return mAssembly ? mAssembly->getStep() : 0.0; }

int FabAssembly::getNumSteps() const { return mAssembly ? mAssembly->numParts() : 0; }

int FabAssembly::getPartIndex() const { return int(std::trunc(getStep())); }

vnString::IString FabAssembly::getPartName() const {
    // From the 1-based part number to an array index: step 2.4 gives part 2 and index 1, while
    // step 0.5 gives part 0 and index -1, hence an empty name.
    const int index = getPartIndex() - 1;
    if (!mAssembly || index < 0 || index >= mAssembly->numParts()) return vnString::IString();
    const auto& part = mAssembly->getParts()[index]->getPart();
    if (!part) return vnString::IString();
    return vnString::IString(("Part: " + part->name).c_str());
}

// A property tells only the other members of its group, so this write
// reaches the host's views, never this controller's own listener: the step
// just recorded is not recorded again.
void FabAssembly::publishStep() {
    // Starts from the property's present value so that its range survives; only the step is
    // replaced.
    akSupport::BoundedDouble value = mTime.get();
    value.setValue(mAssembly->getStep());
    mTime.set(value, akSupport::kPropertyModFull);
}

void FabAssembly::onModification(const akDMD::Modification& modification) {
    auto* assembly = dynamic_cast<akDMD::FabAssembly*>(modification.attribute());
    if (!assembly || !mAssembly) return;
    // The range is rebuilt as well, since the number of parts may have changed: step 3 of 5 parts
    // gives the value 3 within 1 to 5.
    const akSupport::BoundedDouble value(mAssembly->getStep(), 1.0, double(mAssembly->numParts()));
    mUpdating = true;
    try {
        mTime.set(value, akSupport::kPropertyModFull);
    } catch (...) {
        // The flag must be dropped on a throw too, or onPropertyChanged would ignore every later
        // change.
        mUpdating = false;
        throw;
    }
    mUpdating = false;
}

void FabAssembly::onPropertyChanged(akSupport::ConstPropertyRef property, akSupport::PropertyModType) {
    if (mUpdating || !mAssembly) return;
    const double step = akSupport::get<akSupport::BoundedDouble>(property).value();
    recordStep(mAssembly, kStepAtOnce, [step](akDMD::FabAssembly& a) { a.setStep(step); });
}

}  // namespace akUI
