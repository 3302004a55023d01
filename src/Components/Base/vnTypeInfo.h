#pragma once

// The value that names a class at run time. Two are equal when they name the
// same class; the ordering is strict but arbitrary, so no result may depend on
// it (use it for lookup only).

#include <typeindex>
#include <typeinfo>

#include "Base/vnTypeUtil.h"

namespace vn {

class TypeInfo {
public:
    TypeInfo(const std::type_info& info) : mIndex(info) {}

    template <class T>
    static TypeInfo of() {
        return TypeInfo(typeid(T));
    }

    bool operator==(const TypeInfo& other) const { return mIndex == other.mIndex; }
    bool operator!=(const TypeInfo& other) const { return mIndex != other.mIndex; }
    bool before(const TypeInfo& other) const { return mIndex < other.mIndex; }
    const char* name() const { return mIndex.name(); }
    std::size_t hashCode() const { return mIndex.hash_code(); }

private:
    std::type_index mIndex;
};

template <>
struct less<TypeInfo> {
    bool operator()(const TypeInfo& a, const TypeInfo& b) const { return a.before(b); }
};

}  // namespace vn
