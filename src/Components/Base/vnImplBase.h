#ifndef VN_IMPL_BASE_H
#define VN_IMPL_BASE_H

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

#endif
