#ifndef NK_LIST_H
#define NK_LIST_H

// Two small geometric classes: NK_LIST, a ring of links to objects of any
// class that it either owns or only references, and NK_POINT, a point of any
// dimension.

#include "Kernel/nk_class.h"

// One link of a list's ring; owned 1 when the list frees the object with
// itself.
struct nk_list_link {
    nk_list_link* next;
    nk_list_link* prev;
    void* object;
    int owned;
};

struct nk_list {
    int id;
    int dim;  // the largest dimension among its objects, kept by copy and read
    nk_box* box;
    nk_list_link* link0;
    nk_list_link* link;  // the current link
    int length;
};

// A point; its box (made on demand) points both corners at array.
struct nk_point {
    int id;
    int dim;
    nk_box* box;
    double* array;
};

nk_class_record** nk_list_register(nk_class_record** table);
nk_class_record** nk_point_register(nk_class_record** table);

// Appends the object after the current link, which it becomes; -1 when memory
// runs out (the list is unchanged and the caller keeps the object).
int nk_list_append(nk_list* list, void* object, int owned);
// Removes the current link, freeing an owned object; the next link becomes
// current. On an empty list -1 when a link is still set, else 0.
int nk_list_remove(nk_list* list);

#endif
