// The class methods shared by the kernel's owning lists (curve list, surface
// list): a counted chain of links, each holding one object the list owns.
// A list's traits name its structures, fields, class ids and texts.
#ifndef NK_OWNED_LIST_H
#define NK_OWNED_LIST_H

#include "Kernel/nk_class.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_vec.h"

#include <cstdio>

namespace nk_owned_list {

// Traits: List, Link, Element; id, element_id, name; head, current (list
// members), element (link member); messages; pointer_label and the three
// field labels for printing; append.
template <typename Traits>
struct methods {
    using List = typename Traits::List;
    using Link = typename Traits::Link;
    using Element = typename Traits::Element;

    static List* as_list(void* obj) { return static_cast<List*>(obj); }
    // head, current and element are pointers to members, so each list may name those fields as it
    // likes; n, next and prev are used by name and must exist.
    static Link* first(List* list) { return list->*Traits::head; }
    static Element* held(Link* link) { return link->*Traits::element; }

    // Serves both check and check_print. The walk is bounded by n, so a chain that loops back
    // still ends. With n 2 and three links, last->next is set and gives 8; with n 3 and two links,
    // the third step finds null and gives 5.
    static int run_checks(List* list, bool print, int indent) {
        int failed = 0;
        // Returns true when silent, so that "&& fail(k)" makes the caller return at once. When
        // printing it returns false and the checks go on, while failed keeps only the first
        // number.
        auto fail = [&](int number) {
            if (print) nk_message_print(list, number, indent);
            if (!failed) failed = number;
            return !print;
        };
        auto result = [&] { return print ? (failed ? 100 : 0) : failed; };
        if (nk_class_record_check(Traits::id, NK_GOB, Traits::name, sizeof(List)) != 0 && fail(1)) return 1;
        // The tests below presuppose a usable count, so both modes stop here.
        if (list->n < 0) {
            fail(2);
            return result();
        }
        Link* current = list->*Traits::current;
        if (list->n == 0) {
            if (first(list) && fail(3)) return 3;
            if (current && fail(4)) return 4;
            return result();
        }
        if (first(list) && first(list)->prev && fail(7)) return 7;
        Link* link = first(list);
        Link* last = nullptr;
        bool met = false;
        for (int i = 0; i < list->n; ++i) {
            if (!link) {
                fail(5);
                return result();
            }
            if (nk_check(held(link)) != 0 && fail(6)) return 6;
            if (link == current) met = true;
            last = link;
            link = link->next;
        }
        if (last && last->next && fail(8)) return 8;
        if (current && !met && fail(9)) return 9;
        return result();
    }

    static int check(void* obj) { return run_checks(as_list(obj), false, 0); }
    static int check_print(void* obj, int indent) { return run_checks(as_list(obj), true, indent); }

    // The results are message numbers: 1 for unequal counts, 3 or 4 when the chain of x or of y
    // ends before its count, 2 for the first pair that differs. The null tests must precede the
    // loop step, which reads next through both links.
    static int compare(void* x, void* y) {
        List *a = as_list(x), *b = as_list(y);
        if (a->n != b->n) return 1;
        Link *p = first(a), *q = first(b);
        for (int i = 0; i < a->n; ++i, p = p->next, q = q->next) {
            if (!p) return 3;
            if (!q) return 4;
            if (nk_compare(held(p), held(q)) != 0) return 2;
        }
        return 0;
    }

    static void* create(nk_class_record*) { return nk_base::create(Traits::id, sizeof(List)); }

    // Follows next rather than counting to n, so links beyond a wrong count are freed too. Each
    // next is read before its link is released.
    static int destroy(void** obj) {
        List* list = as_list(*obj);
        // If the chain is a ring, the head's prev is the last link; cutting that link's next ends
        // the walk there instead of leading back to freed links.
        if (first(list) && first(list)->prev) first(list)->prev->next = nullptr;
        for (Link* link = first(list); link;) {
            Link* next = link->next;
            void* element = held(link);
            nk_ob_free(&element);
            void* raw = link;
            nk_free_hook(&raw, sizeof(Link));
            link = next;
        }
        list->*Traits::head = list->*Traits::current = nullptr;
        list->n = 0;
        return nk_base::destroy(obj, sizeof(List));
    }

    static void* copy(void* obj) {
        List* list = as_list(obj);
        auto* out = static_cast<List*>(nk_ob_new(Traits::id));
        if (!out) return nullptr;
        Link* link = first(list);
        for (int i = 0; i < list->n && link; ++i, link = link->next) {
            void* c = nk_ob_copy(held(link));
            if (!c) continue;
            // Until append succeeds the copied element belongs to this method, so a failure frees
            // it separately and then the new list with the elements it already holds.
            if (!Traits::append(out, static_cast<Element*>(c))) {
                nk_ob_free(&c);
                void* raw = out;
                nk_ob_free(&raw);
                return nullptr;
            }
        }
        return out;
    }

    // Level 1 prints the list's own fields; from level 2 the elements follow at level - 2, so
    // level 3 prints them at 1. The labels are used as printf formats: count_label must take an
    // int, the other three a void*.
    static int print(void* obj, int level) {
        if (level <= 0) return 0;
        List* list = as_list(obj);
        char line[128];
        std::snprintf(line, sizeof line, Traits::pointer_label, obj);
        nk_print_hook(line);
        std::snprintf(line, sizeof line, Traits::count_label, list->n);
        nk_print_hook(line);
        std::snprintf(line, sizeof line, Traits::head_label, static_cast<void*>(first(list)));
        nk_print_hook(line);
        std::snprintf(line, sizeof line, Traits::current_label, static_cast<void*>(list->*Traits::current));
        nk_print_hook(line);
        int result = 0;
        if (level >= 2) {
            Link* link = first(list);
            for (int i = 0; i < list->n && link; ++i, link = link->next)
                if (nk_ob_print(held(link), level - 2) != 0) result = -1;
        }
        return result;
    }

    // Expects a 1 before each element and a 0 after the last, as write puts them. On failure the
    // elements already appended stay in the list, which still owns them.
    static int read(void* stream, void* obj) {
        List* list = as_list(obj);
        for (;;) {
            int flag = 0;
            if (nk_read_ints(&flag, 1, stream) != 1) return -1;
            if (flag == 0) return 0;
            if (flag != 1) return -1;
            // Only the list's own class joins it, and an element that cannot
            // be read fails the list: skipping it would lose data and the
            // stream position.
            void* element = nk_ob_read(stream);
            if (!element) return -1;
            // The class test comes first because the cast to Element is valid only for a matching
            // id. A rejected element has no owner yet, so it is freed here.
            if (nk_class_id(element) != Traits::element_id ||
                !Traits::append(list, static_cast<Element*>(element))) {
                nk_ob_free(&element);
                return -1;
            }
        }
    }

    // No count is written: two elements go out as 1, element, 1, element, 0, and the 0 is what
    // ends read.
    static int write(void* obj, void* stream) {
        List* list = as_list(obj);
        Link* link = first(list);
        const int one = 1, zero = 0;
        for (int i = 0; i < list->n && link; ++i, link = link->next)
            if (nk_write_ints(&one, 1, stream) != 1 || nk_ob_write(held(link), stream) != 0) return -1;
        return nk_write_ints(&zero, 1, stream) == 1 ? 0 : -1;
    }

    // The index wraps at both ends: with n 3, i 4 gives element 1, and i -1 leaves remainder -1,
    // which becomes 2, the last. The element returned still belongs to the list.
    static void* sub(void* obj, int i) {
        List* list = as_list(obj);
        if (list->n <= 0) return nullptr;
        int index = i % list->n;
        if (index < 0) index += list->n;
        Link* link = first(list);
        for (int k = 0; k < index && link; ++k) link = link->next;
        return link ? held(link) : nullptr;
    }

    static int count(void* obj) { return as_list(obj)->n; }

    static int bytes(void* obj) {
        List* list = as_list(obj);
        long total = sizeof(List);
        Link* link = first(list);
        for (int i = 0; i < list->n && link; ++i, link = link->next)
            total += nk_ob_bytes(held(link)) + static_cast<long>(sizeof(void*));
        return static_cast<int>(total);
    }

    // Carries on after a failure, so one element that refuses op does not keep the rest from
    // receiving it; the result is then -1.
    template <typename Op>
    static int each(void* obj, Op op) {
        List* list = as_list(obj);
        int result = 0;
        Link* link = first(list);
        for (int i = 0; i < list->n && link; ++i, link = link->next)
            if (op(held(link)) != 0) result = -1;
        return result;
    }

    static int display(void* obj) {
        return each(obj, [](void* s) { return nk_ob_display(s); });
    }

    // The list stores no box, so these slots answer null or -1, and get_box works a box out from
    // the elements on each call.
    static nk_box* no_box(void*) { return nullptr; }
    static int refuse(void*) { return -1; }
    static int refuse_set(void*, const double*, const double*) { return -1; }

    // Merges the elements' boxes. The starting min 1 and max -1 in the first coordinate remain as
    // the mark of an empty box when no element yields one. Either output may be null; otherwise it
    // needs room for the largest element dimension.
    static int get_box(void* obj, double* min, double* max) {
        List* list = as_list(obj);
        if (min) min[0] = 1.0;
        if (max) max[0] = -1.0;
        if (list->n <= 0) return -1;
        int reached = 0;
        bool any = false;
        for (int i = 0; i < list->n; ++i) {
            void* s = nk_ob_sub(list, i);
            int d = s ? nk_ob_dim(s) : 0;
            if (d < 1) continue;
            // Scratch of the element's own width, however many coordinates
            // it has.
            double local[32];
            // lo and hi share one block of 2 * d doubles, so the local array serves up to d 16 and
            // only larger elements need the heap.
            double* lo = 2 * d <= 32 ? local : nk_alloc_doubles(2 * d);
            if (!lo) return -1;
            double* hi = lo + d;
            if (nk_ob_get_box(s, lo, hi) == 0) {
                // Coordinates not met before are seeded from this box, since min and max hold
                // nothing usable there. After a 2D element, a 3D one seeds only c 2 and widens c 0
                // and 1.
                for (int c = reached; c < d; ++c) {
                    if (min) min[c] = lo[c];
                    if (max) max[c] = hi[c];
                }
                if (d > reached) reached = d;
                for (int c = 0; c < d; ++c) {
                    if (min && lo[c] < min[c]) min[c] = lo[c];
                    if (max && hi[c] > max[c]) max[c] = hi[c];
                }
                any = true;
            }
            if (lo != local) nk_free_doubles(&lo, 2 * d);
        }
        return any ? 0 : -1;
    }

    // The lambda returns 0 for each element, so the result of each carries nothing and is dropped.
    // An empty list gives 0.
    static int dim(void* obj) {
        int largest = 0;
        each(obj, [&](void* s) {
            int d = nk_ob_dim(s);
            if (d > largest) largest = d;
            return 0;
        });
        return largest;
    }

    static int reflect(void* obj, const double* p, const double* n) {
        return each(obj, [&](void* s) { return nk_ob_reflect(s, p, n); });
    }
    static int scale(void* obj, const double* c, double f) {
        return each(obj, [&](void* s) { return nk_ob_scale(s, c, f); });
    }
    static int transform(void* obj, double** m) {
        return each(obj, [&](void* s) { return nk_ob_transform(s, m); });
    }
    static int translate(void* obj, const double* v) {
        return each(obj, [&](void* s) { return nk_ob_translate(s, v); });
    }

    static constexpr nk_class_record record() {
        return {
            .parent = NK_GOB,
            .name = Traits::name,
            .reserved = 0,
            .size = sizeof(List),
            .messages = &Traits::messages,
            .check = check,
            .check_print = check_print,
            .compare = compare,
            .copy = copy,
            .create = create,
            .destroy = destroy,
            .print = print,
            .read = read,
            .write = write,
            .next = nk_base::no_object,
            .prev = nk_base::no_object,
            .owner = nk_base::no_object,
            .sub = sub,
            .count = count,
            .bytes = bytes,
            .display = display,
            .object_spare = {},
            .box = no_box,
            .box_invalidate = refuse,
            .get_box = get_box,
            .set_box = refuse_set,
            .dim = dim,
            .reflect = reflect,
            .scale = scale,
            .transform = transform,
            .translate = translate,
        };
    }
};

}  // namespace nk_owned_list

#endif
