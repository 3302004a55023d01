/*
 * Builds the curves, faces and shells that the boundary-representation tests work on. A face is a
 * bilinear plane plus closed loops of tedges, each carrying a straight 2D pedge and, unless it is
 * a twin, a 3D edge. Faces of one shell share an EdgeBook, which pairs the tedges on common
 * segments. The walkers at the end list the rings in order.
 */
#include "BrepSupport.h"

#include "SurfaceSupport.h"

#include "Kernel/nk_conic.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_join.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"

namespace kt {

// Builds a two-point spline, moves its domain to [t0, t1] and hands it to a new curve, so freeing
// the curve is enough.
nk_curve* line_curve(const double* a, const double* b, int dim, double t0, double t1) {
    nk_curve* c = nk_curve_new(dim);
    nk_spline* s = nk_line_spline(a, b, dim);
    nk_spline_reparam_linear(s, t0, t1);
    nk_curve_append(c, s);
    c->form = 0;
    return c;
}

// The rows run along v and the entries within a row along u: rows[1][0] is o + b, and rows[1][1]
// is o + a + b.
nk_surface* plane(const P3& o, const P3& a, const P3& b) {
    std::vector<std::vector<std::vector<double>>> rows(2, std::vector<std::vector<double>>(2));
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < 3; ++k) rows[j][i].push_back(o[k] + i * a[k] + j * b[k]);
    return make_surface(3, 1, 1, {0, 1}, {0, 1}, rows);
}

namespace {

// Uses the same bilinear form as plane(), so a 3D edge end lands where the surface puts the
// matching (u, v) corner.
P3 at(const P3& o, const P3& a, const P3& b, const P2& uv) {
    return {o[0] + uv[0] * a[0] + uv[1] * b[0], o[1] + uv[0] * a[1] + uv[1] * b[1],
            o[2] + uv[0] * a[2] + uv[1] * b[2]};
}

}  // namespace

nk_boundary* square_loop(const P3& o, const P3& a, const P3& b, const std::vector<P2>& corners, int btype,
                         EdgeBook* book) {
    nk_tedge* first = nullptr;
    nk_tedge* last = nullptr;
    for (std::size_t k = 0; k < corners.size(); ++k) {
        const P2& u0 = corners[k];
        // The modulo joins the last corner back to the first, closing the loop.
        const P2& u1 = corners[(k + 1) % corners.size()];
        P3 from = at(o, a, b, u0), to = at(o, a, b, u1);
        nk_tedge* holder = nullptr;
        // Coordinates are compared exactly, and only a segment running the opposite way matches.
        if (book)
            for (auto& e : book->entries)
                if (e.from == to && e.to == from) holder = e.te;
        nk_tedge* te;
        if (holder) {
            // Runs against the holder's edge: pedge over [-1, 0].
            te = nk_tedge_new(nullptr, last, nullptr, nullptr, 1e-9, 1, 1, 1,
                              line_curve(u0.data(), u1.data(), 2, -1, 0), 1e-9, holder);
            // The holder was made with gcon -1, the value for an unpaired tedge; once it has a
            // twin both sides carry 1.
            holder->gcon = 1;
        } else {
            te = nk_tedge_new(nullptr, last, nullptr, line_curve(from.data(), to.data(), 3, 0, 1), 1e-9, 0,
                              -1, 1, line_curve(u0.data(), u1.data(), 2, 0, 1), 1e-9, nullptr);
            if (book) book->entries.push_back({from, to, te});
        }
        if (!first) first = te;
        last = te;
    }
    return nk_boundary_new(nullptr, nullptr, nullptr, btype, first);
}

nk_face* square_face(const P3& o, const P3& a, const P3& b, EdgeBook* book,
                     const std::vector<std::vector<P2>>& holes) {
    nk_boundary* ob = square_loop(o, a, b, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0, book);
    for (const auto& hole : holes) {
        nk_boundary* h = square_loop(o, a, b, hole, 1, book);
        // The hole goes in just before the outer loop, at the end of the ring. ob->prev must be
        // replaced last, because the earlier steps still read the old one.
        h->prev = ob->prev, h->next = ob, ob->prev->next = h, ob->prev = h;
    }
    return nk_face_new(nullptr, nullptr, nullptr, plane(o, a, b), 0, 0, ob);
}

namespace {

struct FaceRing {
    nk_face* first = nullptr;
    nk_face* last = nullptr;
    // The first face keeps the links nk_face_new gave it; later ones are spliced between last and
    // first.
    void add(nk_face* f) {
        if (first) f->next = first, f->prev = last, last->next = f, first->prev = f;
        if (!first) first = f;
        last = f;
    }
};

}  // namespace

nk_shell* cube(int outer, bool half) {
    // Origin and axes of each face, a x b pointing out of the cube.
    struct Side {
        P3 o, a, b;
    } sides[] = {
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}},  // bottom, -z
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},  // front, -y
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  // top, +z
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},  // back, +y
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}},  // left, -x
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},  // right, +x
    };
    // One book for all sides is what pairs them: 24 tedges give 12 holders and 12 twins.
    EdgeBook book;
    FaceRing ring;
    for (int i = 0; i < (half ? 2 : 6); ++i) ring.add(square_face(sides[i].o, sides[i].a, sides[i].b, &book));
    return nk_shell_new(nullptr, nullptr, nullptr, outer, ring.first);
}

// Neighbours run along their common side in opposite directions, so the book pairs them: for n = 2
// that gives 4 pairs.
nk_shell* grid_shell(int n) {
    EdgeBook book;
    FaceRing ring;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            ring.add(square_face({double(i), double(j), 0}, {1, 0, 0}, {0, 1, 0}, &book));
    return nk_shell_new(nullptr, nullptr, nullptr, 0, ring.first);
}

// Starts at the outer boundary. The face needs a boundary and each boundary a tedge, since the
// loops read a link before testing it.
std::vector<nk_tedge*> edges_of(nk_face* f) {
    std::vector<nk_tedge*> out;
    nk_boundary* b = f->ob;
    do {
        nk_tedge* te = b->tedge0;
        do {
            out.push_back(te);
            te = te->next;
        } while (te != b->tedge0);
        b = b->next;
    } while (b != f->ob);
    return out;
}

std::vector<nk_face*> faces_of(nk_shell* s) {
    std::vector<nk_face*> out;
    nk_face* f = s->face0;
    do {
        out.push_back(f);
        f = f->next;
    } while (f != s->face0);
    return out;
}

}  // namespace kt
