/*
 * Keeps a singly linked list of cached data under integer keys. New nodes go in at the head and
 * searches stop at the first match, so the newest node for a key hides older ones. nk_attr_take
 * hands the datum back to the caller, whereas nk_attr_destroy releases it in the way its key
 * requires, and nk_attr_free_all does that for the whole list.
 */
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_numerics.h"

namespace {

void free_node(nk_attr* node) {
    void* raw = node;
    nk_free_hook(&raw, sizeof(nk_attr));
}

void free_view(nk_snode** nodes, int count) {
    if (!*nodes) return;
    void* raw = *nodes;
    nk_free_hook(&raw, sizeof(nk_snode) * static_cast<std::size_t>(count < 0 ? 0 : count));
    *nodes = nullptr;
}

}  // namespace

void* nk_attr_find(nk_attr** list, int key) {
    if (!list) return nullptr;
    for (nk_attr* node = *list; node; node = node->next)
        if (node->key == key) return node->data;
    return nullptr;
}

int nk_attr_add(nk_attr** list, void* data, int key, int aux, int mode) {
    nk_attr* present = nullptr;
    // Modes 0 and 2 replace a present datum and mode 1 keeps it, returning 0; other modes add
    // without looking for a duplicate.
    if (mode >= 0 && mode <= 2)
        for (nk_attr* node = *list; node; node = node->next)
            if (node->key == key) {
                present = node;
                break;
            }
    if (mode == 1 && present) return 0;
    // The node comes first, so that a failed allocation loses no cached datum.
    auto* node = static_cast<nk_attr*>(nk_malloc_hook(sizeof(nk_attr)));
    if (!node) return -1;
    // Adding the same pointer again must not destroy it. The old node stays linked with null data,
    // so the datum is not released twice.
    if (present && present->data != data) nk_attr_destroy(&present->data, present->key, present->aux);
    if (present) present->data = nullptr;
    node->next = *list;
    node->key = key;
    node->aux = aux;
    node->data = data;
    *list = node;
    return 1;
}

void* nk_attr_take(nk_attr** list, int key) {
    if (!list) return nullptr;
    // Walking the links rather than the nodes lets the head be removed like any other node.
    for (nk_attr** link = list; *link; link = &(*link)->next) {
        if ((*link)->key != key) continue;
        nk_attr* node = *link;
        void* data = node->data;
        *link = node->next;
        free_node(node);
        return data;
    }
    return nullptr;
}

void nk_attr_destroy(void** data, int key, int aux) {
    if (!data || !*data) return;
    switch (key) {
        case NK_ATTR_ARCLEN: {
            auto* cache = static_cast<nk_arclen_cache*>(*data);
            nk_arclen_cache_free(&cache);
            *data = nullptr;
            break;
        }
        case NK_ATTR_SPLINE_EVALUATOR:
            nk_spline_evaluator_free(data);
            break;
        case NK_ATTR_SRF_EVALUATOR:
            nk_srf_evaluator_free(data);
            break;
        case NK_ATTR_REVOLUTION: {
            // The head owns both node arrays, so they go before the block that holds their
            // pointers and counts.
            auto* head = static_cast<nk_revolution_head*>(*data);
            free_view(&head->row_nodes, head->row_count);
            free_view(&head->col_nodes, head->col_count);
            nk_free_hook(data, static_cast<std::size_t>(aux < 0 ? 0 : aux));
            break;
        }
        default:
            // For plain data, aux is the size in bytes passed to the free hook, with negative
            // values taken as 0.
            nk_free_hook(data, static_cast<std::size_t>(aux < 0 ? 0 : aux));
            break;
    }
    *data = nullptr;
}

void nk_attr_free_all(nk_attr** list) {
    if (!list) return;
    while (*list) {
        nk_attr* node = *list;
        *list = node->next;
        nk_attr_destroy(&node->data, node->key, node->aux);
        free_node(node);
    }
}
