#include "Kernel/nk_stream.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_vec.h"

#include <cstdio>

namespace {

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
const nk_message_tables messages = {check_messages, compare_messages};

nk_srfs_list* as_list(void* obj) { return static_cast<nk_srfs_list*>(obj); }

int run_checks(nk_srfs_list* list, bool print, int indent) {
    int failed = 0;
    auto fail = [&](int number) {
        if (print) nk_message_print(list, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    auto result = [&] { return print ? (failed ? 100 : 0) : failed; };
    if (nk_class_record_check(NK_SRFS_LIST, NK_GOB, "NK_SRFS_LIST", sizeof(nk_srfs_list)) != 0 && fail(1))
        return 1;
    if (list->n < 0) {
        fail(2);
        return result();
    }
    if (list->n == 0) {
        if (list->srfs0 && fail(3)) return 3;
        if (list->srfs && fail(4)) return 4;
        return result();
    }
    if (list->srfs0 && list->srfs0->prev && fail(7)) return 7;
    nk_srfs* link = list->srfs0;
    nk_srfs* last = nullptr;
    bool met = false;
    for (int i = 0; i < list->n; ++i) {
        if (!link) {
            fail(5);
            return result();
        }
        if (nk_check(link->srf) != 0 && fail(6)) return 6;
        if (link == list->srfs) met = true;
        last = link;
        link = link->next;
    }
    if (last && last->next && fail(8)) return 8;
    if (list->srfs && !met && fail(9)) return 9;
    return result();
}

int check(void* obj) { return run_checks(as_list(obj), false, 0); }
int check_print(void* obj, int indent) { return run_checks(as_list(obj), true, indent); }

int compare(void* x, void* y) {
    nk_srfs_list *a = as_list(x), *b = as_list(y);
    if (a->n != b->n) return 1;
    nk_srfs *p = a->srfs0, *q = b->srfs0;
    for (int i = 0; i < a->n; ++i, p = p->next, q = q->next) {
        if (!p) return 3;
        if (!q) return 4;
        if (nk_compare(p->srf, q->srf) != 0) return 2;
    }
    return 0;
}

void* create(nk_class_record*) { return nk_base::create(NK_SRFS_LIST, sizeof(nk_srfs_list)); }

int destroy(void** obj) {
    nk_srfs_list* list = as_list(*obj);
    if (list->srfs0 && list->srfs0->prev) list->srfs0->prev->next = nullptr;
    for (nk_srfs* link = list->srfs0; link;) {
        nk_srfs* next = link->next;
        void* srf = link->srf;
        nk_ob_free(&srf);
        void* raw = link;
        nk_free_hook(&raw, sizeof(nk_srfs));
        link = next;
    }
    list->srfs0 = list->srfs = nullptr;
    list->n = 0;
    return nk_base::destroy(obj, sizeof(nk_srfs_list));
}

void* copy(void* obj) {
    nk_srfs_list* list = as_list(obj);
    auto* out = static_cast<nk_srfs_list*>(nk_ob_new(NK_SRFS_LIST));
    if (!out) return nullptr;
    nk_srfs* link = list->srfs0;
    for (int i = 0; i < list->n && link; ++i, link = link->next) {
        void* c = nk_ob_copy(link->srf);
        if (!c) continue;
        if (!nk_srfs_list_append(out, static_cast<nk_surface*>(c))) {
            nk_ob_free(&c);
            void* raw = out;
            nk_ob_free(&raw);
            return nullptr;
        }
    }
    return out;
}

int print(void* obj, int level) {
    if (level <= 0) return 0;
    nk_srfs_list* list = as_list(obj);
    char line[100];
    std::snprintf(line, sizeof line, "surface list pointer: %p\n", obj);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->n                   %d\n", list->n);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->srfs0               %p\n", static_cast<void*>(list->srfs0));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->srfs                %p\n", static_cast<void*>(list->srfs));
    nk_print_hook(line);
    int result = 0;
    if (level >= 2) {
        nk_srfs* link = list->srfs0;
        for (int i = 0; i < list->n && link; ++i, link = link->next)
            if (nk_ob_print(link->srf, level - 2) != 0) result = -1;
    }
    return result;
}

int read(void* stream, void* obj) {
    nk_srfs_list* list = as_list(obj);
    for (;;) {
        int flag = 0;
        if (nk_read_ints(&flag, 1, stream) != 1) return -1;
        if (flag == 0) return 0;
        if (flag != 1) return -1;
        // Only surfaces join the list, and an element that cannot be read
        // fails the list: skipping it would lose data and the stream position.
        void* element = nk_ob_read(stream);
        if (!element) return -1;
        if (nk_class_id(element) != NK_SURFACE ||
            !nk_srfs_list_append(list, static_cast<nk_surface*>(element))) {
            nk_ob_free(&element);
            return -1;
        }
    }
}

int write(void* obj, void* stream) {
    nk_srfs_list* list = as_list(obj);
    nk_srfs* link = list->srfs0;
    const int one = 1, zero = 0;
    for (int i = 0; i < list->n && link; ++i, link = link->next)
        if (nk_write_ints(&one, 1, stream) != 1 || nk_ob_write(link->srf, stream) != 0) return -1;
    return nk_write_ints(&zero, 1, stream) == 1 ? 0 : -1;
}

void* sub(void* obj, int i) {
    nk_srfs_list* list = as_list(obj);
    if (list->n <= 0) return nullptr;
    int index = i % list->n;
    if (index < 0) index += list->n;
    nk_srfs* link = list->srfs0;
    for (int k = 0; k < index && link; ++k) link = link->next;
    return link ? link->srf : nullptr;
}

int count(void* obj) { return as_list(obj)->n; }

int bytes(void* obj) {
    nk_srfs_list* list = as_list(obj);
    long total = sizeof(nk_srfs_list);
    nk_srfs* link = list->srfs0;
    for (int i = 0; i < list->n && link; ++i, link = link->next)
        total += nk_ob_bytes(link->srf) + static_cast<long>(sizeof(void*));
    return static_cast<int>(total);
}

template <typename Op>
int each_surface(void* obj, Op op) {
    nk_srfs_list* list = as_list(obj);
    int result = 0;
    nk_srfs* link = list->srfs0;
    for (int i = 0; i < list->n && link; ++i, link = link->next)
        if (op(link->srf) != 0) result = -1;
    return result;
}

int display(void* obj) {
    return each_surface(obj, [](void* s) { return nk_ob_display(s); });
}

nk_box* no_box(void*) { return nullptr; }
int refuse(void*) { return -1; }
int refuse_set(void*, const double*, const double*) { return -1; }

int get_box(void* obj, double* min, double* max) {
    nk_srfs_list* list = as_list(obj);
    if (min) min[0] = 1.0;
    if (max) max[0] = -1.0;
    if (list->n <= 0) return -1;
    int reached = 0;
    bool any = false;
    for (int i = 0; i < list->n; ++i) {
        void* s = nk_ob_sub(list, i);
        int d = s ? nk_ob_dim(s) : 0;
        if (d < 1) continue;
        // Scratch of the surface's own width, however many coordinates it has.
        double local[32];
        double* lo = 2 * d <= 32 ? local : nk_alloc_doubles(2 * d);
        if (!lo) return -1;
        double* hi = lo + d;
        if (nk_ob_get_box(s, lo, hi) == 0) {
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

int dim(void* obj) {
    int largest = 0;
    each_surface(obj, [&](void* s) {
        int d = nk_ob_dim(s);
        if (d > largest) largest = d;
        return 0;
    });
    return largest;
}

int reflect(void* obj, const double* p, const double* n) {
    return each_surface(obj, [&](void* s) { return nk_ob_reflect(s, p, n); });
}
int scale(void* obj, const double* c, double f) {
    return each_surface(obj, [&](void* s) { return nk_ob_scale(s, c, f); });
}
int transform(void* obj, double** m) {
    return each_surface(obj, [&](void* s) { return nk_ob_transform(s, m); });
}
int translate(void* obj, const double* v) {
    return each_surface(obj, [&](void* s) { return nk_ob_translate(s, v); });
}

nk_class_record record = {
    .parent = NK_GOB,
    .name = "NK_SRFS_LIST",
    .reserved = 0,
    .size = sizeof(nk_srfs_list),
    .messages = &messages,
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

}  // namespace

nk_class_record** nk_srfs_list_register(nk_class_record** table) {
    record.parent = NK_GOB;
    table[NK_SRFS_LIST] = &record;
    return table;
}

nk_srfs* nk_srfs_list_append(nk_srfs_list* list, nk_surface* surface) {
    if (!list || !surface) return nullptr;
    auto* link = static_cast<nk_srfs*>(nk_malloc_hook(sizeof(nk_srfs)));
    if (!link) return nullptr;
    link->next = nullptr;
    link->srf = surface;
    nk_srfs* last = list->srfs0;
    for (int i = 1; last && i < list->n && last->next; ++i) last = last->next;
    link->prev = list->n > 0 ? last : nullptr;
    if (link->prev)
        link->prev->next = link;
    else
        list->srfs0 = link;
    if (!list->srfs) list->srfs = link;
    ++list->n;
    return link;
}
