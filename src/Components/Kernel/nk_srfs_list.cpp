/*
 * Supplies the class record for a doubly linked list of surfaces and the function that appends to
 * it. The traits type describes the list's fields, messages and labels to the shared nk_owned_list
 * template, which builds the record, and passes it the same append function that callers use.
 * Registration sets the parent and enters the record in the class table.
 */
#include "Kernel/nk_owned_list.h"
#include "Kernel/nk_surface.h"

namespace {

// Entry 0 states how many messages follow, so a new message must change that count as well.
const char* const check_messages[] = {
    "0: 9 (number of valid NK_SRFS_LIST nk_check() messages)",
    "1: The NK_SRFS_LIST object class record is corrupt.",
    "2: ->n < 0",
    "3: ->n == 0 but ->srfs0 != NULL",
    "4: ->n == 0 but ->srfs != NULL",
    "5: fewer than ->n NK_SRFS in list",
    "6: there is a bad NK_SURFACE in the list",
    "7: srfs0->prev != NULL",
    "8: the last NK_SRFS structure has ->next != NULL",
    "9: ->srfs is not in the list",
};
const char* const compare_messages[] = {
    "0: 4 (number of valid NK_SRFS_LIST nk_compare() messages)",
    "1: Different values of ->n",
    "2: Different NK_SURFACEs in lists/loops",
    "3: The first list has fewer than ->n NK_SRFS",
    "4: The second list has fewer than ->n NK_SRFS",
};

struct traits {
    using List = nk_srfs_list;
    using Link = nk_srfs;
    using Element = nk_surface;
    static constexpr int id = NK_SRFS_LIST;
    static constexpr int element_id = NK_SURFACE;
    static constexpr const char* name = "NK_SRFS_LIST";
    static constexpr Link* List::*head = &List::srfs0;
    static constexpr Link* List::*current = &List::srfs;
    static constexpr Element* Link::*element = &Link::srf;
    static constexpr nk_message_tables messages = {check_messages, compare_messages};
    static constexpr const char* pointer_label = "surface list pointer: %p\n";
    static constexpr const char* count_label = "->n                   %d\n";
    static constexpr const char* head_label = "->srfs0               %p\n";
    static constexpr const char* current_label = "->srfs                %p\n";
    static Link* append(List* list, Element* item) { return nk_srfs_list_append(list, item); }
};

constinit nk_class_record record = nk_owned_list::methods<traits>::record();

}  // namespace

nk_class_record** nk_srfs_list_register(nk_class_record** table) {
    record.parent = NK_GOB;
    table[NK_SRFS_LIST] = &record;
    return table;
}

// The link stores the surface pointer itself, not a copy. A null argument or failed allocation
// returns null and leaves the list unchanged.
nk_srfs* nk_srfs_list_append(nk_srfs_list* list, nk_surface* surface) {
    if (!list || !surface) return nullptr;
    auto* link = static_cast<nk_srfs*>(nk_malloc_hook(sizeof(nk_srfs)));
    if (!link) return nullptr;
    link->next = nullptr;
    link->srf = surface;
    nk_srfs* last = list->srfs0;
    // The walk takes at most n - 1 steps, two for n = 3, so a ring in the links cannot hold it.
    for (int i = 1; last && i < list->n && last->next; ++i) last = last->next;
    link->prev = list->n > 0 ? last : nullptr;
    if (link->prev)
        link->prev->next = link;
    else
        list->srfs0 = link;
    // The current link is set only when there is none, so later appends do not move it.
    if (!list->srfs) list->srfs = link;
    ++list->n;
    return link;
}
