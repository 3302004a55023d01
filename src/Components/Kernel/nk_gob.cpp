#include "Kernel/nk_class.h"

namespace {

const char* const check_messages[] = {
    "0: 1 (number of valid NK_GOB nk_check() messages)",
    "1: The NK_GOB object class record is corrupt.",
};
const char* const compare_messages[] = {
    "0: 0 (number of valid NK_GOB nk_compare() messages)",
};
const nk_message_tables messages = {check_messages, compare_messages};

int check(void*) { return nk_base::record_check(NK_GOB, NK_OB, "NK_GOB", sizeof(nk_ob)); }
int check_print(void* obj, int indent) {
    return nk_base::record_check_print(obj, indent, NK_GOB, NK_OB, "NK_GOB", sizeof(nk_ob));
}
int compare(void*, void*) { return 0; }
void* copy(void*) { return nk_ob_new(NK_GOB); }
void* create(nk_class_record*) { return nk_base::create(NK_GOB, sizeof(nk_ob)); }
int destroy(void** obj) { return nk_base::destroy(obj, sizeof(nk_ob)); }

nk_class_record record = {
    .parent = NK_OB,
    .name = "NK_GOB",
    .reserved = 0,
    .size = sizeof(nk_ob),
    .messages = &messages,
    .check = check,
    .check_print = check_print,
    .compare = compare,
    .copy = copy,
    .create = create,
    .destroy = destroy,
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
    .object_spare = {},
    .box = nk_base::no_box,
    .box_invalidate = nk_base::zero,
    .get_box = nk_base::no_corners,
    .set_box = nk_base::no_set_corners,
    .dim = nk_base::zero,
    .reflect = nk_base::no_reflect,
    .scale = nk_base::no_scale,
    .transform = nk_base::no_transform,
    .translate = nk_base::no_translate,
};

}  // namespace

nk_class_record** nk_gob_register(nk_class_record** table) {
    record.parent = NK_OB;
    table[NK_GOB] = &record;
    return table;
}

namespace nk_base {

nk_box* no_box(void*) { return nullptr; }
int no_corners(void*, double*, double*) { return 0; }
int no_set_corners(void*, const double*, const double*) { return 0; }
int no_reflect(void*, const double*, const double*) { return 0; }
int no_scale(void*, const double*, double) { return 0; }
int no_transform(void*, double**) { return 0; }
int no_translate(void*, const double*) { return 0; }

}  // namespace nk_base
