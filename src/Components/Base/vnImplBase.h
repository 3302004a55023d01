#pragma once

namespace vn {

// Base of the private implementation objects (FooImpl) that an owner keeps
// through one pointer and deletes through this base.
class ImplBase {
public:
    ImplBase() = default;
    ImplBase(const ImplBase&) = default;
    ImplBase& operator=(const ImplBase&) = default;
    virtual ~ImplBase() = default;
};

}  // namespace vn
