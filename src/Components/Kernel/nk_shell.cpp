/*
 * Implements three nested object classes, shells holding faces, parts holding shells and an
 * assembly holding parts, as tables of functions that the nk_ob_ calls reach through the class
 * records registered at the end. Children hang on circular rings, and most operations simply pass
 * on to each child's own class. Shells and the assembly cache a bounding box that is filled on
 * demand and has to follow changes of geometry, while a part derives its corners from its shells.
 * Readers take fields in the order in which the writers put them, and owners are set again as
 * children are attached.
 */
#include "Kernel/nk_box.h"
#include "Kernel/nk_brep.h"
#include "Kernel/nk_brep_ring.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_tedge_ops.h"

// The table follows the faces in the stream. shell_read takes the leading face count off the
// stream itself and hands it over as n, so writer and reader have to change together.
int nk_face_write_shell_table(nk_shell* s, void* stream);
int nk_face_read_shell_table(nk_shell* s, int n, void* stream);

namespace {

// The index of a text is the number that shell_run_checks or face_fault returns, and entry 0
// states how many follow. A new message needs its place, its number in the code and the count
// changed together.
const char* const shell_check_messages[] = {
    "0: 17 (number of valid NK_SHELL nk_check() messages)",
    "1: The NK_SHELL object class record is corrupt.",
    "2: The shell has a bad face.",
    "3: The shell has a face with a NULL ->prev.",
    "4: The shell has a face with a NULL ->next.",
    "5: The shell has a face with face->prev->next != face.",
    "6: The shell has a face with face->next->prev != face.",
    "7: The shell has a face with face->owner != shell.",
    "8: The shell's ->outer flag is < -1.",
    "9: The shell's ->outer flag is > 1",
    "10: The ->outer flag is > 0 and there are unpaired tedges.",
    "11: The ->outer flag is < 0 and there are unpaired tedges.",
    "12: The ->outer flag is 0 but there are no unpaired tedges.",
    "13: The shell's bounding box may be incorrectly set.",
    "14: The shell's faces have inconsistant normals.",
    "15: The shell has a face with a bad boundary.",
    "16: The shell has a boundary with a bad tedge.",
    "17: The shell has a bad face, but the problem is subtle.",
};
const char* const shell_compare_messages[] = {
    "0: 4 (number of valid NK_SHELL nk_compare() messages)",
    "1: Shells have different ->outer flags",
    "2: Shells have different numbers of faces",
    "3: Shells have different faces",
    "4: Shells have different bounding boxes",
};
const nk_message_tables shell_messages = {shell_check_messages, shell_compare_messages};

const char* const part_check_messages[] = {
    "0: 3 (number of valid NK_PART nk_check() messages)",
    "1: The NK_PART class record is corrupt",
    "2: The NK_PART has a bad shell",
    "3: The NK_PART has a shell with shell->owner != part",
};
const char* const part_compare_messages[] = {
    "0: 2 (number of valid NK_PART nk_compare() messages)",
    "1: Parts have different numbers of shells",
    "2: Parts have different shells",
};
const nk_message_tables part_messages = {part_check_messages, part_compare_messages};

const char* const assembly_check_messages[] = {
    "0: 3 (number of valid NK_ASSEMBLY nk_check() messages)",
    "1: The NK_ASSEMBLY object class record is corrupt.",
    "2: The NK_ASSEMBLY contains a bad part.",
    "3: The NK_ASSEMBLY has a bad bounding box.",
};
const char* const assembly_compare_messages[] = {
    "0: 3 (number of valid NK_ASSEMBLY nk_compare() messages)",
    "1: The NK_ASSEMBLYs have different numbers of parts",
    "2: The NK_ASSEMBLYs have different parts",
    "3: The NK_ASSEMBLYs have different bounding boxes.",
};
const nk_message_tables assembly_messages = {assembly_check_messages, assembly_compare_messages};

nk_shell* as_shell(void* obj) { return static_cast<nk_shell*>(obj); }
nk_part* as_part(void* obj) { return static_cast<nk_part*>(obj); }
nk_assembly* as_asm(void* obj) { return static_cast<nk_assembly*>(obj); }

// Applies op to the first n elements of a ring; -1 when any failed, the ring
// ends early or is empty.
template <typename T, typename F>
int each_of(T* first, F op) {
    // A failing element does not stop the loop: the rest are still processed, so a transform that
    // returns -1 may have changed many of the children. An empty ring starts out at -1, which
    // makes operations on a childless object fail.
    int n = nk_ring::count(first), result = n > 0 ? 0 : -1;
    T* e = first;
    for (int i = 0; i < n; ++i, e = e->next) {
        if (!e) return -1;
        if (op(e) != 0) result = -1;
    }
    if (first && !nk_ring::closed(first)) result = -1;
    return result;
}

// ================================================================ shell

// Where a failing face's fault lies, as a shell message: 14 for a twin pair
// running the same way, 15 a bad boundary, 16 another bad tedge, 17 none
// found.
int face_fault(nk_face* f, bool print, void* shell, int indent) {
    // Reached when nk_check of the face gave 2. When printing, the walk goes on and reports each
    // fault it meets; otherwise the callbacks return false at the first one to end it. Either way
    // the first number found is the result.
    int found = 0;
    nk_ring::each(f->ob, [&](nk_boundary* b) {
        int r = nk_check(b);
        if (r == 0) return true;
        int number = 15;
        // A result of 2 from the boundary points to its tedges, so they are checked one by one for
        // a more precise message than 15. If none of them fails, nothing is recorded and the next
        // boundary is tried.
        if (r == 2) {
            number = 0;
            nk_ring::each(b->tedge0, [&](nk_tedge* te) {
                int t = nk_check(te);
                if (t == 0) return true;
                number = t == 9 ? 14 : 16;
                if (print) nk_message_print(shell, number, indent);
                if (!found) found = number;
                return print;
            });
            return print || !found;
        }
        if (print) nk_message_print(shell, number, indent);
        if (!found) found = number;
        return print;
    });
    if (!found) {
        if (print) nk_message_print(shell, 17, indent);
        found = 17;
    }
    return found;
}

int shell_run_checks(nk_shell* s, bool print, int indent) {
    int failed = 0;
    // Returns true when the caller has to leave at once, which is the case without printing. With
    // printing it records the first number, returns false and lets the checks go on, so each later
    // test has to cope with a state that an earlier one found bad.
    auto fail = [&](int number) {
        if (print) nk_message_print(s, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    if (nk_class_record_check(NK_SHELL, NK_GOB, "NK_SHELL", sizeof(nk_shell)) != 0 && fail(1)) return 1;
    bool unpaired = false;
    int n = nk_ring::count(s->face0);
    nk_face* f = s->face0;
    // Both the count and the null test bound the walk, since a broken next pointer is one of the
    // faults looked for.
    for (int i = 0; i < n && f; ++i, f = f->next) {
        int r = nk_check(f);
        if (r != 0) {
            // Only a result of 2 is worth tracing further down; face_fault prints its own
            // messages, so message 2 is printed for the other results alone.
            int number = r == 2 ? face_fault(f, print, s, indent) : 2;
            if (r != 2 && print) nk_message_print(s, 2, indent);
            if (!failed) failed = number;
            if (!print) return number;
            // When printing, a bad face is passed over: neither its links nor its tedges are
            // examined, so it does not count towards unpaired.
            continue;
        }
        if (!f->prev && fail(3)) return 3;
        if (!f->next && fail(4)) return 4;
        // The null tests are repeated because a printing run continues past messages 3 and 4.
        if (f->prev && f->prev->next != f && fail(5)) return 5;
        if (f->next && f->next->prev != f && fail(6)) return 6;
        if (f->owner != s && fail(7)) return 7;
        // One tedge with an edge but no twin is enough to make the shell open, so the assignment
        // inside the return ends both walks and later faces are not searched. A tedge without an
        // edge does not count.
        if (!unpaired)
            nk_ring::each(f->ob, [&](nk_boundary* b) {
                nk_ring::each(b->tedge0, [&](nk_tedge* te) { return !(unpaired = te->edge && !te->twin); });
                return !unpaired;
            });
    }
    if (s->outer < -1 && fail(8)) return 8;
    if (s->outer > 1 && fail(9)) return 9;
    // An outer flag of 1 or -1 demands that no unpaired tedge was found, and 0 demands at least
    // one. A closed shell with outer 0 fails with 12, an open one with outer 1 fails with 10.
    if (unpaired && s->outer > 0 && fail(10)) return 10;
    if (unpaired && s->outer < 0 && fail(11)) return 11;
    if (!unpaired && s->outer == 0 && fail(12)) return 12;
    // A box that is merely not set is recomputed when asked for; only a set
    // box can be wrong.
    if (nk_box_is_set(s->box) && nk_box_check(s->box, 3) != 0 && fail(13)) return 13;
    // A quiet run gives the number of the first failure, a printing run gives 100 for any failure,
    // as the numbers have already been printed.
    return print ? (failed ? 100 : 0) : failed;
}

// Every face copied, the twin pairs inside the shell paired again among the
// copies; the owner and the outer flag kept.
void* shell_copy(void* obj) {
    nk_shell* s = as_shell(obj);
    nk_shell* c = nk_shell_copy(s);
    // The copy names the same part as its source. part_copy replaces this owner with the new part
    // when it copies a whole ring.
    if (c) c->owner = s->owner;
    return c;
}

int shell_check(void* obj) { return shell_run_checks(as_shell(obj), false, 0); }
int shell_check_print(void* obj, int indent) { return shell_run_checks(as_shell(obj), true, indent); }

int shell_count(void* obj) { return nk_ring::count(as_shell(obj)->face0); }

template <typename T>
int compare_rings(T* a, T* b, int n) {
    // Elements are paired by position from the two heads, so rings with the same members but a
    // different starting element compare as different. The callers have compared the counts first.
    for (int i = 0; i < n && a && b; ++i, a = a->next, b = b->next)
        if (nk_compare(a, b) != 0) return 1;
    return 0;
}

int shell_compare(void* x, void* y) {
    nk_shell *a = as_shell(x), *b = as_shell(y);
    if (a->outer != b->outer) return 1;
    int n = shell_count(a);
    if (n != shell_count(b)) return 2;
    return compare_rings(a->face0, b->face0, n) ? 3 : 0;
}

void* shell_create(nk_class_record*) { return nk_base::create(NK_SHELL, sizeof(nk_shell)); }

int shell_destroy(void** obj) {
    nk_shell* s = as_shell(*obj);
    nk_box_free(&s->box, 3);
    // Leaving the ring comes before the memory goes, and the address of the owner's head is passed
    // along so that it need not keep pointing at this shell. The cast gives the template its type
    // when there is no owner.
    nk_ring::unlink(s, s->owner ? &s->owner->oshell : static_cast<nk_shell**>(nullptr));
    nk_ring::free_all(&s->face0);
    return nk_base::destroy(obj, sizeof(nk_shell));
}

// Level 0 prints nothing and level 1 only the summary. Each step down costs 2, so a part printed
// at level 4 prints its shells at 2 and their faces at 0. A negative level never reaches 0 this
// way and prints in full.
int shell_print(void* obj, int level) {
    if (level == 0) return 0;
    nk_shell* s = as_shell(obj);
    nk_ring::line("->owner %p  ->prev %p  ->next %p\n", static_cast<void*>(s->owner),
                  static_cast<void*>(s->prev), static_cast<void*>(s->next));
    nk_ring::line("->outer %d\n", s->outer);
    int n = shell_count(s);
    nk_ring::line("Shell has %d face%s", n, n == 1 ? ".\n" : "s.\n");
    if (level == 1) return 0;
    if (s->box) nk_box_print(s->box, 3);
    int result = 0;
    nk_face* f = s->face0;
    for (int i = 1; i <= n && f; ++i, f = f->next) {
        nk_ring::line("\nShell Face %d of %d: ", i, n);
        if (nk_ob_print(f, level - 2) != 0) result = -1;
    }
    return result;
}

int shell_write(void* obj, void* stream) {
    nk_shell* s = as_shell(obj);
    // Refused before anything is written, because shell_read accepts only -1, 0 and 1.
    if (s->outer < -1 || s->outer > 1) return -1;
    int one = 1, zero = 0;
    // Each face is preceded by a 1 and the list is ended by a 0, so two faces give 1, face, 1,
    // face, 0. The face table, the outer flag and the box follow in that order.
    bool ok = nk_ring::each(s->face0, [&](nk_face* f) {
        return nk_write_ints(&one, 1, stream) == 1 && nk_ob_write(f, stream) == 0;
    });
    if (!ok || nk_write_ints(&zero, 1, stream) != 1) return -1;
    if (nk_face_write_shell_table(s, stream) != 0) return -1;
    if (nk_write_ints(&s->outer, 1, stream) != 1) return -1;
    return nk_box_write(s->box, 3, stream) == 0 ? 0 : -1;
}

int shell_read(void* stream, void* obj) {
    nk_shell* s = as_shell(obj);
    // A shell on its own is a ring of one; part_read links it to the others afterwards.
    s->next = s->prev = s;
    int flag = 0;
    // The first flag has to be 1: a stream of a shell without faces is refused.
    if (nk_read_ints(&flag, 1, stream) != 1 || flag != 1) return -1;
    nk_face* last = nullptr;
    int r = 0;
    while (flag == 1) {
        auto* f = static_cast<nk_face*>(nk_ring::read_as(stream, NK_FACE));
        if (!f) {
            r = -1;
            break;
        }
        f->owner = s;
        nk_ring::append(&s->face0, &last, f);
        // Any flag other than 0 or 1 means the stream is out of step, and reading stops before a
        // wrong object is built from it.
        if (nk_read_ints(&flag, 1, stream) != 1 || (flag != 0 && flag != 1)) {
            r = -1;
            break;
        }
    }
    // The ring is closed before the failure is returned, so even after a broken read the faces
    // taken so far hang on the shell as a ring that can be walked and freed.
    nk_ring::close(s->face0, last);
    if (r != 0) return -1;
    int n = 0;
    if (nk_read_ints(&n, 1, stream) != 1 || n <= 0) return -1;
    if (nk_face_read_shell_table(s, n, stream) != 0) return -1;
    if (nk_read_ints(&s->outer, 1, stream) != 1 || s->outer < -1 || s->outer > 1) return -1;
    return nk_box_read_dim(stream, 3, &s->box) == 0 ? 0 : -1;
}

void* shell_next(void* obj) { return as_shell(obj)->next; }
void* shell_prev(void* obj) { return as_shell(obj)->prev; }
void* shell_owner(void* obj) { return as_shell(obj)->owner; }
void* shell_sub(void* obj, int i) { return nk_ring::step(as_shell(obj)->face0, i); }
int shell_bytes(void* obj) {
    nk_shell* s = as_shell(obj);
    int total = sizeof(nk_shell);
    // The comma expression adds to the total and then returns true, which keeps the walk going.
    nk_ring::each(s->face0, [&](nk_face* f) { return (total += nk_ob_bytes(f)), true; });
    return total + nk_box_bytes(s->box, 3);
}
int shell_display(void* obj) {
    return each_of(as_shell(obj)->face0, [](nk_face* f) { return nk_ob_display(f); });
}

// The cached box is used as long as it is set; after an invalidation it is built again from the
// faces. Code that moves faces has to invalidate or adjust it, or the old corners are handed out.
nk_box* shell_box(void* obj) {
    nk_shell* s = as_shell(obj);
    if (nk_box_is_set(s->box)) return s->box;
    if (!s->box) s->box = nk_box_new(3);
    if (!s->box) return nullptr;
    // The first face box is copied, not merged, because the shell's own box holds no valid corners
    // yet. Faces without a box are passed over, and if none has one the result is null although
    // the allocated box stays with the shell.
    bool any = false;
    nk_ring::each(s->face0, [&](nk_face* f) {
        nk_box* fb = nk_ob_box(f);
        if (!fb) return true;
        if (any)
            nk_box_merge(s->box, fb, s->box, 3);
        else
            nk_box_copy(fb, s->box, 3);
        any = true;
        return true;
    });
    return any ? s->box : nullptr;
}
int shell_box_invalidate(void* obj) { return nk_ring::box_invalidate(as_shell(obj)->box); }
// The dimension is that of the first face, whereas the box itself is handled with 3 coordinates
// throughout.
int shell_dim(void* obj) { return nk_ob_dim(as_shell(obj)->face0); }
int shell_get_box(void* obj, double* min, double* max) {
    return nk_ring::get_corners(nk_ob_box(obj), shell_dim(obj), min, max);
}
int shell_set_box(void* obj, const double* min, const double* max) {
    return nk_ring::set_corners(&as_shell(obj)->box, 3, min, max);
}
int shell_reflect(void* obj, const double* p, const double* n) {
    int r = each_of(as_shell(obj)->face0, [&](nk_face* f) { return nk_ob_reflect(f, p, n); });
    // The box is dropped and not mapped, since the box of a mapped box can be too large: the side
    // of 2 around a unit disc would grow to about 2.83 after a turn of 45 degrees. It is rebuilt
    // from the faces on the next request.
    nk_ob_box_invalidate(obj);
    return r;
}
int shell_transform(void* obj, double** m) {
    int r = each_of(as_shell(obj)->face0, [&](nk_face* f) { return nk_ob_transform(f, m); });
    nk_ob_box_invalidate(obj);
    return r;
}
int shell_scale(void* obj, const double* c, double s) {
    nk_shell* sh = as_shell(obj);
    int r = each_of(sh->face0, [&](nk_face* f) { return nk_ob_scale(f, c, s); });
    // Scaling and shifting keep a box parallel to the axes, so an existing one is changed along
    // with the faces instead of being built again.
    if (sh->box) nk_box_scale(sh->box, c, s, 3);
    return r;
}
int shell_translate(void* obj, const double* v) {
    nk_shell* sh = as_shell(obj);
    int r = each_of(sh->face0, [&](nk_face* f) { return nk_ob_translate(f, v); });
    if (sh->box) nk_box_translate(sh->box, v, 3);
    return r;
}

// The initializers have to follow the order of the members in nk_class_record, as C++ demands for
// designated ones. The parent, name and size here must agree with the values shell_run_checks
// passes to nk_class_record_check.
nk_class_record shell_record = {
    .parent = NK_GOB,
    .name = "NK_SHELL",
    .reserved = 0,
    .size = sizeof(nk_shell),
    .messages = &shell_messages,
    .check = shell_check,
    .check_print = shell_check_print,
    .compare = shell_compare,
    .copy = shell_copy,
    .create = shell_create,
    .destroy = shell_destroy,
    .print = shell_print,
    .read = shell_read,
    .write = shell_write,
    .next = shell_next,
    .prev = shell_prev,
    .owner = shell_owner,
    .sub = shell_sub,
    .count = shell_count,
    .bytes = shell_bytes,
    .display = shell_display,
    .object_spare = {},
    .box = shell_box,
    .box_invalidate = shell_box_invalidate,
    .get_box = shell_get_box,
    .set_box = shell_set_box,
    .dim = shell_dim,
    .reflect = shell_reflect,
    .scale = shell_scale,
    .transform = shell_transform,
    .translate = shell_translate,
};

// ================================================================ part

int part_run_checks(nk_part* p, bool print, int indent) {
    int failed = 0;
    // Same contract as in shell_run_checks: true tells the caller to stop, which happens only when
    // nothing is printed.
    auto fail = [&](int number) {
        if (print) nk_message_print(p, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    if (nk_class_record_check(NK_PART, NK_GOB, "NK_PART", sizeof(nk_part)) != 0 && fail(1)) return 1;
    // A return inside the callback leaves only the callback, so the number is carried out in stop
    // while false ends the walk.
    int stop = 0;
    nk_ring::each(p->oshell, [&](nk_shell* s) {
        if (nk_check(s) != 0 && fail(2)) return (stop = 2), false;
        if (nk_ob_owner(s) != p && fail(3)) return (stop = 3), false;
        return true;
    });
    if (stop) return stop;
    return print ? (failed ? 100 : 0) : failed;
}
int part_check(void* obj) { return part_run_checks(as_part(obj), false, 0); }
int part_check_print(void* obj, int indent) { return part_run_checks(as_part(obj), true, indent); }
int part_count(void* obj) { return nk_ring::count(as_part(obj)->oshell); }
int part_compare(void* x, void* y) {
    nk_part *a = as_part(x), *b = as_part(y);
    int n = part_count(a);
    if (n != part_count(b)) return 1;
    return compare_rings(a->oshell, b->oshell, n) ? 2 : 0;
}
void* part_create(nk_class_record*) { return nk_base::create(NK_PART, sizeof(nk_part)); }
int part_destroy(void** obj) {
    nk_part* p = as_part(*obj);
    nk_ring::unlink(p, p->owner ? &p->owner->part0 : static_cast<nk_part**>(nullptr));
    // The shells go while the part still exists, because shell_destroy reaches through its owner
    // to the part's head pointer.
    nk_ring::free_all(&p->oshell);
    return nk_base::destroy(obj, sizeof(nk_part));
}
void* part_copy(void* obj) {
    nk_part* p = as_part(obj);
    auto* c = static_cast<nk_part*>(nk_ob_new(NK_PART));
    if (!c) return nullptr;
    // The copy starts as a ring of one, outside the ring of its source. Its owner is left to the
    // caller; asm_copy sets it.
    c->next = c->prev = c;
    nk_shell* last = nullptr;
    bool ok = nk_ring::each(p->oshell, [&](nk_shell* s) {
        auto* sc = static_cast<nk_shell*>(nk_ob_copy(s));
        if (!sc) return false;
        sc->owner = c;
        nk_ring::append(&c->oshell, &last, sc);
        return true;
    });
    // Closing comes before the test of ok, so that a half-built copy is freed over a complete
    // ring. A null from any shell copy ends the walk and gives up the whole part.
    nk_ring::close(c->oshell, last);
    if (!ok) {
        void* raw = c;
        nk_ob_free(&raw);
    }
    return ok ? c : nullptr;
}
int part_print(void* obj, int level) {
    if (level == 0) return 0;
    nk_part* p = as_part(obj);
    nk_ring::line("part pointer: %p\n", obj);
    nk_ring::line("->next        %p\n", static_cast<void*>(p->next));
    nk_ring::line("->prev        %p\n", static_cast<void*>(p->prev));
    nk_ring::line("->owner       %p\n", static_cast<void*>(p->owner));
    nk_ring::line("->oshell      %p\n", static_cast<void*>(p->oshell));
    int n = part_count(p);
    nk_ring::line("Part has %d shell(s)\n", n);
    if (n == 0 || level == 1) return 0;
    int result = 0;
    nk_ring::each(p->oshell, [&](nk_shell* s) {
        if (nk_ob_print(s, level - 2) != 0) result = -1;
        return true;
    });
    return result;
}
int part_write(void* obj, void* stream) {
    // The number of shells comes first, unlike the flag before each face in a shell, and part_read
    // runs its loop by it.
    nk_part* p = as_part(obj);
    int n = part_count(p);
    if (nk_write_ints(&n, 1, stream) != 1) return -1;
    return nk_ring::each(p->oshell, [&](nk_shell* s) { return nk_ob_write(s, stream) == 0; }) ? 0 : -1;
}
int part_read(void* stream, void* obj) {
    nk_part* p = as_part(obj);
    p->next = p->prev = p;
    int n = 0;
    if (nk_read_ints(&n, 1, stream) != 1) return -1;
    nk_shell* last = nullptr;
    int r = 0;
    for (int i = 0; i < n; ++i) {
        auto* s = static_cast<nk_shell*>(nk_ring::read_as(stream, NK_SHELL));
        if (!s) {
            r = -1;
            break;
        }
        s->owner = p;
        nk_ring::append(&p->oshell, &last, s);
    }
    // Shells read before a failure stay attached in a closed ring, and r reports the failure to
    // the caller.
    nk_ring::close(p->oshell, last);
    return r;
}
void* part_next(void* obj) { return as_part(obj)->next; }
void* part_prev(void* obj) { return as_part(obj)->prev; }
void* part_owner(void* obj) { return as_part(obj)->owner; }
void* part_sub(void* obj, int i) { return nk_ring::step(as_part(obj)->oshell, i); }
int part_bytes(void* obj) {
    int total = sizeof(nk_part);
    nk_ring::each(as_part(obj)->oshell, [&](nk_shell* s) { return (total += nk_ob_bytes(s)), true; });
    return total;
}
int part_display(void* obj) {
    return each_of(as_part(obj)->oshell, [](nk_shell* s) { return nk_ob_display(s); });
}
// A part keeps no box, so there is nothing to invalidate or set and both calls report -1.
int part_no_box_op(void*) { return -1; }
int part_set_box(void*, const double*, const double*) { return -1; }
// Without any shell there are no corners to give: -1, not an unwritten 0.
int part_get_box(void* obj, double* min, double* max) {
    nk_part* p = as_part(obj);
    if (!p->oshell) return -1;
    // Either corner pointer may be null; the local arrays then take the values, which the merging
    // below still needs.
    double lo[3], hi[3];
    if (!min) min = lo;
    if (!max) max = hi;
    if (nk_ob_get_box(p->oshell, min, max) != 0) return -1;
    // The box wraps the caller's arrays, so each merge writes directly into the result. It starts
    // with the corners of the first shell, and the loop therefore begins with the second; shells
    // without a box are passed over.
    nk_box out{min, max};
    for (nk_shell* s = p->oshell->next; s && s != p->oshell; s = s->next) {
        nk_box* b = nk_ob_box(s);
        if (b) nk_box_merge(&out, b, &out, 3);
    }
    return 0;
}
int part_dim(void* obj) { return nk_ob_dim(as_part(obj)->oshell); }
int part_reflect(void* obj, const double* p, const double* n) {
    // No box has to be updated here, since each shell takes care of its own. As with the other
    // moves of a part, having no shells gives -1.
    return each_of(as_part(obj)->oshell, [&](nk_shell* s) { return nk_ob_reflect(s, p, n); });
}
int part_scale(void* obj, const double* c, double f) {
    return each_of(as_part(obj)->oshell, [&](nk_shell* s) { return nk_ob_scale(s, c, f); });
}
int part_transform(void* obj, double** m) {
    return each_of(as_part(obj)->oshell, [&](nk_shell* s) { return nk_ob_transform(s, m); });
}
int part_translate(void* obj, const double* v) {
    return each_of(as_part(obj)->oshell, [&](nk_shell* s) { return nk_ob_translate(s, v); });
}

// The box slot holds the shared no_box function, so callers who want the extent of a part use
// get_box.
nk_class_record part_record = {
    .parent = NK_GOB,
    .name = "NK_PART",
    .reserved = 0,
    .size = sizeof(nk_part),
    .messages = &part_messages,
    .check = part_check,
    .check_print = part_check_print,
    .compare = part_compare,
    .copy = part_copy,
    .create = part_create,
    .destroy = part_destroy,
    .print = part_print,
    .read = part_read,
    .write = part_write,
    .next = part_next,
    .prev = part_prev,
    .owner = part_owner,
    .sub = part_sub,
    .count = part_count,
    .bytes = part_bytes,
    .display = part_display,
    .object_spare = {},
    .box = nk_base::no_box,
    .box_invalidate = part_no_box_op,
    .get_box = part_get_box,
    .set_box = part_set_box,
    .dim = part_dim,
    .reflect = part_reflect,
    .scale = part_scale,
    .transform = part_transform,
    .translate = part_translate,
};

// ================================================================ assembly

int asm_run_checks(nk_assembly* a, bool print, int indent) {
    int failed = 0;
    auto fail = [&](int number) {
        if (print) nk_message_print(a, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    if (nk_class_record_check(NK_ASSEMBLY, NK_GOB, "NK_ASSEMBLY", sizeof(nk_assembly)) != 0 && fail(1))
        return 1;
    // The walk ends at the first bad part, so message 2 appears once at most, however many parts
    // are bad.
    bool bad = !nk_ring::each(a->part0, [&](nk_part* p) { return nk_check(p) == 0; });
    if (bad && fail(2)) return 2;
    // Asking for the box computes it when it is not set, so a check may fill the cache of the
    // assembly it examines.
    if (nk_box_check(nk_ob_box(a), 3) != 0 && fail(3)) return 3;
    return print ? (failed ? 100 : 0) : failed;
}
int asm_check(void* obj) { return asm_run_checks(as_asm(obj), false, 0); }
int asm_check_print(void* obj, int indent) { return asm_run_checks(as_asm(obj), true, indent); }
int asm_count(void* obj) { return nk_ring::count(as_asm(obj)->part0); }
int asm_compare(void* x, void* y) {
    nk_assembly *a = as_asm(x), *b = as_asm(y);
    int n = asm_count(a);
    if (n != asm_count(b)) return 1;
    return compare_rings(a->part0, b->part0, n) ? 2 : 0;
}
void* asm_create(nk_class_record*) { return nk_base::create(NK_ASSEMBLY, sizeof(nk_assembly)); }
int asm_destroy(void** obj) {
    nk_assembly* a = as_asm(*obj);
    // The parts are freed while the assembly is intact, as part_destroy goes through its owner to
    // part0. The assembly itself has no owner and no ring to leave.
    nk_ring::free_all(&a->part0);
    nk_box_free(&a->box, 3);
    return nk_base::destroy(obj, sizeof(nk_assembly));
}
void* asm_copy(void* obj) {
    nk_assembly* a = as_asm(obj);
    auto* c = static_cast<nk_assembly*>(nk_ob_new(NK_ASSEMBLY));
    if (!c) return nullptr;
    // The source's box is computed if needed and its corners are copied into a separate box, so
    // the two assemblies share no storage for it. No box at all is not a failure.
    nk_box* box = nk_ob_box(a);
    bool ok = !box || nk_ring::set_corners(&c->box, 3, box->min, box->max) == 0;
    nk_part* last = nullptr;
    // Once the box has failed, the test of ok keeps the parts from being copied; the ring is still
    // closed and the empty copy freed on the same path as a failed part copy.
    ok = ok && nk_ring::each(a->part0, [&](nk_part* p) {
             auto* pc = static_cast<nk_part*>(nk_ob_copy(p));
             if (!pc) return false;
             pc->owner = c;
             nk_ring::append(&c->part0, &last, pc);
             return true;
         });
    nk_ring::close(c->part0, last);
    if (!ok) {
        void* raw = c;
        nk_ob_free(&raw);
    }
    return ok ? c : nullptr;
}
int asm_print(void* obj, int level) {
    if (level == 0) return 0;
    nk_assembly* a = as_asm(obj);
    nk_ring::line("assembly pointer: %p\n", obj);
    nk_ring::line("->part0           %p\n", static_cast<void*>(a->part0));
    nk_ring::line("->box             %p\n", static_cast<void*>(a->box));
    if (level == 1) return 0;
    if (a->box) nk_box_print(a->box, 3);
    nk_ring::line("Assembly has %d parts.\n", asm_count(a));
    int result = 0;
    nk_ring::each(a->part0, [&](nk_part* p) {
        if (nk_ob_print(p, level - 2) != 0) result = -1;
        return true;
    });
    return result;
}
int asm_write(void* obj, void* stream) {
    nk_assembly* a = as_asm(obj);
    int n = asm_count(a);
    // The stream holds the count, the parts and then the box. The box is written as it is stored,
    // without computing it first, and asm_read takes it back last.
    if (nk_write_ints(&n, 1, stream) != 1) return -1;
    if (!nk_ring::each(a->part0, [&](nk_part* p) { return nk_ob_write(p, stream) == 0; })) return -1;
    return nk_box_write(a->box, 3, stream) == 0 ? 0 : -1;
}
int asm_read(void* stream, void* obj) {
    nk_assembly* a = as_asm(obj);
    int n = 0;
    // Zero parts are accepted and lead straight to the box; a negative count is refused.
    if (nk_read_ints(&n, 1, stream) != 1 || n < 0) return -1;
    nk_part* last = nullptr;
    int r = 0;
    for (int i = 0; i < n; ++i) {
        auto* p = static_cast<nk_part*>(nk_ring::read_as(stream, NK_PART));
        if (!p) {
            r = -1;
            break;
        }
        p->owner = a;
        nk_ring::append(&a->part0, &last, p);
    }
    nk_ring::close(a->part0, last);
    if (r != 0) return -1;
    return nk_box_read_dim(stream, 3, &a->box) == 0 ? 0 : -1;
}
void* asm_sub(void* obj, int i) { return nk_ring::step(as_asm(obj)->part0, i); }
int asm_bytes(void* obj) {
    nk_assembly* a = as_asm(obj);
    int total = sizeof(nk_assembly);
    nk_ring::each(a->part0, [&](nk_part* p) { return (total += nk_ob_bytes(p)), true; });
    // The request through nk_ob_box may create and fill the box, so it is counted even if it did
    // not exist before the call; shell_bytes counts only what is there.
    return total + nk_box_bytes(nk_ob_box(a), 3);
}
int asm_display(void* obj) {
    return each_of(as_asm(obj)->part0, [](nk_part* p) { return nk_ob_display(p); });
}
nk_box* asm_box(void* obj) {
    nk_assembly* a = as_asm(obj);
    if (nk_box_is_set(a->box)) return a->box;
    if (!a->box) a->box = nk_box_new(3);
    if (!a->box) return nullptr;
    nk_assembly_box_update(a);
    // The box is returned even when no part supplied corners, so it may be one that is not set.
    // shell_box gives null in that case.
    return a->box;
}
int asm_box_invalidate(void* obj) { return nk_ring::box_invalidate(as_asm(obj)->box); }
int asm_get_box(void* obj, double* min, double* max) {
    return nk_ring::get_corners(nk_ob_box(obj), 3, min, max);
}
int asm_set_box(void* obj, const double* min, const double* max) {
    return nk_ring::set_corners(&as_asm(obj)->box, 3, min, max);
}
// Fixed, where shells and parts ask their first child, so an assembly without parts has a
// dimension too.
int asm_dim(void*) { return 3; }
int asm_reflect(void* obj, const double* p, const double* n) {
    int r = each_of(as_asm(obj)->part0, [&](nk_part* q) { return nk_ob_reflect(q, p, n); });
    // Dropped even when some parts failed, since the others have already moved.
    nk_ob_box_invalidate(obj);
    return r;
}
int asm_transform(void* obj, double** m) {
    int r = each_of(as_asm(obj)->part0, [&](nk_part* q) { return nk_ob_transform(q, m); });
    nk_ob_box_invalidate(obj);
    return r;
}
int asm_scale(void* obj, const double* c, double s) {
    int r = each_of(as_asm(obj)->part0, [&](nk_part* q) { return nk_ob_scale(q, c, s); });
    if (nk_box* b = nk_ob_box(obj)) nk_box_scale(b, c, s, 3);
    return r;
}
int asm_translate(void* obj, const double* v) {
    int r = each_of(as_asm(obj)->part0, [&](nk_part* q) { return nk_ob_translate(q, v); });
    if (nk_box* b = nk_ob_box(obj)) nk_box_translate(b, v, 3);
    return r;
}

nk_class_record assembly_record = {
    .parent = NK_GOB,
    .name = "NK_ASSEMBLY",
    .reserved = 0,
    .size = sizeof(nk_assembly),
    .messages = &assembly_messages,
    .check = asm_check,
    .check_print = asm_check_print,
    .compare = asm_compare,
    .copy = asm_copy,
    .create = asm_create,
    .destroy = asm_destroy,
    .print = asm_print,
    .read = asm_read,
    .write = asm_write,
    .next = nk_base::no_object,
    .prev = nk_base::no_object,
    .owner = nk_base::no_object,
    .sub = asm_sub,
    .count = asm_count,
    .bytes = asm_bytes,
    .display = asm_display,
    .object_spare = {},
    .box = asm_box,
    .box_invalidate = asm_box_invalidate,
    .get_box = asm_get_box,
    .set_box = asm_set_box,
    .dim = asm_dim,
    .reflect = asm_reflect,
    .scale = asm_scale,
    .transform = asm_transform,
    .translate = asm_translate,
};

}  // namespace

nk_class_record** nk_shell_register(nk_class_record** table) {
    // Only a pointer to the static record is stored, so the record is shared by all shells. The
    // table comes back to let registrations be chained.
    table[NK_SHELL] = &shell_record;
    return table;
}
nk_class_record** nk_part_register(nk_class_record** table) {
    table[NK_PART] = &part_record;
    return table;
}
nk_class_record** nk_assembly_register(nk_class_record** table) {
    table[NK_ASSEMBLY] = &assembly_record;
    return table;
}

nk_shell* nk_shell_new(nk_shell* next, nk_shell* prev, nk_part* owner, int outer, nk_face* face0) {
    auto* s = static_cast<nk_shell*>(nk_ob_new(NK_SHELL));
    if (!s) return nullptr;
    // The shell joins the ring between the given neighbours, but the head pointer of owner is not
    // touched; a caller who adds the first shell of a part has to set it.
    nk_ring::link(s, next, prev);
    s->owner = owner, s->outer = outer, s->face0 = face0;
    // The whole ring of faces is taken over: each gets this shell as its owner and is freed with
    // it by shell_destroy. A face ring that still belongs to another shell must not be passed.
    nk_ring::each(face0, [&](nk_face* f) { return (f->owner = s), true; });
    return s;
}

void nk_assembly_box_update(nk_assembly* a) {
    // Without parts the box is left exactly as it was.
    if (!a || !a->part0) return;
    if (!a->box) a->box = nk_box_new(3);
    bool first = true;
    nk_ring::each(a->part0, [&](nk_part* p) {
        // Only the first shell of each part counts here, while part_get_box merges all of them.
        // Parts without a shell or without a box are passed over.
        nk_box* b = p->oshell ? nk_ob_box(p->oshell) : nullptr;
        if (b) {
            // The first box found overwrites whatever the assembly's box held, so old corners
            // never leak into the new extent; the later ones widen it.
            if (first)
                nk_box_copy(b, a->box, 3);
            else
                nk_box_merge(a->box, b, a->box, 3);
            first = false;
        }
        return true;
    });
}
