/*
 * Tests the trimming edges, boundaries, faces, shells, parts and assemblies of the kernel, mostly
 * on the unit faces and cubes from BrepSupport. Many tests take a valid object, break one
 * property, expect a particular check number and put the property back so that the object can be
 * released whole. Others write objects to a memory stream and read them back, whole, altered or
 * cut short. Where a HeapScope is present, the objects are released and the pools emptied before
 * the test looks for live allocations.
 */
#include "BrepSupport.h"
#include "KernelTestSupport.h"
#include "StreamBodySupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_join.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_spline_edit.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kt::P2;
using kt::P3;

// Takes the pointer by value, so only the local copy is reset. The caller's own variable still
// holds the old address and must not be used again.
void release(void* obj) { nk_ob_free(&obj); }

// Calls the class's printing check directly. It returns 100 on a failure and puts the particular
// number in the text on stderr, which is why callers capture that stream.
int check_print(void* obj) { return nk_class_get(nk_class_id(obj))->check_print(obj, 0); }
int locate(void* obj, double t) { return nk_class_get(nk_class_id(obj))->locate1(obj, t); }

const P3 kO{0, 0, 0}, kX{1, 0, 0}, kY{0, 1, 0};

// Made without an EdgeBook, so its four tedges have no twins, hold their own 3D edges and carry
// gcon -1.
nk_face* unit_face() { return kt::square_face(kO, kX, kY); }

// Lists the outer loop's tedges first, then those of the holes. Tests index the result, so all[0]
// is the tedge from (0, 0) to (1, 0) and all[2] the opposite side.
std::vector<nk_tedge*> tedges(nk_face* f) {
    std::vector<nk_tedge*> all;
    nk_boundary* b = f->ob;
    do {
        nk_tedge* te = b->tedge0;
        do {
            all.push_back(te);
            te = te->next;
        } while (te != b->tedge0);
        b = b->next;
    } while (b != f->ob);
    return all;
}

// A failed write is recorded but does not stop the test; the bytes written so far are returned.
std::vector<unsigned char> written(void* obj) {
    kt::MemoryStream s;
    EXPECT_EQ(nk_ob_write(obj, &s), 0);
    return s.bytes;
}

// Works on a copy of the bytes in a new stream, so the same vector can be read repeatedly. A
// refused object comes back as null; otherwise the caller must release it.
void* read_back(const std::vector<unsigned char>& bytes) {
    kt::MemoryStream s;
    s.bytes = bytes;
    return nk_ob_read(&s);
}

// The body alone: a trimming edge or boundary without its face, a face whose
// made-up twins break the check.
void* read_body(const std::vector<unsigned char>& bytes) {
    kt::MemoryStream s;
    s.bytes = bytes;
    return kt::read_body(s);
}

TEST(Brep, ClassesRegistered) {
    struct {
        const char* name;
        int id, parent;
    } classes[] = {
        {"NK_TEDGE", 25, NK_POB1},    {"NK_BOUNDARY", 26, NK_GOB},  {"NK_FACE", 27, NK_POB2},
        {"NK_SHELL", 28, NK_GOB},     {"NK_PART", 29, NK_GOB},      {"NK_ASSEMBLY", 30, NK_GOB},
        {"NK_XCC_HEADER", 14, NK_OB}, {"NK_XCS_HEADER", 22, NK_OB}, {"NK_XSS_3D_HEADER", 23, NK_OB},
        {"NK_XSS_HEADER", 24, NK_OB}, {"NK_XFF_HEADER", 31, NK_OB},
    };
    for (const auto& c : classes) {
        EXPECT_EQ(nk_class_find(c.name), c.id) << c.name;
        ASSERT_NE(nk_class_get(c.id), nullptr) << c.name;
        EXPECT_EQ(nk_class_get(c.id)->parent, c.parent) << c.name;
        void* obj = nk_ob_new(c.id);
        ASSERT_NE(obj, nullptr) << c.name;
        // Only result 1, the record check, is ruled out. A freshly made object may still fail a
        // later check: a bare tedge gives 2 for its null links.
        EXPECT_EQ(nk_check(obj) == 1, false) << c.name << ": record check";
        release(obj);
    }
}

// ---------------------------------------------------------------- links and ownership

TEST(Brep, RingsOfOneAndNullLinks) {
    kt::HeapScope heap;
    // Given neither neighbour, the constructor links the tedge to itself.
    nk_tedge* alone = nk_tedge_new(nullptr, nullptr, nullptr, nullptr, 0, 0, -1, 1, nullptr, 0, nullptr);
    EXPECT_EQ(alone->next, alone);
    EXPECT_EQ(alone->prev, alone);
    // nk_ob_new sets defaults but makes no ring, so the links stay null until someone joins the
    // tedge to others.
    auto* bare = static_cast<nk_tedge*>(nk_ob_new(NK_TEDGE));
    EXPECT_EQ(bare->next, nullptr);
    EXPECT_EQ(bare->gcon, -1);
    // Check 2 for null links; a ring of one gets past 2 and 3 to the face test.
    EXPECT_EQ(nk_check(bare), 2);
    EXPECT_EQ(nk_check(alone), 4);
    // Linking with only one neighbour takes the other from it.
    nk_tedge* after = nk_tedge_new(nullptr, alone, nullptr, nullptr, 0, 0, -1, 1, nullptr, 0, alone);
    // Only prev was given, so next was taken from alone->next, which was alone itself. The ring is
    // now alone, after, alone.
    EXPECT_EQ(alone->next, after);
    EXPECT_EQ(after->next, alone);
    EXPECT_EQ(alone->prev, after);
    EXPECT_EQ(alone->twin, after) << "a twin given pairs both";
    nk_boundary* b = nk_boundary_new(nullptr, nullptr, nullptr, 0, alone);
    // The boundary was handed one tedge but claims the whole ring as its own.
    EXPECT_EQ(alone->owner, b);
    EXPECT_EQ(after->owner, b);
    EXPECT_EQ(nk_ob_count(b), 2);
    // Index -1 counts from the end, giving the last tedge of the ring.
    EXPECT_EQ(nk_ob_sub(b, -1), after);
    release(bare);
    // Releasing the boundary also frees both tedges. The bare one belongs to no ring and needed
    // its own release.
    release(b);
    nk_pools_empty();  // checks park spare splines in the pool
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

// Only one tedge of a pair holds the 3D curve, so freeing that one must pass the curve to its twin
// rather than destroy it. The twin then counts as unpaired, with no twin link and gcon -1.
TEST(Brep, DestroyingTheEdgeHolderHandsTheEdgeOver) {
    kt::HeapScope heap;
    nk_shell* s = kt::cube(1);
    nk_tedge* holder = s->face0->ob->tedge0;
    nk_tedge* twin = holder->twin;
    ASSERT_NE(twin, nullptr);
    ASSERT_NE(holder->edge, nullptr);
    nk_curve* edge = holder->edge;
    // Out of the ring first, as the boundary would do.
    holder->prev->next = holder->next, holder->next->prev = holder->prev;
    // The holder is the boundary's first tedge, so the head must move on before the holder goes,
    // or tedge0 would point at freed memory.
    holder->owner->tedge0 = holder->next;
    holder->next = holder->prev = nullptr;
    release(holder);
    EXPECT_EQ(twin->edge, edge);
    EXPECT_EQ(twin->twin, nullptr);
    EXPECT_EQ(twin->gcon, -1);
    release(s);
    nk_pools_empty();  // checks park spare splines in the pool
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(Brep, DestroyingTheFirstMovesTheHead) {
    kt::HeapScope heap;
    nk_shell* s = kt::cube(1);
    nk_face* second = s->face0->next;
    // The shell's head pointer names the face being freed. It must move to the next face, leaving
    // five of the six.
    release(s->face0);
    EXPECT_EQ(s->face0, second);
    EXPECT_EQ(nk_ob_count(s), 5);
    release(s);
    nk_face* f =
        kt::square_face(kO, kX, kY, nullptr, {{{0.25, 0.25}, {0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}}});
    nk_boundary* hole = f->ob->next;
    // Freeing the outer loop makes the hole the first boundary. Freeing that one too empties the
    // ring, so ob becomes null rather than dangling.
    release(f->ob);
    EXPECT_EQ(f->ob, hole);
    release(f->ob);
    EXPECT_EQ(f->ob, nullptr);
    release(f);
    nk_part* p = static_cast<nk_part*>(nk_ob_new(NK_PART));
    nk_shell* inner = kt::cube(-1);
    nk_shell* outer = nk_shell_new(nullptr, nullptr, p, 1, nullptr);
    // This shell is linked next to outer in the same part. The cube called inner is not linked to
    // the part at all, which is why it is released separately below.
    nk_shell_new(outer, nullptr, p, -1, nullptr);
    (void)inner;
    p->oshell = outer;
    // The part's head names outer, so it must move to the remaining shell, which leaves a count of
    // 1.
    release(outer);
    EXPECT_NE(p->oshell, nullptr);
    EXPECT_EQ(nk_ob_count(p), 1);
    release(inner);
    auto* a = static_cast<nk_assembly*>(nk_ob_new(NK_ASSEMBLY));
    a->part0 = p, p->owner = a, p->next = p->prev = p;
    nk_shell* c = kt::cube(1);
    c->owner = p;
    nk_shell* last = p->oshell;
    // Splices the cube in after last. Its own links are filled first because they read last->next,
    // which the final assignment overwrites.
    c->next = last->next, c->prev = last, last->next->prev = c, last->next = c;
    // The assembly owns the part, and the part owns both shells, so this one release has to free
    // everything below it.
    release(a);
    nk_pools_empty();  // checks park spare splines in the pool
    EXPECT_TRUE(heap.heap.live.empty()) << "nothing live after destroying an assembly";
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

// ---------------------------------------------------------------- tedges

// A tedge with revedge 1: pedge over [0, 1], 3D edge over [-1, 0] with
// distinct knots -1, -0.5, 0.
struct Reversed {
    nk_face* face;
    nk_tedge* te;
    // Replaces the face's first 3D edge with one running from (1, 0, 0) back to (0, 0, 0), against
    // the pedge. The edge parameter is the negative of the tedge parameter: tedge 0.25 corresponds
    // to edge -0.25, and both give x = 0.25.
    Reversed() {
        face = unit_face();
        te = face->ob->tedge0;
        nk_curve* edge = nk_curve_new(3);
        double p0[3] = {1, 0, 0}, pm[3] = {0.5, 0, 0}, p1[3] = {0, 0, 0};
        nk_curve* a = kt::line_curve(p0, pm, 3, -1, -0.5);
        nk_curve* b = kt::line_curve(pm, p1, 3, -0.5, 0);
        nk_spline* sa = a->bs0;
        nk_spline* sb = b->bs0;
        // Detaches the splines before the two temporary curves are freed. They would otherwise go
        // with the curves, and the new edge would hold freed splines.
        a->bs0 = nullptr, b->bs0 = nullptr, a->nbs = b->nbs = 0;
        nk_curve_free(&a);
        nk_curve_free(&b);
        nk_curve_append(edge, sa);
        nk_curve_append(edge, sb);
        edge->form = 0;
        // The old edge is freed through a copy of the pointer, so te->edge dangles until it is
        // assigned just below.
        void* old = te->edge;
        nk_ob_free(&old);
        te->edge = edge;
        te->revedge = 1;
    }
    ~Reversed() { release(face); }
};

TEST(Brep, ReversedTedgeEvaluation) {
    Reversed r;
    double p[2];
    ASSERT_EQ(nk_domain(r.te, p), 0);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 1);
    EXPECT_EQ(nk_check(r.te), 0);
    double pos[3], d1[3], epos[3], ed1[3];
    double* out[2] = {pos, d1};
    double* eout[2] = {epos, ed1};
    ASSERT_GE(nk_eval1(0.25, r.te, 1, 1, out), 0);
    // The parameter and the side are both negated, because approaching 0.25 from the right on the
    // tedge means approaching -0.25 from the left on the edge. The position is the same and the
    // first derivative changes sign.
    ASSERT_GE(nk_eval1(-0.25, r.te->edge, -1, 1, eout), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(pos[k], epos[k]);
        EXPECT_DOUBLE_EQ(d1[k], -ed1[k]);
    }
    EXPECT_NEAR(pos[0], 0.25, 1e-15);
    EXPECT_GT(d1[0], 0) << "the tedge runs from (0,0,0) towards (1,0,0)";
    EXPECT_GT(nk_ob_knot_count(r.te), 0);
    std::vector<double> knots(32);
    int got = nk_ob_knots(r.te, knots.data());
    ASSERT_GT(got, 0);
    knots.resize(static_cast<std::size_t>(got));
    std::vector<double> distinct;
    // Repeated knots are collapsed before comparing. The edge's -1, -0.5, 0 must appear negated
    // and in rising order as 0, 0.5, 1.
    for (double k : knots)
        if (distinct.empty() || k != distinct.back()) distinct.push_back(k);
    EXPECT_EQ(distinct, (std::vector<double>{0, 0.5, 1}));
    // An end counts as reached within a small tolerance: 1 - 1e-11 gives 2 just as 1 does, and 1 +
    // 1e-11 gives 3. At 1e-9 beyond either end the parameter is outside and gives 0, while 0.5 is
    // inside and gives 1.
    struct {
        double t;
        int where;
    } places[] = {{1 + 1e-11, 3}, {1 + 1e-9, 0}, {-1e-9, 0}, {0.5, 1}, {1, 2}, {0, 2}, {1 - 1e-11, 2}};
    for (auto& place : places) EXPECT_EQ(locate(r.te, place.t), place.where) << place.t;
    double tangent[3];
    EXPECT_EQ(nk_eval1_tangent(0.25, r.te, tangent), 0);
    EXPECT_NEAR(tangent[0], 1, 1e-12);
}

// Every reachable check number of a tedge from a crafted change to a valid
// one, with the printing check naming it too.
TEST(Brep, TedgeCheckNumbers) {
    // Each apply changes a fresh, valid tedge, and expected is the number nk_check must then
    // return. Several faults could trip more than one test, so the number also fixes the order of
    // the tests.
    struct Case {
        const char* what;
        void (*apply)(nk_tedge*);
        int expected;
    } cases[] = {
        {"no face", [](nk_tedge* t) { t->owner->owner = nullptr; }, 4},
        {"self twin", [](nk_tedge* t) { t->twin = t; }, 5},
        {"both edges", [](nk_tedge* t) { t->twin = t->next, t->next->twin = t; }, 6},
        {"no surface", [](nk_tedge* t) { t->owner->owner->srf->dim = 2; }, 11},
        {"no 3D edge", [](nk_tedge* t) { t->edge->dim = 2; }, 13},
        {"no pedge", [](nk_tedge* t) { std::swap(t->pedge, t->edge); }, 14},
        {"mono", [](nk_tedge* t) { t->mono = 0; }, 36},
        {"gcon set", [](nk_tedge* t) { t->gcon = 1; }, 33},
        {"gcon -3", [](nk_tedge* t) { t->gcon = -3; }, 39},
        {"revedge 2", [](nk_tedge* t) { t->revedge = 2; }, 40},
        {"start off", [](nk_tedge* t) { nk_spline_reparam_linear(t->pedge->bs0, 0.5, 1); }, 22},
        {"end off", [](nk_tedge* t) { nk_spline_reparam_linear(t->pedge->bs0, 0, 2); }, 23},
        {"reversed", [](nk_tedge* t) { t->revedge = 1; }, 20},
        {"edge off the surface",
         [](nk_tedge* t) {
             double v[3] = {0.1, 0.05, 0};  // along the surface: a lift along the normal passes
             nk_ob_translate(t->edge, v);
         },
         30},
        {"outside the domain",
         [](nk_tedge* t) {
             // Both curves move together so that they still agree in shape and direction; the
             // pedge now runs over u from 2 to 3, outside the surface's [0, 1].
             double v[3] = {2, 0, 0};
             nk_ob_translate(t->edge, v);
             nk_ob_translate(t->pedge, v);
         },
         32},
        {"3D pedge",
         [](nk_tedge* t) {
             double a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
             void* old = t->pedge;
             nk_ob_free(&old);
             t->pedge = kt::line_curve(a, b, 3, 0, 1);
         },
         17},
        {"bad pedge", [](nk_tedge* t) { t->pedge->nbs = 3; }, 16},
        {"kinked edge",
         [](nk_tedge* t) {
             // The two pieces meet at (0.5, 0.2, 0) but their slopes are 0.4 and -0.4, so the edge
             // is continuous in position and not in tangent.
             double a[3] = {0, 0, 0}, m[3] = {0.5, 0.2, 0}, b[3] = {1, 0, 0};
             nk_curve* first = kt::line_curve(a, m, 3, 0, 0.5);
             nk_curve* second = kt::line_curve(m, b, 3, 0.5, 1);
             nk_curve_append(first, second->bs0);
             // The spline now belongs to first, so second must let go of it before it is freed.
             second->bs0 = nullptr, second->nbs = 0;
             nk_curve_free(&second);
             void* old = t->edge;
             nk_ob_free(&old);
             t->edge = first;
         },
         35},
        {"pedge spline box",
         [](nk_tedge* t) {
             // Alters the stored box, not the curve. The pedge starts at u = 0, which the box no
             // longer covers.
             nk_box* b = nk_ob_box(t->pedge->bs0);
             b->min[0] = 0.5;
         },
         38},
    };
    for (const Case& c : cases) {
        nk_face* f = unit_face();
        nk_tedge* te = f->ob->tedge0;
        ASSERT_EQ(nk_check(te), 0) << c.what;
        // Some cases cut the tedge off from its face, so the face and surface are remembered here
        // for the repair below.
        nk_face* keep = te->owner->owner;
        nk_surface* srf = keep->srf;
        c.apply(te);
        EXPECT_EQ(nk_check(te), c.expected) << c.what;
        testing::internal::CaptureStderr();
        EXPECT_EQ(check_print(te), 100) << c.what;
        std::string printed = testing::internal::GetCapturedStderr();
        // The leading tab and the colon delimit the number, so a search for 6 does not match the
        // line of check 16.
        EXPECT_EQ(printed.find(std::string("\t").append(std::to_string(c.expected)).append(":")) !=
                      std::string::npos,
                  true)
            << c.what;
        // From here the changes are undone, so that releasing the face reaches each part once and
        // with its proper size.
        te->owner->owner = keep;
        if (srf->dim == 2) srf->dim = 3;
        // Recognises the swapped curves of the "no pedge" case by their dimensions. In the "no 3D
        // edge" case the pedge has dimension 2 as well, so nothing is swapped and the next line
        // restores the edge's dimension.
        if (te->edge && te->edge->dim == 2 && te->pedge && te->pedge->dim == 3)
            std::swap(te->pedge, te->edge);
        if (te->edge) te->edge->dim = 3;
        // Clears made-up twin links. Freeing a tedge acts on its twin, and here that would be
        // itself or a neighbour holding its own edge.
        if (te->twin == te || te->twin == te->next) te->twin = te->next->twin = nullptr;
        release(f);
    }
    // Both twins going the same way, and a twin pair with no edge.
    nk_shell* s = kt::cube(1);
    // The book was empty when this tedge was made, so it holds the edge and its twin has none.
    nk_tedge* holder = s->face0->ob->tedge0;
    // A twin has to run against the holder's edge. With revedge 0 on both sides the two would go
    // the same way.
    holder->twin->revedge = 0;
    EXPECT_EQ(nk_check(holder), 9);
    holder->twin->revedge = 1;
    nk_curve* edge = holder->edge;
    // The twin never had an edge, so taking the holder's away leaves the pair without one. The
    // pointer is kept and put back, or the curve would leak.
    holder->edge = nullptr;
    EXPECT_EQ(nk_check(holder), 7);
    holder->edge = edge;
    EXPECT_EQ(nk_check(holder), 0);
    nk_boundary* twin_loop = holder->twin->owner;
    holder->twin->owner = nullptr;
    EXPECT_EQ(nk_check(holder), 8);
    holder->twin->owner = twin_loop;
    nk_surface* srf = s->face0->srf;
    s->face0->srf = nullptr;
    EXPECT_EQ(nk_check(holder), 10);
    s->face0->srf = srf;
    nk_curve* pedge = holder->pedge;
    holder->pedge = nullptr;
    EXPECT_EQ(nk_check(holder), 15);
    holder->pedge = pedge;
    EXPECT_EQ(nk_check(holder), 0);
    release(s);
    // A tedge without any edge along a side that does not collapse.
    nk_face* f = unit_face();
    void* e = f->ob->tedge0->edge;
    nk_ob_free(&e);
    // The side runs from (0, 0, 0) to (1, 0, 0). A tedge may lack a 3D edge only where its side
    // shrinks to a point, and this one has length 1.
    f->ob->tedge0->edge = nullptr;
    EXPECT_EQ(nk_check(f->ob->tedge0), 12);
    release(f);
}

// A gcon of -2 is within the accepted range, where -3 gives check 39, and the stream must keep it.
// The tedge is read through read_body because a full read checks it and finds no face.
TEST(Brep, TedgeStreamKeepsGconMinusTwo) {
    kt::HeapScope heap;
    kt::StreamScope hooks;
    nk_face* f = unit_face();
    nk_tedge* te = f->ob->tedge0;
    te->gcon = -2;
    EXPECT_NE(nk_check(te), 39);
    EXPECT_EQ(read_back(written(te)), nullptr) << "a trimming edge on its own has no face";
    void* back = read_body(written(te));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(static_cast<nk_tedge*>(back)->gcon, -2);
    EXPECT_EQ(nk_compare(te, back), 0);
    // Neighbours are not restored with a single tedge, so it comes back as a ring of one.
    EXPECT_EQ(static_cast<nk_tedge*>(back)->next, back);
    release(back);
    release(f);
    nk_pools_empty();  // checks park spare splines in the pool
    EXPECT_TRUE(heap.heap.live.empty());
}

// ---------------------------------------------------------------- boundaries

// Shoelace over a dense polyline of the pedges.
double dense_area(nk_boundary* b) {
    double sum = 0;
    nk_tedge* te = b->tedge0;
    do {
        double d[2];
        nk_domain(te->pedge, d);
        const int n = 2000;
        double prev[2];
        nk_eval1_0(d[0], te->pedge, prev);
        for (int i = 1; i <= n; ++i) {
            double p[2];
            nk_eval1_0(d[0] + (d[1] - d[0]) * i / n, te->pedge, p);
            sum += (prev[0] - p[0]) * (prev[1] + p[1]);
            prev[0] = p[0], prev[1] = p[1];
        }
        te = te->next;
    } while (te != b->tedge0);
    return sum / 2;
}

// Compares nk_curve_signed_area, summed over a loop, with the polyline area. The outer square runs
// counter-clockwise and gives 1; the hole's corners run clockwise and give -0.25. The pedges are
// straight, so the sample count must not matter.
TEST(Brep, SignedAreaAndWinding) {
    nk_face* f =
        kt::square_face(kO, kX, kY, nullptr, {{{0.25, 0.25}, {0.25, 0.75}, {0.75, 0.75}, {0.75, 0.25}}});
    for (nk_boundary* b : {f->ob, f->ob->next}) {
        double oracle = dense_area(b);
        for (int samples : {0, 3, 6}) {
            double sum = 0;
            nk_tedge* te = b->tedge0;
            do {
                double a = 0;
                ASSERT_EQ(nk_curve_signed_area(te->pedge, &a, samples), 0);
                sum += a;
                te = te->next;
            } while (te != b->tedge0);
            EXPECT_NEAR(sum, oracle, 1e-9) << samples;
        }
    }
    EXPECT_NEAR(dense_area(f->ob), 1, 1e-12);
    EXPECT_EQ(nk_check(f->ob), 0);
    EXPECT_EQ(nk_check(f->ob->next), 0);
    // The sign of the area has to fit btype: 0 needs a positive loop and 1 a negative one.
    // Swapping the label alone makes the outer loop fail with 12 and the hole with 11.
    f->ob->btype = 1;
    EXPECT_EQ(nk_check(f->ob), 12);
    f->ob->btype = 0;
    f->ob->next->btype = 0;
    EXPECT_EQ(nk_check(f->ob->next), 11);
    f->ob->next->btype = 1;
    EXPECT_EQ(nk_check(f), 0);
    double area = 0;
    EXPECT_EQ(nk_curve_signed_area(nullptr, &area, 0), -1);
    release(f);
    auto* empty = static_cast<nk_boundary*>(nk_ob_new(NK_BOUNDARY));
    EXPECT_EQ(nk_check(empty), 9);
    release(empty);
}

// A pedge end that cannot be evaluated fails the continuity test it feeds
// rather than comparing whatever the scratch held.
TEST(Brep, FailedEndEvaluationFailsItsTest) {
    nk_face* f = unit_face();
    nk_tedge* second = f->ob->tedge0->next;
    // Without its pedge the second tedge's ends cannot be had.
    nk_curve* pedge = second->pedge;
    // The pointer is only set aside. It has to return before the release, both for the second
    // check and so that the pedge is freed with its tedge.
    second->pedge = nullptr;
    EXPECT_EQ(nk_check(f->ob), 2);
    second->pedge = pedge;
    EXPECT_EQ(nk_check(f->ob), 0);
    release(f);
}

TEST(Brep, BoundaryBoxStreamAndCopy) {
    kt::HeapScope heap;
    kt::StreamScope hooks;
    nk_face* f = unit_face();
    nk_boundary* b = f->ob;
    // The surface's domain when no pedge has a box.
    nk_tedge* te = b->tedge0;
    do {
        // With these boxes gone, the boundary's extent has to come from the surface's domain,
        // which is [0, 1] in both directions.
        nk_box_free(&te->pedge->box, 2);
        te = te->next;
    } while (te != b->tedge0);
    double lo[2], hi[2];
    ASSERT_EQ(nk_ob_get_box(b, lo, hi), 0);
    EXPECT_EQ(lo[0], 0);
    EXPECT_EQ(hi[1], 1);
    void* c = nk_ob_copy(b);
    ASSERT_NE(c, nullptr);
    auto* copy = static_cast<nk_boundary*>(c);
    // The copy is a ring of one with no owner, and copying leaves the original's links to its face
    // and ring as they were.
    EXPECT_EQ(copy->next, copy);
    EXPECT_EQ(copy->owner, nullptr);
    EXPECT_EQ(b->owner, f);
    EXPECT_EQ(b->next, b);
    EXPECT_EQ(nk_compare(b, c), 0);
    EXPECT_EQ(read_back(written(b)), nullptr) << "a boundary on its own has no face";
    void* back = read_body(written(b));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(nk_compare(b, back), 0);
    auto* r = static_cast<nk_boundary*>(back);
    EXPECT_EQ(r->btype, 0);
    ASSERT_NE(r->box, nullptr);
    EXPECT_EQ(r->box->max[0], 1);
    // Owner pointers are not data that can be read back as they are; the reader has to set them to
    // the new boundary.
    EXPECT_EQ(r->tedge0->owner, r);
    release(back);
    release(c);
    release(f);
    nk_pools_empty();  // checks park spare splines in the pool
    EXPECT_TRUE(heap.heap.live.empty());
}

// ---------------------------------------------------------------- faces to assemblies

TEST(Brep, CubeShellChecks) {
    // The cube is closed, so outer may be 1 or -1. A value of 0 declares an open shell and fails
    // with 12, and 2 is no permitted value and fails with 9.
    nk_shell* s = kt::cube(1);
    EXPECT_EQ(nk_check(s), 0);
    s->outer = -1;
    EXPECT_EQ(nk_check(s), 0);
    s->outer = 0;
    EXPECT_EQ(nk_check(s), 12);
    s->outer = 2;
    EXPECT_EQ(nk_check(s), 9);
    s->outer = 1;
    // Invalidated box: not set, recomputed when asked for.
    ASSERT_NE(nk_ob_box(s), nullptr);
    // Invalidating marks the box as unset, which the check accepts. The next nk_ob_box computes it
    // again, so the corners are right once more.
    nk_ob_box_invalidate(s);
    EXPECT_EQ(nk_check(s), 0);
    nk_box* box = nk_ob_box(s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->min[2], 0);
    EXPECT_EQ(box->max[2], 1);
    box->max[2] = -1;  // a set box that is out of date
    EXPECT_EQ(nk_check(s), 13);
    box->max[2] = 1;
    // A twin pair running the same way.
    nk_tedge* holder = s->face0->ob->tedge0;
    // Fails the shell's own twin test. The printed report must name 14 and must not add 17 for the
    // same fault.
    holder->twin->revedge = 0;
    EXPECT_EQ(nk_check(s), 14);
    testing::internal::CaptureStderr();
    EXPECT_EQ(check_print(s), 100);
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("14: "), std::string::npos);
    EXPECT_EQ(printed.find("17: "), std::string::npos);
    holder->twin->revedge = 1;
    release(s);
    // Two faces leave open sides, so claiming outer 1 fails with 10, while 0, the value for an
    // open shell, passes.
    nk_shell* h = kt::cube(1, true);
    EXPECT_EQ(nk_check(h), 10);
    h->outer = 0;
    EXPECT_EQ(nk_check(h), 0);
    release(h);
}

TEST(Brep, PartAndAssemblyBoxes) {
    kt::HeapScope heap;
    auto* a = static_cast<nk_assembly*>(nk_ob_new(NK_ASSEMBLY));
    nk_part* parts[2];
    for (int i = 0; i < 2; ++i) {
        parts[i] = static_cast<nk_part*>(nk_ob_new(NK_PART));
        nk_shell* s = kt::cube(1);
        s->owner = parts[i];
        parts[i]->oshell = s;
        parts[i]->owner = a;
        // The first cube stays in place and the second moves by (2, 0, -1). It then spans x from 2
        // to 3 and z from -1 to 0, so the assembly's box runs from 0 to 3 in x and from -1 to 1 in
        // z.
        double v[3] = {2.0 * i, 0, -1.0 * i};
        nk_ob_translate(s, v);
    }
    // In a ring of two, each part is both the next and the previous of the other.
    parts[0]->next = parts[0]->prev = parts[1];
    parts[1]->next = parts[1]->prev = parts[0];
    a->part0 = parts[0];
    EXPECT_EQ(nk_check(a), 0);
    double lo[3], hi[3];
    ASSERT_EQ(nk_ob_get_box(a, lo, hi), 0);
    EXPECT_EQ(lo[0], 0);
    EXPECT_EQ(hi[0], 3);
    EXPECT_EQ(lo[2], -1);
    EXPECT_EQ(hi[2], 1);
    // A part without shells is valid, yet it has no extent, so asking for its corners fails
    // instead of giving a made-up box.
    auto* empty = static_cast<nk_part*>(nk_ob_new(NK_PART));
    EXPECT_EQ(nk_ob_get_box(empty, lo, hi), -1) << "no shell, no corners";
    EXPECT_EQ(nk_check(empty), 0);
    release(empty);
    release(a);
    nk_pools_empty();  // checks park spare splines in the pool
    EXPECT_TRUE(heap.heap.live.empty());
}

// ---------------------------------------------------------------- streams

TEST(Brep, FaceTwinTable) {
    kt::HeapScope heap;
    kt::StreamScope hooks;
    nk_face* f = unit_face();
    std::vector<nk_tedge*> all = tedges(f);
    // Pair the first and third tedges inside the face.
    all[2]->twin = all[0], all[0]->twin = all[2];
    all[0]->revedge = 0, all[2]->revedge = 1;
    std::vector<unsigned char> bytes = written(f);
    std::size_t n = bytes.size();
    // N, then the table, then flipnorm, ftype and a box count of 0.
    auto int_at = [&](std::size_t at) {
        // Integers are stored with the highest byte first.
        return static_cast<int>((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) |
                                bytes[at + 3]);
    };
    // The stream ends with eight integers: N, four table entries, flipnorm, ftype and the box
    // count. Entries are tedge numbers counted from 1, with 0 for no twin, so the first tedge
    // names 3 and the third names 1.
    EXPECT_EQ(int_at(n - 4 * 8), 4);
    EXPECT_EQ(int_at(n - 4 * 7), 3);
    EXPECT_EQ(int_at(n - 4 * 6), 0);
    EXPECT_EQ(int_at(n - 4 * 5), 1);
    EXPECT_EQ(int_at(n - 4 * 4), 0);
    EXPECT_EQ(all[0]->revedge, 0);
    EXPECT_EQ(all[2]->revedge, 1);
    void* back = read_body(bytes);
    ASSERT_NE(back, nullptr);
    std::vector<nk_tedge*> got = tedges(static_cast<nk_face*>(back));
    EXPECT_EQ(got[0]->twin, got[2]);
    EXPECT_EQ(got[2]->twin, got[0]);
    EXPECT_EQ(got[1]->twin, nullptr);
    release(back);
    // A write failing at every byte still gives every revedge back.
    for (std::size_t cut = 0; cut < n; ++cut) {
        kt::MemoryStream s;
        // The stream accepts only cut bytes, so each round fails one byte later than the one
        // before, including at byte 0.
        s.limit = cut;
        EXPECT_NE(nk_ob_write(f, &s), 0);
        EXPECT_EQ(all[0]->revedge, 0);
        EXPECT_EQ(all[2]->revedge, 1);
        EXPECT_EQ(all[1]->revedge, 0);
    }
    // Without inner twins N is 0 and no table follows.
    all[0]->twin = all[2]->twin = nullptr;
    std::vector<unsigned char> plain = written(f);
    // The count stays and the four entries of 4 bytes each go, hence 16 bytes fewer.
    EXPECT_EQ(plain.size(), n - 16);
    release(f);
    nk_pools_empty();  // checks park spare splines in the pool
    EXPECT_TRUE(heap.heap.live.empty());
}

// Overwrites four bytes in a copy, highest byte first, so the caller's stream stays whole. A value
// of -1 becomes four 0xff bytes.
std::vector<unsigned char> with_int(std::vector<unsigned char> bytes, std::size_t at, int value) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<unsigned char>(value >> (24 - 8 * k));
    return bytes;
}

TEST(Brep, ShellStreamRepairsTwinsAndRefusesBadTables) {
    kt::StreamScope hooks;
    nk_shell* s = kt::cube(1);
    // Comparing makes the boxes that are still missing. Made inside one of the scopes below, they
    // would belong to the longer-lived shell and show up as leaks.
    nk_compare(s, s);  // boxes made before the counted scopes
    std::vector<unsigned char> bytes = written(s);
    {
        kt::HeapScope heap;
        void* back = read_back(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(nk_check(back), 0);
        EXPECT_EQ(nk_compare(s, back), 0);
        int paired = 0;
        auto* r = static_cast<nk_shell*>(back);
        nk_face* f = r->face0;
        do {
            // Counts a tedge only if its twin points back at it and lies in another face. Six
            // faces of four tedges make 24, so each one must be paired.
            for (nk_tedge* te : tedges(f))
                paired += te->twin && te->twin->twin == te && nk_te_face(te->twin) != f;
            f = f->next;
        } while (f != r->face0);
        EXPECT_EQ(paired, 24);
        release(back);
        nk_pools_empty();  // checks park spare splines in the pool
        EXPECT_TRUE(heap.heap.live.empty());
    }
    // The table starts 4 (N) + 96 bytes before outer and the box count.
    std::size_t table = bytes.size() - 4 - 4 - 4 * 24;
    std::size_t count_at = table - 4;
    // One integer is replaced at a time. The count must equal the 24 tedges; the entries -1 and 25
    // are out of range, and an entry of 1 in first place names the tedge itself. The last case
    // puts 2 into outer, 8 bytes before the end.
    struct Bad {
        std::size_t at;
        int value;
    } bads[] = {{count_at, 25}, {count_at, 23}, {count_at, 1 << 30}, {count_at, 0},
                {table, -1},    {table, 25},    {table, 1},          {bytes.size() - 8, 2}};
    for (const Bad& bad : bads) {
        kt::HeapScope heap;
        EXPECT_EQ(read_back(with_int(bytes, bad.at, bad.value)), nullptr) << bad.at << " " << bad.value;
        nk_pools_empty();  // checks park spare splines in the pool
        EXPECT_TRUE(heap.heap.live.empty());
        // A count of 1 << 30 must be refused before any table of that size is allocated, so the
        // peak stays below 1 MiB.
        EXPECT_LT(heap.heap.peak_bytes, 1u << 20);
    }
    // A one-sided entry: the first tedge names one that names another. Read,
    // it would leave a link to a tedge freed before it.
    {
        auto int_at = [&](std::size_t at) {
            int v = 0;
            for (int k = 0; k < 4; ++k) v = (v << 8) | bytes[at + k];
            return v;
        };
        const int twin_of_first = int_at(table);
        // Picks tedge 2 or 3, whichever is not the first one's true partner. The assertion then
        // confirms that its own entry does not name tedge 1, so the altered link runs one way
        // only.
        const int other = twin_of_first == 2 ? 3 : 2;
        ASSERT_NE(int_at(table + 4 * static_cast<std::size_t>(other - 1)), 1);
        kt::HeapScope heap;
        EXPECT_EQ(read_back(with_int(bytes, table, other)), nullptr);
        nk_pools_empty();  // checks park spare splines in the pool
        EXPECT_TRUE(heap.heap.live.empty());
    }
    // A nested object of the wrong class: the first face's tag renamed.
    std::string text(bytes.begin(), bytes.end());
    std::size_t tag = text.find("NK_FACE");
    ASSERT_NE(tag, std::string::npos);
    std::vector<unsigned char> wrong = bytes;
    // The replacement has the same length as the tag it overwrites, so the offsets of the
    // following data do not change.
    std::string other = "NK_PART";
    std::copy(other.begin(), other.end(), wrong.begin() + static_cast<long>(tag));
    {
        kt::HeapScope heap;
        EXPECT_EQ(read_back(wrong), nullptr);
        nk_pools_empty();  // checks park spare splines in the pool
        EXPECT_TRUE(heap.heap.live.empty());
    }
    // A cut at every offset of a face body.
    std::vector<unsigned char> face_bytes = written(s->face0);
    // Reading can stop inside the tag, a nested curve or the table. Whatever was built by then
    // must be freed, which the scope of each round confirms.
    for (std::size_t cut = 0; cut < face_bytes.size(); ++cut) {
        kt::HeapScope heap;
        kt::MemoryStream m;
        m.bytes = face_bytes;
        m.limit = cut;
        EXPECT_EQ(nk_ob_read(&m), nullptr) << cut;
        nk_pools_empty();  // checks park spare splines in the pool
        EXPECT_TRUE(heap.heap.live.empty()) << cut;
    }
    release(s);
}

// Builds the smallest full hierarchy, one assembly with one part and one cube. The part is linked
// to itself by hand because nk_ob_new leaves its links null. The object read back must match the
// original and pass the check.
TEST(Brep, AssemblyRoundTrip) {
    kt::StreamScope hooks;
    kt::HeapScope heap;
    auto* a = static_cast<nk_assembly*>(nk_ob_new(NK_ASSEMBLY));
    auto* p = static_cast<nk_part*>(nk_ob_new(NK_PART));
    p->next = p->prev = p, p->owner = a;
    nk_shell* s = kt::cube(1);
    s->owner = p;
    p->oshell = s;
    a->part0 = p;
    nk_ob_box(a);
    void* back = read_back(written(a));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(nk_compare(a, back), 0);
    EXPECT_EQ(nk_check(back), 0);
    release(back);
    release(a);
    nk_pools_empty();  // checks park spare splines in the pool
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(Brep, FuzzSeedsReadBack) {
    const char* root = std::getenv("VN_TEST_SOURCE_DIR");
    if (!root) GTEST_SKIP() << "VN_TEST_SOURCE_DIR is not set";
    kt::HeapScope heap;
    kt::StreamScope hooks;
    // A trimming edge or a boundary on its own fails its check (no face), so
    // the stream reader refuses those seeds; the face seed reads back changed
    // (below).
    for (const char* name : {"tedge", "boundary"}) {
        std::ifstream file(std::string(root) + "/fuzz/corpus/KernelStreamFuzz/" + name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        EXPECT_EQ(read_back({std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}),
                  nullptr)
            << name;
    }
    for (const char* name : {"shell", "part", "assembly"}) {
        std::ifstream file(std::string(root) + "/fuzz/corpus/KernelStreamFuzz/" + name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        kt::MemoryStream in;
        in.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        void* obj = nk_ob_read(&in);
        ASSERT_NE(obj, nullptr) << name;
        // The reader has to consume the whole seed, with no bytes left over, and writing the
        // object must then give the same bytes again.
        EXPECT_EQ(in.read_pos, in.bytes.size()) << name;
        EXPECT_EQ(written(obj), in.bytes) << name;
        release(obj);
    }
    nk_pools_empty();  // checks park spare splines in the pool
    EXPECT_TRUE(heap.heap.live.empty());
}

// The face seed, a face written on its own, kept the continuity codes of
// edges whose twins were left behind: read back, it failed its check (33,
// through its boundary) while its copy, which drops them, passed. A face read
// on its own drops them as its copy does, and then reads back as it writes.
TEST(Brep, AFaceReadOnItsOwnAgreesWithItsCopy) {
    const char* root = std::getenv("VN_TEST_SOURCE_DIR");
    if (!root) GTEST_SKIP() << "VN_TEST_SOURCE_DIR is not set";
    kt::HeapScope heap;
    kt::StreamScope hooks;
    std::ifstream file(std::string(root) + "/fuzz/corpus/KernelStreamFuzz/face", std::ios::binary);
    ASSERT_TRUE(file);
    const std::vector<unsigned char> seed{std::istreambuf_iterator<char>(file),
                                          std::istreambuf_iterator<char>()};
    auto* face = static_cast<nk_face*>(read_back(seed));
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(nk_check(face), 0);
    int twinless = 0;
    for (nk_tedge* te : tedges(face))
        if (!te->twin) {
            ++twinless;
            // A twinless tedge in a face read alone must carry -1, since a continuity code would
            // refer to a neighbour that is not there.
            EXPECT_EQ(te->gcon, -1);
        }
    // Without at least one twinless tedge the loop above would have tested nothing.
    EXPECT_GT(twinless, 0);
    void* copy = nk_ob_copy(face);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(nk_check(copy), 0);
    // The face is compared with its copy and not with the seed, whose continuity codes were
    // dropped on reading. After that first read, another write and read must change nothing more.
    EXPECT_EQ(written(copy), written(face));
    void* again = read_back(written(face));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(written(again), written(face));
    release(again);
    release(copy);
    release(face);
    nk_pools_empty();  // checks park spare splines in the pool
    EXPECT_TRUE(heap.heap.live.empty());
}

}  // namespace
