#pragma once

// The assembly stepper: ties the untransacted property "assemblyTimeParam"
// (a bounded double: the step within 1 to the number of parts) to the step
// of the document's assembly order, both ways, and carries the three
// stepping commands the fabrication tool publishes. A whole step n shows
// parts 1 to n; a fraction is a part on its way in. Main thread only.

#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Support/akBoundedValue.h"
#include "Support/akPropertyAccess.h"

namespace akDMA {
class FabPipeline;
}
namespace akDMD {
class FabAssembly;
class Modification;
class Object;
}  // namespace akDMD

namespace akUI {

class FabAssembly : public vn::ReferenceCount {
public:
    // Binds to the assembly of the pipeline's slice-set object (none when
    // the object has no assembly: the commands then do nothing). The
    // property starts at 1 with the empty range 1..0 until the first
    // assembly change.
    explicit FabAssembly(akDMA::FabPipeline* pipeline);
    // The same on the slice-set object itself.
    explicit FabAssembly(akDMD::Object* sliceSet);
    ~FabAssembly() override;
    FabAssembly(const FabAssembly&) = delete;
    FabAssembly& operator=(const FabAssembly&) = delete;

    // Each in one record of the assembly: next and previous slide the part
    // in (change kind 4), last shows it at once (kinds 4 and 8). At the
    // ends, and with no parts, the step stays.
    void assemblyNextStep();
    void assemblyPrevStep();
    void assemblyLastStep();

    double getStep() const;
    int getNumSteps() const;
    // The whole part of the step: the 1-based number of the part shown last.
    int getPartIndex() const;
    // "Part: <name>" of the part shown last; empty when there is none (no
    // parts, or a step below 1 or beyond the order).
    vnString::IString getPartName() const;

    // Written by others through a property of its group (the tool's own,
    // the host's view): every notification stores the value as the step,
    // shown at once.
    const akSupport::PropertyRef& getTimeProperty() const { return mTime.property(); }
    akDMD::FabAssembly* getAssembly() const { return mAssembly; }

    // Kinds of the assembly records this opens.
    static constexpr int kStepChange = 4;
    static constexpr int kStepAtOnce = 12;

private:
    void onModification(const akDMD::Modification& modification);
    void onPropertyChanged(akSupport::ConstPropertyRef property, akSupport::PropertyModType type);
    // Writes the assembly's step into the property, range kept.
    void publishStep();

    vnRTB::Client mClient;
    akSupport::PropertyT<akSupport::BoundedDouble> mTime;
    akDMD::FabAssembly* mAssembly = nullptr;
    bool mUpdating = false;
};

}  // namespace akUI
