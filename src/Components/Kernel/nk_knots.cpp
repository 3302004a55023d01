#include "Kernel/nk_knots.h"

#include <cmath>

namespace {

int width(const nk_spline* s) { return s->dim + (s->rat != 0 ? 1 : 0); }

// Gives node and the following nodes that share its double a new double of
// the same value; false when memory runs out.
bool split_run_from(nk_snode* node) {
    double* old = node->t;
    double* fresh = nk_alloc_doubles(1);
    if (!fresh) return false;
    *fresh = *old;
    for (nk_snode* p = node; p && p->t == old; p = p->next) p->t = fresh;
    return true;
}

}  // namespace

int nk_spline_knots_to_array(const nk_spline* spline, double* array) {
    if (!spline || !array) return 0;
    int i = 1 - spline->m, written = 0;
    for (nk_snode* node = nk_spline_first_node(spline); node && node->t; node = node->next, ++written)
        array[i++] = *node->t;
    return written;
}

void nk_spline_share_knots(nk_spline* spline) {
    if (!spline || !spline->node0) return;
    nk_snode* first = nk_spline_first_node(spline);
    // Every node its own double.
    for (nk_snode* node = first ? first->next : nullptr; node && node->t; node = node->next)
        if (node->t == node->prev->t && !split_run_from(node)) return;
    double tol = 1e-10;
    nk_snode* last = first;
    while (last && last->next) last = last->next;
    if (spline->noden && spline->node0->t && spline->noden->t && first && first->t && last && last->t) {
        double k = std::fmax(std::fabs(*first->t), std::fabs(*last->t));
        tol = std::fmax(1e-10, 1e-10 * k);
    }
    // Neighbours closer than the tolerance share the earlier double.
    for (nk_snode* node = first ? first->next : nullptr; node && node->t && node->prev->t;
         node = node->next) {
        if (node->t != node->prev->t && *node->t - *node->prev->t < tol) {
            nk_free_doubles(&node->t, 1);
            node->t = node->prev->t;
        }
    }
    // node0 ends its run and noden starts its run.
    nk_snode* node0 = spline->node0;
    if (node0->next && node0->t && node0->next->t == node0->t && !split_run_from(node0->next)) return;
    nk_snode* noden = spline->noden;
    if (noden && noden->prev && noden->t && noden->prev->t == noden->t && !split_run_from(noden)) return;
    nk_spline_fix_knots(spline);
}

void nk_spline_fix_knots(nk_spline* spline) {
    if (!spline || !spline->node0) return;
    int m = spline->m, w = width(spline);
    long nodes = 0;
    for (nk_snode* p = nk_spline_first_node(spline); p; p = p->next) ++nodes;
    // Each change removes a node or separates two knots for good; the bound
    // only guards against knots that are not numbers.
    for (long round = 0; round < 4 * nodes + 16; ++round) {
        bool changed = false;
        nk_snode* run = nk_spline_first_node(spline);
        while (run && run->t && !changed) {
            int g = 0;
            nk_snode* c = run;
            while (c && c->t == run->t) ++g, c = c->next;
            if (g > m) {
                // Surplus nodes go from the end of the run while spans remain.
                nk_snode* tail = run;
                for (int i = 1; i < g; ++i) tail = tail->next;
                while (g > m && spline->n > 1 && tail != spline->node0 && tail != spline->noden && tail->Pw) {
                    nk_snode* before = tail->prev;
                    if (spline->node == tail) spline->node = spline->node0;
                    nk_snode_free(&tail, w);
                    tail = before;
                    --spline->n;
                    --g;
                }
                if (g > m) {
                    nk_snode* at = run;
                    for (int i = 0; i < m; ++i) at = at->next;
                    double* fresh = nk_alloc_doubles(1);
                    if (!fresh) return;
                    *fresh = *at->prev->t + 1e-10;
                    for (nk_snode* p = at; p != c; p = p->next) p->t = fresh;
                }
                changed = true;
            } else if (c && c->t && *c->t - *run->t < 1e-10) {
                double a = *run->t, b = *c->t;
                *c->t = a + std::fmax(2e-10, (std::fabs(a) + std::fabs(b)) / 2 * 1e-15);
                changed = true;
            }
            run = c;
        }
        if (!changed) return;
    }
}
