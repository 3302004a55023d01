/*
 * Defines the class record of NK_GOB, an abstract class under NK_OB, and the do-nothing slot
 * functions for boxes and moves that it uses. Those functions sit in nk_base, outside the unnamed
 * namespace, so other class records can name them too. They answer null or 0 and touch none of
 * their arguments.
 */
#include "Kernel/nk_abstract_methods.h"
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

// A named array because a string literal cannot be a template argument; the record's name and the
// shared methods then use the same text.
constexpr char kName[] = "NK_GOB";
using base = nk_abstract_methods::methods<NK_GOB, NK_OB, kName>;

nk_class_record record = {
    .parent = NK_OB,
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
// The 0 comes without any corners: min and max keep whatever the caller had in them.
int no_corners(void*, double*, double*) { return 0; }
int no_set_corners(void*, const double*, const double*) { return 0; }
int no_reflect(void*, const double*, const double*) { return 0; }
int no_scale(void*, const double*, double) { return 0; }
int no_transform(void*, double**) { return 0; }
int no_translate(void*, const double*) { return 0; }

}  // namespace nk_base
