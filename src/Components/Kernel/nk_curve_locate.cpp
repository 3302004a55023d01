/*
 * Moves a curve's current-spline pointer to the spline whose end parameters bracket t, walking the
 * ring from the spline last used so that nearby queries stay short.
 */
#include "Kernel/nk_curve_locate.h"

#include "Kernel/nk_curve.h"
#include "Kernel/nk_spline.h"

int nk_curve_locate(double t, nk_curve* curve) {
    if (!curve || !curve->bs0) return 0;
    nk_spline* s = curve->bs ? curve->bs : curve->bs0;
    double b = *s->node0->t, a = *s->noden->t;
    if (nk_spline_form(s) == 2 && a > b) {
        while (t < b) t += a - b;
        while (t > a) t -= a - b;
    }
    if (t > a) {
        // The splines join end to start: only the ends are compared.
        for (nk_spline* n = s->next; n && n != curve->bs0; n = n->next)
            if (*n->noden->t >= t) {
                curve->bs = n;
                return 1;
            }
        curve->bs = curve->bs0->prev;
        return 0;
    }
    if (t >= b) {
        curve->bs = s;
        return 1;
    }
    // The test comes before the step: the prev of bs0 is the ring's last spline, so the walk would
    // otherwise wrap round.
    for (nk_spline* n = s; n != curve->bs0 && n->prev;) {
        n = n->prev;
        if (*n->node0->t <= t) {
            curve->bs = n;
            return 1;
        }
    }
    curve->bs = curve->bs0;
    return 0;
}
