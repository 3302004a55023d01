#pragma once

// The host's handle on one of the core's properties: the current tool's
// settings and the application's own, read and written by the screens.
//
// akProperty offers typed getters and setters. A single change opens an
// undoable operation (a change to the value already held answers true and
// does nothing, so it adds no undo step); a change of a continuous edit
// (kind 0 begins it, 1 continues, 2 ends, anything else counts as 0) runs
// in the interaction operation of its kind. Writes go through a view of
// the property in its group, so the property's owner (the tool) hears
// them; a second view hears every change of the group, whoever made it,
// and passes it to the action with the kind 0, 1 or 2 (a single change
// arrives as 0, 1, 2). A handle keeps its property alive, also after its
// tool went. A transacted property lives on its document's transaction
// manager, so its handle lets go of it when that document closes: from then
// on reads give the defaults, writes do nothing and letting the handle go
// touches nothing. The session outlives its handles. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/vnBitField.h"
#include "Base/vnRTB.h"
#include "Support/akProperty.h"

namespace akUI {
class Document;
}

namespace akHost {

class Session;

// A number with its range; the default range is the empty [1, 0].
struct akBoundedDouble {
    double value = 0.0;
    double minValue = 1.0;
    double maxValue = 0.0;

    static akBoundedDouble boundedDoubleWithValue(double value) { return {value, 1.0, 0.0}; }
    static akBoundedDouble boundedDoubleWithValue(double value, double minValue, double maxValue) {
        return {value, minValue, maxValue};
    }
    friend bool operator==(const akBoundedDouble&, const akBoundedDouble&) = default;
};

class akProperty {
public:
    // Told of each change: the property and the kind 0, 1 or 2.
    using Action = std::function<void(akProperty& property, int kind)>;
    using Map = std::map<std::string, std::shared_ptr<akProperty>>;

    akProperty(Session& session, const akSupport::PropertyRef& property);
    ~akProperty();
    akProperty(const akProperty&) = delete;
    akProperty& operator=(const akProperty&) = delete;

    // The current tool's properties by name; empty without a current tool.
    static Map getCurrentProperties(Session& session);
    // The application's settings (those read from "Properties.lua").
    static Map getSessionProperties(Session& session);
    // One handle per property, in the same order.
    static std::vector<std::shared_ptr<akProperty>> fromList(
        Session& session, const vn::vector<akSupport::Property*>& properties);

    const akSupport::PropertyRef& pty() const { return mProperty; }
    // Wraps another property (null: none).
    void setPty(const akSupport::PropertyRef& property);
    // Null: nobody is told.
    void setAction(Action action) { mAction = std::move(action); }
    const Action& action() const { return mAction; }

    std::string name() const;
    // The part after the last ".", or the whole name.
    std::string basename() const;

    std::string stringValue() const;
    bool setString(const std::string& value);
    int enumValue() const;
    // Keeps the range of a bounded whole number.
    bool setEnum(int value);
    bool boolValue() const;
    bool setBool(bool value);
    double doubleValue() const;
    // Keeps the range of a bounded number.
    bool setDouble(double value);
    bool setDouble(double value, int mod);
    akBoundedDouble boundedDoubleValue() const;
    bool setBoundedDouble(const akBoundedDouble& value);
    bool setBoundedDouble(const akBoundedDouble& value, int mod);
    double doubleValueMin() const;
    double doubleValueMax() const;
    // Where the value lies in its range, 0 at the minimum and 1 at the
    // maximum; 0 for an empty range (minimum equal to maximum).
    double doubleValueFraction() const;
    // The number at fraction f of the range; nothing is written.
    double doubleValueFromFraction(double f) const;
    vnUtil::Color colorValue() const;
    // Always a change, even to the colour already held.
    bool setColor(const vnUtil::Color& value);
    bool setColor(const vnUtil::Color& value, int mod);
    // A colour from a platform colour's components: grey and alpha, red
    // green blue (opaque), or all four; any other count is opaque black.
    static vnUtil::Color colorFromComponents(const std::vector<double>& components);

private:
    // Writes item through the write view in an undoable operation, kind 3.
    template <class T>
    bool setSingle(const T& value);
    template <class T>
    bool setContinuous(const T& value, int mod);
    void onModified(akSupport::ConstPropertyRef property, akSupport::PropertyModType type);
    void onDocumentClosing(akUI::Document* document);
    void unwrap();

    Session& mSession;
    akSupport::PropertyRef mProperty;
    akSupport::PropertyRef mWriter;
    akSupport::PropertyRef mListener;
    Action mAction;
    vnRTB::Client mClient;
};

}  // namespace akHost
