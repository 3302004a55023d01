#ifndef NK_BREP_RING_H
#define NK_BREP_RING_H

// Ring helpers shared by the boundary-representation classes.

#include "Kernel/nk_box.h"
#include "Kernel/nk_class.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_stream.h"

#include <cstdio>

namespace nk_ring {

// Puts obj between prev and next; a ring of its own when both are null.
template <typename T>
void link(T* obj, T* next, T* prev) {
    if (!next && !prev) {
        obj->next = obj->prev = obj;
        return;
    }
    if (!prev) prev = next->prev;
    if (!next) next = prev->next;
    obj->next = next, obj->prev = prev;
    if (prev) prev->next = obj;
    if (next) next->prev = obj;
}

// Calls f on every element from first along next until back at first or a
// null link; false when f stops the walk.
template <typename T, typename F>
bool each(T* first, F f) {
    for (T* e = first; e;) {
        T* next = e->next;
        if (!f(e)) return false;
        if (next == first) break;
        e = next;
    }
    return true;
}

template <typename T>
int count(T* first) {
    int n = 0;
    each(first, [&](T*) { return ++n > 0; });
    return n;
}

// True when the ring from first closes without a null link.
template <typename T>
bool closed(T* first) {
    if (!first) return false;
    for (T* e = first->next; e; e = e->next)
        if (e == first) return true;
    return false;
}

template <typename T>
T* step(T* first, int i) {
    T* e = first;
    for (; e && i > 0; --i) e = e->next;
    for (; e && i < 0; ++i) e = e->prev;
    return e;
}

// Takes obj out of its ring, moving the owner's head when it pointed at obj.
template <typename T>
void unlink(T* obj, T** head) {
    T* next = obj->next;
    T* prev = obj->prev;
    bool alone = !next || next == obj;
    if (head && *head == obj) *head = alone ? nullptr : next;
    if (!alone) {
        if (prev) prev->next = next;
        if (next) next->prev = prev;
    }
    obj->next = obj->prev = nullptr;
}

// Cuts the ring below a head and frees each element after clearing its links
// and owner.
template <typename T>
void free_all(T** head) {
    T* first = *head;
    *head = nullptr;
    if (!first) return;
    if (first->prev) first->prev->next = nullptr;
    for (T* e = first; e;) {
        T* next = e->next;
        if (next == first) next = nullptr;
        e->next = e->prev = nullptr;
        e->owner = nullptr;
        void* raw = e;
        nk_ob_free(&raw);
        e = next;
    }
}

// Appends obj to the ring at *head (kept open until close()).
template <typename T>
void append(T** head, T** last, T* obj) {
    obj->next = obj->prev = nullptr;
    if (!*head) {
        *head = *last = obj;
        return;
    }
    (*last)->next = obj;
    obj->prev = *last;
    *last = obj;
}

template <typename T>
void close(T* head, T* last) {
    if (!head) return;
    last->next = head;
    head->prev = last;
}

// A printed line through the print hook.
inline void line(const char* text) { nk_print_hook(text); }
template <typename... A>
void line(const char* format, A... args) {
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, format, args...);
    nk_print_hook(buffer);
}

inline int box_invalidate(nk_box* box) {
    if (box && box->min && box->max) box->min[0] = 1.0, box->max[0] = -1.0;
    return 0;
}

inline int get_corners(nk_box* box, int n, double* min, double* max) {
    if (!box || n <= 0) return -1;
    for (int k = 0; k < n; ++k) {
        if (min) min[k] = box->min[k];
        if (max) max[k] = box->max[k];
    }
    return 0;
}

inline int set_corners(nk_box** box, int n, const double* min, const double* max) {
    if (n <= 0) return -1;
    if (!*box) *box = nk_box_new(n);
    if (!*box) return -1;
    for (int k = 0; k < n; ++k) {
        if (min) (*box)->min[k] = min[k];
        if (max) (*box)->max[k] = max[k];
    }
    return 0;
}

// A nested object read from the stream, kept only when it is of the class
// wanted (a stream naming another class is refused, not trusted).
inline void* read_as(void* stream, int ancestor) {
    void* obj = nk_ob_read(stream);
    if (obj && !nk_is_a(nk_class_id(obj), ancestor)) nk_ob_free(&obj);
    return obj;
}

}  // namespace nk_ring

#endif
