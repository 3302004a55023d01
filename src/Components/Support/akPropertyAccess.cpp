#include "Support/akPropertyAccess.h"

#include "Resources/PropertyList/akPLSTParser.h"

namespace akSupport {

namespace {

// Reads the bounded form while it tests it.
class Parser : public akPLST::Parser {
public:
    explicit Parser(const ConstItemRef& item) : akPLST::Parser(item, false) {}

    template <class B>
    bool readBounded(B& out) {
        if (!isNumberArray(3)) return false;
        akPLST::convert(out, item());
        return true;
    }
};

template <class B>
bool isBounded(const ConstPropertyRef& property) {
    if (!property) return false;
    B bounded;
    return Parser(property->value()).readBounded(bounded);
}

template <class N, class B>
void getNumber(const ConstPropertyRef& property, N& out) {
    if (!property) return;
    B bounded;
    if (Parser(property->value()).readBounded(bounded))
        out = bounded.value();
    else
        akPLST::convert(out, property->value());
}

template <class N, class B>
bool setNumber(const PropertyRef& property, N value, PropertyModType type) {
    if (!property) return true;
    // One read of the current item both tests the bounded form and takes its range.
    const ConstItemRef current = property->value();
    B bounded;
    if (current && Parser(current).readBounded(bounded)) {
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
