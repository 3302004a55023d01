/*
 * Supplies the class record at the root of the object hierarchy, with parent 0, and the nk_base
 * helpers that other classes put in their own records. nk_base::create and destroy do the raw
 * allocation and release for those classes, and the small functions at the end fill slots a class
 * has no use for. Registration stores a pointer to the static record, so the table owns nothing.
 */
#include "Kernel/nk_abstract_methods.h"
#include "Kernel/nk_class.h"

#include <cstring>

namespace {

// A message's number is its index here, and entry 0 states how many follow, so a new message also
// changes entry 0.
const char* const check_messages[] = {
    "0: 1 (number of valid NK_OB nk_check() messages)",
    "1: The NK_OB object class record is corrupt.",
};
const char* const compare_messages[] = {
    "0: 0 (number of valid NK_OB nk_compare() messages)",
};
const nk_message_tables messages = {check_messages, compare_messages};

constexpr char kName[] = "NK_OB";
using base = nk_abstract_methods::methods<NK_OB, 0, kName>;

nk_class_record record = {
    .parent = 0,
    .name = kName,
    .reserved = 0,
    .size = sizeof(nk_ob),
    .messages = &messages,
    .check = base::check,
    .check_print = base::check_print,
    .compare = base::compare,
    .copy = base::copy,
    .create = base::create,
    .destroy = base::destroy,
    .print = nk_base::print_nothing,
    .read = nk_base::stream_nothing,
    .write = nk_base::stream_nothing,
    .next = nk_base::no_object,
    .prev = nk_base::no_object,
    .owner = nk_base::no_object,
    .sub = nk_base::no_sub,
    .count = nk_base::zero,
    .bytes = nk_base::bytes_of_id,
    .display = nk_base::zero,
};

}  // namespace

nk_class_record** nk_ob_register(nk_class_record** table) {
    record.parent = 0;
    table[NK_OB] = &record;
    return table;
}

namespace nk_base {

// The id is written to the first int of the block, so a structure created here must begin with its
// class id. Zeroing first leaves pointers null and counts 0, which lets a half-built object be
// destroyed.
void* create(int id, int bytes) {
    void* obj = nk_malloc_hook(static_cast<std::size_t>(bytes));
    if (!obj) return nullptr;
    std::memset(obj, 0, static_cast<std::size_t>(bytes));
    *static_cast<int*>(obj) = id;
    return obj;
}

int destroy(void** obj, int bytes) {
    nk_free_hook(obj, static_cast<std::size_t>(bytes));
    *obj = nullptr;
    return 0;
}

int record_check(int id, int parent, const char* name, int size) {
    return nk_class_record_check(id, parent, name, size) != 0 ? 1 : 0;
}

// Returns 100 rather than the message number, as run_checks does for lists and plates when it
// prints.
int record_check_print(void* obj, int indent, int id, int parent, const char* name, int size) {
    if (nk_class_record_check(id, parent, name, size) == 0) return 0;
    nk_message_print(obj, 1, indent);
    return 100;
}

int print_nothing(void*, int) { return 0; }
int stream_nothing(void*, void*) { return 0; }
void* no_object(void*) { return nullptr; }
void* no_sub(void*, int) { return nullptr; }
int zero(void*) { return 0; }
int bytes_of_id(void*) { return sizeof(nk_ob); }

}  // namespace nk_base
