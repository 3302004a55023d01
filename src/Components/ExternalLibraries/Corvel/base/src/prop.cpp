#include "ExternalLibraries/Corvel/base/src/prop.h"
#include "ExternalLibraries/Corvel/base/src/error.h"

#include <cmath>
#include <iostream>
#include <type_traits>

namespace corvel {

namespace {

template <class T>
bool below_value(const T& a, const T& b) {
    return a < b;
}

// Dominance: no component greater, and not equal.
template <int d>
bool below_value(const vec_t<d, double>& a, const vec_t<d, double>& b) {
    for (int i = 0; i < d; ++i)
        if (a[i] > b[i]) return false;
    return !(a == b);
}

// Lexicographic: the first ordered pair decides; equal or unordered pairs are
// skipped; a sequence that runs out first is below.
template <class E>
bool below_value(const std::vector<E>& a, const std::vector<E>& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        if (below_value(a[i], b[i])) return true;
        if (below_value(b[i], a[i])) return false;
    }
    return a.size() < b.size();
}

}  // namespace

base_prop::base_prop(const char* prop_name) : name(prop_name) {}

base_prop::~base_prop() = default;

template <class T>
prop_t<T>::prop_t(const char* prop_name, const T& initial)
    : base_prop(prop_name), value(initial), default_value(initial) {}

template <class T>
prop_t<T>::~prop_t() = default;

template <class T>
bool prop_t<T>::equal(const T& a, const T& b) {
    // Element-wise ==, so a NaN equals nothing, itself included.
    return a == b;
}

template <class T>
bool prop_t<T>::below(const T& a, const T& b) {
    return below_value(a, b);
}

template <class T>
bool prop_t<T>::is_default() const {
    return equal(value, default_value);
}

template <class T>
void prop_t<T>::reset() {
    set_value(default_value, true);
}

template <class T>
void prop_t<T>::set_value(const T& v, bool notify) {
    // A NaN lies outside every bound but is below no bound, so clamping
    // would let it through; a bounded number keeps its old value instead.
    if constexpr (std::is_floating_point_v<T>) {
        if ((min || max) && std::isnan(v)) return;
    }
    const bool differs = !equal(v, value);
    value = v;
    if (min && below(value, *min)) value = *min;
    if (max && below(*max, value)) value = *max;
    // Reports the value that was asked for, not the clamped one.
    if (notify && callback && differs) (*callback)(this, name.c_str(), v);
}

template <class T>
prop_t<T>& prop_t<T>::set_units(const char* text) {
    units = text;
    return *this;
}

template <class T>
prop_t<T>& prop_t<T>::set_info(const char* text) {
    info = text;
    return *this;
}

template <class T>
void prop_t<T>::set_min(const T& v) {
    if (min)
        *min = v;
    else
        min.reset(new T(v));
}

template <class T>
void prop_t<T>::set_max(const T& v) {
    if (max)
        *max = v;
    else
        max.reset(new T(v));
}

#define CORVEL_PROP_INSTANTIATE(T, short_name) \
    template <>                                \
    const char* prop_t<T>::type_name() {       \
        return short_name;                     \
    }                                          \
    template class prop_t<T>;
CORVEL_PROP_VALUE_TYPES(CORVEL_PROP_INSTANTIATE)
#undef CORVEL_PROP_INSTANTIATE

enum_prop_t::enum_prop_t(const char* prop_name, std::vector<std::string> choices_list, const char* initial)
    : prop_t<std::string>(prop_name, initial), choices(choices_list.begin(), choices_list.end()) {}

enum_prop_t::~enum_prop_t() = default;

void enum_prop_t::set_value(const std::string& v, bool notify) {
    if (choices.find(v) == choices.end()) {
        corvel::log_stream() << v << " is not a valid choice for " << name << std::endl;
        return;
    }
    value = v;
    if (notify && callback) (*callback)(this, name.c_str(), v);
}

}  // namespace corvel
