#ifndef NK_ABSTRACT_METHODS_H
#define NK_ABSTRACT_METHODS_H

// Object-block methods shared by the abstract classes, which carry no fields
// beyond the bare nk_ob header.

#include "Kernel/nk_class.h"

namespace nk_abstract_methods {

template <int Id, int Parent, const char* Name>
struct methods {
    static int check(void*) { return nk_base::record_check(Id, Parent, Name, sizeof(nk_ob)); }
    static int check_print(void* obj, int indent) {
        return nk_base::record_check_print(obj, indent, Id, Parent, Name, sizeof(nk_ob));
    }
    static int compare(void*, void*) { return 0; }
    static void* copy(void*) { return nk_ob_new(Id); }
    static void* create(nk_class_record*) { return nk_base::create(Id, sizeof(nk_ob)); }
    static int destroy(void** obj) { return nk_base::destroy(obj, sizeof(nk_ob)); }
};

}  // namespace nk_abstract_methods

#endif
