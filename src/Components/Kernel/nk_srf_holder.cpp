/*
 * Keeps one surface in up to three storages (Cartesian with weights, homogeneous, power form) and
 * converts between them on first request, caching the result in the holder. It also builds a
 * quadtree of parameter rectangles over the surface, where a record carries an oriented box around
 * its piece. The root comes from the Cartesian form, and subdivision splits scratch copies so the
 * given surface stays unchanged. Two storages may be the same pointer, and disposal depends on
 * noticing that. A record is freed only once its count is zero and its parent link is cleared.
 */
#include "Kernel/nk_srf_holder.h"

#include "Kernel/nk_eval.h"
#include "Kernel/nk_srf_eval.h"
#include "Kernel/nk_srf_obox.h"
#include "Kernel/nk_surface.h"

#include <initializer_list>
#include <utility>

namespace {

bool rational(const nk_surface* s) { return s->ratu != 0 || s->ratv != 0; }

// A pooled copy converted by `convert`, or null.
template <typename Convert>
nk_surface* converted_copy(nk_surface* s, Convert convert) {
    nk_surface* copy = nk_srf_copy(s, nullptr);
    if (copy) convert(copy);
    return copy;
}

// The parent link is set here, but the parent's child slots are not, so a half-built set of
// children stays invisible to the tree.
nk_srf_patch* new_record(double umin, double umax, double vmin, double vmax, nk_srf_patch* parent) {
    auto* p = static_cast<nk_srf_patch*>(nk_malloc_hook(sizeof(nk_srf_patch)));
    if (!p) return nullptr;
    *p = nk_srf_patch{umin, umax, vmin, vmax, 0, parent, {nullptr, nullptr, nullptr, nullptr}, nullptr};
    p->box = nk_srf_obox_new();
    if (!p->box) {
        void* raw = p;
        nk_free_hook(&raw, sizeof(nk_srf_patch));
        return nullptr;
    }
    return p;
}

}  // namespace

// A polynomial surface has no weights to multiply in, so both fields then point at one surface and
// a change through either shows in both. A failed copy leaves the field null, and the next call
// tries again.
nk_surface* nk_srf_holder_homogeneous(nk_srf_holder* h) {
    if (!h) return nullptr;
    if (h->homogeneous) return h->homogeneous;
    if (!h->nonhomogeneous) return nullptr;
    if (!rational(h->nonhomogeneous)) return h->homogeneous = h->nonhomogeneous;
    return h->homogeneous = converted_copy(h->nonhomogeneous, nk_srf_to_homogeneous);
}

nk_surface* nk_srf_holder_nonhomogeneous(nk_srf_holder* h) {
    if (!h) return nullptr;
    if (h->nonhomogeneous) return h->nonhomogeneous;
    // The power form goes through the homogeneous slot first, so one request can fill two fields.
    if (!h->homogeneous && h->power)
        h->homogeneous = converted_copy(h->power, [](nk_surface* s) { nk_srf_power_to_bezier(s); });
    if (!h->homogeneous) return nullptr;
    if (!rational(h->homogeneous)) return h->nonhomogeneous = h->homogeneous;
    return h->nonhomogeneous = converted_copy(h->homogeneous, nk_srf_to_nonhomogeneous);
}

nk_surface* nk_srf_holder_power(nk_srf_holder* h) {
    if (!h) return nullptr;
    if (h->power) return h->power;
    if (!h->homogeneous) {
        if (!h->nonhomogeneous || !nk_srf_holder_homogeneous(h)) return nullptr;
    }
    // Only a held Cartesian form gives the power form.
    if (!h->nonhomogeneous) return nullptr;
    return h->power = converted_copy(h->nonhomogeneous, [](nk_surface* s) { nk_srf_bezier_to_power(s); });
}

// With keep zero, a held root is handed over and the holder forgets it; otherwise the holder
// retains it. The caller must set *failed to 0 beforehand, since a nonzero value on entry discards
// a newly built root.
nk_srf_patch* nk_srf_holder_patch(nk_srf_holder* h, int* failed) {
    if (h->root) {
        nk_srf_patch* root = h->root;
        if (h->keep == 0) h->root = nullptr;
        return root;
    }
    nk_srf_patch* root = nk_srf_patch_new(nk_srf_holder_nonhomogeneous(h));
    if (!root) *failed = 1;
    if (*failed) {
        nk_srf_patch_free(&root);
        return nullptr;
    }
    if (h->keep) {
        // The nonzero count makes nk_srf_patch_free leave the shared root alone until disposal
        // clears it.
        root->count = h->keep;
        h->root = root;
    }
    return root;
}

void nk_srf_holder_dispose(nk_srf_holder* h, const nk_surface* own) {
    if (!h) return;
    if (h->power && h->power != own) {
        void* raw = h->power;
        nk_ob_free(&raw);
    }
    // Drops the alias first, otherwise a shared polynomial surface would be released twice.
    if (h->homogeneous == h->nonhomogeneous) h->homogeneous = nullptr;
    for (nk_surface** form : {&h->nonhomogeneous, &h->homogeneous})
        if (*form && *form != own) nk_srf_release(form);
    if (h->root) {
        h->root->count = 0;
        nk_srf_patch_free(&h->root);
    }
    *h = nk_srf_holder{nullptr, nullptr, nullptr, nullptr, h->keep};
}

nk_srf_patch* nk_srf_patch_new(nk_surface* s) {
    // The order is umin, vmin, umax, vmax; a null surface gets the unit square and an empty box.
    double d[4] = {0, 0, 1, 1};
    if (s && nk_domain(s, d) != 0) return nullptr;
    nk_srf_patch* p = new_record(d[0], d[2], d[1], d[3], nullptr);
    // A surface that the oriented box cannot frame (not 3D) keeps the empty box.
    if (p && s) nk_srf_obox(s, p->box);
    return p;
}

// Children run counterclockwise from the lower left: for the unit square, child 2 covers 0.5 to 1
// both ways. Returns 0 also when there is nothing to do, and -1 on failure with the patch still a
// leaf.
int nk_srf_patch_subdivide(nk_srf_patch* p, nk_surface* s) {
    if (!p || !s || p->child[0]) return 0;
    const double um = 0.5 * (p->umin + p->umax), vm = 0.5 * (p->vmin + p->vmax);
    const double rects[4][4] = {{p->umin, um, p->vmin, vm},
                                {um, p->umax, p->vmin, vm},
                                {um, p->umax, vm, p->vmax},
                                {p->umin, um, vm, p->vmax}};
    nk_srf_patch* kids[4] = {};
    nk_surface* a = nk_srf_obtain(s->mu, s->mv, s->ratu, s->ratv, s->dim);
    nk_surface* b = nk_srf_obtain(s->mu, s->mv, s->ratu, s->ratv, s->dim);
    nk_surface* c = nk_srf_obtain(s->mu, s->mv, s->ratu, s->ratv, s->dim);
    bool ok = a && b && c;
    for (int k = 0; ok && k < 4; ++k)
        ok = (kids[k] = new_record(rects[k][0], rects[k][1], rects[k][2], rects[k][3], p)) != nullptr;
    if (ok && nk_srf_copy(s, a) != a) ok = false;
    if (ok) {
        nk_srf_to_homogeneous(a);
        double d[4];
        nk_domain(s, d);
        // A cut down to the patch's rectangle.
        if (d[0] < p->umin) nk_srf_patch_split_u(a, p->umin, b);
        // The split puts the wanted part in b, hence the swap. For a domain 0 to 1 and a patch
        // 0.25 to 0.5, a is first 0.25 to 1, then 0.25 to 0.5.
        if (d[2] > p->umax) {
            nk_srf_patch_split_u(a, p->umax, b);
            std::swap(a, b);
        }
        if (d[1] < p->vmin) nk_srf_patch_split_v(a, p->vmin, b);
        if (d[3] > p->vmax) {
            nk_srf_patch_split_v(a, p->vmax, b);
            std::swap(a, b);
        }
        const bool back = rational(s);
        nk_srf_patch_split_u(a, um, b);  // b left, a right
        nk_srf_patch_split_v(b, vm, c);  // c lower left, b upper left
        if (back) nk_srf_to_nonhomogeneous(b), nk_srf_to_nonhomogeneous(c);
        nk_srf_obox(b, kids[3]->box);
        nk_srf_obox(c, kids[0]->box);
        // Reuses b as the target, so the upper left box must be computed before this split; a is
        // still homogeneous here.
        nk_srf_patch_split_v(a, vm, b);  // b lower right, a upper right
        if (back) nk_srf_to_nonhomogeneous(a), nk_srf_to_nonhomogeneous(b);
        nk_srf_obox(a, kids[2]->box);
        nk_srf_obox(b, kids[1]->box);
    }
    nk_srf_release(&a);
    nk_srf_release(&b);
    nk_srf_release(&c);
    if (!ok) {
        for (nk_srf_patch*& kid : kids) {
            // A record with a parent is refused by nk_srf_patch_free, so the link is cut first.
            if (kid) kid->parent = nullptr;
            nk_srf_patch_free(&kid);
        }
        return -1;
    }
    for (int k = 0; k < 4; ++k) p->child[k] = kids[k];
    return 0;
}

// On refusal the caller's pointer stays set; it becomes null only when the record is really freed.
void nk_srf_patch_free(nk_srf_patch** patch) {
    if (!patch || !*patch) return;
    nk_srf_patch* p = *patch;
    if (p->count != 0 || p->parent) return;
    for (nk_srf_patch*& kid : p->child) {
        if (!kid) continue;
        kid->parent = nullptr;
        nk_srf_patch_free(&kid);
        kid = nullptr;
    }
    nk_srf_obox_free(&p->box);
    void* raw = p;
    nk_free_hook(&raw, sizeof(nk_srf_patch));
    *patch = nullptr;
}
