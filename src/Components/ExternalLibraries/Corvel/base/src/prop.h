// Typed properties: one named setting with its value, default, optional
// bounds, descriptive texts and an optional change callback.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/mat.h"

namespace corvel {

class prop_manager;

namespace prop_types {
using vec3 = vec_t<3, double>;
using doubles = std::vector<double>;
using strings = std::vector<std::string>;
using points2 = std::vector<vec_t<2, double>>;
}  // namespace prop_types

// Every value type a property can hold, with the short name get_type_name()
// reports. Declarations and explicit instantiations all expand this one list.
#define CORVEL_PROP_VALUE_TYPES(X)           \
    X(int, "int")                            \
    X(bool, "bool")                          \
    X(double, "double")                      \
    X(std::string, "string")                 \
    X(prop_types::vec3, "vec_t<3>")          \
    X(prop_types::doubles, "vector<double>") \
    X(prop_types::strings, "vector<string>") \
    X(prop_types::points2, "vector<vec_t<2> >")

class base_prop {
public:
    explicit base_prop(const char* name);
    virtual ~base_prop();
    base_prop(const base_prop&) = delete;
    base_prop& operator=(const base_prop&) = delete;

    virtual bool is_default() const = 0;
    // Short name of the value type, e.g. "double" or "vector<vec_t<2> >".
    virtual const char* get_type_name() const = 0;
    virtual const std::type_info& get_type_info() const = 0;
    // Sets the default again, with notification.
    virtual void reset() = 0;

    const std::string name;
    std::int32_t group = 0;
    std::string units;
    std::string note;
    std::string info;
    double hint = 0.01;
    bool has_hint = false;
    bool advanced = false;

private:
    friend class prop_manager;
    // The manager cuts the callbacks that point at it when it goes away.
    virtual void drop_callback() = 0;
};

// Receives the values set on an emitting property.
template <class T>
class base_value_set_cb {
public:
    virtual ~base_value_set_cb() = default;
    virtual void operator()(base_prop* prop, const char* name, const T& value) = 0;
};

// Forwards to a member function of a target it does not own.
template <class M, class T>
class value_set_cb : public base_value_set_cb<T> {
public:
    using method_t = void (M::*)(base_prop*, const char*, const T&);

    value_set_cb(M* object, method_t member) : method(member), target(object) {}
    void operator()(base_prop* prop, const char* name, const T& value) override {
        (target->*method)(prop, name, value);
    }

private:
    method_t method;
    M* target;
};

// A property of one of the value types of CORVEL_PROP_VALUE_TYPES.
template <class T>
class prop_t : public base_prop {
public:
    prop_t(const char* name, const T& default_value);
    ~prop_t() override;

    bool is_default() const override;
    const char* get_type_name() const override { return type_name(); }
    const std::type_info& get_type_info() const override { return typeid(T); }
    void reset() override;

    // Stays valid for the property's life and always shows the current value.
    virtual const T& get_value() const { return value; }
    // Clamps to the bounds; notifies (with v itself) only when v differs from
    // the old value.
    virtual void set_value(const T& v, bool notify);

    const T& get_default() const { return default_value; }
    static const char* type_name();
    // The equality and order the property uses for change detection and bounds.
    static bool equal(const T& a, const T& b);
    static bool below(const T& a, const T& b);

    prop_t& set_units(const char* text);
    prop_t& set_info(const char* text);
    // Bounds bind only values set after them.
    void set_min(const T& v);
    void set_max(const T& v);
    const T* get_min() const { return min.get(); }
    const T* get_max() const { return max.get(); }

    bool emits() const { return callback != nullptr; }
    void set_callback(std::unique_ptr<base_value_set_cb<T>> cb) { callback = std::move(cb); }

protected:
    std::unique_ptr<T> min;
    std::unique_ptr<T> max;
    T spare_value{};
    std::int32_t spare_count = 5;
    T value;
    T default_value;
    std::unique_ptr<base_value_set_cb<T>> callback;

private:
    void drop_callback() override { callback.reset(); }
};

// Instantiated once, in the library.
#define CORVEL_PROP_EXTERN(T, short_name) \
    template <>                           \
    const char* prop_t<T>::type_name();   \
    extern template class prop_t<T>;
CORVEL_PROP_VALUE_TYPES(CORVEL_PROP_EXTERN)
#undef CORVEL_PROP_EXTERN

// A string restricted to a set of choices. A value outside them is reported
// on standard output and ignored; every accepted value notifies.
class enum_prop_t : public prop_t<std::string> {
public:
    enum_prop_t(const char* name, std::vector<std::string> choices, const char* default_value);
    ~enum_prop_t() override;

    void set_value(const std::string& v, bool notify) override;
    const std::set<std::string>& get_choices() const { return choices; }

private:
    std::set<std::string> choices;
};

}  // namespace corvel
