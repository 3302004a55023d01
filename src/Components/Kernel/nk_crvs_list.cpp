#include "Kernel/nk_curve.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_vec.h"

#include <cstdio>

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
const nk_message_tables messages = {check_messages, compare_messages};

nk_crvs_list* as_list(void* obj) { return static_cast<nk_crvs_list*>(obj); }

int run_checks(nk_crvs_list* list, bool print, int indent) {
    int failed = 0;
    auto fail = [&](int number) {
        if (print) nk_message_print(list, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    auto result = [&] { return print ? (failed ? 100 : 0) : failed; };
    if (nk_class_record_check(NK_CRVS_LIST, NK_GOB, "NK_CRVS_LIST", sizeof(nk_crvs_list)) != 0 && fail(1))
        return 1;
    if (list->n < 0) {
        fail(2);
        return result();
    }
    if (list->n == 0) {
        if (list->crvs0 && fail(3)) return 3;
        if (list->crvs && fail(4)) return 4;
        return result();
    }
    if (list->crvs0 && list->crvs0->prev && fail(7)) return 7;
    nk_crvs* link = list->crvs0;
    nk_crvs* last = nullptr;
    bool met = false;
    for (int i = 0; i < list->n; ++i) {
        if (!link) {
            fail(5);
            return result();
        }
        if (nk_check(link->crv) != 0 && fail(6)) return 6;
        if (link == list->crvs) met = true;
        last = link;
        link = link->next;
    }
    if (last && last->next && fail(8)) return 8;
    if (list->crvs && !met && fail(9)) return 9;
    return result();
}

int check(void* obj) { return run_checks(as_list(obj), false, 0); }
int check_print(void* obj, int indent) { return run_checks(as_list(obj), true, indent); }

int compare(void* x, void* y) {
    nk_crvs_list *a = as_list(x), *b = as_list(y);
    if (a->n != b->n) return 1;
    nk_crvs *p = a->crvs0, *q = b->crvs0;
    for (int i = 0; i < a->n; ++i, p = p->next, q = q->next) {
        if (!p) return 3;
        if (!q) return 4;
        if (nk_compare(p->crv, q->crv) != 0) return 2;
    }
    return 0;
}

void* create(nk_class_record*) { return nk_base::create(NK_CRVS_LIST, sizeof(nk_crvs_list)); }

int destroy(void** obj) {
    nk_crvs_list* list = as_list(*obj);
    if (list->crvs0 && list->crvs0->prev) list->crvs0->prev->next = nullptr;
    for (nk_crvs* link = list->crvs0; link;) {
        nk_crvs* next = link->next;
        void* crv = link->crv;
        nk_ob_free(&crv);
        void* raw = link;
        nk_free_hook(&raw, sizeof(nk_crvs));
        link = next;
    }
    list->crvs0 = list->crvs = nullptr;
    list->n = 0;
    return nk_base::destroy(obj, sizeof(nk_crvs_list));
}

void* copy(void* obj) {
    nk_crvs_list* list = as_list(obj);
    auto* out = static_cast<nk_crvs_list*>(nk_ob_new(NK_CRVS_LIST));
    if (!out) return nullptr;
    nk_crvs* link = list->crvs0;
    for (int i = 0; i < list->n && link; ++i, link = link->next) {
        void* c = nk_ob_copy(link->crv);
        if (!c) continue;
        if (!nk_crvs_list_append(out, static_cast<nk_curve*>(c))) {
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
    nk_crvs_list* list = as_list(obj);
    char line[1024];
    std::snprintf(line, sizeof line, "curve list pointer: %p\n", obj);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->n                 %d\n", list->n);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->crvs0             %p\n", static_cast<void*>(list->crvs0));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->crvs              %p\n", static_cast<void*>(list->crvs));
    nk_print_hook(line);
    int result = 0;
    if (level >= 2) {
        nk_crvs* link = list->crvs0;
        for (int i = 0; i < list->n && link; ++i, link = link->next)
            if (nk_ob_print(link->crv, level - 2) != 0) result = -1;
    }
    return result;
}

int read(void* stream, void* obj) {
    nk_crvs_list* list = as_list(obj);
    for (;;) {
        int flag = 0;
        if (nk_read_ints(&flag, 1, stream) != 1) return -1;
        if (flag == 0) return 0;
        if (flag != 1) return -1;
        // Only curves join the list, and an element that cannot be read
        // fails the list: skipping it would lose data and the stream position.
        void* element = nk_ob_read(stream);
        if (!element) return -1;
        if (nk_class_id(element) != NK_CURVE || !nk_crvs_list_append(list, static_cast<nk_curve*>(element))) {
            nk_ob_free(&element);
            return -1;
        }
    }
}

int write(void* obj, void* stream) {
    nk_crvs_list* list = as_list(obj);
    nk_crvs* link = list->crvs0;
    const int one = 1, zero = 0;
    for (int i = 0; i < list->n && link; ++i, link = link->next)
        if (nk_write_ints(&one, 1, stream) != 1 || nk_ob_write(link->crv, stream) != 0) return -1;
    return nk_write_ints(&zero, 1, stream) == 1 ? 0 : -1;
}

void* sub(void* obj, int i) {
    nk_crvs_list* list = as_list(obj);
    if (list->n <= 0) return nullptr;
    int index = i % list->n;
    if (index < 0) index += list->n;
    nk_crvs* link = list->crvs0;
    for (int k = 0; k < index && link; ++k) link = link->next;
    return link ? link->crv : nullptr;
}

int count(void* obj) { return as_list(obj)->n; }

int bytes(void* obj) {
    nk_crvs_list* list = as_list(obj);
    long total = sizeof(nk_crvs_list);
    nk_crvs* link = list->crvs0;
    for (int i = 0; i < list->n && link; ++i, link = link->next)
        total += nk_ob_bytes(link->crv) + static_cast<long>(sizeof(void*));
    return static_cast<int>(total);
}

template <typename Op>
int each_curve(void* obj, Op op) {
    nk_crvs_list* list = as_list(obj);
    int result = 0;
    nk_crvs* link = list->crvs0;
    for (int i = 0; i < list->n && link; ++i, link = link->next)
        if (op(link->crv) != 0) result = -1;
    return result;
}

int display(void* obj) {
    return each_curve(obj, [](void* s) { return nk_ob_display(s); });
}

nk_box* no_box(void*) { return nullptr; }
int refuse(void*) { return -1; }
int refuse_set(void*, const double*, const double*) { return -1; }

int get_box(void* obj, double* min, double* max) {
    nk_crvs_list* list = as_list(obj);
    if (min) min[0] = 1.0;
    if (max) max[0] = -1.0;
    if (list->n <= 0) return -1;
    int reached = 0;
    bool any = false;
    for (int i = 0; i < list->n; ++i) {
        void* s = nk_ob_sub(list, i);
        int d = s ? nk_ob_dim(s) : 0;
        if (d < 1) continue;
        // Scratch of the curve's own width, however many coordinates it has.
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
    each_curve(obj, [&](void* s) {
        int d = nk_ob_dim(s);
        if (d > largest) largest = d;
        return 0;
    });
    return largest;
}

int reflect(void* obj, const double* p, const double* n) {
    return each_curve(obj, [&](void* s) { return nk_ob_reflect(s, p, n); });
}
int scale(void* obj, const double* c, double f) {
    return each_curve(obj, [&](void* s) { return nk_ob_scale(s, c, f); });
}
int transform(void* obj, double** m) {
    return each_curve(obj, [&](void* s) { return nk_ob_transform(s, m); });
}
int translate(void* obj, const double* v) {
    return each_curve(obj, [&](void* s) { return nk_ob_translate(s, v); });
}

nk_class_record record = {
    .parent = NK_GOB,
    .name = "NK_CRVS_LIST",
    .reserved = 0,
    .size = sizeof(nk_crvs_list),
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
    nk_crvs* last = list->n > 0 ? list->crvs0 : nullptr;
    for (int i = 1; last && i < list->n && last->next; ++i) last = last->next;
    nk_crvs* link = nk_crvs_new(nullptr, last, curve);
    if (!link) return nullptr;
    if (!last) list->crvs0 = link;
    ++list->n;
    return link;
}
