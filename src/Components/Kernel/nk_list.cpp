/*
 * Implements the NK_LIST class: the functions in the unnamed namespace fill one class record,
 * which nk_list_register puts into the caller's table, and whole-list operations are forwarded to
 * the contained objects through nk_ob_ calls. The links form a closed ring, so the walks are
 * bounded by list->length and do not wait for a null next. nk_list_append and nk_list_remove
 * relink the ring and keep length in step; copy, read and destroy go through them. A link's owned
 * flag decides whether its object is freed with it and whether a geometric operation must first
 * replace it with a copy.
 */
#include "Kernel/nk_list.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_box_methods.h"
#include "Kernel/nk_stream.h"

#include <cstdio>

namespace {

// The index is the number run_checks returns, so a new test needs its entry at the same place and
// the count in entry 0 raised.
const char* const check_messages[] = {
    "0: 12 (number of valid NK_LIST nk_check() messages)",
    "1: The NK_LIST object class record is corrupt.",
    "2: List has length < 0",
    "3: List has length == 0 and ->link0 is not NULL",
    "4: List has length == 0 and ->link is not NULL",
    "5: List has length > 0 and ->link0 is NULL",
    "6: List contains a bad object",
    "7: A link has NULL ->next",
    "8: A link has NULL ->prev",
    "9: link->next->prev != link",
    "10: link->prev->next != link",
    "11: list->length != number of links",
    "12: list->link not in loop beginning with list->link0",
};
const char* const compare_messages[] = {
    "0: 2 (number of valid NK_LIST nk_compare() messages)",
    "1: Lists have different lengths",
    "2: Lists have different objects",
};
const nk_message_tables messages = {check_messages, compare_messages};

nk_list* as_list(void* obj) { return static_cast<nk_list*>(obj); }

// The tests in message order. The walk counts links instead of trusting the
// ring to close; with print set it reports every failure and stops at a link
// without next or prev.
int run_checks(void* obj, bool print, int indent) {
    nk_list* list = as_list(obj);
    int failed = 0;
    // True when not printing, so the tests written as condition && fail(n) return at the first
    // failure in a silent run and carry on in a printing one.
    auto fail = [&](int number) {
        if (print) nk_message_print(obj, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    auto result = [&] { return print ? (failed ? 100 : 0) : failed; };
    if (nk_class_record_check(NK_LIST, NK_GOB, "NK_LIST", sizeof(nk_list)) != 0 && fail(1)) return 1;
    if (list->length < 0) {
        fail(2);
        return result();
    }
    if (list->length == 0) {
        if (list->link0)
            fail(3);
        else if (list->link)
            fail(4);
        return result();
    }
    if (!list->link0) {
        fail(5);
        return result();
    }
    nk_list_link* cur = list->link0;
    int links = 0;
    bool met = false;
    for (;;) {
        if (cur->object && nk_check(cur->object) != 0 && fail(6)) return 6;
        bool broken = false;
        if (!cur->next) {
            if (fail(7)) return 7;
            broken = true;
        }
        if (!cur->prev) {
            if (fail(8)) return 8;
            broken = true;
        }
        // The back-link tests below dereference both pointers, so a link lacking one ends the
        // walk.
        if (broken) return result();
        if (cur->next->prev != cur && fail(9)) return 9;
        if (cur->prev->next != cur && fail(10)) return 10;
        if (cur == list->link) met = true;
        ++links;
        cur = cur->next;
        if (cur == list->link0) break;
        // A ring that does not return to link0 ends here: with length 3 the walk stops after a
        // fourth link, and 4 != 3 then yields message 11.
        if (links > list->length) break;
    }
    if (links != list->length && fail(11)) return 11;
    if (!met && fail(12)) return 12;
    return result();
}

int check(void* obj) { return run_checks(obj, false, 0); }
int check_print(void* obj, int indent) { return run_checks(obj, true, indent); }

// Objects are paired by position from link0, so the same objects in another order differ; the
// current link and the owned flags play no part.
int compare(void* a, void* b) {
    nk_list *p = as_list(a), *q = as_list(b);
    if (p->length != q->length) return 1;
    nk_list_link *x = p->link0, *y = q->link0;
    for (int i = 0; i < p->length && x && y; ++i, x = x->next, y = y->next)
        if (nk_compare(x->object, y->object) != 0) return 2;
    return 0;
}

void* create(nk_class_record*) { return nk_base::create(NK_LIST, sizeof(nk_list)); }

// The index wraps around the ring, and a negative one counts back from link0. With length 4, 6
// becomes 2, -1 takes one step along prev to the last object, and -5 becomes 3, the same object.
void* sub(void* obj, int i) {
    nk_list* list = as_list(obj);
    if (list->length <= 0 || !list->link0) return nullptr;
    if (i <= -list->length || i >= list->length) {
        i %= list->length;
        if (i < 0) i += list->length;
    }
    nk_list_link* link = list->link0;
    if (i >= 0) {
        for (int k = 0; k < i && link; ++k) link = link->next;
    } else {
        for (int k = 0; k < -i && link; ++k) link = link->prev;
    }
    return link ? link->object : nullptr;
}

// Taken from the first object, not from list->dim, which nk_list_append does not maintain; the box
// functions size their arrays by this value.
int dim(void* obj) { return nk_ob_dim(sub(obj, 0)); }

int destroy(void** obj) {
    nk_list* list = as_list(*obj);
    // The box has the dimension of the first object; take it before the objects go.
    int box_dim = list->box ? dim(list) : 0;
    list->link = list->link0;
    // n is a copy because a removal lowers list->length; it also makes the next link current, so
    // the loop needs no stepping of its own.
    for (int n = list->length; n > 0; --n) nk_list_remove(list);
    nk_box_free(&list->box, box_dim);
    int result = list->link0 || list->length != 0 ? -1 : 0;
    list->id = 0;
    nk_base::destroy(obj, sizeof(nk_list));
    return result;
}

void raise_dim(nk_list* list, void* object) {
    int d = nk_ob_dim(object);
    if (d > list->dim) list->dim = d;
}

// The copy owns its objects even where the source only references them. Appending after the
// current link, which is the newest one, keeps the source order.
void* copy(void* obj) {
    nk_list* list = as_list(obj);
    auto* out = static_cast<nk_list*>(nk_ob_new(NK_LIST));
    if (!out) return nullptr;
    nk_list_link* link = list->link0;
    for (int i = 0; i < list->length && link; ++i, link = link->next) {
        void* object = nk_ob_copy(link->object);
        bool failed = link->object && !object;
        if (!failed && nk_list_append(out, object, 1) != 0) {
            // The object is not in the list yet, so freeing out would not reach it.
            nk_ob_free(&object);
            failed = true;
        }
        if (failed) {
            void* raw = out;
            nk_ob_free(&raw);
            return nullptr;
        }
        raise_dim(out, object);
    }
    return out;
}

// Level 0 prints nothing, 1 the summary line, and from 2 on the objects too, at one level less. A
// failing object gives -1 without stopping the rest.
int print(void* obj, int level) {
    if (level == 0) return 0;
    nk_list* list = as_list(obj);
    char line[128];
    std::snprintf(line, sizeof line, "The list has %d links and dimension %d.\n", list->length, list->dim);
    nk_print_hook(line);
    if (level == 1) return 0;
    int result = 0;
    nk_list_link* link = list->link0;
    for (int i = 0; i < list->length && link; ++i, link = link->next) {
        std::snprintf(line, sizeof line, "List %d ", i);
        nk_print_hook(line);
        if (nk_ob_print(link->object, level - 1) != 0) result = -1;
    }
    return result;
}

// A failure midway leaves the objects read so far in the list, owned by it, so they go when the
// list is destroyed.
int read(void* stream, void* obj) {
    nk_list* list = as_list(obj);
    int count = 0;
    if (nk_read_ints(&count, 1, stream) != 1 || count < 0) return -1;
    // Each object arrives before its link is made: the count sizes nothing.
    for (int i = 0; i < count; ++i) {
        void* object = nk_ob_read(stream);
        if (!object) return -1;
        if (nk_list_append(list, object, 1) != 0) {
            nk_ob_free(&object);
            return -1;
        }
        raise_dim(list, object);
    }
    return 0;
}

int write(void* obj, void* stream) {
    nk_list* list = as_list(obj);
    if (list->length < 0 || nk_write_ints(&list->length, 1, stream) != 1) return -1;
    nk_list_link* link = list->link0;
    for (int i = 0; i < list->length; ++i, link = link->next) {
        // A null object cannot be written, because read takes a null from nk_ob_read as failure.
        if (!link || !link->object) return -1;
        if (nk_ob_write(link->object, stream) != 0) return -1;
    }
    return 0;
}

int count(void* obj) { return as_list(obj)->length; }

int bytes(void* obj) {
    nk_list* list = as_list(obj);
    int total = static_cast<int>(sizeof(nk_list));
    nk_list_link* link = list->link0;
    for (int i = 0; i < list->length && link; ++i, link = link->next)
        total += static_cast<int>(sizeof(nk_list_link)) + nk_ob_bytes(link->object);
    return total;
}

int display(void* obj) {
    nk_list* list = as_list(obj);
    int result = 0;
    nk_list_link* link = list->link0;
    for (int i = 0; i < list->length && link; ++i, link = link->next)
        if (nk_ob_display(link->object) != 0) result = -1;
    return result;
}

// The cached box is returned while it is set. Otherwise the first box found among the objects is
// copied in and later ones are merged, over the smaller of the two dimensions: with a 2D first
// object, a 3D one adds its x and y alone.
nk_box* box(void* obj) {
    nk_list* list = as_list(obj);
    int d = dim(list);
    if (d <= 0) return nullptr;
    if (nk_box_is_set(list->box)) return list->box;
    if (!list->box && !(list->box = nk_box_new(d))) return nullptr;
    bool first = true;
    nk_list_link* link = list->link0;
    for (int i = 0; i < list->length && link; ++i, link = link->next) {
        nk_box* own = nk_ob_box(link->object);
        if (!own) continue;
        int od = nk_ob_dim(link->object);
        int n = od < d ? od : d;
        if (first)
            nk_box_copy(own, list->box, n);
        else
            nk_box_merge(list->box, own, list->box, n);
        first = false;
    }
    if (first) return nullptr;
    return list->box;
}

constexpr auto box_invalidate = nk_box_methods::invalidate<nk_list>;

int get_box(void* obj, double* min, double* max) {
    nk_box* b = nk_ob_box(obj);
    if (!b) return -1;
    int d = dim(obj);
    for (int i = 0; i < d; ++i) {
        if (min) min[i] = b->min[i];
        if (max) max[i] = b->max[i];
    }
    return 0;
}

// A null corner leaves the stored one as it was.
int set_box(void* obj, const double* min, const double* max) {
    nk_list* list = as_list(obj);
    int d = dim(list);
    if (d <= 0) return -1;
    if (!list->box && !(list->box = nk_box_new(d))) return -1;
    for (int i = 0; i < d; ++i) {
        if (min) list->box->min[i] = min[i];
        if (max) list->box->max[i] = max[i];
    }
    return 0;
}

// Applies a geometric operation to every object; a referenced object is first
// replaced by the list's own copy, so the list never moves what it does not own.
template <typename Op>
int each_owned(nk_list* list, Op op) {
    int result = 0;
    nk_list_link* link = list->link0;
    for (int i = 0; i < list->length && link; ++i, link = link->next) {
        if (!link->owned && link->object) {
            void* own = nk_ob_copy(link->object);
            if (!own) {
                // This object stays where it was while the others move, so -1 can mean a list
                // transformed in part.
                result = -1;
                continue;
            }
            link->object = own;
            link->owned = 1;
        }
        if (op(link->object) != 0) result = -1;
    }
    // Runs after failures as well, since some objects may have moved.
    box_invalidate(list);
    return result;
}

int reflect(void* obj, const double* p, const double* n) {
    return each_owned(as_list(obj), [&](void* o) { return nk_ob_reflect(o, p, n); });
}

int scale(void* obj, const double* c, double s) {
    return each_owned(as_list(obj), [&](void* o) { return nk_ob_scale(o, c, s); });
}

int transform(void* obj, double** m) {
    return each_owned(as_list(obj), [&](void* o) { return nk_ob_transform(o, m); });
}

int translate(void* obj, const double* v) {
    return each_owned(as_list(obj), [&](void* o) { return nk_ob_translate(o, v); });
}

nk_class_record record = {
    .parent = NK_GOB,
    .name = "NK_LIST",
    .reserved = 0,
    .size = sizeof(nk_list),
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

// The table receives a pointer to the static record, so it must not free it.
nk_class_record** nk_list_register(nk_class_record** table) {
    record.parent = NK_GOB;
    table[NK_LIST] = &record;
    return table;
}

// With ring A B C and B current, appending X gives A B X C. Without a current link the last one,
// link0->prev, stands in, so the object goes to the end. link->next has to be read from
// after->next before that pointer is overwritten.
int nk_list_append(nk_list* list, void* object, int owned) {
    auto* link = static_cast<nk_list_link*>(nk_malloc_hook(sizeof(nk_list_link)));
    if (!link) return -1;
    link->object = object;
    link->owned = owned;
    if (!list->link0) {
        link->next = link->prev = link;
        list->link0 = link;
    } else {
        nk_list_link* after = list->link ? list->link : list->link0->prev;
        link->prev = after;
        link->next = after->next;
        after->next->prev = link;
        after->next = link;
    }
    list->link = link;
    ++list->length;
    return 0;
}

// An owned object is freed, a referenced one left alone. When link0 itself goes, the next link
// takes its place: A B C with A current becomes B C, with B both first and current. Removing the
// last link leaves both pointers null, as run_checks expects of length 0.
int nk_list_remove(nk_list* list) {
    nk_list_link* link = list->link;
    if (list->length <= 0 || !link) return list->length <= 0 && link ? -1 : 0;
    if (link->owned) nk_ob_free(&link->object);
    if (list->length == 1 || link->next == link) {
        list->link0 = list->link = nullptr;
    } else {
        list->link = link->next;
        if (list->link0 == link) list->link0 = link->next;
        link->prev->next = link->next;
        link->next->prev = link->prev;
    }
    void* raw = link;
    nk_free_hook(&raw, sizeof(nk_list_link));
    --list->length;
    return 0;
}
