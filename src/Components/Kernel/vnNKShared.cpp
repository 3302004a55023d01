#include "Kernel/vnNKShared.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_hooks.h"

namespace vnNK {

NKShared::~NKShared() {
    // Each hook only when installed: a removed lock hook turns locking off.
    if (nk_lock_hook) nk_lock_hook();
    void* object = mObject;
    mObject = nullptr;
    if (object) nk_ob_free(&object);
    if (nk_unlock_hook) nk_unlock_hook();
}

}  // namespace vnNK
