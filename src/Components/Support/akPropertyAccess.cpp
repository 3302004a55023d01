#include "Support/akPropertyAccess.h"

#include <cstring>
#include <type_traits>
#include <typeinfo>

namespace akSupport {

namespace {

// Reads the bounded form while it tests it: an array of exactly three
// numbers. Every number write and read of a property asks, so the test walks
// the item itself rather than building a parser with its references.
template <class B>
const akPLST::Array* readBounded(const ConstItemRef& item, B& out) {
    const akPLST::Item* found = item.get();
    if (!found || typeid(*found) != typeid(akPLST::Array)) return nullptr;
    const auto* array = static_cast<const akPLST::Array*>(found);
    if (array->size() != 3) return nullptr;
    decltype(out.value()) v[3];
    for (int i = 0; i < 3; ++i)
        if (!akPLST::detail::read(v[i], array->get(i).get())) return nullptr;
    out = B(v[0], v[1], v[2]);
    return array;
}

// A number item has no way to change, so two arrays may share it.
vn::Reference<akPLST::Item> shared(const ConstItemRef& element) {
    return vn::Reference<akPLST::Item>(const_cast<akPLST::Item*>(element.get()));
}

// The element of the earlier array when it already is exactly that number.
vn::Reference<akPLST::Item> number(const akPLST::Array* earlier, int index, double value) {
    const ConstItemRef kept = earlier->get(index);
    const akPLST::Item* element = kept.get();
    if (typeid(*element) == typeid(akPLST::Double)) {
        const double held = static_cast<const akPLST::Double*>(element)->value();
        if (std::memcmp(&held, &value, sizeof value) == 0) return shared(kept);
    }
    return vn::Reference<akPLST::Item>(new akPLST::Double(value));
}

template <class B>
ConstItemRef withValue(const akPLST::Array* earlier, const B& bounded) {
    // A copy of the earlier array shares its three number items and sizes
    // its storage once; the value's place then takes the new number.
    vn::Reference<akPLST::Array> array(new akPLST::Array(*earlier));
    (*array)[0] = new akPLST::Double(double(bounded.value()));
    if constexpr (!std::is_same_v<B, BoundedDouble>) {
        // An integer range read from a number may differ from it. (A double
        // range was read from these very items and a new value leaves it as
        // read: the items are the range.)
        (*array)[1] = number(earlier, 1, double(bounded.minimum()));
        (*array)[2] = number(earlier, 2, double(bounded.maximum()));
    }
    return ConstItemRef(array);
}

template <class B>
bool isBounded(const ConstPropertyRef& property) {
    if (!property) return false;
    // A number kept as such tells its form without an item.
    if (const PropertyValue* v = property->peekValue(); v && v->isNumber())
        return v->form() == PropertyValue::Bounded;
    B bounded;
    return readBounded(property->value(), bounded) != nullptr;
}

template <class N, class B>
void readNumberOf(const ConstItemRef& item, N& out) {
    B bounded;
    if (readBounded(item, bounded))
        out = bounded.value();
    else
        akPLST::convert(out, item);
}

template <class N, class B>
void getNumber(const ConstPropertyRef& property, N& out) {
    if (!property) return;
    // A double kept as a number is read without its item (an int goes
    // through the item, which truncates and saturates).
    if constexpr (std::is_same_v<N, double>)
        if (const PropertyValue* v = property->peekValue(); v && v->isNumber()) {
            out = v->number();
            return;
        }
    readNumberOf<N, B>(property->value(), out);
}

template <class N, class B>
bool setNumber(const PropertyRef& property, N value, PropertyModType type) {
    if (!property) return true;
    // One read of the current item both tests the bounded form and takes its range.
    const ConstItemRef current = property->value();
    B bounded;
    if (const akPLST::Array* earlier = readBounded(current, bounded)) {
        bounded.setValue(value);
        ConstItemRef item = withValue(earlier, bounded);
        return property->setValue(item, type);
    }
    ConstItemRef item(new akPLST::Double(double(value)));
    return property->setValue(item, type);
}

// A double written into a number, or into a bounded value keeping its range,
// is kept as a number: no item is made unless someone asks for it.
bool setDouble(const PropertyRef& property, double value, PropertyModType type) {
    if (!property) return true;
    const PropertyValue* current = property->peekValue();
    if (current && current->isNumber()) {
        if (current->form() == PropertyValue::Bounded)
            return property->setNumber(PropertyValue::bounded(value, current->minimum(), current->maximum()),
                                       type);
        return property->setNumber(PropertyValue::number(value), type);
    }
    // An item: one read both tests the bounded form and takes its range.
    BoundedDouble bounded;
    if (current && readBounded(property->value(), bounded))
        return property->setNumber(PropertyValue::bounded(value, bounded.minimum(), bounded.maximum()), type);
    return property->setNumber(PropertyValue::number(value), type);
}

}  // namespace

void readNumber(const ConstItemRef& item, double& out) { readNumberOf<double, BoundedDouble>(item, out); }

bool isBoundedDouble(const ConstPropertyRef& property) { return isBounded<BoundedDouble>(property); }
bool isBoundedInt(const ConstPropertyRef& property) { return isBounded<BoundedInt>(property); }

template <>
void get<int>(ConstPropertyRef property, int& out) {
    getNumber<int, BoundedInt>(property, out);
}

template <>
void get<double>(ConstPropertyRef property, double& out) {
    getNumber<double, BoundedDouble>(property, out);
}

template <>
bool set<int>(PropertyRef property, const int& value, PropertyModType type) {
    return setNumber<int, BoundedInt>(property, value, type);
}

template <>
bool set<double>(PropertyRef property, const double& value, PropertyModType type) {
    return setDouble(property, value, type);
}

bool set(PropertyRef property, const double& value) { return set<double>(property, value, kPropertyModFull); }
bool set(PropertyRef property, const int& value) { return set<int>(property, value, kPropertyModFull); }

}  // namespace akSupport
