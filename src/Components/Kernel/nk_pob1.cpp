/*
 * Supplies the class record for NK_POB1, the layer below NK_POB for objects with one parameter. It
 * repeats the inert defaults of its parent, sets nparams to 1 and adds local stubs for locating,
 * evaluating, reading knots and splitting. Registration places the static record in the class
 * table.
 */
#include "Kernel/nk_abstract_methods.h"
#include "Kernel/nk_class.h"

namespace {

const char* const check_messages[] = {
    "0: 1 (number of valid NK_POB1 nk_check() messages)",
    "1: The NK_POB1 class record has been corrupted.",
};
const char* const compare_messages[] = {
    "0: 0 (number of valid NK_POB1 nk_compare() messages)",
};
const nk_message_tables messages = {check_messages, compare_messages};

constexpr char kName[] = "NK_POB1";
using base = nk_abstract_methods::methods<NK_POB1, NK_POB, kName>;
// These stubs fail in different ways: locate and the two knot functions answer 0, evaluate answers
// -1 and split gives null. A caller must test each by its own convention.
int locate(void*, double) { return 0; }
int evaluate(double, void*, int, int, double**) { return -1; }
int knot_count(void*) { return 0; }
int knots(void*, double*) { return 0; }
void* split(void*, double) { return nullptr; }

// Slots ending in 2 are null instead of stubs, so code that calls through them must look at
// nparams or the pointer first.
nk_class_record record = {
    .parent = NK_POB,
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
    .nparams = 1,
    .point_on = nk_base::no_point_on,
    .parametric_spare = {},
    .locate1 = locate,
    .locate2 = nullptr,
    .evaluate1 = evaluate,
    .evaluate2 = nullptr,
    .knot_count1 = knot_count,
    .knot_count2 = nullptr,
    .knots1 = knots,
    .knots2 = nullptr,
    .split = split,
};

}  // namespace

// Setting the parent again means that each registration restores the link to NK_POB, whatever the
// record held before.
nk_class_record** nk_pob1_register(nk_class_record** table) {
    record.parent = NK_POB;
    table[NK_POB1] = &record;
    return table;
}
