#include "Application/Fab/akUIFabTool.h"

#include "Application/Fab/akUIFabPresets.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Application/DMG/akDMGDocumentDraw.h"
#include "Application/DMG/akDMGFabAssemblyDraw.h"
#include "Application/DMG/akDMGSelectionSet.h"
#include "Application/UI/akUICameraAnimation.h"
#include "Application/UI/akUICameraManipulator.h"
#include "Application/UI/akUIMessages.h"
#include "Application/UI/akUIOperationCallbacks.h"
#include "Application/UI/akUIPropertyBar.h"
#include "Document/Fabrication/akDMAFabModule.h"
#include "Document/Fabrication/akDMAFabPipeline.h"
#include "Document/Fabrication/akDMAMaterialPresets.h"
#include "Document/Fabrication/akDMASliceDistributions.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "Document/Fabrication/akDMDFabMesh.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSliceParams.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "Document/Model/akDMDBoundingBox.h"
#include "Document/Model/akDMDDocument.h"
#include "Document/Model/akDMDMesh.h"
#include "Document/Model/akDMDObject.h"
#include "Document/Model/akDMDTransform.h"
#include "Document/Model/akDMDValueProperty.h"
#include "Resources/PropertyList/akPLST.h"
#include "Support/akBroadcaster.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"
#include "Support/akLimits.h"
#include "Support/akProperty.h"
#include "Support/akService.h"
#include "Support/akTxnSerialization.h"
#include "Support/akUnits.h"

namespace akUI {

namespace {

// The debug channel of tool changes.
constexpr int kToolChannel = 13;
// How long the camera takes to glide to the framing view.
constexpr double kFramingSeconds = 0.5;
// Two stock lengths within this many millimetres are the same.
constexpr double kPresetTolerance = 0.0001;
// The application settings that give the numeric properties their ranges.
constexpr const char* kSettingPrefix = "ak.tools.Fab.";

using akSupport::BoundedDouble;
using akSupport::ConstPropertyRef;
using akSupport::PropertyModType;
using akSupport::PropertyRef;

using akSupport::service;

// What UnitValue::isEqual compares: the length in millimetres, converted
// the same way.
double millimetres(const akSupport::UnitValue& length) {
    return length.convertTo(akSupport::Millimetre).value;
}

// The tolerance in millimetres as the comparison converts it.
const double kPresetToleranceMm = millimetres({kPresetTolerance, akSupport::Millimetre});

// Which unit setting a length property is shown in.
enum class Shown { Stored, Stock, Third, Model };

Shown shownUnits(const vnString::CString& name) {
    if (name == "stockWidth" || name == "stockHeight" || name == "stockDepth") return Shown::Stock;
    if (name == "kerf") return Shown::Third;
    if (name == "modelWidth" || name == "modelDepth" || name == "modelHeight") return Shown::Model;
    return Shown::Stored;
}

// The shared reach of the connections to the pipeline's unit settings. The
// slice parameters hold their lengths, and the model its numbers, in the
// project's unit (akDMA::FabPipeline::storedUnit); a length is shown in its
// unit setting, converted through the pipeline's one conversion.
class UnitAdaptor : public vn::ReferenceCount {
public:
    explicit UnitAdaptor(akDMA::FabPipeline* pipeline) : mPipeline(pipeline) {}

    // The unit a length is shown and checked in.
    int unit(Shown shown) const {
        const akDMD::FabPipeline* attribute = mPipeline->getPipelineAttribute();
        switch (shown) {
            case Shown::Stock:
                return attribute->getStockUnits().get();
            case Shown::Third:
                return attribute->getThirdUnits().get();
            case Shown::Model:
                return attribute->getModelUnits().get();
            case Shown::Stored:
                break;
        }
        return mPipeline->storedUnit();
    }
    // Shown units per stored length, and the stored length of a shown unit.
    double perStored(Shown shown) const {
        return shown == Shown::Stored ? 1.0 : mPipeline->perStored(unit(shown));
    }
    double storedPer(Shown shown) const {
        return shown == Shown::Stored ? 1.0 : mPipeline->storedPer(unit(shown));
    }
    // Shown units per inch, as the limits are checked.
    double perInch(Shown shown) const { return akDMA::FabPipeline::perInch(unit(shown)); }

private:
    akDMA::FabPipeline* mPipeline;
};

using AdaptorRef = vn::Reference<UnitAdaptor>;
using BoolConnection = akDMD::TypedValuePropertyConnection<bool, AdaptorRef>;
using ListConnection = akDMD::TypedValuePropertyConnection<vn::vector<double>, AdaptorRef>;

// A length shown in the user's units and stored in the project's; which unit
// setting applies is fixed by the property's name when it is bound.
class DoubleConnection final : public akDMD::TypedValuePropertyConnection<double, AdaptorRef> {
public:
    using TypedValuePropertyConnection::TypedValuePropertyConnection;

    void bind(const PropertyRef& property) {
        setProperty(property);
        mShown = shownUnits(property->name());
    }
    void valueToProperty() override {
        if (!mProperty) return;
        akSupport::set<double>(mProperty, value()->get() * adaptor()->perStored(mShown),
                               akSupport::kPropertyModFull);
    }
    // Whether propertyToValue has nothing to do: the property holds the value
    // the field was last synchronised with (a stored property value never
    // changes, so the same one needs no second look).
    bool isSynced() const {
        if (!mProperty) return true;
        const akSupport::PropertyValue* current = mProperty->peekValue();
        return current && current->sameAs(mSynced);
    }
    void propertyToValue() override {
        if (!isSynced()) syncToValue();
    }
    // propertyToValue once isSynced has answered no.
    void syncToValue() {
        const akSupport::PropertyValue* current = mProperty->peekValue();
        // Held: the field's listeners may store a new value meanwhile.
        akSupport::PropertyValue seen = current ? *current : akSupport::PropertyValue();
        double shown = 0.0;
        if (seen.isNumber())
            shown = seen.number();
        else
            akSupport::readNumber(seen.item(), shown);
        const double stored = shown * adaptor()->storedPer(mShown);
        if (stored != value()->get()) value()->assign(stored);
        mSynced = std::move(seen);
    }

private:
    Shown mShown = Shown::Stored;
    akSupport::PropertyValue mSynced;
};

// Multiplies a length property, and the range of a bounded one, by factor.
void rescaleLength(const PropertyRef& property, double factor) {
    if (!property) return;
    if (akSupport::isBoundedDouble(property)) {
        BoundedDouble v = akSupport::get<BoundedDouble>(property);
        if (v.minimum() <= v.maximum())
            v = BoundedDouble(v.value() * factor, v.minimum() * factor, v.maximum() * factor);
        else
            v.setValue(v.value() * factor);
        akSupport::set<BoundedDouble>(property, v, akSupport::kPropertyModFull);
    } else {
        akSupport::set<double>(property, akSupport::get<double>(property) * factor,
                               akSupport::kPropertyModFull);
    }
}

// A member binding whose method is known when it is compiled: the send calls
// the method directly. The connected properties' handler runs for every kind
// of every write, the document's listener for every change.
// The method takes the property by reference: the send's argument holds it.
template <class T, void (T::*Method)(const ConstPropertyRef&, PropertyModType)>
class FixedMember2Args final : public vnRTB::Function2Args<ConstPropertyRef, PropertyModType> {
public:
    explicit FixedMember2Args(T* object) : mObject(object) {}
    void call(ConstPropertyRef property, PropertyModType type) override {
        (mObject->*Method)(property, type);
    }
    bool isInstance(void* object) const override { return static_cast<void*>(mObject) == object; }

private:
    T* mObject;
};

// The same for the property of a length connection: the begin and end of a
// write find the length synchronised already, which is asked inline here,
// and the change goes to the connection directly (the connection is one of
// the tool's while the tool is live: the handler would find the same one).
template <class T, void (T::*Method)(const ConstPropertyRef&, PropertyModType),
          void (T::*Changed)(DoubleConnection&)>
class LengthBinding final : public vnRTB::Function2Args<ConstPropertyRef, PropertyModType> {
public:
    LengthBinding(T* object, DoubleConnection* connection) : mObject(object), mConnection(connection) {}
    void call(ConstPropertyRef property, PropertyModType type) override {
        if (mObject->hasProperties() && mConnection->getProperty().get() == property.get()) {
            if (!mConnection->isSynced()) (mObject->*Changed)(*mConnection);
            return;
        }
        (mObject->*Method)(property, type);
    }
    bool isInstance(void* object) const override { return static_cast<void*>(mObject) == object; }

private:
    T* mObject;
    DoubleConnection* mConnection;
};

template <class T, void (T::*Method)(const akDMD::Modification&)>
class FixedMemberArg final : public vnRTB::FunctionArg<const akDMD::Modification&> {
public:
    explicit FixedMemberArg(T* object) : mObject(object) {}
    void call(const akDMD::Modification& modification) override { (mObject->*Method)(modification); }
    bool isInstance(void* object) const override { return static_cast<void*>(mObject) == object; }

private:
    T* mObject;
};

// Frames the scene once the document has updated.
void beginFraming() { CameraTransition::create(frameSceneView(), kFramingSeconds); }

FabTool::PresetSource& presetSource() {
    static FabTool::PresetSource source;
    return source;
}

void onInitializeTools(InitializeToolsMsg& message) {
    if (message.getTools()) message.getTools()->registerTool(new FabInfo);
}

void connectFabTool(akSupport::Broadcaster& bus) {
    vnRTB::connectGlobal(bus.getSignal<InitializeToolsMsg>(0),
                         new vnRTB::FunctionArgGlobal<InitializeToolsMsg&>(&onInitializeTools));
}

}  // namespace

// Units ----------------------------------------------------------------------

int fabUnitProperty(int unit) {
    switch (unit) {
        case akSupport::Inch:
            return 0;
        case akSupport::Foot:
            return 1;
        case akSupport::Centimetre:
            return 2;
        case akSupport::Millimetre:
            return 3;
        default:
            return -1;
    }
}

bool fabUnitFromProperty(int value, int& unit) {
    static const int units[] = {akSupport::Inch, akSupport::Foot, akSupport::Centimetre,
                                akSupport::Millimetre};
    if (value < 0 || value > 3) return false;
    unit = units[value];
    return true;
}

// FabInfo --------------------------------------------------------------------

bool FabInfo::canCreateTool() const {
    const akDMD::Document* document = service<akDMD::Document>();
    const bool found = akDMA::findPipeline() != nullptr;
    if (found && document && akDMA::pipelinesWhole(*document)) return true;
    akSupport::DebugScope scope("createTool", kToolChannel);
    scope.print("tool %s: the document has no %sfabrication pipeline\n", getName().c_str(),
                found ? "whole " : "");
    return false;
}

Tool* FabInfo::createTool() {
    if (!canCreateTool()) return nullptr;
    return new FabTool(getName());
}

RegistrationUnit& fabToolUnit() {
    static RegistrationUnit unit(&connectFabTool);
    return unit;
}

// FabTool --------------------------------------------------------------------

void FabTool::setPresetSource(PresetSource source) { presetSource() = std::move(source); }

vn::vector<FabPreset> FabTool::loadPresets() { return presetSource() ? presetSource()() : loadMfgPresets(); }

const vn::vector<FabPreset>& FabTool::presets() {
    if (!mPresetsLoaded) {
        mPresets = loadPresets();
        for (vn::vector<PresetLengths>& list : mPresetsOfUnit) list.clear();
        for (int i = 0; i < int(mPresets.size()); ++i) {
            const FabPreset& p = mPresets[i];
            const int unit = p.unit();
            if (unit < 0 || unit >= akSupport::UnitCount) continue;
            mPresetsOfUnit[unit].push_back({i,
                                            {millimetres({p.width, unit}), millimetres({p.height, unit}),
                                             millimetres({p.depth, unit}), millimetres({p.kerf, unit})}});
        }
        mPresetsLoaded = true;
    }
    return mPresets;
}

void FabTool::reloadPresets() { mPresetsLoaded = false; }

FabTool::FabTool(const vnString::CString& name) : Tool(name) {
    willModify();
    akDMD::Document* document = service<akDMD::Document>();
    if (document)
        vnRTB::connectMember(document->modified,
                             new FixedMemberArg<FabTool, &FabTool::onDocumentModified>(this), mClient);
    mPipeline = akDMA::findPipeline();
    // The properties are the parameters' fields.
    if (!mPipeline || !document || !akDMA::pipelinesWhole(*document))
        throw std::logic_error("the fabrication tool needs a document with a whole fabrication pipeline");
    buildProperties();

    // The tool's "assemblyTimeParam" is a member of the stepper's group:
    // writing either writes both.
    mAssembly = new FabAssembly(mPipeline);
    mAssemblyTime.property() = akSupport::createUnTxdView(mAssembly->getTimeProperty());
    addProperty(mAssemblyTime.property());

    // The screens call these by name; the order is the one they are listed in.
    expose("sliceTypeChanged", Context::Transacted, this, &FabTool::sliceTypeChanged);
    expose("writeOutputFile", Context::Untransacted, this, &FabTool::writeOutputFile);
    expose("setUniformDepths", Context::Transacted, this, &FabTool::setUniformDepths);
    expose("setUniformDepthsFromSelection", Context::Transacted, this,
           &FabTool::setUniformDepthsFromSelection);
    expose("getMfgPresets", Context::Untransacted, this, &FabTool::getMfgPresets);
    expose("addMfgPreset", Context::Untransacted, this, &FabTool::addMfgPreset);
    expose("deleteMfgPreset", Context::Untransacted, this, &FabTool::deleteMfgPreset);
    expose("modifyMfgPreset", Context::Untransacted, this, &FabTool::modifyMfgPreset);
    expose("assemblyNextStep", Context::Transacted, mAssembly.get(), &FabAssembly::assemblyNextStep);
    expose("assemblyPrevStep", Context::Transacted, mAssembly.get(), &FabAssembly::assemblyPrevStep);
    expose("assemblyLastStep", Context::Transacted, mAssembly.get(), &FabAssembly::assemblyLastStep);
    expose("getAssemblyInfo", Context::Transacted, this, &FabTool::getAssemblyInfo);
    expose("pipelineHasErrors", Context::Transacted, this, &FabTool::pipelineHasErrors);

    if (PropertyBar* bar = service<PropertyBar>()) bar->show(getName().c_str(), *getProperties());

    const int stage = (mPipeline->getEnabledStages() & akDMA::FabPipeline::Slice) ? 4 : 2;
    applyStage(stage);
    mStage.set(stage, akSupport::kPropertyModFull);
}

FabTool::~FabTool() { mClient.disconnectAll(); }

template <class T>
void FabTool::addTxd(akSupport::PropertyT<T>& handle, const char* name, const T& initial) {
    addTxdProperty(handle, name, initial);
}

void FabTool::listen(const PropertyRef& property, Handler handler) {
    vnRTB::connectMember(
        property->modifiedSignal,
        new vnRTB::Function2ArgsMember<ConstPropertyRef, PropertyModType, FabTool>(this, handler), mClient);
}

PropertyRef FabTool::addConnection(const vn::Reference<akDMD::ValuePropertyConnection>& connection) {
    mConnections.push_back(connection);
    PropertyRef property = connection->getProperty();
    addProperty(property);
    return property;
}

void FabTool::buildProperties() {
    willModify();
    akTXN::Manager& manager = interfaceManager();
    const AdaptorRef adaptor(new UnitAdaptor(mPipeline));
    akDMD::FabPrepParams* prep = mPipeline->getPrepParams();
    akDMD::FabSliceParams* params = mPipeline->getSliceParams();
    akSupport::PropertySet* settings = service<akSupport::PropertySet>();

    const auto boolConnection = [&](const char* name, akDMD::Value<bool>& field) {
        vn::Reference<BoolConnection> c(new BoolConnection(&manager, &field, adaptor));
        c->setProperty(akSupport::createTxdProperty(manager, name));
        c->valueToProperty();
        addConnection(c);
    };
    const auto doubleConnection = [&](const char* name, akDMD::Value<double>& field) {
        vn::Reference<DoubleConnection> c(new DoubleConnection(&manager, &field, adaptor));
        PropertyRef property = akSupport::createTxdProperty(manager, name);
        c->bind(property);
        const Shown shown = shownUnits(property->name());
        const double f = adaptor->perStored(shown);
        vnString::CString key(kSettingPrefix);
        key += name;
        PropertyRef setting = settings ? settings->find(key) : PropertyRef();
        // The range comes from the setting (in inches) in the shown units; the
        // value is shown converted from the start.
        if (setting && akSupport::isBoundedDouble(setting)) {
            const BoundedDouble range = akSupport::get<BoundedDouble>(setting);
            const double r = adaptor->perInch(shown);
            akSupport::set<BoundedDouble>(
                property, BoundedDouble(field.get() * f, range.minimum() * r, range.maximum() * r),
                akSupport::kPropertyModFull);
        } else {
            akSupport::set<double>(property, field.get() * f, akSupport::kPropertyModFull);
        }
        return addConnection(c);
    };

    boolConnection("shrinkwrap", prep->shrinkwrap);
    boolConnection("hollow", prep->hollow);
    boolConnection("thicken", prep->thicken);
    boolConnection("splitLargeParts", params->splitLargeParts);
    boolConnection("checkThinness", params->checkThinness);
    boolConnection("outline", params->outline);
    doubleConnection("minArea", params->minArea);
    doubleConnection("kerf", params->kerf);
    doubleConnection("sliceOffset", params->sliceOffset);
    doubleConnection("sliceDepth", params->sliceDepth);
    doubleConnection("stockWidth", params->stockWidth);
    doubleConnection("stockHeight", params->stockHeight);
    mStockDepth.property() = doubleConnection("stockDepth", params->stockDepth);
    doubleConnection("partDiameter", params->partDiameter);
    {
        vn::Reference<ListConnection> c(new ListConnection(&manager, &params->depths2, adaptor));
        c->setProperty(akSupport::createTxdProperty(manager, "depths2"));
        c->valueToProperty();
        mDepths2 = addConnection(c);
    }
    for (const auto& c : mConnections) {
        vnRTB::Function2Args<ConstPropertyRef, PropertyModType>* binding;
        const akDMD::ValuePropertyConnection& connection = *c;
        if (typeid(connection) == typeid(DoubleConnection))
            binding = new LengthBinding<FabTool, &FabTool::onConnectedPropertyChanged,
                                        &FabTool::connectedChanged<DoubleConnection>>(
                this, static_cast<DoubleConnection*>(c.get()));
        else
            binding = new FixedMember2Args<FabTool, &FabTool::onConnectedPropertyChanged>(this);
        vnRTB::connectMember(c->getProperty()->modifiedSignal, binding, mClient);
    }

    addTxd(mStage, "stage", 1);
    addTxd(mSliceMode, "sliceMode", int(params->getMode()));
    addTxd(mDistribution, "sliceDistribution", int(params->getDistribution()));
    akDMD::FabPipeline* attribute = mPipeline->getPipelineAttribute();
    addTxd(mModelUnits, "modelUnits", fabUnitProperty(attribute->getModelUnits().get()));
    addTxd(mStockUnits, "stockUnits", fabUnitProperty(attribute->getStockUnits().get()));
    addTxd(mMaterial, "materialNameIndex", -1);
    listen(mStage.property(), &FabTool::onStageChanged);
    listen(mSliceMode.property(), &FabTool::onSliceModeChanged);
    listen(mDistribution.property(), &FabTool::onDistributionChanged);
    listen(mModelUnits.property(), &FabTool::onUnitsChanged);
    listen(mStockUnits.property(), &FabTool::onUnitsChanged);
    listen(mMaterial.property(), &FabTool::onMaterialChanged);
    syncMaterialIndex();

    addUnTxdProperty(mStockPreset, "stockPreset", -1);
    listen(mStockPreset.property(), &FabTool::onPresetChanged);
    vnRTB::connectMember(mStockPreset.property()->validateSignal,
                         new vnRTB::Function2ArgsMember<ConstPropertyRef, akSupport::ConstItemRef&, FabTool>(
                             this, &FabTool::onValidatePreset),
                         mClient);
    syncStockPreset();

    willModify();
    const double u = mPipeline->modelUnitsPerInch();
    const char* const sizeNames[] = {"modelWidth", "modelDepth", "modelHeight"};
    const akSupport::Limit& side = akSupport::kModelSide;
    for (int i = 0; i < 3; ++i) {
        addTxd(mModelSize[i], sizeNames[i], BoundedDouble(side.least * u, side.least * u, side.most * u));
        listen(mModelSize[i].property(), &FabTool::onModelSizeChanged);
    }
    mPropertyListening = false;
    syncModelSize();
    mPropertyListening = true;

    willModify();
    addTxd(mNumDepths1, "numDepths1", 0);
    addTxd(mNumDepths2, "numDepths2", 0);
    addTxd(mDepthDist1, "depthDist1", BoundedDouble(0.0));
    addTxd(mDepthDist2, "depthDist2", BoundedDouble(0.0));
    for (const PropertyRef* p :
         {&mNumDepths1.property(), &mNumDepths2.property(), &mDepthDist1.property(), &mDepthDist2.property()})
        listen(*p, &FabTool::onDepthSettingChanged);
    mPropertyListening = false;
    syncDepthSettings();
    mPropertyListening = true;

    // Every count and length the core takes from these properties is checked
    // before it is stored, whichever front door writes it.
    std::vector<PropertyRef> limited = {
        mNumDepths1.property(),   mNumDepths2.property(),   mDepthDist1.property(),   mDepthDist2.property(),
        mModelSize[0].property(), mModelSize[1].property(), mModelSize[2].property(), mStage.property()};
    for (const auto& c : mConnections)
        if (akSupport::limitOf(c->getProperty()->name().c_str())) limited.push_back(c->getProperty());
    for (const PropertyRef& p : limited)
        vnRTB::connectMember(
            p->validateSignal,
            new vnRTB::Function2ArgsMember<ConstPropertyRef, akSupport::ConstItemRef&, FabTool>(
                this, &FabTool::onValidateLimited),
            mClient);
    // And every value of a set is one of its set.
    for (const PropertyRef* p : {&mSliceMode.property(), &mDistribution.property(), &mModelUnits.property(),
                                 &mStockUnits.property(), &mMaterial.property()})
        vnRTB::connectMember(
            (*p)->validateSignal,
            new vnRTB::Function2ArgsMember<ConstPropertyRef, akSupport::ConstItemRef&, FabTool>(
                this, &FabTool::onValidateChoice),
            mClient);
}

PropertyRef FabTool::findConnectedProperty(const vnString::CString& name) const {
    for (const auto& c : mConnections) {
        PropertyRef property = c->getProperty();
        if (property && property->name() == name) return property;
    }
    return PropertyRef();
}

PropertyRef FabTool::findProperty(const char* name) const {
    akSupport::PropertySet* set = getProperties();
    return set ? set->find(vnString::CString(name)) : PropertyRef();
}

void FabTool::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Tool::onTxnSerialize(s);
    s.member(&mPipeline);
    s.member(&mConnections);
    for (auto& size : mModelSize) s.member(&size);
    s.member(&mStage);
    s.member(&mNumDepths1);
    s.member(&mNumDepths2);
    s.member(&mDepthDist1);
    s.member(&mDepthDist2);
    s.member(&mSliceMode);
    s.member(&mDistribution);
    s.member(&mModelUnits);
    s.member(&mStockUnits);
    s.member(&mStockDepth);
    s.member(&mDepths2);
    s.member(&mMaterial);
    s.endObject(this);
}

void FabTool::onTxnRestored() {
    Tool::onTxnRestored();
    if (isLive()) showAssembly(mStage.get() == 8);
}

// Stage ----------------------------------------------------------------------

void FabTool::clearSelection() {
    akDMG::SelectionSet* selection = service<akDMG::SelectionSet>();
    if (!selection || selection->isEmpty()) return;
    willModify();
    selection->clear();
}

void FabTool::queueFraming() {
    OperationCallbacks* callbacks = service<OperationCallbacks>();
    if (!callbacks) return;
    vnRTB::connectGlobal(callbacks->getAfter()->signal, new vnRTB::FunctionVoidGlobal(&beginFraming));
}

void FabTool::showAssembly(bool on) {
    akDMG::DocumentDraw* draws = service<akDMG::DocumentDraw>();
    akDMD::FabSlices* slices = mPipeline ? mPipeline->getSlices() : nullptr;
    if (!draws || !slices) return;
    akDMD::Object* object = slices->object();
    const bool shown = dynamic_cast<akDMG::FabAssemblyDraw*>(draws->getObjectDraw(object)) != nullptr;
    if (on == shown) return;
    if (on)
        draws->setObjectDraw(object, new akDMG::FabAssemblyDraw(draws, object));
    else
        draws->resetObjectDraw(object);
}

void FabTool::applyStage(int stage) {
    // Recorded, so that undo and redo bring the assembly draw back with the
    // stage they restore.
    willModify();
    const int mode = mSliceMode.get();
    bool mesh = false;
    bool slices = false;
    switch (stage) {
        case 0:
        case 2:
            mesh = mode == 0;
            slices = mode >= 1 && mode <= 4;
            break;
        case 1:
            mesh = true;
            break;
        case 3:
        case 4:
        case 5:
        case 7:
        case 9:
            slices = true;
            break;
        case 6:
            slices = true;
            clearSelection();
            queueFraming();
            break;
        case 8:
            slices = true;
            clearSelection();
            break;
        default:
            break;
    }
    if (akDMD::Mesh* prepared = mPipeline->getPreparedMesh(); prepared && prepared->isVisible() != mesh) {
        akDMD::TypedMod<akDMD::Mesh> m(prepared);
        prepared->setVisible(mesh);
        // Only the visibility changed: the pipeline must not take it for a
        // new prepared mesh.
        m.geometryChanged = false;
        m.commit();
    }
    if (akDMD::FabSlices* set = mPipeline->getSlices(); set && set->isVisible() != slices) {
        akDMD::TypedMod<akDMD::FabSlices> m(set);
        set->setVisible(slices);
        m.commit();
    }
    if (stage == 8) {
        mPipeline->enableStages(akDMA::FabPipeline::Assembly);
        showAssembly(true);
    } else {
        mPipeline->disableStages(akDMA::FabPipeline::Assembly);
        showAssembly(false);
    }
}

// Synchronisation --------------------------------------------------------------

namespace {

// The prepared model's sides in the project's unit; false before it is prepared.
bool preparedExtents(akDMA::FabPipeline* pipeline, double (&extents)[3]) {
    akDMD::Mesh* prepared = pipeline->getPreparedMesh();
    akDMD::BoundingBox* box = prepared ? prepared->object()->findAttribute<akDMD::BoundingBox>() : nullptr;
    if (!box) return false;
    const vnLinear::Box3 world = box->getWorldBox();
    if (world.isUnset()) return false;
    extents[0] = world.max.x - world.min.x;
    extents[1] = world.max.y - world.min.y;
    extents[2] = world.max.z - world.min.z;
    return true;
}

}  // namespace

bool FabTool::heldModelSides(double (&sides)[3]) const {
    if (!preparedExtents(mPipeline, sides)) return false;
    // The model's numbers are in the project's unit.
    const double u = mPipeline->perStored(mPipeline->getPipelineAttribute()->getModelUnits().get());
    for (double& side : sides) side *= u;
    return true;
}

void FabTool::syncModelSize() {
    double sides[3];
    if (heldModelSides(sides)) showModelSides(sides);
}

void FabTool::showModelSides(const double (&sides)[3], int kept) {
    for (int i = 0; i < 3; ++i) {
        if (i == kept) continue;
        BoundedDouble v = mModelSize[i].get();
        v.setValue(sides[i]);
        mModelSize[i].set(v, akSupport::kPropertyModFull);
    }
}

void FabTool::syncDepthSettings() {
    akDMD::FabSliceParams* params = mPipeline->getSliceParams();
    mDistribution.set(int(params->getDistribution()), akSupport::kPropertyModFull);
    const vn::vector<double>& first = params->depths1.get();
    const vn::vector<double>& second = params->depths2.get();
    mNumDepths1.set(int(first.size()), akSupport::kPropertyModFull);
    mNumDepths2.set(int(second.size()), akSupport::kPropertyModFull);
    const auto spacing = [](const vn::vector<double>& list) {
        return list.size() < 2 ? 0.0 : list[1] - list[0];
    };
    mDepthDist1.set(BoundedDouble(spacing(first)), akSupport::kPropertyModFull);
    mDepthDist2.set(BoundedDouble(spacing(second)), akSupport::kPropertyModFull);
}

void FabTool::syncMaterialIndex() {
    akDMD::FabAssembly* assembly = mPipeline->getAssembly();
    const int index = assembly ? akDMA::findMaterialPreset(assembly->getMaterialName()) : -1;
    if (mMaterial.get() != index) mMaterial.set(index, akSupport::kPropertyModFull);
}

void FabTool::readShownPreset(const akSupport::PropertyValue* current) {
    mPresetIndex = mStockPreset.get();
    mPresetValue = current ? *current : akSupport::PropertyValue();
}

// Asked on every change of the slice parameters: the stored value is mostly
// the one read last time.
inline int FabTool::shownPreset() {
    const akSupport::PropertyValue* current =
        mStockPreset.property() ? mStockPreset.property()->peekValue() : nullptr;
    if (!current || !current->sameAs(mPresetValue)) readShownPreset(current);
    return mPresetIndex;
}

void FabTool::syncStockPreset() { matchStockPreset(mPipeline->getSliceParams()); }

namespace {

// A stored length (in the project's unit, of which a millimetre holds
// 1 / mmPerStored) is compared with the presets' millimetres.
struct Stored {
    akSupport::Unit unit;
    double mmPerStored;
};

// Whether a stored length is within the tolerance of one in millimetres.
// A length plainly farther off than the tolerance fails without its
// conversion: the two conversions differ from one product by a few parts in
// 1e15, the margin is a part in 1e9 (not-a-number and infinite lengths take
// the conversion).
inline bool plainlyApart(double stored, const Stored& in, double millimetres) {
    const double near = stored * in.mmPerStored;
    return std::fabs(near - millimetres) >
           kPresetToleranceMm + 1e-9 * (std::fabs(near) + std::fabs(millimetres));
}

// Whether the stock's width, height, depth and kerf each convert to within
// the tolerance of a preset's (in millimetres). Out of line: it runs only for
// a stock whose width is near a preset's.
[[gnu::noinline]] bool stockMatches(const akDMD::FabSliceParams& params, const akDMD::FabPipeline& attribute,
                                    int stockUnit, const Stored& in, const double (&lengths)[4]) {
    const akDMD::Value<double>* const fields[4] = {&params.stockWidth, &params.stockHeight,
                                                   &params.stockDepth, &params.kerf};
    for (int k = 0; k < 4; ++k) {
        const double stored = fields[k]->get();
        if (plainlyApart(stored, in, lengths[k])) return false;
        // The kerf is shown in the third unit setting.
        const int unit = k < 3 ? stockUnit : attribute.getThirdUnits().get();
        const double shown = millimetres(akSupport::UnitValue(stored, in.unit).convertTo(unit));
        if (!(std::fabs(shown - lengths[k]) <= kPresetToleranceMm)) return false;
    }
    return true;
}

}  // namespace

void FabTool::matchStockPreset(akDMD::FabSliceParams* params) {
    const vn::vector<FabPreset>& list = mPresetsLoaded ? mPresets : presets();
    if (list.empty()) {
        if (shownPreset() != -1) mStockPreset.set(-1, akSupport::kPropertyModFull);
        return;
    }
    const akDMD::FabPipeline* attribute = mPipeline->getPipelineAttribute();
    const int stockUnit = attribute->getStockUnits().get();
    // Only the presets of the stock's unit can match, and matching runs on
    // every change of the slice parameters: the width alone turns away most
    // presets here, the full comparison runs for the few left.
    int found = -1;
    if (stockUnit >= 0 && stockUnit < akSupport::UnitCount && !mPresetsOfUnit[stockUnit].empty()) {
        const akSupport::Unit unit = mPipeline->storedUnit();
        const Stored in{unit, millimetres({1.0, unit})};
        const double width = params->stockWidth.get();
        for (const PresetLengths& p : mPresetsOfUnit[stockUnit])
            if (!plainlyApart(width, in, p.millimetres[0]) &&
                stockMatches(*params, *attribute, stockUnit, in, p.millimetres)) {
                found = p.index;
                break;
            }
    }
    if (shownPreset() != found) mStockPreset.set(found, akSupport::kPropertyModFull);
}

// Methods the handlers share -----------------------------------------------------

void FabTool::sliceTypeChanged(int mode) {
    willModify();
    mPipeline->setAutoRun(false);
    akDMD::FabSliceParams* params = mPipeline->getSliceParams();
    if (mode == 0) {
        mPipeline->disableStages(akDMA::FabPipeline::Slice);
        {
            akDMD::TypedMod<akDMD::FabSliceParams> m(params);
            params->setMode(akDMD::FabSliceParams::None);
            m.commit();
        }
        mPipeline->setAutoRun(true);
        applyStage(2);
        mStage.set(2, akSupport::kPropertyModFull);
        return;
    }
    mPipeline->enableStages(akDMA::FabPipeline::Slice);
    {
        akDMD::TypedMod<akDMD::FabSliceParams> m(params);
        params->setMode(akDMD::FabSliceParams::Mode(mode));
        if (mode != akDMD::FabSliceParams::Stacked)
            akDMA::distributeSecondDepths(mPipeline, &m, mNumDepths2.get());
        m.commit();
    }
    mPipeline->setAutoRun(true);
    applyStage(4);
    mStage.set(4, akSupport::kPropertyModFull);
}

void FabTool::distributeDepths(int list, akDMD::Modification& m) {
    akDMD::FabSliceParams* params = mPipeline->getSliceParams();
    const bool bySpacing = params->getDistribution() == akDMD::FabSliceParams::BySpacing;
    if (list == 1) {
        if (bySpacing)
            akDMA::distributeDepthsBySpacing(mPipeline, &m, mDepthDist1.get().value());
        else
            akDMA::distributeDepthsByCount(mPipeline, &m, mNumDepths1.get());
    } else if (list == 2) {
        if (bySpacing && !params->isRadialMode())
            akDMA::distributeDepthsForMode(mPipeline, &m, mDepthDist2.get().value());
        else
            akDMA::distributeSecondDepths(mPipeline, &m, mNumDepths2.get());
    }
    clearSelection();
}

void FabTool::setUniformDepths(int list) {
    if (!mPropertyListening) return;
    mPropertyListening = false;
    try {
        akDMD::TypedMod<akDMD::FabSliceParams> m(mPipeline->getSliceParams());
        distributeDepths(list, m);
        m.commit();
    } catch (...) {
        mPropertyListening = true;
        throw;
    }
    mPropertyListening = true;
}

// Listeners ----------------------------------------------------------------------

void FabTool::onDocumentModified(const akDMD::Modification& modification) {
    if (!isLive()) return;
    akDMD::Attribute* attribute = modification.attribute();
    // Every change of the document comes here: the slice parameters are
    // known by their type and object rather than looked up among the
    // pipeline object's attributes.
    const akDMD::FabPipeline* linked = mPipeline->getPipelineAttribute();
    const bool ofParams = attribute && linked && attribute->object() &&
                          attribute->object() == linked->object() &&
                          typeid(*attribute) == typeid(akDMD::FabSliceParams);
    if (ofParams) matchStockPreset(static_cast<akDMD::FabSliceParams*>(attribute));
    if (!mModelListening) return;
    if (!ofParams && attribute != mPipeline->getPrepParams() && attribute != mPipeline->getAssembly()) return;
    mPropertyListening = false;
    mModelListening = false;
    try {
        for (const auto& c : mConnections) c->valueToProperty();
        syncModelSize();
        syncDepthSettings();
        syncStockPreset();
        syncMaterialIndex();
    } catch (...) {
        mModelListening = true;
        mPropertyListening = true;
        throw;
    }
    mModelListening = true;
    mPropertyListening = true;
}

void FabTool::onConnectedPropertyChanged(const ConstPropertyRef& property, PropertyModType) {
    if (!mPropertyListening || !isLive()) return;
    if (akDMD::ValuePropertyConnection* c = connectionOf(property.get()))
        syncQuietly([c] { c->propertyToValue(); });
}

template <class C>
void FabTool::connectedChanged(C& connection) {
    if (!mPropertyListening || !isLive()) return;
    syncQuietly([&connection] { connection.syncToValue(); });
}

template <class Sync>
void FabTool::syncQuietly(Sync&& sync) {
    mModelListening = false;
    try {
        sync();
    } catch (...) {
        mModelListening = true;
        throw;
    }
    mModelListening = true;
}

akDMD::ValuePropertyConnection* FabTool::connectionOf(const akSupport::Property* property) {
    // A write tells the property's listeners three times: the connection
    // found last is asked first (each connection binds a property of its own,
    // so the first match is the only one).
    const int count = mConnections.size();
    if (mLastConnection < count && mConnections[mLastConnection]->getProperty().get() == property)
        return mConnections[mLastConnection].get();
    for (int i = 0; i < count; ++i)
        if (mConnections[i]->getProperty().get() == property) {
            mLastConnection = i;
            return mConnections[i].get();
        }
    return nullptr;
}

bool FabTool::wasRestored(const ConstPropertyRef& property) {
    const akSupport::ConstItemRef restored = std::exchange(mRestoredValue, akSupport::ConstItemRef());
    return restored && property->value().get() == restored.get();
}

void FabTool::onStageChanged(ConstPropertyRef property, PropertyModType type) {
    if (type != akSupport::kPropertyModEnd || !isLive() || wasRestored(property)) return;
    applyStage(akSupport::get<int>(property));
}

void FabTool::onSliceModeChanged(ConstPropertyRef property, PropertyModType type) {
    if (type != akSupport::kPropertyModEnd || !mPropertyListening || !isLive() || wasRestored(property))
        return;
    sliceTypeChanged(akSupport::get<int>(property));
}

void FabTool::onDistributionChanged(ConstPropertyRef property, PropertyModType type) {
    if (type != akSupport::kPropertyModEnd || !mPropertyListening || !isLive() || wasRestored(property))
        return;
    const int distribution = akSupport::get<int>(property);
    akDMD::FabSliceParams* params = mPipeline->getSliceParams();
    akDMD::TypedMod<akDMD::FabSliceParams> m(params);
    params->setDistribution(akDMD::FabSliceParams::Distribution(distribution));
    if (distribution == 1 || distribution == 2) {
        distributeDepths(1, m);
        distributeDepths(2, m);
    }
    m.commit();
}

void FabTool::onUnitsChanged(ConstPropertyRef property, PropertyModType type) {
    if (type != akSupport::kPropertyModEnd || !mPropertyListening || !isLive() || wasRestored(property))
        return;
    int unit = 0;
    if (!fabUnitFromProperty(akSupport::get<int>(property), unit)) return;
    akDMD::FabPipeline* attribute = mPipeline->getPipelineAttribute();
    const auto rescale = [this](const PropertyRef& p, double factor) {
        mPropertyListening = false;
        try {
            rescaleLength(p, factor);
        } catch (...) {
            mPropertyListening = true;
            throw;
        }
        mPropertyListening = true;
    };
    if (property.get() == mStockUnits.property().get()) {
        if (attribute->getStockUnits().get() == unit) return;
        const double oldStock = mPipeline->inchesPerStockUnit();
        // The kerf was shown in its own unit setting.
        const double oldKerf = mPipeline->inchesPerUnit();
        attribute->getStockUnits().assign(unit);
        attribute->getThirdUnits().assign(unit);
        const double perInch = mPipeline->stockUnitsPerInch();
        for (const char* name : {"stockHeight", "stockWidth", "stockDepth"})
            rescale(findConnectedProperty(name), oldStock * perInch);
        rescale(findConnectedProperty("kerf"), oldKerf * mPipeline->unitsPerInch());
        return;
    }
    if (attribute->getModelUnits().get() == unit) return;
    const double oldModel = mPipeline->inchesPerModelUnit();
    attribute->getModelUnits().assign(unit);
    const double factor = oldModel * mPipeline->modelUnitsPerInch();
    for (auto& size : mModelSize) rescale(size.property(), factor);
}

void FabTool::onMaterialChanged(ConstPropertyRef property, PropertyModType type) {
    if (type != akSupport::kPropertyModEnd || !isLive() || wasRestored(property)) return;
    const int index = akSupport::get<int>(property);
    akDMD::FabAssembly* assembly = mPipeline->getAssembly();
    if (index == -1 || !assembly) return;
    akDMD::TypedMod<akDMD::FabAssembly> m(assembly, akDMD::TypedMod<akDMD::FabAssembly>::Material);
    assembly->setMaterialName(akDMA::getMaterialPresetName(index));
    m.commit();
}

void FabTool::onPresetChanged(ConstPropertyRef property, PropertyModType type) {
    if (type != akSupport::kPropertyModEnd || !isLive()) return;
    // A refused preset was put back: nothing of it is applied.
    const akSupport::ConstItemRef restored = std::exchange(mRestoredPreset, akSupport::ConstItemRef());
    if (restored && property->value().get() == restored.get()) return;
    const int index = akSupport::get<int>(property);
    if (index == -1) return;
    // The list the validator read from the file just now.
    const vn::vector<FabPreset>& list = presets();
    if (index < 0 || index >= int(list.size())) return;
    const FabPreset preset = list[index];
    mStockUnits.set(preset.units, akSupport::kPropertyModFull);
    onUnitsChanged(ConstPropertyRef(mStockUnits.property().get()), akSupport::kPropertyModEnd);

    akDMD::FabSliceParams* params = mPipeline->getSliceParams();
    // Stored in the project's unit.
    const akSupport::Unit unit = mPipeline->storedUnit();
    const auto stored = [&](double v) {
        return akSupport::UnitValue(v, preset.unit()).convertTo(unit).value;
    };
    params->setStock(
        {stored(preset.width), stored(preset.height), stored(preset.depth), stored(preset.kerf)});
}

void FabTool::onModelSizeChanged(ConstPropertyRef property, PropertyModType type) {
    // A refused size was put back: the model stays as it is.
    if (type != akSupport::kPropertyModEnd || !mPropertyListening || !isLive() || wasRestored(property))
        return;
    ModelResize resize;
    if (!modelResize(property.get(), akSupport::get<double>(property), resize)) return;
    {
        akDMD::TypedMod<akDMD::Transform> m(resize.transform);
        resize.transform->setMatrix(resize.matrix);
        m.commit();
    }
    // Prepared again at its new scale, the model tells the sides it holds,
    // its points in single precision (152.4, where the scale gives
    // 152.399996185303); else the scale's.
    double held[3];
    const double asked = resize.sides[resize.axis];
    const bool prepared = heldModelSides(held) && std::abs(held[resize.axis] - asked) <= 1e-6 * asked;
    mPropertyListening = false;
    showModelSides(prepared ? held : resize.sides, resize.axis);
    mPropertyListening = true;
    queueFraming();
}

bool FabTool::modelResize(const akSupport::Property* property, double shown, ModelResize& out) const {
    int axis = 0;
    while (axis < 3 && mModelSize[axis].property().get() != property) ++axis;
    if (axis == 3) return false;
    akDMD::Mesh* input = mPipeline->getInputMesh();
    akDMD::Transform* transform = input ? input->object()->findAttribute<akDMD::Transform>() : nullptr;
    double extents[3];
    if (!transform || !preparedExtents(mPipeline, extents)) return false;
    if (!(extents[axis] > 0)) return false;
    const int modelUnit = mPipeline->getPipelineAttribute()->getModelUnits().get();
    // The model's numbers are in the project's unit.
    const double s = shown * mPipeline->storedPer(modelUnit) / extents[axis];
    if (!std::isfinite(s) || s <= 0) return false;
    // The model already carries its earlier scale: the new one goes on top,
    // so the size asked for is the size obtained.
    out.axis = axis;
    out.transform = transform;
    out.matrix = transform->getMatrix();
    out.matrix.scaleLinear(s);
    out.matrix.m[3][0] = out.matrix.m[3][1] = out.matrix.m[3][2] = 0.0;
    const double u = mPipeline->perStored(modelUnit);
    for (int k = 0; k < 3; ++k) {
        out.sides[k] = s * extents[k] * u;
        out.before[k] = extents[k] * u;
    }
    return true;
}

std::string FabTool::modelSizeRefusal(const akSupport::Property* property, const vnString::CString& name,
                                      double shown, const std::string& given) const {
    ModelResize resize;
    if (!modelResize(property, shown, resize)) return {};
    const std::string asked = std::string(name.c_str()) + " " + given;
    const UnitAdaptor units(mPipeline);
    const double perInch = units.perInch(Shown::Model);
    const char* text = akSupport::unitSymbol(units.unit(Shown::Model));
    const char* const names[3] = {"modelWidth", "modelDepth", "modelHeight"};
    for (int k = 1; k <= 2; ++k) {
        const int other = (resize.axis + k) % 3;
        const double before = resize.before[other], after = resize.sides[other];
        if (akSupport::withinLimit(akSupport::kModelSide, after, perInch)) continue;
        // A side outside the range already may come nearer to it, not go farther.
        const bool farther = akSupport::withinLimit(akSupport::kModelSide, before, perInch) ||
                             (after > before && before > akSupport::kModelSide.most * perInch) ||
                             (after < before && before < akSupport::kModelSide.least * perInch);
        if (farther)
            return asked + " would scale the other sides too: " +
                   akSupport::checkLimit(names[other], akSupport::kModelSide, after, {}, text, perInch)
                       .text();
    }
    // The project keeps the model's place in the transform: it must open again.
    if (const akSupport::Refusal why = akDMD::modelPlaceRefusal(resize.matrix); !why.empty())
        return asked + " would scale the model past its range: the " + why.text();
    return {};
}

void FabTool::onDepthSettingChanged(ConstPropertyRef property, PropertyModType type) {
    // A refused value was put back: the positions stay as they are.
    if (type != akSupport::kPropertyModEnd || !isLive() || wasRestored(property)) return;
    const akSupport::Property* p = property.get();
    if (p == mNumDepths1.property().get() || p == mDepthDist1.property().get())
        setUniformDepths(1);
    else
        setUniformDepths(2);
}

void FabTool::onValidatePreset(ConstPropertyRef property, akSupport::ConstItemRef& value) {
    if (!isLive() || value.get() == property->value().get()) return;
    double number = std::numeric_limits<double>::quiet_NaN();
    if (akPLST::asConstDouble(value)) akSupport::readNumber(value, number);
    // -1: no preset.
    if (number == -1) return;
    // The file may have changed since the list was read.
    reloadPresets();
    const vn::vector<FabPreset>& list = presets();
    // Only an index of the list names a preset.
    const akSupport::Limit index{-1, double(list.size()) - 1, true, false};
    if (const akSupport::Refusal refused = akSupport::checkLimit(
            "stockPreset", index, number, std::isnan(number) ? akSupport::givenText(value) : std::string());
        !refused.empty()) {
        akSupport::noteRefusal(refused.text() + " (-1: none, else a preset's index)");
        value = property->value();
        mRestoredPreset = value;
        return;
    }
    const FabPreset& preset = list[int(number)];
    const akSupport::Unit unit = preset.unit();
    const double perInch = akSupport::UnitValue(1.0, akSupport::Inch).convertTo(unit).value;
    const char* text = akSupport::unitText(unit);
    const struct {
        const char* name;
        const akSupport::Limit& limit;
        double value;
    } lengths[] = {{"width", akSupport::kStockLength, preset.width},
                   {"height", akSupport::kStockLength, preset.height},
                   {"depth", akSupport::kStockLength, preset.depth},
                   {"kerf", akSupport::kKerf, preset.kerf}};
    for (const auto& length : lengths) {
        const akSupport::Refusal refused =
            akSupport::checkLimit(length.name, length.limit, length.value, {}, text ? text : "in", perInch);
        if (refused.empty()) continue;
        akSupport::noteRefusal("preset '" + std::string(preset.name.asCStringWith(vnString::kConvertPlain)) +
                               "': " + refused.text());
        value = property->value();
        mRestoredPreset = value;
        return;
    }
}

namespace {

// A number as the refusals write one.
std::string numberText(double number) {
    char text[48];
    std::snprintf(text, sizeof text, "%.15g", number);
    return text;
}

// A number, or a number with its range; NaN for a value of another kind.
double numberOf(const akSupport::ConstItemRef& value) {
    double number = std::numeric_limits<double>::quiet_NaN();
    const auto list = akPLST::asConstArray(value);
    if (akPLST::asConstDouble(value) || (list && list->size() == 3)) akSupport::readNumber(value, number);
    return number;
}

}  // namespace

void FabTool::onValidateChoice(ConstPropertyRef property, akSupport::ConstItemRef& value) {
    // The tool's own writes show what the document holds; the value held is
    // never refused.
    if (!isLive() || !mPropertyListening || value.get() == property->value().get()) return;
    const vnString::CString& name = property->name();
    const double number = numberOf(value);
    const std::string given =
        std::isnan(number) && !akPLST::asConstDouble(value) ? akSupport::givenText(value) : std::string();
    akSupport::Refusal why;
    if (const akSupport::Choices* choices = akSupport::choicesOf(name.c_str())) {
        why = akSupport::checkChoice(name.c_str(), *choices, number, given);
    } else {
        // materialNameIndex: -1 (none) or a material preset's index.
        const double presets = double(akDMA::getMaterialNames().size());
        why = akSupport::checkLimit(name.c_str(), akSupport::Limit{-1, presets - 1, true, false}, number,
                                    given);
        if (!why.empty()) why.why += " (-1: none, else a material's index)";
    }
    if (why.empty()) return;
    akSupport::noteRefusal(why.text());
    value = property->value();
    mRestoredValue = value;
}

void FabTool::onValidateLimited(ConstPropertyRef property, akSupport::ConstItemRef& value) {
    const vnString::CString& name = property->name();
    const akSupport::Limit* limit = akSupport::limitOf(name.c_str());
    // The tool's own writes show what the document holds, which its reader
    // and the setters checked; the value held (a refused one put back is
    // validated once more) is never refused.
    if (!limit || !isLive() || !mPropertyListening || value.get() == property->value().get()) return;
    const double number = numberOf(value);
    // A value of another kind is told as given.
    const std::string given =
        std::isnan(number) && !akPLST::asConstDouble(value) ? akSupport::givenText(value) : std::string();
    // A length is checked and told in the unit it is shown in.
    // (one shown as stored in the project's unit).
    const UnitAdaptor units(mPipeline);
    const Shown shown = shownUnits(name);
    const double perInch = limit->whole ? 1.0 : units.perInch(shown);
    const char* text = akSupport::unitSymbol(units.unit(shown));
    std::string why = akSupport::checkLimit(name.c_str(), *limit, number, given, text, perInch).text();
    if (why.empty() && (name == "depthDist1" || name == "depthDist2")) {
        why = akDMA::spacingRefusal(mPipeline, name == "depthDist1" ? 1 : 2, name.c_str(), number);
    }
    if (why.empty() && shown == Shown::Model)
        why = modelSizeRefusal(property.get(), name, number, given.empty() ? numberText(number) : given);
    if (why.empty()) return;
    akSupport::noteRefusal(why);
    value = property->value();
    mRestoredValue = value;
}

}  // namespace akUI
