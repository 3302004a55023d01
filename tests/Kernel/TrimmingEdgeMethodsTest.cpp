// Trimming edges, faces and shells through their class methods: singular
// edges, the interior check, split and extract, copies and trimmed
// iso-curves.

#include "BrepSupport.h"
#include "KernelTestSupport.h"
#include "SplineSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_brep.h"
#include "Kernel/nk_curve.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_hooks.h"
#include "Kernel/nk_join.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace trimming_edge_methods_test {
namespace {

void release(void* obj) { nk_ob_free(&obj); }

using kt::edges_of;
using kt::faces_of;

// A bilinear cone over [0, 1]^2 whose side u = 0 is the apex (0, 0, 1); its
// loop runs (0,0) (1,0) (1,1) (0,1) and back down the apex side, the last
// tedge without any 3D edge.
struct Cone {
    // Owned by this struct and freed in the destructor; apex_edge is a tedge of its loop and goes
    // with it. A copied Cone would free the face twice.
    nk_face* face;
    nk_tedge* apex_edge;
    Cone() {
        const std::vector<double> apex{0, 0, 1};
        nk_surface* s = kt::make_surface(3, 1, 1, {0, 1}, {0, 1}, {{apex, {1, 0, 0}}, {apex, {0, 1, 0}}});
        s->poleu = 1;
        // The corners c lie in the parameter plane, the points p in space: c00 and c01 both land
        // on the apex p00, c10 on p10 and c11 on p11.
        const double c00[2] = {0, 0}, c10[2] = {1, 0}, c11[2] = {1, 1}, c01[2] = {0, 1};
        const double p00[3] = {0, 0, 1}, p10[3] = {1, 0, 0}, p11[3] = {0, 1, 0};
        // The second argument of nk_tedge_new links a new tedge to the one before, so they are
        // made in loop order. The 3D curve and the pedge get the same [0, 1] domain, so one
        // parameter serves both.
        nk_tedge* a = nk_tedge_new(nullptr, nullptr, nullptr, kt::line_curve(p00, p10, 3, 0, 1), 1e-9, 0, -1,
                                   1, kt::line_curve(c00, c10, 2, 0, 1), 1e-9, nullptr);
        nk_tedge* b = nk_tedge_new(nullptr, a, nullptr, kt::line_curve(p10, p11, 3, 0, 1), 1e-9, 0, -1, 1,
                                   kt::line_curve(c10, c11, 2, 0, 1), 1e-9, nullptr);
        nk_tedge* c = nk_tedge_new(nullptr, b, nullptr, kt::line_curve(p11, p00, 3, 0, 1), 1e-9, 0, -1, 1,
                                   kt::line_curve(c11, c01, 2, 0, 1), 1e-9, nullptr);
        apex_edge = nk_tedge_new(nullptr, c, nullptr, nullptr, 1e-9, 0, -1, 1,
                                 kt::line_curve(c01, c00, 2, 0, 1), 1e-9, nullptr);
        face =
            nk_face_new(nullptr, nullptr, nullptr, s, 0, 0, nk_boundary_new(nullptr, nullptr, nullptr, 0, a));
    }
    ~Cone() { release(face); }
};

// The display hook is a bare function pointer without user data, so the points go to a global
// list, which a test has to clear before use.
std::vector<std::vector<double>> g_shown;
int show_point(double* p) {
    g_shown.push_back({p[0], p[1], p[2]});
    return 0;
}

TEST(TrimmingEdgeMethods, ApexEdgeStandsForItsPoint) {
    nk_init();
    Cone cone;
    nk_tedge* te = cone.apex_edge;
    const double apex[3] = {0, 0, 1};
    EXPECT_EQ(nk_check(te), 0);
    EXPECT_EQ(nk_check(cone.face), 0);
    // Every point projects to the start of the pedge's domain.
    for (const double* p : {apex, static_cast<const double*>(std::vector<double>{3, -1, 2}.data())}) {
        double t = -1;
        EXPECT_EQ(nk_ob_project(te, p, &t), 0);
        EXPECT_EQ(t, 0.0);
    }
    // The derivatives start at 9, so zero lengths afterwards prove that nk_eval1 wrote them: the
    // point does not move with t.
    double pos[3], d1[3] = {9, 9, 9}, d2[3] = {9, 9, 9};
    double* out[3] = {pos, d1, d2};
    EXPECT_EQ(nk_eval1(0.5, te, 1, 2, out), 0);
    EXPECT_NEAR(nk_vec_dist(pos, apex, 3), 0.0, 1e-15);
    EXPECT_EQ(nk_vec_len(d1, 3) + nk_vec_len(d2, 3), 0.0);
    EXPECT_EQ(nk_ob_knot_count(te), 0);
    const double tol = 1e-6, off[3] = {0, 0, 1 + 2 * tol};
    double t = -1;
    EXPECT_EQ(nk_ob_point_on(te, apex, tol, &t), 1);
    EXPECT_EQ(t, 0.0);
    EXPECT_EQ(nk_ob_point_on(te, off, tol, &t), 0);
    {
        kt::PrintCapture capture;
        EXPECT_EQ(nk_ob_print(te, 2), 0);
        EXPECT_NE(capture.text().find("Singular twin edge at ( 0 0 1 )\n"), std::string::npos)
            << capture.text();
    }
    kt::HeapScope heap;
    nk_point_display_fn old = nk_point_display_hook;
    nk_point_display_hook = show_point;
    g_shown.clear();
    EXPECT_EQ(nk_ob_display(te), 0);
    // Restored before the next ASSERT, since a failed ASSERT returns at once and would leave the
    // hook set for later tests.
    nk_point_display_hook = old;
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_NEAR(nk_vec_dist(g_shown[0].data(), apex, 3), 0.0, 1e-15);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches + heap.heap.unknown_frees, 0);
}

TEST(TrimmingEdgeMethods, EdgelessTedgeOffACollapsedSideFailsTwelve) {
    nk_init();
    // A missing 3D edge is accepted where the surface side collapses to a point. Tedge 1 of the
    // cone lies on u = 1, a real segment, and side u = 0 of the plane has length too, so dropping
    // either edge must give 12.
    struct Case {
        const char* what;
        bool cone;
        int index;  // the tedge whose own 3D edge is dropped
    } cases[] = {{"cone side u = 1", true, 1}, {"plane side u = 0", false, 3}};
    for (const Case& c : cases) {
        Cone cone;
        nk_face* plain = kt::square_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        nk_tedge* te = edges_of(c.cone ? cone.face : plain)[std::size_t(c.index)];
        nk_curve_free(&te->edge);
        EXPECT_EQ(nk_check(te), 12) << c.what;
        const double p[3] = {0, 0, 0};
        double t;
        EXPECT_EQ(nk_ob_project(te, p, &t), -1) << c.what;
        EXPECT_EQ(nk_ob_point_on(te, p, 1e-6, &t), -1) << c.what;
        release(plain);
    }
}

TEST(TrimmingEdgeMethods, InteriorTestPassesAndReportsFailedProjection) {
    nk_init();
    nk_face* f = kt::square_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    for (nk_tedge* te : edges_of(f)) EXPECT_EQ(nk_check(te), 0);
    // The bottom edge as a 12-span line: projecting onto it needs working
    // storage from the allocation hook, which is then refused.
    nk_tedge* te = f->ob->tedge0;
    std::vector<double> knots;
    std::vector<std::vector<double>> points;
    // Knot i and the x of point i are both i / 12, so the line still maps t to (t, 0, 0) and the
    // check passes; what changes is the number of spans.
    for (int i = 0; i <= 12; ++i) knots.push_back(i / 12.0), points.push_back({i / 12.0, 0, 0});
    nk_curve_free(&te->edge);
    te->edge = nk_curve_new(3);
    nk_curve_append(te->edge, kt::make_spline(3, 1, knots, points));
    te->edge->form = 0;
    ASSERT_EQ(nk_check(te), 0);
    {
        kt::HeapScope heap;
        // This run proves that the check asks the hook for storage at all; otherwise the refusal
        // below would test nothing.
        ASSERT_EQ(nk_check(te), 0);
        ASSERT_GT(heap.heap.allocations, 0);
        // fail_at is measured on the running allocation count, so count + 1 refuses the next
        // request. It is set again below because the count has moved on by then.
        heap.heap.fail_at = heap.heap.allocations + 1;
        EXPECT_EQ(nk_check(te), 43);
        heap.heap.fail_at = heap.heap.allocations + 1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(nk_class_get(NK_TEDGE)->check_print(te, 0), 100);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "\t43: unknown trouble with edge and pedge\n");
    }
    release(f);
    nk_pools_empty();
}

// A square face whose bottom tedge runs (0,0) -> (1,0) with revedge set:
// pedge over [-1, 0], 3D edge over [0, 1] from (1,0,0) back to the origin.
nk_face* reversed_bottom() {
    // Parameter t of the pedge matches -t on the 3D edge: at t = -0.75 the pedge is at x = -0.75 +
    // 1 = 0.25 and the edge, at 0.75, is at 1 - 0.75 = 0.25.
    nk_face* f = kt::square_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    nk_tedge* te = f->ob->tedge0;
    nk_curve_free(&te->edge);
    nk_curve_free(&te->pedge);
    const double p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, q0[2] = {0, 0}, q1[2] = {1, 0};
    te->revedge = 1;
    te->edge = kt::line_curve(p1, p0, 3, 0, 1);
    te->pedge = kt::line_curve(q0, q1, 2, -1, 0);
    return f;
}

// Points in space may differ by rounding, up to 1e-12, but the parameter points must agree
// exactly, so that the loop has no gap at the cut. A failed ASSERT ends just this helper; the
// caller goes on.
void expect_same_point(nk_tedge* a, double ta, nk_tedge* b, double tb) {
    double x[3], y[3], u[2], v[2];
    ASSERT_EQ(nk_eval1_0(ta, a, x), 0);
    ASSERT_EQ(nk_eval1_0(tb, b, y), 0);
    EXPECT_NEAR(nk_vec_dist(x, y, 3), 0.0, 1e-12);
    ASSERT_EQ(nk_eval1_0(ta, a->pedge, u), 0);
    ASSERT_EQ(nk_eval1_0(tb, b->pedge, v), 0);
    EXPECT_EQ(u[0], v[0]);
    EXPECT_EQ(u[1], v[1]);
}

TEST(TrimmingEdgeMethods, SplitReturnsThePieceBeforeT) {
    nk_init();
    nk_class_record* record = nk_class_get(NK_TEDGE);
    ASSERT_NE(record->split, nullptr);
    struct Case {
        bool reversed;
        double t, p0, p1;
    } cases[] = {{false, 0.5, 0, 1}, {true, -0.75, -1, 0}};
    for (const Case& c : cases) {
        nk_face* f = c.reversed ? reversed_bottom() : kt::square_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        nk_tedge* te = f->ob->tedge0;
        // Read before the split, which changes te->prev; the old neighbours are needed to show
        // that the piece was put between them.
        nk_tedge *prev = te->prev, *next = te->next;
        auto* piece = static_cast<nk_tedge*>(record->split(te, c.t));
        ASSERT_NE(piece, nullptr) << c.reversed;
        ASSERT_NE(piece, prev) << c.reversed;
        EXPECT_EQ(te->prev, piece);
        EXPECT_EQ(piece->next, te);
        EXPECT_EQ(piece->prev, prev);
        EXPECT_EQ(prev->next, piece);
        EXPECT_EQ(te->next, next);
        EXPECT_EQ(piece->owner, te->owner);
        EXPECT_EQ(piece->revedge, te->revedge);
        double d[2];
        // te shrinks to the part after t and the new tedge takes the part before it. In the
        // reversed case, cutting [-1, 0] at -0.75 leaves [-1, -0.75] to the piece and [-0.75, 0]
        // to te, so domains follow the pedge, not the 3D edge.
        ASSERT_EQ(nk_domain(piece, d), 0);
        EXPECT_EQ(d[0], c.p0);
        EXPECT_EQ(d[1], c.t);
        ASSERT_EQ(nk_domain(te, d), 0);
        EXPECT_EQ(d[0], c.t);
        EXPECT_EQ(d[1], c.p1);
        expect_same_point(piece, c.t, te, c.t);
        EXPECT_EQ(nk_check(piece), 0) << c.reversed;
        EXPECT_EQ(nk_check(te), 0) << c.reversed;
        EXPECT_EQ(nk_check(f), 0) << c.reversed;
        release(f);
    }
    nk_pools_empty();
}

TEST(TrimmingEdgeMethods, ExtractCutsACopyOfTheTedge) {
    nk_init();
    for (bool reversed : {false, true}) {
        nk_face* f = reversed ? reversed_bottom() : kt::square_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        nk_tedge* te = f->ob->tedge0;
        const double a = reversed ? -0.8 : 0.2, b = reversed ? -0.3 : 0.7;
        {
            kt::HeapScope heap;
            auto* piece = static_cast<nk_tedge*>(nk_ob_extract(te, a, b));
            ASSERT_NE(piece, nullptr) << reversed;
            double d[2];
            ASSERT_EQ(nk_domain(piece, d), 0);
            EXPECT_NEAR(d[0], a, 1e-15);
            EXPECT_NEAR(d[1], b, 1e-15);
            // An extracted piece belongs to no loop, so the test must release it, unlike the piece
            // from a split, which goes with its face.
            EXPECT_EQ(piece->owner, nullptr);
            for (double t : {a, 0.5 * (a + b), b}) {
                double x[3], y[3];
                ASSERT_EQ(nk_eval1_0(t, piece, x), 0);
                ASSERT_EQ(nk_eval1_0(t, te, y), 0);
                EXPECT_NEAR(nk_vec_dist(x, y, 3), 0.0, 1e-12) << reversed << " " << t;
            }
            release(piece);
            nk_pools_empty();
            EXPECT_TRUE(heap.heap.live.empty()) << reversed;
        }
        // The source is untouched.
        double d[2];
        ASSERT_EQ(nk_domain(te, d), 0);
        EXPECT_EQ(d[0], reversed ? -1.0 : 0.0);
        EXPECT_EQ(d[1], reversed ? 0.0 : 1.0);
        EXPECT_EQ(edges_of(f).size(), 4u);
        release(f);
    }
}

TEST(TrimmingEdgeMethods, FaceAndShellCopies) {
    nk_init();
    // Emptied at the end through the counting hooks: what earlier cases pooled goes first, through theirs.
    nk_pools_empty();
    kt::HeapScope heap;
    {
        nk_shell* cube = kt::cube(1);
        ASSERT_EQ(nk_check(cube), 0);
        // A face of the cube: every twin lies on another face.
        nk_face* source = cube->face0;
        auto* face = static_cast<nk_face*>(nk_ob_copy(source));
        ASSERT_NE(face, nullptr);
        const auto from = edges_of(source), made = edges_of(face);
        ASSERT_EQ(made.size(), from.size());
        for (std::size_t i = 0; i < made.size(); ++i) {
            // With its neighbour left behind, a copied tedge has no twin to share a curve with and
            // needs a 3D edge of its own: equal to the source's by nk_compare, but a different
            // object.
            EXPECT_EQ(made[i]->twin, nullptr);
            EXPECT_EQ(made[i]->gcon, -1);
            ASSERT_NE(made[i]->edge, nullptr);
            EXPECT_NE(made[i]->edge, nk_te_edge(from[i]));
            EXPECT_EQ(nk_compare(made[i]->edge, nk_te_edge(from[i])), 0);
        }
        EXPECT_EQ(nk_check(face), 0);
        EXPECT_EQ(nk_compare(face, source), 0);
        release(face);

        // The whole shell: pairs across faces come back among the copies.
        auto* copy = static_cast<nk_shell*>(nk_ob_copy(cube));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->outer, 1);
        EXPECT_EQ(nk_check(copy), 0);
        EXPECT_EQ(nk_compare(copy, cube), 0);
        std::vector<nk_tedge*> all_from, all_made;
        for (nk_face* f : faces_of(cube))
            for (nk_tedge* te : edges_of(f)) all_from.push_back(te);
        for (nk_face* f : faces_of(copy)) {
            EXPECT_EQ(f->owner, copy);
            for (nk_tedge* te : edges_of(f)) all_made.push_back(te);
        }
        ASSERT_EQ(all_made.size(), all_from.size());
        for (std::size_t i = 0; i < all_made.size(); ++i) {
            ASSERT_NE(all_made[i]->twin, nullptr);
            // Both lists are filled in the same face and edge order, and j is the place of the
            // source's twin. If tedge 0 is paired with tedge 9 in the cube, copy 0 must be paired
            // with copy 9. A twin missing from the list would run j to the end and fail the
            // ASSERT.
            std::size_t j = 0;
            while (j < all_from.size() && all_from[j] != all_from[i]->twin) ++j;
            ASSERT_LT(j, all_made.size());
            EXPECT_EQ(all_made[i]->twin, all_made[j]);
        }
        release(copy);
        // A part and an assembly holding the shell copy it whole.
        auto* part = static_cast<nk_part*>(nk_ob_new(NK_PART));
        auto* assembly = static_cast<nk_assembly*>(nk_ob_new(NK_ASSEMBLY));
        part->next = part->prev = part;
        part->oshell = cube, cube->owner = part;
        cube->next = cube->prev = cube;
        assembly->part0 = part, part->owner = assembly;
        void* twin_assembly = nk_ob_copy(assembly);
        ASSERT_NE(twin_assembly, nullptr);
        EXPECT_EQ(nk_check(twin_assembly), 0);
        EXPECT_EQ(nk_compare(twin_assembly, assembly), 0);
        release(twin_assembly);
        // The cube was handed to the part and the part to the assembly, so this one release frees
        // the three; releasing the cube as well would free it twice.
        release(assembly);
    }
    {
        // Two tedges of one face paired by hand stay paired in its copy.
        nk_face* f = kt::square_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
        auto e = edges_of(f);
        // Tedge 3 gives up its own curve, so the pair shares the one of tedge 1. The copy must
        // keep that arrangement: a null edge on 3, and twins that point at each other within the
        // copy.
        nk_curve_free(&e[3]->edge);
        e[1]->twin = e[3], e[3]->twin = e[1];
        auto* copy = static_cast<nk_face*>(nk_ob_copy(f));
        ASSERT_NE(copy, nullptr);
        auto c = edges_of(copy);
        EXPECT_EQ(c[1]->twin, c[3]);
        EXPECT_EQ(c[3]->twin, c[1]);
        EXPECT_EQ(c[3]->edge, nullptr);
        EXPECT_EQ(c[0]->twin, nullptr);
        release(copy);
        release(f);
    }
    nk_pools_empty();
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches + heap.heap.unknown_frees, 0);
}

TEST(TrimmingEdgeMethods, FailedCopiesFreeWhatTheyBuilt) {
    nk_init();
    nk_shell* cube = kt::cube(1);
    nk_pools_empty();
    {
        kt::HeapScope heap;
        // The first copy succeeds and yields the allocation count; the loop then refuses
        // allocation 1, 8, 15 and so on, which samples the failure points without trying each one.
        void* copy = nk_ob_copy(cube);
        ASSERT_NE(copy, nullptr);
        const long needed = heap.heap.allocations;
        release(copy);
        for (long k = 1; k <= needed; k += 7) {
            heap.heap.fail_at = heap.heap.allocations + k;
            copy = nk_ob_copy(cube);
            // Switched off before the clean-up, so no request is refused there. A copy that comes
            // through anyway is accepted and released; either way no block may stay live.
            heap.heap.fail_at = 0;
            if (copy) release(copy);
            nk_pools_empty();
            EXPECT_TRUE(heap.heap.live.empty()) << k;
        }
        EXPECT_EQ(heap.heap.unknown_frees, 0);
    }
    release(cube);
}

TEST(TrimmingEdgeMethods, FaceIsoCurvesAreTrimmed) {
    nk_init();
    nk_face* holed = kt::square_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, nullptr,
                                     {{{0.3, 0.2}, {0.3, 0.8}, {0.6, 0.8}, {0.6, 0.2}}});
    // The hole covers 0.3 to 0.6 in x and 0.2 to 0.8 in y. The line x = 0.45 crosses it and leaves
    // 0 to 0.2 and 0.8 to 1; y = 0.5 leaves 0 to 0.3 and 0.6 to 1.
    struct Case {
        int dir;
        double value;
        double ends[4];
    } cases[] = {{1, 0.45, {0, 0.2, 0.8, 1}}, {2, 0.5, {0, 0.3, 0.6, 1}}};
    for (const Case& c : cases) {
        auto* iso = static_cast<nk_curve*>(nk_ob_iso(holed, c.value, c.dir));
        ASSERT_NE(iso, nullptr) << c.dir;
        ASSERT_EQ(nk_curve_count(iso), 2) << c.dir;
        nk_spline* s = iso->bs0;
        for (int k = 0; k < 2; ++k, s = s->next) {
            double d[2], x[3];
            ASSERT_EQ(nk_domain(s, d), 0);
            EXPECT_NEAR(d[0], c.ends[2 * k], 1e-10) << c.dir;
            EXPECT_NEAR(d[1], c.ends[2 * k + 1], 1e-10) << c.dir;
            ASSERT_EQ(nk_eval1_0(0.5 * (d[0] + d[1]), s, x), 0);
            EXPECT_NEAR(x[c.dir == 1 ? 0 : 1], c.value, 1e-12);
        }
        release(iso);
    }
    // A face cut out of the middle of a larger plane: lines past its loop
    // miss it.
    nk_surface* plane = kt::plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    nk_boundary* loop = kt::square_loop({0, 0, 0}, {1, 0, 0}, {0, 1, 0},
                                        {{0.1, 0.1}, {0.4, 0.1}, {0.4, 0.4}, {0.1, 0.4}}, 0, nullptr);
    nk_face* small = nk_face_new(nullptr, nullptr, nullptr, plane, 0, 0, loop);
    // The loop ends at 0.4 both ways, so lines at 0.7 and 0.8 miss the face and give null, through
    // nk_ob_iso as well as the class record. The line at 0.25 crosses the loop and gives a curve
    // the test must release.
    EXPECT_EQ(nk_ob_iso(small, 0.7, 1), nullptr);
    EXPECT_EQ(nk_class_get(NK_FACE)->iso(small, 0.7, 1), nullptr);
    EXPECT_EQ(nk_class_get(NK_FACE)->iso(small, 0.8, 2), nullptr);
    void* inside = nk_ob_iso(small, 0.25, 1);
    EXPECT_NE(inside, nullptr);
    release(inside);
    release(small);
    release(holed);
}

}  // namespace
}  // namespace trimming_edge_methods_test
