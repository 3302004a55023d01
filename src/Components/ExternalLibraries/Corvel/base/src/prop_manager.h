// Registry of named, typed settings of the fabrication pipeline.
#pragma once

#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/base/src/prop.h"

namespace corvel {

// Every failure throws data_error. Held by boost::shared_ptr; not copied.
class prop_manager {
public:
    prop_manager();
    ~prop_manager();
    prop_manager(const prop_manager&) = delete;
    prop_manager& operator=(const prop_manager&) = delete;

    // Registers a new property, or returns the existing one unchanged when its
    // type, default and emitting state all match.
    template <class T>
    boost::shared_ptr<prop_t<T>> add_prop(const char* name, const T& default_value, bool emit);

    // Registers an enumerated property, replacing whatever had the name.
    boost::shared_ptr<enum_prop_t> add_enum_prop(const char* name, const std::vector<std::string>& choices,
                                                 const char* default_value, bool emit);

    template <class T>
    boost::shared_ptr<prop_t<T>> get_prop(const char* name) const;

    // A reference to the live value; valid for the manager's life.
    template <class T>
    const T& get(const char* name) const {
        return get_prop<T>(name)->get_value();
    }

    // Sets with notification, by the property's own rules.
    template <class T>
    void set(const char* name, const T& value) {
        get_prop<T>(name)->set_value(value, true);
    }

    const std::type_info& get_type_of(const char* name) const;

    // Target of the change callbacks of emitting properties.
    template <class T>
    void value_set(base_prop* prop, const char* name, const T& value);

    bool is_changed() const { return changed; }
    const std::map<std::string, base_prop*>& get_changed_props() const { return changed_props; }

private:
    void record_change(base_prop* prop, const char* name);

    std::map<std::string, boost::shared_ptr<base_prop>> props;
    std::map<std::string, base_prop*> changed_props;
    bool changed = false;
    // Properties replaced by add_enum_prop stay alive with the manager, so
    // references handed out by get() and entries of changed_props never dangle.
    std::vector<boost::shared_ptr<base_prop>> replaced;
};

// Instantiated once per value type, in the library.
#define CORVEL_PROP_MANAGER_EXTERN(T, short_name)                                                        \
    extern template boost::shared_ptr<prop_t<T>> prop_manager::add_prop<T>(const char*, const T&, bool); \
    extern template boost::shared_ptr<prop_t<T>> prop_manager::get_prop<T>(const char*) const;           \
    extern template void prop_manager::value_set<T>(base_prop*, const char*, const T&);

CORVEL_PROP_VALUE_TYPES(CORVEL_PROP_MANAGER_EXTERN)
#undef CORVEL_PROP_MANAGER_EXTERN

}  // namespace corvel
