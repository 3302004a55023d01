#pragma once

// The fabrication tool "Fab": while it is a document's current tool it owns
// the user-facing settings of the document's fabrication pipeline as thirty
// named properties, keeps them in step with the fabrication attributes both
// ways (after undo as well), and decides by its display stage what the
// document shows: the prepared mesh, the slices or the animated assembly.
//
// Lengths: the fabrication model keeps inches. The stock sizes are shown in
// the pipeline's stock units, the kerf in its third unit setting, the model
// sizes in its model units, every other length as stored. The two unit
// properties use their own numbering (0 in, 1 ft, 2 cm, 3 mm). Handlers act
// at the end of a change (kind 2), except the one of the connected
// properties, which pushes on every kind. Main thread only.

#include <functional>
#include <string>

#include "Application/Fab/akUIFabAssembly.h"
#include "Application/UI/akUIToolSet.h"
#include "Application/UI/akUITools.h"
#include "Base/vnLinearMatrix.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"
#include "Support/akBoundedValue.h"
#include "Support/akFabPreset.h"
#include "Support/akPropertyAccess.h"

namespace akDMA {
class FabPipeline;
}
namespace akDMD {
class FabSliceParams;
class Modification;
class Transform;
class ValuePropertyConnection;
}  // namespace akDMD

namespace akUI {

class RegistrationUnit;

// The description of the tool "Fab"; the tool module registers one.
class FabInfo : public ToolInfo {
public:
    FabInfo() : ToolInfo("Fab") {}
    bool isAvailable() const override { return true; }
    // Only on a document with a fabrication pipeline; otherwise a trace.
    bool canCreateTool() const override;
    // Null, with a trace and the document's tool left as it was, when the
    // document of the call information has no fabrication pipeline.
    Tool* createTool() override;
};

// Registers a FabInfo when the application broadcasts InitializeToolsMsg.
RegistrationUnit& fabToolUnit();

// The unit property's numbering and the pipeline's unit settings
// (akSupport::Unit): 0 in, 1 ft, 2 cm, 3 mm; -1 and false for a unit or
// value outside them.
int fabUnitProperty(int unit);
bool fabUnitFromProperty(int value, int& unit);

class FabTool : public Tool {
public:
    // Inside the operation that invokes the tool; the document of its call
    // information must have a pipeline (FabInfo checks).
    explicit FabTool(const vnString::CString& name);
    ~FabTool() override;

    // The stage switches what is shown: 1 the prepared mesh; 0 and 2 the
    // mesh with slicing mode 0, else the slices; 3 to 9 the slices, 6 also
    // frames the scene after the next update, 8 also runs and shows the
    // assembly; any other value shows neither. It never writes "stage".
    void applyStage(int stage);

    // Refresh the derived properties from the attributes.
    void syncModelSize();
    // The model's sides as it holds them (its prepared points), in the
    // model's unit; false without a prepared model.
    bool heldModelSides(double (&sides)[3]) const;
    // Shows the sides (in the model's unit) in the size properties, all
    // but axis kept's (none left out where -1).
    void showModelSides(const double (&sides)[3], int kept = -1);
    void syncDepthSettings();
    void syncStockPreset();
    void syncMaterialIndex();

    // Switches the slicing mode: slicing off with the prepared mesh shown
    // (stage 2) for 0, on with the slices shown (stage 4) otherwise.
    void sliceTypeChanged(int mode);
    // Redistributes depth list 1 or 2 by the current distribution, in one
    // change; nothing from inside the tool's own property updates.
    void setUniformDepths(int list);
    // The same into an open record of the slice parameters.
    void distributeDepths(int list, akDMD::Modification& modification);
    // The same for the depth list of the first selected slice; nothing
    // without a selection.
    void setUniformDepthsFromSelection();

    // Writes the cutting plans: EPS sheets for a path ending in ".eps" (one
    // sheet at the path, several as <base>-<i>.eps beside it), else one PDF
    // page per sheet. The number of sheets written, or 0 and nothing
    // written without a slicing mode, without sheets or when writing fails.
    int writeOutputFile(const vnString::IString& path);

    // The manufacturing presets as the presets file holds them; the
    // changes write the user's copy and match the stock against the new
    // list. An index outside the list changes nothing.
    vn::vector<FabPreset> getMfgPresets();
    void addMfgPreset(const FabPreset& preset);
    void deleteMfgPreset(int index);
    void modifyMfgPreset(int index, const FabPreset& preset);

    // "partName", "partIndex", "numSteps" and "step" of the assembly
    // stepper, empty and zeros without parts.
    vn::Reference<akPLST::Item> getAssemblyInfo();
    // Whether the last pipeline run reported a problem, for the pipeline
    // or for any part of any slice.
    bool pipelineHasErrors();

    // The first connected property of that name, or null.
    akSupport::PropertyRef findConnectedProperty(const vnString::CString& name) const;
    // The property of that name in the tool's set, or null.
    akSupport::PropertyRef findProperty(const char* name) const;
    akDMA::FabPipeline* getPipeline() const { return mPipeline; }
    FabAssembly* getAssemblyStepper() const { return mAssembly.get(); }

    // Where the manufacturing presets come from (tests put their own); the
    // default reads "PyxoLumetraPresets.lua" of the resources' UI folder.
    using PresetSource = std::function<vn::vector<FabPreset>()>;
    static void setPresetSource(PresetSource source);
    static vn::vector<FabPreset> loadPresets();
    // The list the stock is matched against, read on first use and kept:
    // matching runs on every change of the slice parameters. Whoever
    // changes the presets file calls reloadPresets.
    const vn::vector<FabPreset>& presets();
    void reloadPresets();

    void onTxnSerialize(akTXN::Serializer& serializer) override;
    // The assembly draw follows the restored stage.
    void onTxnRestored() override;

private:
    using Handler = void (FabTool::*)(akSupport::ConstPropertyRef, akSupport::PropertyModType);

    void buildProperties();
    // Enters the connection, with the handler on its property.
    akSupport::PropertyRef addConnection(const vn::Reference<akDMD::ValuePropertyConnection>& connection);
    void listen(const akSupport::PropertyRef& property, Handler handler);
    template <class T>
    void addTxd(akSupport::PropertyT<T>& handle, const char* name, const T& initial);
    void showAssembly(bool on);
    void queueFraming();
    void clearSelection();
    bool isLive() const { return hasProperties(); }
    // The index "stockPreset" holds.
    int shownPreset();
    // Reads it again from the value the property holds now.
    void readShownPreset(const akSupport::PropertyValue* current);
    // syncStockPreset on the slice parameters the caller has at hand.
    void matchStockPreset(akDMD::FabSliceParams* params);
    // The first connection bound to the property, or null.
    akDMD::ValuePropertyConnection* connectionOf(const akSupport::Property* property);

    void onDocumentModified(const akDMD::Modification& modification);
    void onConnectedPropertyChanged(const akSupport::ConstPropertyRef& property,
                                    akSupport::PropertyModType type);
    // The same for a connection the caller has found, whose property holds
    // a value the field has not seen.
    template <class C>
    void connectedChanged(C& connection);
    // Runs a connection's synchronisation with the document listener quiet:
    // the field's own change must not come back to the properties.
    template <class Sync>
    void syncQuietly(Sync&& sync);
    void onStageChanged(akSupport::ConstPropertyRef property, akSupport::PropertyModType type);
    void onSliceModeChanged(akSupport::ConstPropertyRef property, akSupport::PropertyModType type);
    void onDistributionChanged(akSupport::ConstPropertyRef property, akSupport::PropertyModType type);
    void onUnitsChanged(akSupport::ConstPropertyRef property, akSupport::PropertyModType type);
    void onMaterialChanged(akSupport::ConstPropertyRef property, akSupport::PropertyModType type);
    void onPresetChanged(akSupport::ConstPropertyRef property, akSupport::PropertyModType type);
    void onModelSizeChanged(akSupport::ConstPropertyRef property, akSupport::PropertyModType type);
    void onDepthSettingChanged(akSupport::ConstPropertyRef property, akSupport::PropertyModType type);
    // Refuses a count or length outside the core's limits (akSupport::limitOf)
    // before it is stored: the property keeps its value and the reason is
    // noted for the front door that wrote it (akSupport::takeRefusal).
    void onValidateLimited(akSupport::ConstPropertyRef property, akSupport::ConstItemRef& value);
    // Refuses, the same way, a preset whose lengths lie outside those limits
    // (the presets file is the user's to edit): nothing of it is applied.
    void onValidatePreset(akSupport::ConstPropertyRef property, akSupport::ConstItemRef& value);
    // Refuses, the same way, a value outside the set of a property that
    // takes one of a few values (sliceMode, sliceDistribution, stockUnits,
    // modelUnits: akSupport::choicesOf; materialNameIndex: -1 or a material
    // preset's index).
    void onValidateChoice(akSupport::ConstPropertyRef property, akSupport::ConstItemRef& value);
    // Whether the property's end of write is that of a refused value put
    // back (forgotten once asked).
    bool wasRestored(const akSupport::ConstPropertyRef& property);

    // What a model size asks of the model: the transform scaled on top of its
    // own, every side after it and before it, in model units.
    struct ModelResize {
        int axis = 0;
        akDMD::Transform* transform = nullptr;
        vnLinear::AffineMatrix matrix;
        double sides[3] = {}, before[3] = {};
    };
    // False when the model has no size to scale along the property's axis.
    bool modelResize(const akSupport::Property* property, double shown, ModelResize& out) const;
    // Why a model size taken would push another side, or the transform the
    // project keeps, out of its range; empty when it does not.
    std::string modelSizeRefusal(const akSupport::Property* property, const vnString::CString& name,
                                 double shown, const std::string& given) const;

    // Transacted: the pipeline, the connections and the property handles.
    akDMA::FabPipeline* mPipeline = nullptr;
    bool mModelListening = true;
    bool mPropertyListening = true;
    // The value a refused count, spacing or model size was put back to: its
    // end of write changes nothing.
    akSupport::ConstItemRef mRestoredValue;
    // The same for a refused preset.
    akSupport::ConstItemRef mRestoredPreset;
    // In creation order; each holds the property it binds.
    vn::vector<vn::Reference<akDMD::ValuePropertyConnection>> mConnections;
    // Untransacted: where connectionOf looks first.
    int mLastConnection = 0;
    akSupport::PropertyT<akSupport::BoundedDouble> mModelSize[3];
    akSupport::PropertyT<int> mStage;
    akSupport::PropertyT<int> mNumDepths1;
    akSupport::PropertyT<int> mNumDepths2;
    akSupport::PropertyT<akSupport::BoundedDouble> mDepthDist1;
    akSupport::PropertyT<akSupport::BoundedDouble> mDepthDist2;
    akSupport::PropertyT<int> mSliceMode;
    akSupport::PropertyT<int> mDistribution;
    akSupport::PropertyT<int> mModelUnits;
    akSupport::PropertyT<int> mStockUnits;
    akSupport::PropertyT<double> mStockDepth;
    akSupport::PropertyRef mDepths2;
    akSupport::PropertyT<int> mMaterial;
    // Untransacted: undo leaves them as they are.
    akSupport::PropertyT<int> mStockPreset;
    // The last value read from "stockPreset" and its index: matching runs on
    // every change of the slice parameters, and a stored value never changes.
    akSupport::PropertyValue mPresetValue;
    int mPresetIndex = -1;
    akSupport::PropertyT<akSupport::BoundedDouble> mAssemblyTime;
    vn::Reference<FabAssembly> mAssembly;
    vn::vector<FabPreset> mPresets;
    // A preset's index in the list and its width, height, depth and kerf in
    // millimetres, made once with the list.
    struct PresetLengths {
        int index;
        double millimetres[4];
    };
    // The presets of each unit, in list order: the stock is only ever
    // matched against the presets of its own unit.
    vn::vector<PresetLengths> mPresetsOfUnit[akSupport::UnitCount];
    bool mPresetsLoaded = false;

    vnRTB::Client mClient;
};

}  // namespace akUI
