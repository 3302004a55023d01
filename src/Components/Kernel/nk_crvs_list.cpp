/*
 * Gives the library a list of curves: links chained from crvs0, each holding a pointer to one
 * curve. The object methods come from the nk_owned_list template, which reaches this list's
 * fields, class ids, messages and print labels through traits. Appending is written out here,
 * because traits hands it to the template and callers use it too.
 */
#include "Kernel/nk_curve.h"
#include "Kernel/nk_owned_list.h"

namespace {

const char* const check_messages[] = {
    "0: 9 (number of valid NK_CRVS_LIST nk_check() messages)",
    "1: The NK_CRVS_LIST object class record is corrupt.",
    "2: ->n < 0",
    "3: ->n == 0 but ->crvs0 != NULL",
    "4: ->n == 0 but ->crvs != NULL",
    "5: fewer than ->n NK_CRVS in list",
    "6: there is a bad NK_CURVE in the list",
    "7: crvs0->prev != NULL",
    "8: the ->n - th NK_CRVS has ->next != NULL",
    "9: ->crvs is not in the list",
};
const char* const compare_messages[] = {
    "0: 4 (number of valid NK_CRVS_LIST nk_compare() messages)",
    "1: Different values of ->n",
    "2: Different NK_CURVEs in lists/loops",
    "3: The first list has fewer than ->n NK_CRVS",
    "4: The second list has fewer than ->n NK_CRVS",
};

struct traits {
    using List = nk_crvs_list;
    using Link = nk_crvs;
    using Element = nk_curve;
    static constexpr int id = NK_CRVS_LIST;
    static constexpr int element_id = NK_CURVE;
    static constexpr const char* name = "NK_CRVS_LIST";
    static constexpr Link* List::*head = &List::crvs0;
    static constexpr Link* List::*current = &List::crvs;
    static constexpr Element* Link::*element = &Link::crv;
    static constexpr nk_message_tables messages = {check_messages, compare_messages};
    static constexpr const char* pointer_label = "curve list pointer: %p\n";
    static constexpr const char* count_label = "->n                 %d\n";
    static constexpr const char* head_label = "->crvs0             %p\n";
    static constexpr const char* current_label = "->crvs              %p\n";
    // Lets the template add an element without knowing the link type; a null answer means nothing
    // was added.
    static Link* append(List* list, Element* item) { return nk_crvs_list_append(list, item); }
};

constinit nk_class_record record = nk_owned_list::methods<traits>::record();

}  // namespace

nk_class_record** nk_crvs_list_register(nk_class_record** table) {
    record.parent = NK_GOB;
    table[NK_CRVS_LIST] = &record;
    return table;
}

nk_crvs* nk_crvs_new(nk_crvs* next, nk_crvs* prev, nk_curve* crv) {
    auto* link = static_cast<nk_crvs*>(nk_malloc_hook(sizeof(nk_crvs)));
    if (!link) return nullptr;
    link->next = next;
    link->prev = prev;
    link->crv = crv;
    if (next) next->prev = link;
    if (prev) prev->next = link;
    return link;
}

nk_crvs* nk_crvs_list_append(nk_crvs_list* list, nk_curve* curve) {
    if (!list || !curve) return nullptr;
    // The count decides, not the head pointer: with n at 0 the new link becomes crvs0.
    nk_crvs* last = list->n > 0 ? list->crvs0 : nullptr;
    // With n at 3 this takes two steps from crvs0 to the third link; a null next ends it sooner.
    for (int i = 1; last && i < list->n && last->next; ++i) last = last->next;
    nk_crvs* link = nk_crvs_new(nullptr, last, curve);
    // The list is still unchanged here, so a failed append leaves the chain and the count as they
    // were.
    if (!link) return nullptr;
    if (!last) list->crvs0 = link;
    ++list->n;
    return link;
}
