#include "Support/akPropertyAccess.h"

#include <typeinfo>

namespace akSupport {

namespace {

// Reads the bounded form while it tests it: an array of exactly three
// numbers. Every number write and read of a property asks, so the test walks
// the item itself rather than building a parser with its references.
template <class B>
bool readBounded(const ConstItemRef& item, B& out) {
    const akPLST::Item* found = item.get();
    if (!found || typeid(*found) != typeid(akPLST::Array)) return false;
    const auto* array = static_cast<const akPLST::Array*>(found);
    if (array->size() != 3) return false;
    decltype(out.value()) v[3];
    for (int i = 0; i < 3; ++i)
        if (!akPLST::detail::read(v[i], array->get(i).get())) return false;
    out = B(v[0], v[1], v[2]);
    return true;
}

template <class B>
bool isBounded(const ConstPropertyRef& property) {
    if (!property) return false;
    B bounded;
    return readBounded(property->value(), bounded);
}

template <class N, class B>
void getNumber(const ConstPropertyRef& property, N& out) {
    if (!property) return;
    const ConstItemRef item = property->value();
    B bounded;
    if (readBounded(item, bounded))
        out = bounded.value();
    else
        akPLST::convert(out, item);
}

template <class N, class B>
bool setNumber(const PropertyRef& property, N value, PropertyModType type) {
    if (!property) return true;
    // One read of the current item both tests the bounded form and takes its range.
    const ConstItemRef current = property->value();
    B bounded;
    if (readBounded(current, bounded)) {
        bounded.setValue(value);
        return set<B>(property, bounded, type);
    }
    ConstItemRef item(new akPLST::Double(double(value)));
    return property->setValue(item, type);
}

}  // namespace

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
    return setNumber<double, BoundedDouble>(property, value, type);
}

bool set(PropertyRef property, const double& value) { return set<double>(property, value, kPropertyModFull); }
bool set(PropertyRef property, const int& value) { return set<int>(property, value, kPropertyModFull); }

}  // namespace akSupport
