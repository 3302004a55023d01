/*
 * Wraps a core property in three references: the property itself for reading, one untransacted
 * view for writing and another for listening. setPty makes them together with the signal
 * connections, and unwrap drops them together, so a handle is either connected or empty. Apart
 * from the colour setter, one-off setters compare with the value held before they go through
 * setSingle; setters with a mod go straight to setContinuous. Both open an operation context
 * before writing, and changes come back through onModified to the action.
 */
#include "Host/akPropertyBridge.h"

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIDocument.h"
#include "Host/akDynamicDispatch.h"
#include "Host/akHostSession.h"
#include "Support/akBoundedValue.h"
#include "Support/akPropertyAccess.h"

namespace akHost {

namespace {

// Only change and end pass through; any other number, 7 for instance, begins an edit.
akSupport::PropertyModType modKind(int mod) {
    return mod == akSupport::kPropertyModChange || mod == akSupport::kPropertyModEnd
               ? akSupport::PropertyModType(mod)
               : akSupport::kPropertyModBegin;
}

// A null set, as when no document is current, gives an empty map.
akProperty::Map propertiesOf(Session& session, akSupport::PropertySet* set) {
    akProperty::Map properties;
    if (!set) return properties;
    for (const auto& [name, property] : set->properties())
        properties.emplace(stringFromCString(name), std::make_shared<akProperty>(session, property));
    return properties;
}

}  // namespace

akProperty::akProperty(Session& session, const akSupport::PropertyRef& property) : mSession(session) {
    setPty(property);
}

akProperty::~akProperty() { unwrap(); }

akProperty::Map akProperty::getCurrentProperties(Session& session) {
    // Opened before the application is asked for its document, and kept open until the handles are
    // made.
    OperationContext scope(session, akUI::Context::Untransacted);
    akUI::Document* document = session.application().getCurrentDocument();
    return propertiesOf(session, document ? document->getCurrentToolProperties() : nullptr);
}

akProperty::Map akProperty::getSessionProperties(Session& session) {
    OperationContext scope(session, akUI::Context::Untransacted);
    return propertiesOf(session, session.application().getPropertySet());
}

std::vector<std::shared_ptr<akProperty>> akProperty::fromList(
    Session& session, const vn::vector<akSupport::Property*>& properties) {
    std::vector<std::shared_ptr<akProperty>> handles;
    handles.reserve(properties.size());
    // Entries are not filtered, so positions in the result match those in the list; a null entry
    // gets a handle that holds nothing.
    for (akSupport::Property* property : properties)
        handles.push_back(std::make_shared<akProperty>(session, akSupport::PropertyRef(property)));
    return handles;
}

// Disconnects first, because the connections lead from the listening view's signal to this object.
// The action stays set, so a handle given another property goes on telling the same receiver.
// Calling this on an empty handle is harmless, as happens when the handle is destroyed after its
// document closed.
void akProperty::unwrap() {
    mClient.disconnectAll();
    mListener = nullptr;
    mWriter = nullptr;
    mProperty = nullptr;
}

void akProperty::setPty(const akSupport::PropertyRef& property) {
    // Read before letting go: property may be the one held now.
    const akSupport::PropertyRef next(property);
    // Drops the old connections too; without this the handle would still be told of changes to its
    // previous property.
    unwrap();
    if (!next) return;
    // A transacted property gets its untransacted twin here on first use.
    OperationContext scope(mSession, akUI::Context::Untransacted);
    mProperty = next;
    mWriter = akSupport::createUnTxdView(next);
    mListener = akSupport::createUnTxdView(next);
    vnRTB::connectMember(
        mListener->modifiedSignal,
        new vnRTB::Function2ArgsMember<akSupport::ConstPropertyRef, akSupport::PropertyModType, akProperty>(
            this, &akProperty::onModified),
        mClient);
    // Its transaction manager is the current document's, and goes with it.
    if (next->isTransacted())
        if (akUI::Document* document = mSession.application().getCurrentDocument())
            vnRTB::connectMember(document->closing,
                                 new vnRTB::FunctionArgMember<akUI::Document*, akProperty>(
                                     this, &akProperty::onDocumentClosing),
                                 mClient);
}

void akProperty::onDocumentClosing(akUI::Document*) { unwrap(); }

void akProperty::onModified(akSupport::ConstPropertyRef, akSupport::PropertyModType type) {
    if (!mAction) return;
    // A copy: the action may replace itself.
    const Action action = mAction;
    action(*this, type == akSupport::kPropertyModEnd ? 2 : type == akSupport::kPropertyModChange ? 1 : 0);
}

std::string akProperty::name() const {
    return mProperty ? stringFromCString(mProperty->name()) : std::string();
}

std::string akProperty::basename() const {
    return mProperty ? stringFromCString(mProperty->basename()) : std::string();
}

template <class T>
bool akProperty::setSingle(const T& value) {
    // An empty handle answers false here, before any operation is opened.
    if (!mWriter) return false;
    OperationContext scope(mSession, akUI::Context::Transacted);
    const akSupport::PropertyRef writer(mWriter);
    return akSupport::set<T>(writer, value, akSupport::kPropertyModFull);
}

template <class T>
bool akProperty::setContinuous(const T& value, int mod) {
    if (!mWriter) return false;
    const akSupport::PropertyModType kind = modKind(mod);
    // The context and the write below must get the same kind, the one modKind settled on. A drag
    // sends 0 once, then 1 for each step, then 2 to close the edit.
    OperationContext scope(mSession, kind);
    const akSupport::PropertyRef writer(mWriter);
    return akSupport::set<T>(writer, value, kind);
}

std::string akProperty::stringValue() const {
    return stringFromCString(akSupport::get<vnString::CString>(mProperty));
}

bool akProperty::setString(const std::string& value) {
    if (stringValue() == value) return true;
    return setSingle(cStringFromString(value));
}

int akProperty::enumValue() const { return akSupport::get<int>(mProperty); }

bool akProperty::setEnum(int value) {
    if (enumValue() == value) return true;
    return setSingle(value);
}

bool akProperty::boolValue() const { return akSupport::get<bool>(mProperty); }

bool akProperty::setBool(bool value) {
    if (boolValue() == value) return true;
    return setSingle(value);
}

double akProperty::doubleValue() const { return akSupport::get<double>(mProperty); }

bool akProperty::setDouble(double value) {
    // An exact comparison without tolerance: with 0.3 held, the sum 0.1 + 0.2 differs in its last
    // bits and is written as a change.
    if (doubleValue() == value) return true;
    return setSingle(value);
}

bool akProperty::setDouble(double value, int mod) { return setContinuous(value, mod); }

akBoundedDouble akProperty::boundedDoubleValue() const {
    const auto bounded = akSupport::get<akSupport::BoundedDouble>(mProperty);
    return {bounded.value(), bounded.minimum(), bounded.maximum()};
}

bool akProperty::setBoundedDouble(const akBoundedDouble& value) {
    // Compares the limits as well as the value, so the same number with a new range is still
    // written.
    if (boundedDoubleValue() == value) return true;
    return setSingle(akSupport::BoundedDouble(value.value, value.minValue, value.maxValue));
}

bool akProperty::setBoundedDouble(const akBoundedDouble& value, int mod) {
    return setContinuous(akSupport::BoundedDouble(value.value, value.minValue, value.maxValue), mod);
}

double akProperty::doubleValueMin() const { return boundedDoubleValue().minValue; }

double akProperty::doubleValueMax() const { return boundedDoubleValue().maxValue; }

double akProperty::doubleValueFraction() const {
    const akBoundedDouble bounded = boundedDoubleValue();
    // An empty range has no inside: 0, not the quotient by zero.
    if (bounded.maxValue == bounded.minValue) return 0.0;
    // With a range of 2 to 10, the value 4 gives (4 - 2) / (10 - 2) = 0.25. The result is not
    // clamped.
    return (bounded.value - bounded.minValue) / (bounded.maxValue - bounded.minValue);
}

double akProperty::doubleValueFromFraction(double f) const {
    const akBoundedDouble bounded = boundedDoubleValue();
    // The inverse of doubleValueFraction: for 2 to 10, f = 0.25 gives 0.75 * 2 + 0.25 * 10 = 4.
    // Weighting both limits makes f = 0 and f = 1 hit them exactly. An f outside 0 to 1 runs past
    // the range: 1.5 gives 14.
    return (1.0 - f) * bounded.minValue + f * bounded.maxValue;
}

vnUtil::Color akProperty::colorValue() const { return akSupport::get<vnUtil::Color>(mProperty); }

bool akProperty::setColor(const vnUtil::Color& value) { return setSingle(value); }

bool akProperty::setColor(const vnUtil::Color& value, int mod) { return setContinuous(value, mod); }

vnUtil::Color akProperty::colorFromComponents(const std::vector<double>& c) {
    // The count alone decides the meaning: {0.5, 0.8} becomes the grey (0.5, 0.5, 0.5) with alpha
    // 0.8. Components are not clamped.
    switch (c.size()) {
        case 2:
            return {float(c[0]), float(c[0]), float(c[0]), float(c[1])};
        case 3:
            return {float(c[0]), float(c[1]), float(c[2]), 1.0f};
        case 4:
            return {float(c[0]), float(c[1]), float(c[2]), float(c[3])};
        default:
            return {0.0f, 0.0f, 0.0f, 1.0f};
    }
}

}  // namespace akHost
