/*
 * Supplies the class record for NK_POB, a layer below NK_GOB whose instances are created at the
 * size of a plain nk_ob. Checking, comparing, copying, creating and destroying come from the
 * shared method template; the other operations are stubs that report failure or nothing.
 * Registration stores the address of the static record in the class table, so later lookups reach
 * this one object.
 */
#include "Kernel/nk_abstract_methods.h"
#include "Kernel/nk_class.h"

namespace {

const char* const check_messages[] = {
    "0: 1 (number of valid NK_POB nk_check() messages)",
    "1: The NK_POB object class record is corrupt.",
};
const char* const compare_messages[] = {
    "0: 0 (number of valid NK_POB nk_compare() messages)",
};
const nk_message_tables messages = {check_messages, compare_messages};

constexpr char kName[] = "NK_POB";
using base = nk_abstract_methods::methods<NK_POB, NK_GOB, kName>;

nk_class_record record = {
    .parent = NK_GOB,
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
    .geometric_spare = {},
    .project = nk_base::no_project,
    .domain = nk_base::no_domain,
    .nparams = 0,
    .point_on = nk_base::no_point_on,
};

}  // namespace

// The table must already have room for index NK_POB. It holds a pointer, not a copy, so a later
// change to the record shows through the table.
nk_class_record** nk_pob_register(nk_class_record** table) {
    record.parent = NK_GOB;
    table[NK_POB] = &record;
    return table;
}

namespace nk_base {

// External linkage lets the NK_POB1 record use these three stubs as well. They return -1 without
// writing their outputs, so a caller has to test the result before reading them.
int no_project(void*, const double*, double*) { return -1; }
int no_domain(void*, double*) { return -1; }
int no_point_on(void*, const double*, double, double*) { return -1; }

}  // namespace nk_base
