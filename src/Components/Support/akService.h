#pragma once

// The one look-up of a service in the call context that code above the
// support core uses: null, never an exception, wherever no context is in
// force (a caller outside any operation) or nothing is published as T.

#include "Support/akCallInfo.h"

namespace akSupport {

// The provider's context, or null where CallInfo::current() throws: no
// provider, or none in force.
const CallInfo* contextInForce() noexcept;

// The service published exactly as T in a context, or null: for a null
// context and when none is published as T.
template <class T>
T* service(const CallInfo* info) {
    return info ? info->get<T>() : nullptr;
}

// The service published exactly as T in the context in force, or null.
template <class T>
T* service() {
    return service<T>(contextInForce());
}

}  // namespace akSupport
