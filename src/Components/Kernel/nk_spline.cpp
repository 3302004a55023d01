#include "Kernel/nk_spline.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_box_methods.h"
#include "Kernel/nk_cplist.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_sample.h"
#include "Kernel/nk_spline_geom.h"
#include "Kernel/nk_split.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_vec.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

const char* const check_messages[] = {
    "0: 31 (number of valid NK_SPLINE nk_check() messages)",
    "1: The NK_SPLINE object class record is corrupt.",
    "2: NULL ->node pointer",
    "3: NULL ->noden pointer",
    "4: dimension < 1",
    "5: degree < 1",
    "6: illegal number of spans",
    "7: illegal ->rat flag",
    "8: illegal ->form flag",
    "9: illegal ->ctype flag",
    "10: too few nodes to the left of ->node0",
    "11: too many nodes to the left of ->node0",
    "12: NULL ->node0->next pointer",
    "13: too few nodes to the right of ->node0",
    "14: ->noden incorrectly set",
    "15: too few nodes to the right of ->noden",
    "16: too many nodes to the right of ->noden",
    "17: illegal ->node pointer",
    "18: node has a NULL ->t pointer",
    "19: *bs->noden->t <= *bs->node0->t",
    "20: knot with multiplicity > degree",
    "21: knots descending or too close together",
    "22: node has NULL ->Pw pointer",
    "23: illegal non-positive weight",
    "24: non-positive denominator at ->node0->t",
    "25: non-positive denominator at ->noden->t",
    "26: non-positive denominator",
    "27: an incorrect ->form flag",
    "28: ->ctype = NK_POWER.. or NK_BEZIER.. but not a Bezier",
    "29: ->ctype = NK_C2_CUBIC but spline is not a cubic",
    "30: ->ctype != an allowed curve or spline type",
    "31: bspline is not G1 and has degree >= 2",
};
const char* const compare_messages[] = {
    "0: 12 (number of valid NK_SPLINE nk_compare() messages)",
    "1: Different dimensions",
    "2: Different ->ctype flags",
    "3: Different ->form flags",
    "4: Different degrees",
    "5: Different number of spans",
    "6: Different ->rat flags",
    "7: Different domains",
    "8: Different knot values",
    "9: Different knot multiplicities",
    "10: Corrupt knot vector found",
    "11: Different control points",
    "12: Different bounding boxes",
};
const nk_message_tables messages = {check_messages, compare_messages};

bool smooth_check_off = false;

nk_spline* as_spline(void* obj) { return static_cast<nk_spline*>(obj); }
int width(const nk_spline* s) { return s->dim + (s->rat != 0 ? 1 : 0); }

// The node `steps` steps along next (or prev when negative), or null.
nk_snode* walk(nk_snode* node, long steps) {
    for (; node && steps > 0; --steps) node = node->next;
    for (; node && steps < 0; ++steps) node = node->prev;
    return node;
}

// Counts nodes from `from` along next or prev, stopping past `limit`.
long count_along(nk_snode* from, bool forward, long limit) {
    long count = 0;
    for (nk_snode* node = from; node && count <= limit; node = forward ? node->next : node->prev) ++count;
    return count;
}

// ---------------------------------------------------------------- check

int run_checks(nk_spline* s, bool print, int indent) {
    int failed = 0;
    auto fail = [&](int number) {
        if (print) nk_message_print(s, number, indent);
        if (!failed) failed = number;
        return !print;
    };
    auto result = [&] { return print ? (failed ? 100 : 0) : failed; };
    if (nk_class_record_check(NK_SPLINE, NK_POB1, "NK_SPLINE", sizeof(nk_spline)) != 0 && fail(1)) return 1;
    if (!s->node0 && fail(2)) return 2;
    if (!s->noden && fail(3)) return 3;
    if (s->dim < 1 && fail(4)) return 4;
    if (s->m < 1 && fail(5)) return 5;
    if (s->n < 1 && fail(6)) return 6;
    if ((s->rat < -1 || s->rat > 1) && fail(7)) return 7;
    if ((s->form < -2 || s->form > 2) && fail(8)) return 8;
    if (static_cast<unsigned>(s->ctype) > 255 && fail(9)) return 9;
    bool shape_ok = s->node0 && s->noden && s->dim >= 1 && s->m >= 1 && s->n >= 1;
    long total = 0;
    if (s->node0 && s->m >= 1) {
        long before = count_along(s->node0->prev, false, s->m);
        if (before < s->m - 1 && fail(10)) return 10;
        if (before > s->m - 1 && fail(11)) return 11;
        if (before != s->m - 1) shape_ok = false;
    }
    if (s->node0) {
        if (!s->node0->next && fail(12)) return 12;
        if (s->n >= 1) {
            nk_snode* end = walk(s->node0, s->n);
            if (!end) {
                if (fail(13)) return 13;
                shape_ok = false;
            } else if (end != s->noden) {
                if (fail(14)) return 14;
                shape_ok = false;
            }
        }
    }
    if (s->noden && s->m >= 1) {
        long after = count_along(s->noden->next, true, s->m);
        if (after < s->m - 1 && fail(15)) return 15;
        if (after > s->m - 1 && fail(16)) return 16;
        if (after != s->m - 1) shape_ok = false;
    }
    if (!shape_ok) return result();
    total = static_cast<long>(s->n) + 2L * s->m - 1;
    nk_snode* first = walk(s->node0, -(s->m - 1));
    if (s->node) {
        bool member = false;
        nk_snode* node = first;
        for (long i = 0; i < total && node; ++i, node = node->next)
            if (node == s->node) member = true;
        if (!member && fail(17)) return 17;
    }
    bool all_knots = true;
    {
        nk_snode* node = first;
        for (long i = 0; i < total && node; ++i, node = node->next)
            if (!node->t) all_knots = false;
        if (!all_knots && fail(18)) return 18;
    }
    if (all_knots && *s->noden->t <= *s->node0->t && fail(19)) return 19;
    // Runs of shared knots; for homogeneous splines note the clamped runs.
    bool spare_t0 = false, spare_tn = false;
    nk_snode* bad_weight = nullptr;
    if (all_knots) {
        nk_snode* node = first;
        long seen = 0;
        bool reported20 = false, reported21 = false;
        while (node && seen < total) {
            nk_snode* run_start = node;
            int run = 0;
            while (node && seen < total && node->t == run_start->t) {
                ++run;
                ++seen;
                if (seen < total)
                    node = node->next;
                else
                    node = nullptr;
            }
            nk_snode* run_last = walk(run_start, run - 1);
            if (run > s->m && !reported20) {
                reported20 = true;
                if (fail(20)) return 20;
            }
            if (node && *node->t - *run_start->t <= 1e-10 && !reported21) {
                reported21 = true;
                if (fail(21)) return 21;
            }
            if (s->rat == -1 && run == s->m && !bad_weight) {
                if (run_last == s->node0) spare_t0 = true;
                if (!run_last->next) spare_tn = true;
                if (run_last->Pw && run_last->Pw[s->dim] <= 0.0) bad_weight = run_last;
            }
        }
    }
    bool all_points = true;
    {
        nk_snode* node = s->node0;
        for (long i = 0; i < s->n + s->m && node; ++i, node = node->next)
            if (!node->Pw) all_points = false;
        if (!all_points && fail(22)) return 22;
    }
    // Weights and evaluation need a rational flag that says how wide the points are.
    if (s->rat < -1 || s->rat > 1) return result();
    if (all_points && s->rat == 1) {
        bool bad = false;
        nk_snode* node = s->node0;
        for (long i = 0; i < s->n + s->m && node; ++i, node = node->next)
            if (node->Pw[s->dim] <= 0.0) bad = true;
        if (bad && fail(23)) return 23;
    }
    if (all_points && all_knots && s->rat == -1) {
        if (bad_weight && fail(26)) return 26;
        double w[2] = {1.0, 1.0};
        nk_snode* saved = s->node;
        for (int end = 0; end < 2; ++end) {
            if (end == 0 ? spare_t0 : spare_tn) continue;
            double buffer[NK_SPLINE_MAX_DEGREE + 2];
            if (s->dim > NK_SPLINE_MAX_DEGREE) break;
            nk_snode out = {nullptr, nullptr, buffer, nullptr};
            s->node = end == 0 ? s->node0 : s->noden->prev;
            if (nk_spline_eval_homog(end == 0 ? *s->node0->t : *s->noden->t, 0, s, &out) == 0)
                w[end] = buffer[s->dim];
        }
        s->node = saved;
        if (w[0] <= 0.0 && fail(24)) return 24;
        if (w[1] <= 0.0 && fail(25)) return 25;
    }
    if (!(all_points && all_knots) || *s->noden->t <= *s->node0->t) return result();
    if (s->form >= -1) {
        int g = nk_is_closed(s, nk_tol_1e10, nk_tol_1e6);
        bool wrong = print ? s->form != g : (g >= 1 && s->m == 1 ? s->form < 1 : s->form != g);
        if (wrong && fail(27)) return 27;
    }
    if (s->ctype >= NK_POWER && s->ctype <= NK_BEZIER01) {
        int saved = s->ctype;
        s->ctype = 0;
        int bezier = nk_spline_is_bezier(s);
        s->ctype = saved;
        if (!bezier && fail(28)) return 28;
    }
    if (s->ctype == NK_C2_CUBIC && s->m != 3 && fail(29)) return 29;
    if (((s->ctype >= 6 && s->ctype <= 9) || (s->ctype >= 11 && s->ctype <= 100) ||
         static_cast<unsigned>(s->ctype) > 104) &&
        fail(30))
        return 30;
    if (s->m >= 2 && !smooth_check_off && !nk_ob_is_smooth(s) && fail(31)) return 31;
    return result();
}

int check(void* obj) { return run_checks(as_spline(obj), false, 0); }
int check_print(void* obj, int indent) { return run_checks(as_spline(obj), true, indent); }

// ---------------------------------------------------------------- compare

double squared_diagonal(nk_spline* s) {
    nk_box* box = s->box ? nk_ob_box(s) : nullptr;
    if (!box || !nk_box_is_set(box)) return -1.0;
    return nk_vec_dist2(box->min, box->max, s->dim);
}

int compare(void* x, void* y) {
    nk_spline *a = as_spline(x), *b = as_spline(y);
    if (a->dim != b->dim) return 1;
    if (a->ctype != b->ctype) return 2;
    if (nk_spline_form(a) != nk_spline_form(b)) return 3;
    if (a->m != b->m) return 4;
    if (a->n != b->n) return 5;
    if (a->rat != b->rat) return 6;
    double la = a->node0 && a->noden && a->node0->t && a->noden->t ? *a->noden->t - *a->node0->t : 0.0;
    double lb = b->node0 && b->noden && b->node0->t && b->noden->t ? *b->noden->t - *b->node0->t : 0.0;
    double h = 1e-10 * std::fmax(std::fabs(la), std::fabs(lb));
    if (std::fabs(la - lb) > h) return 7;
    long total = static_cast<long>(a->n) + 2L * a->m - 1;
    nk_snode *p = nk_spline_first_node(a), *q = nk_spline_first_node(b);
    if (count_along(p, true, total) < total || count_along(q, true, total) < total) return 10;
    long seen = 0;
    while (seen < total) {
        if (!p->t || !q->t) return 10;
        if (std::fabs(*p->t - *q->t) > h) return 8;
        const double *pt = p->t, *qt = q->t;
        while (seen < total && p->t == pt) {
            if (!q || q->t != qt) return 9;
            ++seen;
            p = p->next;
            q = q->next;
        }
        if (seen < total && q && q->t == qt && p->t != pt) {
            // The second run goes on where the first ended: its value is compared next.
            while (q && q->t == qt) q = q->next, ++seen;
            if (!q || seen >= total) return 9;
        }
    }
    double d2 = squared_diagonal(a);
    if (d2 < 0) d2 = squared_diagonal(b);
    if (d2 < 0) d2 = 1.0;
    double limit = (d2 > 1.0 ? d2 : 1.0) * nk_tol_eps;
    nk_snode *u = a->node0, *v = b->node0;
    for (int i = 0; i < a->m + a->n; ++i, u = u->next, v = v->next) {
        if (!u || !v || !u->Pw || !v->Pw) return 11;
        if (!nk_vec_near(u->Pw, v->Pw, limit, width(a))) return 11;
    }
    return 0;
}

// ---------------------------------------------------------------- create, copy, destroy

void* create(nk_class_record*) {
    auto* s = static_cast<nk_spline*>(nk_base::create(NK_SPLINE, sizeof(nk_spline)));
    if (!s) return nullptr;
    s->next = s->prev = s;
    s->form = -2;
    return s;
}

void unlink(nk_spline* s) {
    if (s->next) s->next->prev = s->prev;
    if (s->prev) s->prev->next = s->next;
    s->next = s->prev = s;
}

std::atomic<unsigned long> generation{0};

int destroy(void** obj) {
    nk_spline* s = as_spline(*obj);
    nk_spline_generation_advance();
    nk_box_free(&s->box, s->dim);
    nk_attr_free_all(&s->attrs);
    unlink(s);
    nk_snode* first = nk_spline_first_node(s);
    nk_snode_list_free(&first, width(s));
    return nk_base::destroy(obj, sizeof(nk_spline));
}

void* copy(void* obj) {
    nk_spline* s = as_spline(obj);
    nk_spline* c = nk_spline_create(s->dim, nullptr, nullptr, s->ctype, s->m, s->n, s->rat, s->form, 0);
    if (!c) return nullptr;
    bool ok = nk_spline_copy_knots(s, c) == 0;
    if (ok && s->box) {
        c->box = nk_box_new(s->dim);
        ok = c->box != nullptr;
        if (ok) nk_box_copy(s->box, c->box, s->dim);
    }
    nk_snode *from = s->node0, *to = c->node0;
    for (int i = 0; ok && i < s->m + s->n && from && to; ++i, from = from->next, to = to->next)
        if (from->Pw && to->Pw) nk_vec_copy(from->Pw, to->Pw, width(s));
    if (!ok) {
        void* raw = c;
        nk_ob_free(&raw);
        return nullptr;
    }
    c->node = c->node0;
    return c;
}

// ---------------------------------------------------------------- print

const char* ctype_name(int ctype) {
    switch (ctype) {
        case 0:
            return "nothing special";
        case 1:
            return "LINE";
        case 2:
            return "PARABOLA";
        case 3:
            return "CIRCLE";
        case 4:
            return "ELLIPSE";
        case 5:
            return "HYPERBOLA";
        case 10:
            return "C2_CUBIC";
        case 101:
            return "POWER";
        case 102:
            return "POWER01";
        case 103:
            return "BEZIER";
        case 104:
            return "BEZIER01";
        case 105:
            return "POWER_STD";
    }
    return "?UNKNOWN?";
}

void print_vec(const double* v, int k) {
    char item[64];
    nk_print_hook("{");
    if (!v) {
        nk_print_hook(" NULL ");
    } else {
        for (int i = 0; i < k; ++i) {
            std::snprintf(item, sizeof item, i + 1 < k ? " %g," : " %g ", v[i]);
            nk_print_hook(item);
        }
    }
    nk_print_hook("}");
}

int print(void* obj, int level) {
    if (level == 0) return 0;
    nk_spline* s = as_spline(obj);
    char line[100];
    std::snprintf(line, sizeof line, "dimension: %d\n", s->dim);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "degree %d  spans %d\n", s->m, s->n);
    nk_print_hook(line);
    const char* rat = s->rat == -1  ? "homogeneous rational)\n"
                      : s->rat == 0 ? "not rational)\n"
                      : s->rat == 1 ? "non-homogeneous rational)\n"
                                    : "Illegal value)\n";
    std::snprintf(line, sizeof line, "->rat %d (%s", s->rat, rat);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "B-spline type: %d (%s)\n", s->ctype, ctype_name(s->ctype));
    nk_print_hook(line);
    const char* form = s->form == -2  ? "invalid)\n"
                       : s->form == 0 ? "open)\n"
                       : s->form == 1 ? "closed)\n"
                       : s->form == 2 ? "closed with periodic control data)\n"
                                      : "Illegal value)\n";
    std::snprintf(line, sizeof line, "->form %d  (%s", s->form, form);
    nk_print_hook(line);
    std::snprintf(line, sizeof line, "->prev %p  ->next %p\n", static_cast<void*>(s->prev),
                  static_cast<void*>(s->next));
    nk_print_hook(line);
    if (level == 1) return 0;
    if (s->box) nk_box_print(s->box, s->dim);
    if (!s->node0) return 0;
    if (count_along(s->node0->prev, false, s->m) < s->m - 1) {
        nk_print_hook("This bspline data structure contains errors.\n");
        return -1;
    }
    int result = 0;
    nk_print_hook("knot vector (multiplicity) value\n");
    long total = static_cast<long>(s->n) + 2L * s->m - 1;
    nk_snode* node = nk_spline_first_node(s);
    long seen = 0;
    int entries = 0;
    while (seen < total) {
        if (!node) {
            nk_print_hook("Not enough knots\n");
            result = -1;
            break;
        }
        const double* t = node->t;
        int run = 0;
        while (node && seen < total && node->t == t) ++run, ++seen, node = node->next;
        std::snprintf(line, sizeof line, "(%d) %g", run, t ? *t : 0.0);
        nk_print_hook(line);
        ++entries;
        nk_print_hook(entries % 5 == 0 ? "\n" : "  ");
    }
    if (entries % 5 != 0) nk_print_hook("\n");
    nk_print_hook("\nControl points:");
    int k = width(s);
    if (level == 2) {
        nk_print_hook(" ");
        print_vec(s->node0->Pw, k);
        nk_print_hook(", ");
        if (s->m + s->n >= 3) {
            std::snprintf(line, sizeof line, "... ( %d control points ) ..., ", s->m + s->n - 2);
            nk_print_hook(line);
        }
        nk_snode* last = s->noden ? walk(s->noden, s->m - 1) : nullptr;
        if (last)
            print_vec(last->Pw, k);
        else
            nk_print_hook("{ NULL!? }");
        nk_print_hook("\n");
    } else {
        nk_print_hook("\n\n");
        int i = 0;
        for (nk_snode* p = s->node0; p; p = p->next, ++i) {
            std::snprintf(line, sizeof line, "%3d: ", i);
            nk_print_hook(line);
            print_vec(p->Pw, k);
            nk_print_hook("\n");
        }
    }
    return result;
}

// ---------------------------------------------------------------- stream

int read(void* stream, void* obj) {
    nk_spline* s = as_spline(obj);
    int head[6];
    if (nk_read_ints(head, 6, stream) != 6) return -1;
    int dim = head[0], form = head[1], ctype = head[2], m = head[3], n = head[4], rat = head[5];
    if (dim <= 0 || form < -2 || form > 2 || m <= 0 || m > NK_SPLINE_MAX_DEGREE || n <= 0 || rat < -1 ||
        rat > 1)
        return -1;
    long total = static_cast<long>(n) + 2L * m - 1;
    long points = static_cast<long>(n) + m;
    long w = static_cast<long>(dim) + (rat != 0 ? 1 : 0);
    if (total > INT_MAX || points * w > INT_MAX) return -1;
    s->dim = dim, s->form = form, s->ctype = ctype, s->m = m, s->n = n, s->rat = rat;
    // Knot runs are kept as they arrive (a value and a count each); the nodes
    // are made once the control points they carry have arrived as well.
    int capacity = 16, runs = 0;
    double* values = nk_alloc_doubles(capacity);
    int* counts = values ? static_cast<int*>(nk_malloc_hook(sizeof(int) * capacity)) : nullptr;
    double* coords = nullptr;
    int result = counts ? 0 : -1;
    for (long covered = 0; result == 0 && covered < total;) {
        int mult = 0;
        double value = 0;
        if (nk_read_ints(&mult, 1, stream) != 1 || nk_read_doubles(&value, 1, stream) != 1 || mult < 1 ||
            mult > m || covered + mult > total) {
            result = -1;
            break;
        }
        if (runs == capacity) {
            double* more_values = nk_alloc_doubles(2 * capacity);
            int* more_counts =
                more_values ? static_cast<int*>(nk_malloc_hook(sizeof(int) * 2 * capacity)) : nullptr;
            if (!more_counts) {
                nk_free_doubles(&more_values, 2 * capacity);
                result = -1;
                break;
            }
            std::memcpy(more_values, values, sizeof(double) * capacity);
            std::memcpy(more_counts, counts, sizeof(int) * capacity);
            nk_free_doubles(&values, capacity);
            void* raw = counts;
            nk_free_hook(&raw, sizeof(int) * capacity);
            values = more_values, counts = more_counts, capacity *= 2;
        }
        values[runs] = value, counts[runs] = mult, ++runs;
        covered += mult;
    }
    if (result == 0) {
        coords = nk_read_double_array(stream, static_cast<int>(points * w));
        if (!coords) result = -1;
    }
    nk_snode* last = nullptr;
    for (int r = 0; result == 0 && r < runs; ++r) {
        double* t = nk_alloc_doubles(1);
        if (!t) {
            result = -1;
            break;
        }
        *t = values[r];
        for (int k = 0; k < counts[r]; ++k) {
            nk_snode* node = nk_snode_new(nullptr, last, nullptr, t);
            if (!node) {
                if (k == 0) nk_free_doubles(&t, 1);
                result = -1;
                break;
            }
            last = node;
            if (!s->node0) {
                if (walk(last, -(m - 1)) && count_along(last, false, m) == m) s->node0 = last;
            }
        }
    }
    if (last) {
        nk_snode* first = last;
        while (first->prev) first = first->prev;
        s->node0 = walk(first, m - 1);
        s->noden = walk(s->node0, n);
        s->node = s->node0;
    }
    if (result == 0) {
        nk_snode* node = s->node0;
        for (long i = 0; i < points && node; ++i, node = node->next) {
            node->Pw = nk_alloc_doubles(static_cast<int>(w));
            if (!node->Pw) {
                result = -1;
                break;
            }
            nk_vec_copy(coords + i * w, node->Pw, static_cast<int>(w));
        }
    }
    if (coords) nk_free_doubles(&coords, static_cast<int>(points * w));
    nk_free_doubles(&values, capacity);
    if (counts) {
        void* raw = counts;
        nk_free_hook(&raw, sizeof(int) * capacity);
    }
    if (result != 0) {
        // With fewer than m nodes node0 is still null and destroy could not reach them: free them here.
        nk_snode* first = last;
        while (first && first->prev) first = first->prev;
        nk_snode_list_free(&first, static_cast<int>(w));
        s->node0 = s->noden = s->node = nullptr;
        return -1;
    }
    return nk_box_read_dim(stream, dim, &s->box);
}

int write(void* obj, void* stream) {
    nk_spline* s = as_spline(obj);
    if (s->dim < 1 || s->m < 1 || s->n < 1 || s->rat < -1 || s->rat > 1 || !s->node0 || !s->noden) return -1;
    int form = nk_spline_form(s);
    if (form < -1 || form > 2) return -1;
    if (count_along(s->node0->prev, false, s->m) < s->m - 1) return -1;
    long total = static_cast<long>(s->n) + 2L * s->m - 1;
    int head[6] = {s->dim, form, s->ctype, s->m, s->n, s->rat};
    // Every run first, so that nothing is written for a spline that cannot be.
    nk_snode* first = nk_spline_first_node(s);
    long seen = 0;
    for (nk_snode* node = first; seen < total;) {
        if (!node || !node->t) return -1;
        const double* t = node->t;
        int run = 0;
        while (node && seen < total && node->t == t) ++run, ++seen, node = node->next;
        if (run > s->m) return -1;
    }
    nk_snode* p = s->node0;
    for (int i = 0; i < s->m + s->n; ++i, p = p->next)
        if (!p || !p->Pw) return -1;
    if (nk_write_ints(head, 6, stream) != 6) return -1;
    seen = 0;
    for (nk_snode* node = first; seen < total;) {
        const double* t = node->t;
        int run = 0;
        while (node && seen < total && node->t == t) ++run, ++seen, node = node->next;
        if (nk_write_ints(&run, 1, stream) != 1 || nk_write_doubles(t, 1, stream) != 1) return -1;
    }
    p = s->node0;
    for (int i = 0; i < s->m + s->n; ++i, p = p->next)
        if (nk_write_doubles(p->Pw, width(s), stream) != width(s)) return -1;
    return nk_box_write(s->box, s->dim, stream);
}

// ---------------------------------------------------------------- small slots

void* next(void* obj) { return as_spline(obj)->next; }
void* prev(void* obj) { return as_spline(obj)->prev; }
int count(void* obj) { return as_spline(obj)->m + as_spline(obj)->n; }

int bytes(void* obj) {
    nk_spline* s = as_spline(obj);
    long total = sizeof(nk_spline);
    const double* previous = nullptr;
    bool first = true;
    for (nk_snode* node = nk_spline_first_node(s); node; node = node->next) {
        total += sizeof(nk_snode);
        if (!first && node->t != previous) total += sizeof(double);
        if (node->Pw) total += sizeof(double) * width(s);
        previous = node->t;
        first = false;
    }
    return static_cast<int>(total + nk_box_bytes(s->box, s->dim));
}

int display(void* obj) { return nk_spline_display(as_spline(obj)); }

// ---------------------------------------------------------------- geometry

nk_box* box(void* obj) {
    nk_spline* s = as_spline(obj);
    if (s->dim < 1) return nullptr;
    if (!s->box && !(s->box = nk_box_new(s->dim))) return nullptr;
    if (nk_box_is_set(s->box)) return s->box;
    if (s->ctype == NK_POWER || s->ctype == NK_POWER01 || s->ctype == NK_POWER_STD) return nullptr;
    if (nk_spline_has_evaluator(s)) return nk_spline_evaluator_box(s, 0, s->box) == 0 ? s->box : nullptr;
    // A homogeneous spline with a weight <= 0 may leave the hull of its
    // control points: its spans are boxed exactly.
    bool positive = true;
    nk_snode* node = s->node0;
    for (int i = 0; i < s->m + s->n; ++i, node = node->next) {
        if (!node || !node->Pw) return nullptr;
        if (s->rat == -1 && node->Pw[s->dim] <= 0.0) positive = false;
    }
    if (!positive) return nk_spline_box_signed(s);
    double local[16];
    double* p = s->dim <= 16 ? local : nk_alloc_doubles(s->dim);
    if (!p) return nullptr;
    node = s->node0;
    for (int i = 0; i < s->m + s->n; ++i, node = node->next) {
        for (int k = 0; k < s->dim; ++k) p[k] = s->rat == -1 ? node->Pw[k] / node->Pw[s->dim] : node->Pw[k];
        nk_box_extend(i == 0 ? nullptr : s->box, p, s->box, s->dim);
    }
    if (p != local) nk_free_doubles(&p, s->dim);
    return s->box;
}

constexpr auto box_invalidate = nk_box_methods::invalidate<nk_spline>;
constexpr auto get_box = nk_box_methods::get_box<nk_spline>;
constexpr auto set_box = nk_box_methods::set_box<nk_spline>;
int dim(void* obj) { return nk_box_methods::dim<nk_spline>(obj); }

template <typename Op>
int each_point(nk_spline* s, Op op) {
    if (s->dim < 1 || s->m + s->n < 1) return -1;
    nk_attr_free_all(&s->attrs);
    nk_snode* node = s->node0;
    for (int i = 0; i < s->m + s->n; ++i, node = node->next) {
        if (!node || !node->Pw) return -1;
        op(node->Pw, s->rat == -1 ? node->Pw[s->dim] : 1.0);
    }
    return 0;
}

int reflect(void* obj, const double* p, const double* q) {
    nk_spline* s = as_spline(obj);
    int dim = s->dim;
    int result = each_point(s, [&](double* pw, double w) {
        double f = s->rat == -1 ? 2.0 * (w * nk_vec_dot(p, q, dim) - nk_vec_dot(pw, q, dim))
                                : 2.0 * nk_vec_dot_diff(p, pw, q, dim);
        nk_vec_add_scaled_inplace(f, q, pw, dim);
    });
    nk_ob_box_invalidate(s);
    return result;
}

int scale(void* obj, const double* c, double f) {
    nk_spline* s = as_spline(obj);
    int dim = s->dim;
    int result = each_point(s, [&](double* pw, double w) {
        for (int i = 0; i < dim; ++i) pw[i] = f * (pw[i] - w * c[i]) + w * c[i];
    });
    if (result == 0 && s->box) nk_box_scale(s->box, c, f, dim);
    return result;
}

int translate(void* obj, const double* v) {
    nk_spline* s = as_spline(obj);
    int dim = s->dim;
    int result = each_point(s, [&](double* pw, double w) { nk_vec_add_scaled_inplace(w, v, pw, dim); });
    if (result == 0 && s->box) nk_box_translate(s->box, v, dim);
    return result;
}

int transform(void* obj, double** rows) {
    nk_spline* s = as_spline(obj);
    int dim = s->dim;
    if (dim < 1 || s->m + s->n < 1) return -1;
    nk_attr_free_all(&s->attrs);
    double d = 1.0;
    if (s->rat == 0) {
        bool projective = false;
        for (int i = 0; i < dim; ++i)
            if (rows[dim][i] != 0.0) projective = true;
        if (projective) {
            if (nk_spline_to_rational(s) != 0) return -1;
        } else {
            d = rows[dim][dim];
            if (d == 0.0) return -1;
        }
    }
    double local[17];
    double* x = dim + 1 <= 17 ? local : nk_alloc_doubles(dim + 1);
    if (!x) return -1;
    int result = 0;
    if (s->rat == 0) {
        for (nk_snode* node = s->node0; node && result == 0; node = node->next) {
            if (!node->Pw) {
                result = -1;
                break;
            }
            nk_vec_copy(node->Pw, x, dim);
            for (int i = 0; i < dim; ++i) {
                double v = nk_vec_dot(rows[i], x, dim) + rows[i][dim];
                node->Pw[i] = d == 1.0 ? v : v * (1.0 / d);
            }
        }
    } else {
        bool was_cartesian = s->rat == 1;
        nk_spline_to_homogeneous(s);
        bool positive = true;
        for (nk_snode* node = s->node0; node && result == 0; node = node->next) {
            if (!node->Pw) {
                result = -1;
                break;
            }
            nk_vec_copy(node->Pw, x, dim + 1);
            for (int i = 0; i <= dim; ++i) node->Pw[i] = nk_vec_dot(rows[i], x, dim + 1);
            if (node->Pw[dim] <= 0.0) positive = false;
        }
        if (was_cartesian && positive) nk_spline_to_nonhomogeneous(s);
    }
    if (x != local) nk_free_doubles(&x, dim + 1);
    nk_ob_box_invalidate(s);
    return result;
}

int domain(void* obj, double* d) {
    nk_spline* s = as_spline(obj);
    if (s->ctype == NK_POWER01 || s->ctype == NK_BEZIER01) {
        d[0] = 0.0, d[1] = 1.0;
        return 0;
    }
    if (!s->node0 || !s->noden || !s->node0->t || !s->noden->t) {
        d[0] = d[1] = 0.0;
        return -1;
    }
    d[0] = *s->node0->t, d[1] = *s->noden->t;
    return 0;
}

int locate(void* obj, double t) {
    nk_spline* s = as_spline(obj);
    int form = nk_spline_form(s);
    if (form == 1 || form == 2) return 1;
    double d[2];
    if (domain(s, d) != 0) return -1;
    double e = std::fabs((d[0] - d[1]) * 1e-10);
    if (t < d[0] - e || t > d[1] + e) return 0;
    if (t < d[0]) return 3;
    if (t <= d[0] + e) return 2;
    if (t < d[1] - e) return 1;
    if (t <= d[1]) return 2;
    return 3;
}

// The last node of the run of shared knots that `node` belongs to.
nk_snode* run_end(nk_snode* node) {
    while (node->next && node->next->t == node->t) node = node->next;
    return node;
}

int evaluate(double t, void* obj, int side, int nder, double** out) {
    nk_spline* s = as_spline(obj);
    double d[2];
    if (domain(s, d) != 0 || !s->node0 || !s->noden || !s->noden->prev) return -1;
    int form = nk_spline_form(s);
    bool closed = form == 1 || form == 2;
    if (closed) nk_wrap_periodic(d[0], d[1], &t);
    nk_snode* last = s->noden->prev;
    nk_snode* span = s->node0;
    if (s->n >= 2) {
        nk_snode* second = s->node0->next;
        if (!second || !second->t || !last->t) return -1;
        if (t < *second->t) {
            span = s->node0;
        } else if (t >= *last->t) {
            span = last;
        } else {
            span = s->node;
            if (!span || !span->t || *span->t < *second->t) span = s->node0;
            if (*span->t >= *last->t) span = last;
            while (span != s->node0 && t < *span->t) span = span->prev;
            while (span != last && span->next && t >= *span->next->t) span = span->next;
            span = run_end(span);
            if (span == s->noden) span = last;
        }
    }
    if (!span->t || !span->next || !span->next->t) return -1;
    double e = (d[1] - d[0]) * nk_tol_eps;
    bool at_start = false, at_end = false;
    if (std::fabs(t - *span->t) <= e) {
        if (!(span == s->node0 && !closed)) at_start = true;
    } else if (std::fabs(t - *span->next->t) <= e && !(span == last && !closed)) {
        if (side >= 0) {
            if (span == last) {
                t = d[0];
                span = s->node0;
            } else {
                span = run_end(span->next);
            }
            at_start = true;
        } else {
            at_end = true;
        }
    }
    if (side < 0 && at_start) {
        if (span == s->node0) {
            if (closed) {
                t = d[1];
                span = last;
                at_start = false;
                at_end = true;
            }
        } else {
            nk_snode* before = span;
            while (before != s->node0 && before->prev && before->prev->t == span->t) before = before->prev;
            if (before != s->node0 && before->prev) {
                span = before->prev;
                at_start = false;
                at_end = true;
            }
        }
    }
    int flag = 0;
    if (at_start || at_end) {
        const nk_snode* k = at_start ? span : span->next;
        int g = 0;
        if (at_start) {
            for (const nk_snode* p = k; p && p->t == k->t; p = p->prev) ++g;
        } else {
            for (const nk_snode* p = k; p && p->t == k->t; p = p->next) ++g;
        }
        flag = nder > s->m - g ? 1 : 0;
    }
    s->node = span;
    if (s->ctype == NK_POWER || s->ctype == NK_POWER01) {
        nk_snode chain[NK_SPLINE_MAX_DEGREE + 2];
        if (nder > NK_SPLINE_MAX_DEGREE) return -1;
        for (int j = 0; j <= nder; ++j) {
            chain[j].Pw = out[j];
            chain[j].next = j < nder ? &chain[j + 1] : nullptr;
            chain[j].prev = j > 0 ? &chain[j - 1] : nullptr;
        }
        return nk_spline_eval_power(t, nder, s, chain) < 0 ? -1 : flag;
    }
    return nk_spline_eval_span(t, nder, s, out) < 0 ? -1 : flag;
}

int project(void* obj, const double* point, double* t) { return nk_spline_project(as_spline(obj), point, t); }
int point_on(void* obj, const double* point, double tol, double* t) {
    return nk_spline_point_on(as_spline(obj), point, tol, t);
}
void* split(void* obj, double t) { return nk_spline_split(as_spline(obj), t); }

int knot_count(void* obj) {
    nk_spline* s = as_spline(obj);
    if (!s->node0 || s->n < 3) return s->n;
    int shared = 0;
    nk_snode* node = s->node0->next;
    for (int i = 2; i <= s->n - 1 && node && node->next; ++i, node = node->next)
        if (node->next->t == node->t) ++shared;
    return s->n - shared;
}

int knots(void* obj, double* values) {
    nk_spline* s = as_spline(obj);
    if (!s->node0 || !s->noden) return 0;
    int written = 0;
    const double* previous = nullptr;
    for (nk_snode* node = s->node0;; node = node->next) {
        if (!node || !node->t) break;
        if (node->t != previous) values[written++] = *node->t;
        previous = node->t;
        if (node == s->noden) break;
    }
    return written;
}

nk_class_record record = {
    .parent = NK_POB1,
    .name = "NK_SPLINE",
    .reserved = 0,
    .size = sizeof(nk_spline),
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
    .next = next,
    .prev = prev,
    .owner = nk_base::no_object,
    .sub = nk_base::no_sub,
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
    .geometric_spare = {},
    .project = project,
    .domain = domain,
    .nparams = 1,
    .point_on = point_on,
    .parametric_spare = {},
    .locate1 = locate,
    .locate2 = nullptr,
    .evaluate1 = evaluate,
    .evaluate2 = nullptr,
    .knot_count1 = knot_count,
    .knot_count2 = nullptr,
    .knots1 = knots,
    .knots2 = nullptr,
    .split = split,
};

}  // namespace

nk_class_record** nk_spline_register(nk_class_record** table) {
    record.parent = NK_POB1;
    table[NK_SPLINE] = &record;
    return table;
}

void nk_spline_smooth_check_suspend() { smooth_check_off = true; }
void nk_spline_smooth_check_resume() { smooth_check_off = false; }

nk_snode* nk_snode_new(nk_snode* next, nk_snode* prev, double* Pw, double* t) {
    auto* node = static_cast<nk_snode*>(nk_malloc_hook(sizeof(nk_snode)));
    if (!node) return nullptr;
    node->next = next;
    node->prev = prev;
    node->Pw = Pw;
    node->t = t;
    if (next) next->prev = node;
    if (prev) prev->next = node;
    return node;
}

void nk_snode_free(nk_snode** node, int k) {
    if (!node || !*node) return;
    nk_snode* n = *node;
    // A knot shared with a neighbour stays with the neighbour.
    if (n->next && n->next != n && n->next->t == n->t) n->t = nullptr;
    if (n->prev && n->prev != n && n->prev->t == n->t) n->t = nullptr;
    if (n->next) n->next->prev = n->prev;
    if (n->prev) n->prev->next = n->next;
    nk_free_doubles(&n->Pw, k);
    nk_free_doubles(&n->t, 1);
    void* raw = n;
    nk_free_hook(&raw, sizeof(nk_snode));
    *node = nullptr;
}

void nk_snode_list_free(nk_snode** node, int k) {
    if (!node || !*node) return;
    nk_snode* start = *node;
    while (start->next && start->next != start) {
        nk_snode* next = start->next;
        nk_snode_free(&next, k);
    }
    while (start->prev && start->prev != start) {
        nk_snode* prev = start->prev;
        nk_snode_free(&prev, k);
    }
    nk_snode_free(node, k);
}

nk_snode* nk_spline_first_node(const nk_spline* spline) {
    if (!spline || !spline->node0) return nullptr;
    nk_snode* node = spline->node0;
    // Bounded: a corrupt ring must not hold the walk.
    for (long i = 0; node->prev && node->prev != spline->node0 && i < (1L << 30); ++i) node = node->prev;
    return node;
}

nk_spline* nk_spline_new_bare(int dim, nk_spline* next, nk_spline* prev, int ctype, int m, int n, int rat,
                              int form) {
    auto* s = static_cast<nk_spline*>(nk_ob_new(NK_SPLINE));
    if (!s) return nullptr;
    if (next || prev) {
        if (!prev) prev = next->prev;
        if (!next) next = prev->next;
        s->next = next;
        s->prev = prev;
        prev->next = s;
        next->prev = s;
    }
    s->ctype = ctype, s->dim = dim, s->m = m, s->n = n, s->rat = rat, s->form = form;
    return s;
}

nk_spline* nk_spline_create(int dim, nk_spline* next, nk_spline* prev, int ctype, int m, int n, int rat,
                            int form, int with_knots) {
    nk_spline* s = nk_spline_new_bare(dim, next, prev, ctype, m, n, rat, form);
    if (!s) return nullptr;
    int w = dim + (rat != 0 ? 1 : 0);
    bool ok = true;
    nk_snode* last = nullptr;
    for (int i = 0; ok && i < m + n; ++i) {
        double* pw = nk_alloc_doubles(w);
        nk_snode* node = pw || w <= 0 ? nk_snode_new(nullptr, last, pw, nullptr) : nullptr;
        if (!node) {
            nk_free_doubles(&pw, w);
            ok = false;
            break;
        }
        for (int k = 0; k < w; ++k) pw[k] = 0.0;
        if (i == 0) s->node0 = s->node = node;
        if (i == n) s->noden = node;
        last = node;
    }
    for (int i = 0; ok && i < m - 1; ++i) {
        nk_snode* first = nk_spline_first_node(s);
        if (!nk_snode_new(first, nullptr, nullptr, nullptr)) ok = false;
    }
    if (ok && with_knots && s->node0) {
        nk_snode* node = s->node0;
        for (int i = 0; ok && i <= n && node; ++i, node = node->next) {
            if (!(node->t = nk_alloc_doubles(1)))
                ok = false;
            else
                *node->t = i;
        }
        double step = -1;
        for (nk_snode* p = s->node0->prev; ok && p; p = p->prev, step -= 1) {
            if (form == 2) {
                if (!(p->t = nk_alloc_doubles(1)))
                    ok = false;
                else
                    *p->t = step;
            } else {
                p->t = s->node0->t;
            }
        }
        step = n + 1;
        for (nk_snode* p = s->noden ? s->noden->next : nullptr; ok && p; p = p->next, step += 1) {
            if (form == 2) {
                if (!(p->t = nk_alloc_doubles(1)))
                    ok = false;
                else
                    *p->t = step;
            } else {
                p->t = s->noden->t;
            }
        }
    }
    if (!ok) {
        void* raw = s;
        nk_ob_free(&raw);
        return nullptr;
    }
    return s;
}

nk_spline* nk_spline_new(int dim, nk_spline* next, nk_spline* prev, int ctype, int m, int n, int rat,
                         int form) {
    return nk_spline_create(dim, next, prev, ctype, m, n, rat, form, 0);
}

unsigned long nk_spline_generation() { return generation.load(std::memory_order_relaxed); }
void nk_spline_generation_advance() { generation.fetch_add(1, std::memory_order_relaxed); }

void nk_spline_free(nk_spline** spline) {
    if (!spline) return;
    void* raw = *spline;
    nk_ob_free(&raw);
    *spline = nullptr;
}
