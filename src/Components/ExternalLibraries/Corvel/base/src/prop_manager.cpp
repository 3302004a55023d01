/*
 * Keeps properties in a map from name to shared pointer and notes which of them have been set. A
 * property added with emit on carries a callback to this manager: setting it with notification
 * leads to value_set and then record_change, which files the property under its name and raises
 * the changed flag. Lookups go by name first and by type second, and both failures throw
 * data_error.
 */
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"

namespace corvel {

prop_manager::prop_manager() = default;

prop_manager::~prop_manager() {
    // Callbacks point back here without owning the manager; a property that
    // someone still holds must not call into a dead manager.
    for (auto& entry : props) entry.second->drop_callback();
    // Replaced properties keep their callbacks when add_enum_prop swaps them out, so they need the
    // same detaching as the ones still in the map.
    for (auto& prop : replaced) prop->drop_callback();
}

template <class T>
boost::shared_ptr<prop_t<T>> prop_manager::add_prop(const char* name, const T& default_value, bool emit) {
    const auto found = props.find(name);
    if (found != props.end()) {
        if (found->second->get_type_info() != typeid(T))
            throw data_error(format("while adding property %s: type differs from existing type.", name));
        boost::shared_ptr<prop_t<T>> existing = get_prop<T>(name);
        // The comparison is with the default, not the current value. A property added with 0.2 and
        // since set to 0.3 can be added again with 0.2, and the caller gets it back still holding
        // 0.3.
        if (!prop_t<T>::equal(existing->get_default(), default_value))
            throw data_error(format("while adding property %s: value differs from existing value.", name));
        if (existing->emits() != emit)
            throw data_error(format("while adding property %s: changing emitting state.", name));
        return existing;
    }
    boost::shared_ptr<prop_t<T>> prop(new prop_t<T>(name, default_value));
    props.emplace(name, prop);
    changed = true;
    // The callback goes on after construction, so taking the default value leaves no entry in
    // changed_props.
    if (emit)
        prop->set_callback(
            std::make_unique<value_set_cb<prop_manager, T>>(this, &prop_manager::value_set<T>));
    return prop;
}

boost::shared_ptr<enum_prop_t> prop_manager::add_enum_prop(const char* name,
                                                           const std::vector<std::string>& choices,
                                                           const char* default_value, bool emit) {
    // Built before the map is touched: if the constructor throws, the property already under this
    // name stays in place.
    boost::shared_ptr<enum_prop_t> prop(new enum_prop_t(name, choices, default_value));
    if (emit)
        prop->set_callback(std::make_unique<value_set_cb<prop_manager, std::string>>(
            this, &prop_manager::value_set<std::string>));
    const auto found = props.find(name);
    if (found != props.end()) {
        // The old pointer must be saved before the next line overwrites it, since the map may hold
        // the last reference while changed_props still points to the object.
        replaced.push_back(found->second);
        found->second = prop;
    } else {
        props.emplace(name, prop);
    }
    return prop;
}

template <class T>
boost::shared_ptr<prop_t<T>> prop_manager::get_prop(const char* name) const {
    const auto found = props.find(name);
    if (found == props.end())
        throw data_error(format("prop_manager::get_prop: property '%s' not found", name));
    // The cast gives an empty pointer on a type mismatch; values are not converted between types.
    // The result shares ownership with the map.
    boost::shared_ptr<prop_t<T>> prop = boost::dynamic_pointer_cast<prop_t<T>>(found->second);
    if (!prop)
        throw data_error(format("prop_manager::get_prop: property '%s' has type'%s', not '%s'", name,
                                found->second->get_type_name(), prop_t<T>::type_name()));
    return prop;
}

const std::type_info& prop_manager::get_type_of(const char* name) const {
    const auto found = props.find(name);
    if (found == props.end()) throw data_error(format("prop_manager::get_type_of: prop %s not found", name));
    return found->second->get_type_info();
}

template <class T>
void prop_manager::value_set(base_prop* prop, const char* name, const T&) {
    record_change(prop, name);
}

void prop_manager::record_change(base_prop* prop, const char* name) {
    // Setting one property three times leaves one entry. It holds a pointer, not the value, so a
    // reader sees the value of the moment it looks.
    changed_props[name] = prop;
    changed = true;
}

#define CORVEL_PROP_MANAGER_INSTANTIATE(T, short_name)                                            \
    template boost::shared_ptr<prop_t<T>> prop_manager::add_prop<T>(const char*, const T&, bool); \
    template boost::shared_ptr<prop_t<T>> prop_manager::get_prop<T>(const char*) const;           \
    template void prop_manager::value_set<T>(base_prop*, const char*, const T&);

// The template bodies live in this source file and the header declares them extern, so a new value
// type must join this list or its users fail to link.
CORVEL_PROP_VALUE_TYPES(CORVEL_PROP_MANAGER_INSTANTIATE)
#undef CORVEL_PROP_MANAGER_INSTANTIATE

}  // namespace corvel
