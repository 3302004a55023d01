/*
 * Implements the class for a list of control-point lists: an owning chain with a count, both end
 * pointers and one cached box. Most operations walk the chain and pass the work to each member
 * through the generic object calls, then combine the results. Reading and copying both build the
 * chain through one append step, which keeps count, ends and box in step. The box has three
 * coordinates whatever the members' dimensions, and the class record is what registration hands to
 * the kernel.
 */
#include "Kernel/nk_box.h"
#include "Kernel/nk_box_methods.h"
#include "Kernel/nk_cplist.h"
#include "Kernel/nk_stream.h"

#include <cstdio>

namespace {

const char* const check_messages[] = {
    "0: 9 (number of valid NK_CPL_LIST nk_check() messages)",
    "1: The NK_CPL_LIST object class record is corrupt.",
    "2: ->n < 0",
    "3: ->n == 0 but ->cpl1 != NULL",
    "4: ->n == 0 but ->cpln != NULL",
    "5: fewer than ->n NK_CP_LISTs in list",
    "6: there is a bad NK_CPOINT in the list",
    "7: ->cpl1->prev != NULL",
    "8: ->cpln->next != NULL",
    "9: the n-th NK_CP_LIST != ->cpln",
};
const char* const compare_messages[] = {
    "0: 4 (number of valid NK_CPL_LIST nk_compare() messages)",
    "1: Different values of ->n",
    "2: Different NK_CP_LISTS the NK_CPL_LISTs",
    "3: The first list has fewer than ->n NK_CP_LISTs",
    "4: The second list has fewer than ->n NK_CP_LISTs",
};
const nk_message_tables messages = {check_messages, compare_messages};

// Box allocation, freeing and stream transfer must all use this one size, not the result of dim.
constexpr int kBoxDim = 3;

nk_cpl_list* as_cpl(void* obj) { return static_cast<nk_cpl_list*>(obj); }

// A silent run returns the first failing number; a printing run goes on where it can and returns
// 100 after a failure. A negative or zero n returns before the walk, as there are no members to
// visit.
int run_checks(void* obj, bool print, int indent) {
    nk_cpl_list* l = as_cpl(obj);
    int failed = 0;
    auto fail = [&](int number) {
        if (print) nk_message_print(obj, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    auto result = [&] { return print ? (failed ? 100 : 0) : failed; };
    if (nk_class_record_check(NK_CPL_LIST, NK_GOB, "NK_CPL_LIST", sizeof(nk_cpl_list)) != 0 && fail(1))
        return 1;
    if (l->n < 0 && fail(2)) return 2;
    if (l->n == 0) {
        if (l->cpl1 && fail(3)) return 3;
        if (l->cpln && fail(4)) return 4;
        return result();
    }
    if (l->n < 0) return result();
    nk_cp_list* list = l->cpl1;
    nk_cp_list* last = nullptr;
    int seen = 0;
    for (; seen < l->n && list; ++seen, list = list->next) {
        if (nk_check(list) != 0 && fail(6)) return 6;
        last = list;
    }
    // With n = 3 and two members, seen stops at 2 and message 5 follows. Returning here guarantees
    // that cpl1 and last are not null in the tests below.
    if (seen < l->n) {
        fail(5);
        return result();
    }
    if (l->cpl1->prev && fail(7)) return 7;
    if (last->next && fail(8)) return 8;
    if (last != l->cpln && fail(9)) return 9;
    return result();
}

int check(void* obj) { return run_checks(obj, false, 0); }
int check_print(void* obj, int indent) { return run_checks(obj, true, indent); }

// Returns the number of the matching compare message. A difference between members gives 2
// whatever code the member comparison returned, so the detail is not passed on.
int compare(void* a, void* b) {
    nk_cpl_list *p = as_cpl(a), *q = as_cpl(b);
    if (p->n != q->n) return 1;
    nk_cp_list *x = p->cpl1, *y = q->cpl1;
    for (int i = 0; i < p->n; ++i, x = x->next, y = y->next) {
        if (!x) return 3;
        if (!y) return 4;
        if (nk_compare(x, y) != 0) return 2;
    }
    return 0;
}

void* create(nk_class_record*) { return nk_base::create(NK_CPL_LIST, sizeof(nk_cpl_list)); }

int destroy(void** obj) {
    nk_cpl_list* l = as_cpl(*obj);
    nk_box_free(&l->box, kBoxDim);
    // If the chain is a ring, cpl1->prev is its last member; cutting there lets the loop below
    // reach a null link.
    if (l->cpl1 && l->cpl1->prev) l->cpl1->prev->next = nullptr;
    nk_cp_list* list = l->cpl1;
    while (list) {
        nk_cp_list* next = list->next;
        // A member's own destroy patches its neighbours, so both links are cleared first. The
        // following member still points back at the one just freed, and its prev is overwritten
        // here before anything follows it.
        list->next = list->prev = nullptr;
        void* raw = list;
        nk_ob_free(&raw);
        list = next;
    }
    return nk_base::destroy(obj, sizeof(nk_cpl_list));
}

// Takes ownership of the member and overwrites its links, so it must not belong to another chain.
void append(nk_cpl_list* l, nk_cp_list* list) {
    list->next = nullptr;
    list->prev = l->cpln;
    if (l->cpln)
        l->cpln->next = list;
    else
        l->cpl1 = list;
    l->cpln = list;
    ++l->n;
    // The old box does not cover the new member. An inverted first interval, from 1 down to -1,
    // marks it as not set so that it gets rebuilt.
    if (l->box) l->box->min[0] = 1.0, l->box->max[0] = -1.0;
}

// Copies the members in depth. On failure the partial result is freed together with the members
// already appended to it.
void* copy(void* obj) {
    nk_cpl_list* l = as_cpl(obj);
    auto* out = static_cast<nk_cpl_list*>(nk_ob_new(NK_CPL_LIST));
    if (!out) return nullptr;
    nk_cp_list* list = l->cpl1;
    for (int i = 0; i < l->n && list; ++i, list = list->next) {
        auto* copied = static_cast<nk_cp_list*>(nk_ob_copy(list));
        if (!copied) {
            void* raw = out;
            nk_ob_free(&raw);
            return nullptr;
        }
        append(out, copied);
    }
    // The box is copied after the members because append would invalidate one that was already
    // there.
    if (l->box) {
        out->box = nk_box_new(kBoxDim);
        if (!out->box) {
            void* raw = out;
            nk_ob_free(&raw);
            return nullptr;
        }
        nk_box_copy(l->box, out->box, kBoxDim);
    }
    return out;
}

int print(void* obj, int level) {
    if (level == 0) return 0;
    nk_cpl_list* l = as_cpl(obj);
    char line[1024];
    std::snprintf(line, sizeof line, "cpoint list list pointer: %p\n", obj);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->n                %d\n", l->n);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->cpl1             %p\n", static_cast<void*>(l->cpl1));
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->cpln             %p\n", static_cast<void*>(l->cpln));
    nk_print_hook(line);
    if (l->box) nk_box_print(l->box, kBoxDim);
    if (level == 1) return 0;
    int result = 0;
    // Members print two levels lower: at level 2 they print nothing, at 3 their header fields, at
    // 4 their points as well.
    for (nk_cp_list* list = l->cpl1; list; list = list->next)
        if (nk_ob_print(list, level - 2) != 0) result = -1;
    return result;
}

// No count is stored: a flag of 1 announces a member and 0 ends the list, so two members read as
// 1, list, 1, list, 0, box. After a failure the members read so far stay with the object and are
// freed with it.
int read(void* stream, void* obj) {
    nk_cpl_list* l = as_cpl(obj);
    for (;;) {
        int flag = 0;
        if (nk_read_ints(&flag, 1, stream) != 1) return -1;
        if (flag == 0) break;
        if (flag != 1) return -1;
        void* list = nk_ob_read(stream);
        if (!list) return -1;
        // Only control-point lists may join: another class would be misread as one.
        if (nk_class_id(list) != NK_CP_LIST) {
            nk_ob_free(&list);
            return -1;
        }
        append(l, static_cast<nk_cp_list*>(list));
    }
    return nk_box_read_dim(stream, kBoxDim, &l->box);
}

// Follows the chain to its null link rather than counting to n, so the flags always match the
// members written.
int write(void* obj, void* stream) {
    nk_cpl_list* l = as_cpl(obj);
    int one = 1, zero = 0;
    for (nk_cp_list* list = l->cpl1; list; list = list->next) {
        if (nk_write_ints(&one, 1, stream) != 1) return -1;
        if (nk_ob_write(list, stream) != 0) return -1;
    }
    if (nk_write_ints(&zero, 1, stream) != 1) return -1;
    return nk_box_write(l->box, kBoxDim, stream);
}

// The zero-based index wraps round: with n = 3, 4 gives member 1. The remainder of -1 is -1 in
// C++, so n is added to reach member 2. The member returned still belongs to this list.
void* sub(void* obj, int i) {
    nk_cpl_list* l = as_cpl(obj);
    if (l->n < 1) return nullptr;
    i %= l->n;
    if (i < 0) i += l->n;
    nk_cp_list* list = l->cpl1;
    for (int k = 0; k < i && list; ++k) list = list->next;
    return list;
}

int count(void* obj) { return as_cpl(obj)->n; }

int bytes(void* obj) {
    nk_cpl_list* l = as_cpl(obj);
    int total = static_cast<int>(sizeof(nk_cpl_list));
    for (nk_cp_list* list = l->cpl1; list; list = list->next) total += nk_ob_bytes(list);
    return total + nk_box_bytes(l->box, kBoxDim);
}

int display(void* obj) {
    int result = 0;
    for (nk_cp_list* list = as_cpl(obj)->cpl1; list; list = list->next)
        if (nk_ob_display(list) != 0) result = -1;
    return result;
}

// Gives the largest dimension among the members, or 0 for an empty list.
int dim(void* obj) {
    int d = 0;
    nk_cpl_list* l = as_cpl(obj);
    nk_cp_list* list = l->cpl1;
    for (int i = 0; i < l->n && list; ++i, list = list->next)
        if (list->dim > d) d = list->dim;
    return d;
}

// Merges the members' boxes, each of which may be built by the request. Members without a box,
// such as empty ones, are skipped, and if none has one the result is null.
nk_box* box(void* obj) {
    nk_cpl_list* l = as_cpl(obj);
    if (!l->cpl1) return nullptr;
    if (!l->box && !(l->box = nk_box_new(kBoxDim))) return nullptr;
    if (nk_box_is_set(l->box)) return l->box;
    bool first = true;
    nk_cp_list* list = l->cpl1;
    for (int i = 0; i < l->n && list; ++i, list = list->next) {
        nk_box* own = nk_ob_box(list);
        if (!own) continue;
        // Members beyond three dimensions add just their first three coordinates; a planar member
        // leaves the third one alone.
        int n = list->dim < kBoxDim ? list->dim : kBoxDim;
        if (first)
            nk_box_copy(own, l->box, n);
        else
            nk_box_merge(l->box, own, l->box, n);
        first = false;
    }
    return first ? nullptr : l->box;
}

constexpr auto box_invalidate = nk_box_methods::invalidate<nk_cpl_list>;

// Both arrays need room for three values even if dim reports 2. Without a box they stay untouched
// and the result is -1.
int get_box(void* obj, double* min, double* max) {
    nk_box* b = nk_ob_box(obj);
    if (!b || !min || !max) return -1;
    for (int i = 0; i < kBoxDim; ++i) min[i] = b->min[i], max[i] = b->max[i];
    return 0;
}

// A null min or max leaves that side as it was. The values are not checked against the members,
// and box returns them as they stand while the box counts as set.
int set_box(void* obj, const double* min, const double* max) {
    nk_cpl_list* l = as_cpl(obj);
    if (!l->box && !(l->box = nk_box_new(kBoxDim))) return -1;
    for (int i = 0; i < kBoxDim; ++i) {
        if (min) l->box->min[i] = min[i];
        if (max) l->box->max[i] = max[i];
    }
    return 0;
}

// Carries on after a failing member, so -1 can mean that the others were changed. An empty chain
// gives 0, but an empty member makes it -1 because a point list without points refuses geometric
// operations.
template <typename Op>
int each_list(nk_cpl_list* l, Op op) {
    int result = 0;
    nk_cp_list* list = l->cpl1;
    for (int i = 0; i < l->n && list; ++i, list = list->next)
        if (op(list) != 0) result = -1;
    return result;
}

int reflect(void* obj, const double* p, const double* n) {
    int result = each_list(as_cpl(obj), [&](void* o) { return nk_ob_reflect(o, p, n); });
    // Dropped even after a failure, as some members may have moved.
    box_invalidate(obj);
    return result;
}

int scale(void* obj, const double* c, double s) {
    nk_cpl_list* l = as_cpl(obj);
    int result = each_list(l, [&](void* o) { return nk_ob_scale(o, c, s); });
    // This box is separate from the members' boxes, which their own scale updates, so it has to be
    // scaled here as well.
    if (l->box) nk_box_scale(l->box, c, s, kBoxDim);
    return result;
}

int transform(void* obj, double** m) {
    int result = each_list(as_cpl(obj), [&](void* o) { return nk_ob_transform(o, m); });
    box_invalidate(obj);
    return result;
}

int translate(void* obj, const double* v) {
    nk_cpl_list* l = as_cpl(obj);
    int result = each_list(l, [&](void* o) { return nk_ob_translate(o, v); });
    if (l->box) nk_box_translate(l->box, v, kBoxDim);
    return result;
}

nk_class_record record = {
    .parent = NK_GOB,
    .name = "NK_CPL_LIST",
    .reserved = 0,
    .size = sizeof(nk_cpl_list),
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
    .box = box,
    .box_invalidate = box_invalidate,
    .get_box = get_box,
    .set_box = set_box,
    .dim = dim,
    .reflect = reflect,
    .scale = scale,
    .transform = transform,
    .translate = translate,
};

}  // namespace

nk_class_record** nk_cpl_list_register(nk_class_record** table) {
    record.parent = NK_GOB;
    table[NK_CPL_LIST] = &record;
    return table;
}
