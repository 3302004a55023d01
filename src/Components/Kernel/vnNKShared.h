#ifndef VN_NK_SHARED_H
#define VN_NK_SHARED_H

// Shares one kernel object through intrusive reference counting: the object
// is freed through the kernel's generic free, inside the kernel's lock hooks,
// when the last reference goes.

#include "Base/vnReference.h"

namespace vnNK {

class NKShared : public vn::ReferenceCount {
public:
    explicit NKShared(void* object) : mObject(object) {}
    ~NKShared() override;
    NKShared(const NKShared&) = delete;
    NKShared& operator=(const NKShared&) = delete;
    void* object() const { return mObject; }

private:
    void* mObject;
};

// A reference to the holder of a kernel object of type T; empty for null.
template <class T>
class NKSharedHandle {
public:
    NKSharedHandle() = default;
    explicit NKSharedHandle(T* object) : mHolder(object ? new NKShared(object) : nullptr) {}
    T* get() const { return mHolder ? static_cast<T*>(mHolder->object()) : nullptr; }
    explicit operator bool() const { return static_cast<bool>(mHolder); }
    void reset() { mHolder = nullptr; }

private:
    vn::Reference<NKShared> mHolder;
};

}  // namespace vnNK

#endif
