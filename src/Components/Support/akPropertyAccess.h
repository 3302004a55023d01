#pragma once

// Typed access to properties: get<T> and set<T> convert between a typed value
// and the property's item. Numbers keep the range of a bounded value: a plain
// number written into a property whose value has the bounded form replaces
// only the value. Reads of a value of another form leave the output as it was
// (the by-value reads then give T's default).

#include "Support/akBoundedValue.h"
#include "Support/akProperty.h"

namespace akSupport {

// Whether the property's value is an array of exactly three numbers; the two
// tests give the same answer, callers pick the one matching what they read.
bool isBoundedDouble(const ConstPropertyRef& property);
bool isBoundedInt(const ConstPropertyRef& property);

// What get<double> reads, from an item at hand.
void readNumber(const ConstItemRef& item, double& out);

template <class T>
void get(ConstPropertyRef property, T& out) {
    if (property) akPLST::convert(out, property->value());
}
template <>
void get<int>(ConstPropertyRef property, int& out);
template <>
void get<double>(ConstPropertyRef property, double& out);

template <class T>
T get(ConstPropertyRef property) {
    T out{};
    get<T>(property, out);
    return out;
}

// Returns false when a validator replaced the item.
template <class T>
bool set(PropertyRef property, const T& value, PropertyModType type) {
    if (!property) return true;
    vn::Reference<akPLST::Item> item;
    akPLST::convert(item, value);
    ConstItemRef proposed(item);
    return property->setValue(proposed, type);
}
template <>
bool set<int>(PropertyRef property, const int& value, PropertyModType type);
template <>
bool set<double>(PropertyRef property, const double& value, PropertyModType type);

// Full changes.
bool set(PropertyRef property, const double& value);
bool set(PropertyRef property, const int& value);

// A typed handle on one property, which may be null.
template <class T>
class PropertyT {
public:
    PropertyT() = default;
    PropertyT(PropertyRef property) : mProperty(property) {}

    void reset() { mProperty = nullptr; }
    void createTxd(akTXN::Manager& manager, const vnString::CString& name) {
        mProperty = createTxdProperty(manager, name);
    }
    void createUnTxd(const vnString::CString& name) { mProperty = createUnTxdProperty(name); }
    T get() const { return akSupport::get<T>(mProperty); }
    bool set(const T& value, PropertyModType type) { return akSupport::set<T>(mProperty, value, type); }

    const PropertyRef& property() const { return mProperty; }
    PropertyRef& property() { return mProperty; }

private:
    PropertyRef mProperty;
};

}  // namespace akSupport

namespace akTXN {

// A handle kept as a transacted member saves the property's pointer.
template <class T>
struct IO<akSupport::PropertyT<T>> {
    static void write(Writer& w, const akSupport::PropertyT<T>* v) {
        IO<akSupport::PropertyRef>::write(w, &v->property());
    }
    static void read(Reader& r, akSupport::PropertyT<T>* v) {
        IO<akSupport::PropertyRef>::read(r, &v->property());
    }
    static void clear(Clear& c, akSupport::PropertyT<T>* v) {
        IO<akSupport::PropertyRef>::clear(c, &v->property());
    }
};

}  // namespace akTXN
