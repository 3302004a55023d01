/*
 * Builds small surface nets and surface lists with known knots and points, then drives the
 * kernel's C interface over them: construction, checking, comparing, streaming, boxes, motions,
 * printing and knot sharing. Faults come mostly from tables, where a case damages a live net or
 * list, expects one error number, and undoes the damage before the object is checked again or
 * freed. Where a HeapScope is open it counts the kernel's allocations, so it has to be opened
 * before the objects it accounts for and read after they are released. Byte-for-byte comparison
 * through written() is the strictest equality used here, since nk_compare leaves boxes out.
 */
#include "KernelTestSupport.h"
#include "SurfaceSupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_eval.h"
#include "Kernel/nk_pool.h"
#include "Kernel/nk_spline.h"
#include "Kernel/nk_srf_crease.h"
#include "Kernel/nk_stream.h"
#include "Kernel/nk_surface.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace surface_test {
namespace {

using kt::grid_points;
using kt::make_surface;
using kt::u_runs;
using kt::v_runs;
using Runs = std::vector<std::pair<int, double>>;

// nk_ob_free takes the address of a void pointer, and a T** does not convert to void**, so the
// address of a copy is passed. The caller's own pointer is therefore cleared here by hand.
template <typename T>
void release(T*& obj) {
    void* raw = obj;
    nk_ob_free(&raw);
    obj = nullptr;
}

// The biquadratic fixture: u and v knots 0 0 1 2 2 (two spans each way).
nk_surface* biquadratic(int rat = 0) {
    // Degree 2 with two spans takes 2 + 2 = 4 points and 2 * 2 + 2 - 1 = 5 knots each way. The net
    // is thus 5 x 5 nodes, with the 4 x 4 points starting at node0 in column 1, row 1; the error
    // tables below rely on these positions.
    return make_surface(3, 2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 2, 2}, grid_points(4, 4, 3, rat), rat);
}

// Steps right along the starting row first and then up the column reached, so the result depends
// on the links being whole along that path. Running off an edge gives null instead of a crash, and
// a count of zero or less does not move.
nk_srf_node* at(nk_srf_node* n, int right, int up) {
    for (; n && right > 0; --right) n = n->unext;
    for (; n && up > 0; --up) n = n->vnext;
    return n;
}

// Big-endian body bytes for hand-made streams.
struct Bytes {
    // Bytes collected so far. The members below append at the end and return the object, so a body
    // is written as one chain in stream order.
    std::vector<unsigned char> data;
    // The text is followed by its zero byte, so NK_SURFACE takes 10 + 1 = 11 bytes.
    Bytes& tag(const char* text) {
        for (const char* p = text; *p; ++p) data.push_back(static_cast<unsigned char>(*p));
        data.push_back(0);
        return *this;
    }
    // Going through an unsigned value keeps the shifts defined for negative numbers. The high byte
    // goes first: 258 becomes 0, 0, 1, 2.
    Bytes& i32(int v) {
        auto u = static_cast<std::uint32_t>(v);
        for (int s = 24; s >= 0; s -= 8) data.push_back(static_cast<unsigned char>(u >> s));
        return *this;
    }
    // Writes the bit pattern of the double, high byte first, so 1.0 starts with the bytes 3F F0
    // and no precision is lost.
    Bytes& f64(double v) {
        auto u = std::bit_cast<std::uint64_t>(v);
        for (int s = 56; s >= 0; s -= 8) data.push_back(static_cast<unsigned char>(u >> s));
        return *this;
    }
    Bytes& ints(std::initializer_list<int> values) {
        for (int v : values) i32(v);
        return *this;
    }
    // Takes a complete object, tag included, which is how a list stream carries its elements.
    Bytes& append(const std::vector<unsigned char>& more) {
        data.insert(data.end(), more.begin(), more.end());
        return *this;
    }
};

// A failing write is recorded as a test failure, but the bytes written up to then are still
// returned and the test goes on.
std::vector<unsigned char> written(void* obj) {
    kt::MemoryStream out;
    EXPECT_EQ(nk_ob_write(obj, &out), 0);
    return out.bytes;
}

TEST(Surfaces, ConstructorsBuildTheNet) {
    kt::HeapScope heap;
    // Degrees 2 and 3 with 1 and 2 spans: 2 * 2 + 1 - 1 = 4 columns and 2 * 3 + 2 - 1 = 7 rows,
    // hence 28 nodes. Points sit on (2 + 1) * (3 + 2) = 15 of them.
    nk_surface* s = nk_srf_new(3, 0, 2, 3, 1, 2, 0, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    int nodes = 0, points = 0, columns = 0, rows = 0;
    nk_srf_node* first = nk_srf_first_node(s);
    for (nk_srf_node* n = first; n; n = n->unext) ++columns;
    for (nk_srf_node* n = first; n; n = n->vnext) ++rows;
    for (nk_srf_node* row = first; row; row = row->vnext)
        for (nk_srf_node* n = row; n; n = n->unext) {
            ++nodes;
            // This constructor lays out nodes and points but no knots. nk_srf_new_single, used
            // further down, fills the knots as well.
            EXPECT_EQ(n->u, nullptr);
            if (n->Pw) {
                ++points;
                // The lookup is by address, so a point must be the start of a live block of its
                // own, with exactly dim doubles for a surface that is not rational.
                EXPECT_EQ(heap.heap.live.at(n->Pw), 3 * sizeof(double));
            }
        }
    EXPECT_EQ(columns, 4);
    EXPECT_EQ(rows, 7);
    EXPECT_EQ(nodes, 28);
    EXPECT_EQ(points, 15);
    // node0 lies one less than the degree in from the corner, here (1, 2), and noden lies the span
    // counts further on, again 1 and 2. The points start at node0 and run to the last column and
    // row.
    EXPECT_EQ(s->noden, at(s->node0, 1, 2));
    EXPECT_EQ(s->node0, at(first, 1, 2));
    EXPECT_EQ(s->node, s->node0);
    release(s);

    nk_surface* single = nk_srf_new_single(3, 0, 3, 3, 0, 0, 0, 0);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(u_runs(single), (Runs{{3, 0}, {3, 1}}));
    EXPECT_EQ(v_runs(single), (Runs{{3, 0}, {3, 1}}));
    EXPECT_TRUE(kt::knots_shared_by_lines(single));
    // The 2 in the seventh argument gives evenly spaced u knots in place of clamped ones. Degree 3
    // with one span has six of them, -2 to 3, and the domain is still 0 to 1 because it runs from
    // the third knot to the fourth.
    nk_surface* periodic = nk_srf_new_single(2, 0, 3, 2, 0, 0, 2, 0);
    ASSERT_NE(periodic, nullptr);
    EXPECT_EQ(u_runs(periodic), (Runs{{1, -2}, {1, -1}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}));
    EXPECT_EQ(v_runs(periodic), (Runs{{2, 0}, {2, 1}}));

    // Knot splines share where the columns share.
    nk_surface* b = biquadratic(1);
    // A dim of 0 takes the dimension of the surface, here 3, and a positive one is used as given.
    // An expected_dim below zero marks a call that must return null.
    struct Case {
        int dim;
        bool u;
        int expected_dim;
    } cases[] = {{0, true, 3}, {5, false, 5}, {-1, true, -1}};
    for (const auto& c : cases) {
        nk_spline* k = c.u ? nk_srf_u_knot_spline(b, c.dim) : nk_srf_v_knot_spline(b, c.dim);
        if (c.expected_dim < 0) {
            EXPECT_EQ(k, nullptr);
            continue;
        }
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(k->dim, c.expected_dim);
        EXPECT_EQ(k->m, 2);
        EXPECT_EQ(k->n, 2);
        EXPECT_EQ(k->rat, 1);
        Runs runs;
        for (nk_snode* n = nk_spline_first_node(k); n; n = n->next) {
            // Runs are counted by the address of the double, not its value, because sharing is
            // what is under test. A node without a predecessor starts a new run, so runs.back()
            // exists by the time it is used.
            if (n->prev && n->prev->t == n->t)
                ++runs.back().first;
            else
                runs.push_back({1, *n->t});
        }
        EXPECT_EQ(runs, (Runs{{2, 0}, {1, 1}, {2, 2}}));
        // The spline copies the knots. If it borrowed the net's doubles, releasing it would take
        // them away from b, which is still used by the next case.
        EXPECT_NE(nk_spline_first_node(k)->t, nk_srf_first_node(b)->u) << "its own doubles";
        release(k);
    }
    release(b);
    release(periodic);
    release(single);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
    EXPECT_EQ(heap.heap.unknown_frees, 0);

    // Memory running out at any allocation frees what was built.
    for (long k = 1; k <= 80; ++k) {
        kt::HeapScope failing;
        // One allocation count runs through the surface, the net and the spline, so a growing k
        // moves the failure from the first constructor into the later ones. Any of the three
        // results may be null, which is why each is tested before its release.
        failing.heap.fail_at = k;
        nk_surface* made = nk_srf_new_single(3, 0, 3, 2, 1, 1, 0, 2);
        if (made) release(made);
        nk_surface* net = make_surface(2, 1, 1, {0, 1}, {0, 1}, grid_points(2, 2, 2));
        nk_spline* k1 = nullptr;
        if (net) {
            k1 = nk_srf_u_knot_spline(net, 0);
            if (k1) release(k1);
            release(net);
        }
        EXPECT_TRUE(failing.heap.live.empty()) << k;
        EXPECT_EQ(failing.heap.unknown_frees, 0) << k;
    }
    // The column count would be 2 * 2^30 + 2^30 - 1, beyond the range of an int, so the sizes have
    // to be refused before they are used to allocate.
    EXPECT_EQ(nk_srf_new(3, 0, 1 << 30, 1, 1 << 30, 1, 0, 0, 0, 0), nullptr);
    // A dimension of 0 is refused as well.
    EXPECT_EQ(nk_srf_new(0, 0, 1, 1, 1, 1, 0, 0, 0, 0), nullptr);
}

TEST(Surfaces, ChecksAsATable) {
    EXPECT_STREQ(nk_message_text(nullptr, 1), "Unknown object ID.\n");
    nk_surface* probe = biquadratic();
    EXPECT_STREQ(nk_message_text(probe, 1), "1: The NK_OB object class record is corrupt.");
    EXPECT_STREQ(nk_message_text(probe, 20), "20: Nodes below and left of node0 are a cartesian array.");
    EXPECT_STREQ(nk_message_text(probe, 58), "58: srf->node not Null nor equal to any srf node");
    // Findings of nk_compare are numbered from 500 upward, and the text shows the number without
    // the 500.
    EXPECT_STREQ(nk_message_text(probe, 518), "18: different control point values");
    EXPECT_EQ(nk_check(probe), 0);
    release(probe);

    using Restore = std::function<void()>;
    // build makes the net, mutate breaks one thing in it and returns the closure that puts it
    // back. expected is the number nk_check must give while the damage is in place.
    struct Case {
        int expected;
        std::function<nk_surface*()> build;
        std::function<Restore(nk_surface*)> mutate;
    };
    auto base = [] { return biquadratic(); };
    // Makes a mutation that overwrites one int member. The closures capture by value since they
    // run long after this call has returned; only the surface itself is reached through a pointer.
    auto field = [](int nk_surface::*member, int value) {
        return [member, value](nk_surface* s) -> Restore {
            int old = s->*member;
            s->*member = value;
            return [s, member, old] { s->*member = old; };
        };
    };
    // where picks the node and value the new target; a null value clears the link. The target is
    // looked up while the net is still whole. Both are plain function pointers, so the lambdas
    // passed in must capture nothing, which is why node, extra and stray_point below are static.
    auto pointer = [](nk_srf_node* (*where)(nk_surface*), nk_srf_node* nk_srf_node::*link,
                      nk_srf_node* (*value)(nk_surface*)) {
        return [where, link, value](nk_surface* s) -> Restore {
            nk_srf_node* n = where(s);
            nk_srf_node* old = n->*link;
            n->*link = value ? value(s) : nullptr;
            return [n, link, old] { n->*link = old; };
        };
    };
    // The same for the u, v and Pw pointers of a node. It redirects one node's pointer and leaves
    // the double itself alone, so the other nodes that share the double keep their value.
    auto knot = [](nk_srf_node* (*where)(nk_surface*), double* nk_srf_node::*member,
                   double* (*value)(nk_surface*)) {
        return [where, member, value](nk_surface* s) -> Restore {
            nk_srf_node* n = where(s);
            double* old = n->*member;
            n->*member = value ? value(s) : nullptr;
            return [n, member, old] { n->*member = old; };
        };
    };
    // Nodes of the biquadratic's 5 x 5 net by (column, row) from the corner.
    static auto node = [](nk_surface* s, int i, int j) { return at(nk_srf_first_node(s), i, j); };
    // A spare node outside the net. The cases that link it in fill it first, and being static it
    // must be unlinked again before the net is released.
    static nk_srf_node extra;
    static double stray_point[3] = {9, 9, 9};
    // For the nets that are wrong as built: cases 30 and 40 have interior knots 0.5 and 0.5 +
    // 1e-11, which differ and so get separate doubles, but lie too close together.
    auto none = [](nk_surface*) -> Restore { return [] {}; };
    // nk_check gives one number, so each change has to get past the tests made before the one it
    // aims at. Cases 16 and 17 show the idea: degree 3 asks for two columns left of node0 and
    // degree 1 for none, while the net has one.
    Case cases[] = {
        {1, base,
         [](nk_surface*) -> Restore {
             // This changes the class record, which all surfaces share, and not the surface passed
             // in. It must be put back before the next case.
             nk_class_get(NK_SURFACE)->parent = NK_POB1;
             return [] { nk_class_get(NK_SURFACE)->parent = NK_POB2; };
         }},
        {2, base, [](nk_surface* s) -> Restore {
             nk_srf_node* old = s->node0;
             s->node0 = nullptr;
             return [s, old] { s->node0 = old; };
         }},
        {3, base, [](nk_surface* s) -> Restore {
             nk_srf_node* old = s->noden;
             s->noden = nullptr;
             return [s, old] { s->noden = old; };
         }},
        {4, base, field(&nk_surface::dim, 0)},
        {5, base, field(&nk_surface::mu, 0)},
        {6, base, field(&nk_surface::mv, 0)},
        {7, base, field(&nk_surface::nu, 0)},
        {8, base, field(&nk_surface::nv, 0)},
        {9, base, field(&nk_surface::ratu, 2)},
        {10, base, field(&nk_surface::ratv, -2)},
        {11, base, field(&nk_surface::formu, 3)},
        {12, base, field(&nk_surface::formv, -1)},
        {13, base, field(&nk_surface::stype, 300)},
        {14, base, field(&nk_surface::poleu, 4)},
        {15, base, field(&nk_surface::polev, -1)},
        {16, base, field(&nk_surface::mu, 3)},
        {17, base, field(&nk_surface::mu, 1)},
        {18, base, field(&nk_surface::mv, 3)},
        {19, base, field(&nk_surface::mv, 1)},
        {20, base, pointer([](nk_surface* s) { return node(s, 1, 0); }, &nk_srf_node::uprev, nullptr)},
        {21, base, knot([](nk_surface* s) { return s->node0; }, &nk_srf_node::u, nullptr)},
        {22, base, knot([](nk_surface* s) { return s->noden; }, &nk_srf_node::u, nullptr)},
        {23, base,
         [](nk_surface* s) -> Restore {
             *s->node0->u = 5;
             // node0's column has knot 0, and its double is shared by columns 0 and 1 in every
             // row. Writing 5 through it puts the start of the domain above its end at 2.
             return [s] { *s->node0->u = 0; };
         }},
        {24, base,
         pointer([](nk_surface* s) { return node(s, 2, 0); }, &nk_srf_node::vprev,
                 [](nk_surface* s) { return node(s, 2, 1); })},
        {25, base, knot([](nk_surface* s) { return node(s, 2, 0); }, &nk_srf_node::u, nullptr)},
        {26, base,
         knot([](nk_surface* s) { return node(s, 2, 0); }, &nk_srf_node::v,
              [](nk_surface* s) { return node(s, 0, 4)->v; })},
        {27, base, pointer([](nk_surface* s) { return node(s, 3, 0); }, &nk_srf_node::unext, nullptr)},
        {28, base,
         [](nk_surface* s) -> Restore {
             nk_srf_node* last = node(s, 4, 0);
             // The surplus node points back to the last one and carries its knot doubles, so the
             // extra column is the one thing wrong with the bottom row.
             extra = {nullptr, last, nullptr, nullptr, nullptr, last->u, last->v};
             last->unext = &extra;
             return [last] { last->unext = nullptr; };
         }},
        {29, base,
         [](nk_surface* s) -> Restore {
             nk_srf_node* col = node(s, 2, 0);
             double* old = col->u;
             // The whole column is moved to its left neighbour's double, not just the bottom node,
             // so that rows still agree with each other. The knot 0 then runs over three columns,
             // one more than the degree allows.
             for (nk_srf_node* n = col; n; n = n->vnext) n->u = col->uprev->u;
             return [col, old] {
                 for (nk_srf_node* n = col; n; n = n->vnext) n->u = old;
             };
         }},
        {30, [] { return make_surface(3, 2, 2, {0, 0, 0.5, 0.5 + 1e-11, 1, 1}, {0, 0, 1, 1}, grid_points(5, 3, 3)); },
         none},
        {31, base, knot([](nk_surface* s) { return s->node0; }, &nk_srf_node::v, nullptr)},
        {32, base, knot([](nk_surface* s) { return s->noden; }, &nk_srf_node::v, nullptr)},
        {33, base,
         [](nk_surface* s) -> Restore {
             *s->noden->v = -1;
             // noden's row has v knot 2, shared with the row above it. With -1 there, the v domain
             // would end below its start at 0.
             return [s] { *s->noden->v = 2; };
         }},
        {34, base,
         pointer([](nk_surface* s) { return node(s, 0, 2); }, &nk_srf_node::uprev,
                 [](nk_surface* s) { return node(s, 1, 2); })},
        {35, base, knot([](nk_surface* s) { return node(s, 0, 2); }, &nk_srf_node::u, nullptr)},
        {36, base,
         knot([](nk_surface* s) { return node(s, 0, 2); }, &nk_srf_node::u,
              [](nk_surface* s) { return node(s, 4, 0)->u; })},
        {37, base, pointer([](nk_surface* s) { return node(s, 0, 3); }, &nk_srf_node::vnext, nullptr)},
        {38, base,
         [](nk_surface* s) -> Restore {
             nk_srf_node* top = node(s, 0, 4);
             // The same surplus node as for the bottom row, now on top of the left column, so the
             // link back is the one that points down.
             extra = {nullptr, nullptr, nullptr, top, nullptr, top->u, top->v};
             top->vnext = &extra;
             return [top] { top->vnext = nullptr; };
         }},
        {39, base,
         [](nk_surface* s) -> Restore {
             nk_srf_node* row = node(s, 0, 2);
             double* old = row->v;
             // Row 2 takes the double of the row below, which makes a run of three rows at v = 0
             // against a degree of 2.
             for (nk_srf_node* n = row; n; n = n->unext) n->v = row->vprev->v;
             return [row, old] {
                 for (nk_srf_node* n = row; n; n = n->unext) n->v = old;
             };
         }},
        {40, [] { return make_surface(3, 1, 1, {0, 1}, {0, 0.5, 0.5 + 1e-11}, grid_points(2, 3, 3)); }, none},
        {41, base,
         knot([](nk_surface* s) { return node(s, 2, 1); }, &nk_srf_node::u,
              [](nk_surface* s) { return node(s, 4, 0)->u; })},
        {42, base,
         knot([](nk_surface* s) { return node(s, 2, 1); }, &nk_srf_node::v,
              [](nk_surface* s) { return node(s, 0, 4)->v; })},
        {43, base,
         pointer([](nk_surface* s) { return node(s, 2, 0); }, &nk_srf_node::uprev,
                 [](nk_surface* s) { return node(s, 0, 0); })},
        {44, base,
         pointer([](nk_surface* s) { return node(s, 3, 2); }, &nk_srf_node::uprev,
                 [](nk_surface* s) { return node(s, 1, 2); })},
        {45, base,
         pointer([](nk_surface* s) { return node(s, 3, 3); }, &nk_srf_node::vprev,
                 [](nk_surface* s) { return node(s, 3, 1); })},
        {46, base,
         [](nk_surface* s) -> Restore {
             nk_srf_node* last = node(s, 4, 2);
             // Here the surplus node hangs on row 2. The bottom row keeps its right length, so the
             // fault shows up as a row longer than the first.
             extra = {nullptr, last, nullptr, nullptr, nullptr, last->u, last->v};
             last->unext = &extra;
             return [last] { last->unext = nullptr; };
         }},
        {47, base, pointer([](nk_surface* s) { return node(s, 3, 2); }, &nk_srf_node::unext, nullptr)},
        {48, base,
         pointer([](nk_surface* s) { return node(s, 2, 4); }, &nk_srf_node::vnext,
                 [](nk_surface* s) { return node(s, 2, 1); })},
        {49, base,
         [](nk_surface* s) -> Restore {
             // Column 2, row 2 lies within the block of points from node0 upward, where a point is
             // required.
             nk_srf_node* n = node(s, 2, 2);
             double* old = n->Pw;
             n->Pw = nullptr;
             return [n, old] { n->Pw = old; };
         }},
        {51, base,
         [](nk_surface* s) -> Restore {
             nk_srf_node* n = at(s->node0, 1, 1);
             double old[3];
             // nk_vec_copy takes the source first. The closure below captures old by value, which
             // copies the whole array, so the saved coordinates outlast this function.
             nk_vec_copy(n->Pw, old, 3);
             // Makes the point equal to its left neighbour while both keep their own block.
             // Sharing one pointer instead would be a different fault.
             nk_vec_copy(n->uprev->Pw, n->Pw, 3);
             return [n, old] { nk_vec_copy(old, n->Pw, 3); };
         }},
        {53, base, field(&nk_surface::stype, NK_SRF_C2_CUBIC)},
        {54,
         [] {
             nk_surface* s = biquadratic();
             s->stype = NK_SRF_POWER;
             return s;
         },
         [](nk_surface* s) -> Restore {
             nk_srf_node* old = s->node0;
             s->node0 = nullptr;  // 54 comes before any node is looked at
             return [s, old] {
                 s->node0 = old;
                 // The type was set by build and not by this mutation, but it is reset here too
                 // because the loop expects a valid net after restore().
                 s->stype = 0;
             };
         }},
        {56, base,
         [](nk_surface* s) -> Restore {
             // Column 0 lies left of node0, so its nodes must not hold a point.
             nk_srf_node* n = node(s, 0, 2);
             n->Pw = stray_point;
             return [n] { n->Pw = nullptr; };
         }},
        {57, base,
         [](nk_surface* s) -> Restore {
             // Row 0 lies below node0. The same stray point gives another number here than it does
             // to the left of the block.
             nk_srf_node* n = node(s, 2, 0);
             n->Pw = stray_point;
             return [n] { n->Pw = nullptr; };
         }},
        {58, base,
         [](nk_surface* s) -> Restore {
             // The address of extra is not that of any node in the net. It is compared and not
             // followed, so the contents left by an earlier case do not matter.
             s->node = &extra;
             return [s] { s->node = s->node0; };
         }},
    };
    kt::HeapScope heap;
    for (auto& c : cases) {
        nk_surface* s = c.build();
        ASSERT_NE(s, nullptr) << c.expected;
        Restore restore = c.mutate(s);
        EXPECT_EQ(nk_check(s), c.expected) << c.expected;
        testing::internal::CaptureStderr();
        // The printing check reports to stderr and returns 100 whatever the fault, so the number
        // has to be found in the captured text.
        EXPECT_EQ(nk_class_get(NK_SURFACE)->check_print(s, 0), 100) << c.expected;
        std::string printed = testing::internal::GetCapturedStderr();
        std::string text = nk_message_text(s, c.expected);
        EXPECT_NE(printed.find(text), std::string::npos) << c.expected << ": " << printed;
        // The damage is undone before the release: extra and stray_point are static and must not
        // reach the kernel's free, and a node cut off by a cleared link would be left behind.
        restore();
        // The fixture is valid again, except the two built with close knots.
        if (c.expected != 30 && c.expected != 40) {
            EXPECT_EQ(nk_check(s), 0) << c.expected;
        }
        release(s);
    }
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);

    // Both tests on the C2-cubic type and a valid bicubic.
    nk_surface* cubic = make_surface(2, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, grid_points(4, 4, 2));
    // The same type that case 53 refuses on degree 2 is accepted here, where both degrees are 3.
    cubic->stype = NK_SRF_C2_CUBIC;
    EXPECT_EQ(nk_check(cubic), 0);
    release(cubic);
}

// A net whose steps keep its points apart is walked row by row in one pass
// first; a fault anywhere makes the check walk again test by test, so it
// still reports the first fault in its own order, and the control-point
// findings of the fast pass are those of the slow one.
TEST(Surfaces, ChecksOfAWideNetReportTheFirstFault) {
    // Two leading zeros, the values 0 to 12 and two more twelves make 17 knots, which for degree 3
    // are 12 spans and 15 points each way. node0 is at column 2, row 2.
    std::vector<double> knots = {0, 0};
    for (int i = 0; i <= 12; ++i) knots.push_back(i);
    knots.push_back(12), knots.push_back(12);
    nk_surface* s = make_surface(3, 3, 3, knots, knots, grid_points(15, 15, 3));
    ASSERT_EQ(nk_check(s), 0);
    nk_srf_net_bounds bounds;
    nk_srf_net_bounds_of(s, &bounds);
    // Without this the edits below would go through the slower walk alone and the test would no
    // longer cover the fast one.
    ASSERT_TRUE(bounds.wedged) << "the fixture takes the one-pass walk";
    ASSERT_GT(bounds.least_step, 0.1);
    // Nodes by (column, row) of the 17 x 17 net from its corner.
    auto node = [s](int i, int j) { return at(nk_srf_first_node(s), i, j); };
    static double stray[3] = {9, 9, 9};
    static nk_srf_node extra;
    // One pointer change in one node. A non-null link selects the node link and to; otherwise
    // value and with are used. The same record describes the way back, holding the old pointer.
    struct Edit {
        nk_srf_node* n;
        nk_srf_node* nk_srf_node::*link;  // or null for the knot or point below
        nk_srf_node* to;
        double* nk_srf_node::*value;
        double* with;
    };
    auto link = [](nk_srf_node* n, nk_srf_node* nk_srf_node::*l, nk_srf_node* to) {
        return Edit{n, l, to, nullptr, nullptr};
    };
    auto value = [](nk_srf_node* n, double* nk_srf_node::*v, double* with) {
        return Edit{n, nullptr, nullptr, v, with};
    };
    struct Case {
        int expected;
        std::vector<Edit> edits;
    };
    nk_srf_node* row_end = node(16, 8);
    // Filled once, since no edit below changes the knot pointers of this row's last node.
    extra = {nullptr, row_end, nullptr, nullptr, nullptr, row_end->u, row_end->v};
    // The node() walks in this table are done now, while the net is whole; walking later could
    // follow a damaged link. In the first pair of faults row 8 is met before row 9. In the second
    // both are in row 8, and column 3 comes before column 12.
    const Case cases[] = {
        {41, {value(node(9, 8), &nk_srf_node::u, node(4, 0)->u)}},
        {42, {value(node(9, 8), &nk_srf_node::v, node(0, 3)->v)}},
        {44, {link(node(9, 8), &nk_srf_node::uprev, node(7, 8))}},
        {45, {link(node(9, 8), &nk_srf_node::vprev, node(9, 6))}},
        {46, {link(row_end, &nk_srf_node::unext, &extra)}},
        {47, {link(node(15, 8), &nk_srf_node::unext, nullptr)}},
        // Two faults: the one met first row by row, then column by column.
        {41,
         {value(node(12, 8), &nk_srf_node::u, node(4, 0)->u),
          link(node(3, 9), &nk_srf_node::vprev, node(3, 7))}},
        {45,
         {link(node(3, 8), &nk_srf_node::vprev, node(3, 6)),
          value(node(12, 8), &nk_srf_node::u, node(4, 0)->u)}},
        {56, {value(node(0, 9), &nk_srf_node::Pw, stray)}},
        {57, {value(node(8, 1), &nk_srf_node::Pw, stray)}},
    };
    for (const Case& c : cases) {
        std::vector<Edit> undo;
        for (const Edit& e : c.edits) {
            if (e.link) {
                // The old pointer is read into the undo list before the next line overwrites it.
                undo.push_back(link(e.n, e.link, e.n->*e.link));
                e.n->*e.link = e.to;
            } else {
                undo.push_back(value(e.n, e.value, e.n->*e.value));
                e.n->*e.value = e.with;
            }
        }
        EXPECT_EQ(nk_check(s), c.expected);
        testing::internal::CaptureStderr();
        EXPECT_EQ(nk_class_get(NK_SURFACE)->check_print(s, 0), 100) << c.expected;
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find(nk_message_text(s, c.expected)), std::string::npos)
            << c.expected << ": " << printed;
        // Undone last change first, which would also be right for edits that touch the same
        // pointer twice.
        for (auto e = undo.rbegin(); e != undo.rend(); ++e) {
            if (e->link)
                e->n->*e->link = e->to;
            else
                e->n->*e->value = e->with;
        }
        EXPECT_EQ(nk_check(s), 0) << c.expected;
    }
    release(s);
}

TEST(Surfaces, CompareAndBytes) {
    kt::HeapScope heap;
    nk_surface* a = biquadratic(-1);
    nk_surface* b = biquadratic(-1);
    EXPECT_EQ(nk_compare(a, b), 0);
    double lo[3] = {-5, -5, -5}, hi[3] = {5, 5, 5};
    // Gives a box that does not fit its points, while b has none yet. The comparison must still
    // find the two equal.
    nk_ob_set_box(a, lo, hi);
    EXPECT_EQ(nk_compare(a, b), 0) << "boxes are not compared";
    ASSERT_NE(b->box, nullptr) << "both boxes brought up to date";
    // One coordinate of one point is off by 1e-3, which already counts as a difference in the
    // control points.
    at(b->node0, 2, 3)->Pw[1] += 1e-3;
    EXPECT_EQ(nk_compare(a, b), 518);
    at(b->node0, 2, 3)->Pw[1] -= 1e-3;
    *at(nk_srf_first_node(b), 2, 0)->u = 1.5;
    // Column 2's double is shared by the five rows, so the single write above changes the knot in
    // the whole net.
    EXPECT_EQ(nk_compare(a, b), 519);
    *at(nk_srf_first_node(b), 2, 0)->u = 1;
    b->formv = 1;
    EXPECT_EQ(nk_compare(a, b), 511);
    b->formv = 0;
    // Six u knots at degree 2 make three spans, against two in a. The v direction is the same, so
    // the span count in u is what differs.
    nk_surface* wider =
        make_surface(3, 2, 2, {0, 0, 1, 2, 3, 3}, {0, 0, 1, 2, 2}, grid_points(5, 4, 3, -1), -1);
    EXPECT_EQ(nk_compare(a, wider), 506);

    // Bytes count a knot double at every node whose left (lower) neighbour
    // holds another one: two changes along each of five rows and columns.
    int expected = static_cast<int>(sizeof(nk_surface) + 25 * sizeof(nk_srf_node) + 20 * sizeof(double) +
                                    16 * 4 * sizeof(double)) +
                   nk_box_bytes(a->box, 3);
    // This is not the number of separate doubles: sharing leaves three for u and three for v in
    // the net. The walk meets the change from 0 to 1 and from 1 to 2 again in each row and column,
    // 5 * 2 + 5 * 2 = 20 times, and the first column and row have no neighbour to differ from.
    EXPECT_EQ(nk_ob_bytes(a), expected);
    release(wider);
    release(a);
    release(b);
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(Surfaces, StreamsRoundTripAndRefuseBadBodies) {
    kt::HeapScope heap;
    kt::StreamScope hooks;
    nk_surface* s = make_surface(2, 2, 1, {0, 0, 1, 1, 3, 3}, {0, 2, 5}, grid_points(5, 3, 2, -1), -1);
    ASSERT_EQ(nk_check(s), 0);
    // Computes the box now so that it goes into the stream; the box read back is compared with it
    // below.
    nk_ob_box(s);
    std::vector<unsigned char> whole = written(s);
    kt::MemoryStream in;
    in.bytes = whole;
    auto* back = static_cast<nk_surface*>(nk_ob_read(&in));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(nk_compare(s, back), 0);
    EXPECT_EQ(nk_check(back), 0);
    EXPECT_EQ(u_runs(back), (Runs{{2, 0}, {2, 1}, {2, 3}}));
    EXPECT_EQ(v_runs(back), (Runs{{1, 0}, {1, 2}, {1, 5}}));
    EXPECT_TRUE(kt::knots_shared_by_lines(back));
    ASSERT_NE(back->box, nullptr);
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(back->box->min[c], s->box->min[c]);
        EXPECT_EQ(back->box->max[c], s->box->max[c]);
    }
    EXPECT_EQ(written(back), whole);
    // The reader must stop exactly at the end of the object. Reading past it would eat into the
    // next element when surfaces follow one another in a list.
    EXPECT_EQ(in.read_pos, whole.size());
    release(back);

    // A cut at every offset gives null with nothing left.
    const std::size_t live = heap.heap.live.size();
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        kt::MemoryStream t;
        t.bytes = whole;
        // The bytes are all present, but the stream gives out no more than the first cut of them.
        t.limit = cut;
        EXPECT_EQ(nk_ob_read(&t), nullptr) << cut;
    }
    EXPECT_EQ(heap.heap.live.size(), live);

    // Form -1 is refused before anything is written.
    s->formu = -1;
    kt::MemoryStream refused;
    EXPECT_EQ(nk_ob_write(s, &refused), -1);
    s->formu = 0;
    // nk_ob_write puts out the 10 letters of the tag and its zero before it hands over to the
    // class.
    EXPECT_EQ(refused.bytes.size(), std::size_t{10 + 1}) << "the tag only: the body refuses before any byte";
    kt::MemoryStream body;
    s->formv = -1;
    // Calling the class's own write leaves the tag out, so here there must be no write call at
    // all.
    EXPECT_EQ(nk_class_get(NK_SURFACE)->write(s, &body), -1);
    EXPECT_EQ(body.write_calls, 0);
    s->formv = 0;
    release(s);
}

// The header of a body: dim, formu, formv, stype, mu, mv, nu, nv, ratu, ratv, poleu, polev.
Bytes surface_head(int dim, int mu, int mv, int nu, int nv) {
    Bytes b;
    b.tag("NK_SURFACE").ints({dim, 0, 0, 0, mu, mv, nu, nv, 0, 0, 0, 0});
    return b;
}

// With the default memory hooks freed nodes and points are kept and handed
// to the next net: nets of different widths read, freed and read again in
// turn must come back equal, byte for byte, and keep no stale point.
TEST(Surfaces, RecycledNetsReadBackEqual) {
    kt::StreamScope hooks;
    // The pools work with the default hooks alone, so a hook left in place by another test would
    // make this one pass without recycling anything. No HeapScope is opened here for the same
    // reason.
    ASSERT_EQ(nk_free_hook, nk_free_default);
    struct Case {
        const char* name;
        nk_surface* surface;
    } cases[] = {
        {"polynomial 3-D", make_surface(3, 2, 1, {0, 0, 1, 2, 2}, {0, 1, 5}, kt::flat_grid_points(4, 3, 3))},
        {"homogeneous 3-D",
         make_surface(3, 2, 1, {0, 0, 1, 1, 3, 3}, {0, 2, 5}, kt::flat_grid_points(5, 3, 3, -1), -1)},
        {"polynomial 2-D", make_surface(2, 1, 1, {0, 1, 2}, {0, 1}, grid_points(3, 2, 2))},
    };
    // Each box is computed before the first write, so the streams of all three rounds carry it.
    for (auto& c : cases) nk_ob_box(c.surface);
    for (int round = 0; round < 3; ++round)
        for (auto& c : cases) {
            ASSERT_NE(c.surface, nullptr) << c.name;
            std::vector<unsigned char> whole = written(c.surface);
            kt::MemoryStream in;
            in.bytes = whole;
            auto* back = static_cast<nk_surface*>(nk_ob_read(&in));
            ASSERT_NE(back, nullptr) << c.name;
            EXPECT_EQ(nk_compare(c.surface, back), 0) << c.name << " round " << round;
            EXPECT_EQ(nk_check(back), 0) << c.name;
            EXPECT_EQ(written(back), whole) << c.name;
            // A recycled point must be one the net no longer holds.
            const double origin[4] = {};
            EXPECT_EQ(nk_ob_scale(back, origin, 2.0), 0);
            // If back had been given a point that the original still holds, the scaling would have
            // moved both, and the original would also fail to match in the next round.
            EXPECT_NE(nk_compare(c.surface, back), 0) << c.name;
            release(back);
        }
    for (auto& c : cases) release(c.surface);
    // Comes after the releases, which are what fill the pools; emptied earlier, the pools would
    // keep these last nets.
    nk_pools_empty();
}

// A net with more nodes than the reader lists on its stack, read with memory
// running out at allocations spread over the whole read: every failure leaves
// nothing, and the full read writes back byte for byte.
TEST(Surfaces, LargeNetReadUnderFailingMemory) {
    kt::StreamScope hooks;
    std::vector<double> knots{0};
    for (int i = 0; i <= 20; ++i) knots.push_back(i);
    knots.push_back(20);
    nk_surface* s = make_surface(3, 2, 2, knots, knots, grid_points(22, 22, 3));
    ASSERT_NE(s, nullptr);
    // The knots 0, 0 to 20 and 20 again are 23 values, so the net has 23 * 23 = 529 nodes. Anyone
    // who shrinks the fixture has to stay above 512.
    ASSERT_GT(static_cast<long>(s->nu + 2 * s->mu - 1) * (s->nv + 2 * s->mv - 1), 512);
    nk_ob_box(s);
    const std::vector<unsigned char> whole = written(s);
    // Released before the first HeapScope opens, as its blocks did not come from the hooks of that
    // scope.
    release(s);
    long needed = 0;
    {
        kt::HeapScope counting;
        kt::MemoryStream in;
        in.bytes = whole;
        void* back = nk_ob_read(&in);
        // Read right after the nk_ob_read call, so it is the number of allocations of one full
        // read and the upper end of the loop below.
        needed = counting.heap.allocations;
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(written(back), whole);
        release(back);
        EXPECT_TRUE(counting.heap.live.empty());
        EXPECT_EQ(counting.heap.size_mismatches, 0);
    }
    // Tries 1 to 40 one by one, where the records and the first lists are set up, and then 137,
    // 234 and so on, since the later allocations repeat node after node.
    for (long k = 1; k <= needed; k += k < 40 ? 1 : 97) {
        kt::HeapScope failing;
        failing.heap.fail_at = k;
        kt::MemoryStream in;
        in.bytes = whole;
        EXPECT_EQ(nk_ob_read(&in), nullptr) << k;
        EXPECT_TRUE(failing.heap.live.empty()) << k;
        EXPECT_EQ(failing.heap.size_mismatches, 0) << k;
        EXPECT_EQ(failing.heap.unknown_frees, 0) << k;
    }
}

TEST(Surfaces, BadBodiesAreRefused) {
    kt::StreamScope hooks;
    // A 4-dimensional bilinear patch, complete up to its box count.
    auto patch4 = [] {
        // Degree 1 and one span each way need two knots per direction, given as pairs of
        // multiplicity and value, u first. Four points of 4 values make the 16 doubles. The next
        // thing the reader expects is the count of the box.
        Bytes b = surface_head(4, 1, 1, 1, 1);
        b.i32(1).f64(0).i32(1).f64(1).i32(1).f64(0).i32(1).f64(1);
        for (int i = 0; i < 16; ++i) b.f64(i);
        return b;
    };
    std::vector<unsigned char> spline_bytes;
    {
        nk_spline* sp = nk_spline_create(2, nullptr, nullptr, 0, 1, 1, 0, 0, 1);
        // A whole spline with its tag. It is a good object of the wrong class, so the list must
        // refuse it by class and free it again.
        spline_bytes = written(sp);
        release(sp);
    }
    // The size cases differ in which figure overflows. With mv = 2^30 doubling the degree is
    // already too much. With nu = nv = 2^30 each side fits, at 2^30 + 1 lines, but their product
    // does not. With dim 2^31 - 2 it is the four points together, and with dim 2^31 - 1 the weight
    // of a rational point adds the one value too many.
    struct Case {
        const char* name;
        Bytes body;
        bool
            small;  // refused before the net is built: beyond the records, allocations within twice the input
    } cases[] = {
        {"multiplicity 0", surface_head(3, 2, 2, 1, 1).i32(0).f64(0), true},
        {"multiplicity above the degree", surface_head(3, 2, 2, 1, 1).i32(3).f64(0), true},
        {"runs overrunning the row", surface_head(3, 2, 2, 1, 1).i32(2).f64(0).i32(2).f64(1), true},
        {"v run above the degree", surface_head(3, 1, 1, 1, 1).i32(1).f64(0).i32(1).f64(1).i32(2).f64(0),
         true},
        {"box of count 3 on a 4-dimensional surface", patch4().i32(3).f64(0).f64(0).f64(0), false},
        {"mu = nu = 2^30", surface_head(3, 1 << 30, 1, 1 << 30, 1), true},
        {"mv and nv overflowing", surface_head(3, 1, 0x40000000, 1, 0x7fffffff), true},
        {"nodes and points beyond an int", surface_head(3, 1, 1, 0x40000000, 0x40000000), true},
        {"wide points beyond an int", surface_head(0x7ffffffe, 1, 1, 1, 1), true},
        {"rational points of the largest dimension",
         Bytes().tag("NK_SURFACE").ints({0x7fffffff, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0}), true},
        {"form -1", Bytes().tag("NK_SURFACE").ints({3, -1}), true},
        {"short control points",
         [&] {
             Bytes b = patch4();
             // Drops the last double, so 15 of the 16 coordinates are there.
             b.data.resize(b.data.size() - 8);
             return b;
         }(),
         false},
        {"list flag 2", Bytes().tag("NK_SRFS_LIST").i32(2), true},
        {"list element that is a spline", Bytes().tag("NK_SRFS_LIST").i32(1).append(spline_bytes).i32(0),
         false},
        {"list element unreadable",
         Bytes().tag("NK_SRFS_LIST").i32(1).append(surface_head(3, 2, 2, 1, 1).data), true},
    };
    for (auto& c : cases) {
        // A new scope for each case keeps the peak of one body from covering that of another.
        kt::HeapScope heap;
        kt::MemoryStream in;
        in.bytes = c.body.data;
        EXPECT_EQ(nk_ob_read(&in), nullptr) << c.name;
        EXPECT_TRUE(heap.heap.live.empty()) << c.name;
        // Bounds what a lying header can make the reader allocate. The body with multiplicity 0
        // has 59 + 12 = 71 bytes, so 142 bytes are allowed beyond the records, far less than any
        // net of the size it claims.
        if (c.small) {
            EXPECT_LE(heap.heap.peak_bytes,
                      sizeof(nk_srfs_list) + sizeof(nk_surface) + 2 * c.body.data.size())
                << c.name;
        }
    }
    // The 4-dimensional patch reads with a box of its own dimension.
    kt::HeapScope heap;
    kt::MemoryStream in;
    Bytes good = patch4().i32(4);
    // Four minima of -1 followed by four maxima of 20.
    for (int i = 0; i < 8; ++i) good.f64(i < 4 ? -1 : 20);
    in.bytes = good.data;
    auto* s = static_cast<nk_surface*>(nk_ob_read(&in));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->box->max[3], 20);
    // The points were numbered 0 to 15 row by row, so the last value of the upper right point is
    // 15.
    EXPECT_EQ(at(s->node0, 1, 1)->Pw[3], 15);
    release(s);
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(Surfaces, ListsAndTheirStreams) {
    kt::HeapScope heap;
    kt::StreamScope hooks;
    auto* list = static_cast<nk_srfs_list*>(nk_ob_new(NK_SRFS_LIST));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(nk_ob_sub(list, 0), nullptr);
    double lo[20], hi[20];
    // An empty list has no box to give, and lo and hi are not looked at afterwards.
    EXPECT_EQ(nk_ob_get_box(list, lo, hi), -1);
    nk_surface* members[3] = {biquadratic(), biquadratic(-1),
                              make_surface(2, 1, 1, {0, 1}, {0, 1}, grid_points(2, 2, 2))};
    // The list takes the surfaces over: they are not released one by one here, and the heap must
    // still be empty once the list is gone.
    for (auto* m : members) ASSERT_NE(nk_srfs_list_append(list, m), nullptr);
    EXPECT_EQ(nk_ob_count(list), 3);
    EXPECT_EQ(nk_ob_sub(list, -1), members[2]);
    // Indices wrap round in both directions: with three elements 3 leads back to 0, and -4 is -4 +
    // 6 = 2.
    EXPECT_EQ(nk_ob_sub(list, 3), members[0]);
    EXPECT_EQ(nk_ob_sub(list, -4), members[2]);
    // The largest dimension among the members, here 3, 3 and 2.
    EXPECT_EQ(nk_ob_dim(list), 3);
    // A list stores no box of its own, so there is none to return or to set. The call to
    // nk_ob_get_box below works the box out from its members.
    EXPECT_EQ(nk_ob_box(list), nullptr);
    EXPECT_EQ(nk_ob_set_box(list, lo, hi), -1);
    EXPECT_EQ(nk_check(list), 0);
    ASSERT_EQ(nk_ob_get_box(list, lo, hi), 0);
    EXPECT_EQ(lo[0], 0);
    EXPECT_EQ(hi[0], 3);
    EXPECT_EQ(hi[1], 3);

    // Written as 1, surface, 1, surface, 1, surface, 0 and read back equal.
    std::vector<unsigned char> whole = written(list);
    kt::MemoryStream in;
    in.bytes = whole;
    void* back = nk_ob_read(&in);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(nk_compare(list, back), 0);
    EXPECT_EQ(nk_ob_bytes(back), nk_ob_bytes(list));
    release(back);
    // Every seventh offset is tried to keep the run short. The heap is checked at the end of the
    // test, so a leak in any of these reads still shows.
    for (std::size_t cut = 0; cut < whole.size(); cut += 7) {
        kt::MemoryStream t;
        t.bytes = whole;
        t.limit = cut;
        EXPECT_EQ(nk_ob_read(&t), nullptr) << cut;
    }

    // Check and compare as a table, each mutation undone afterwards.
    auto* other = static_cast<nk_srfs_list*>(nk_ob_new(NK_SRFS_LIST));
    nk_srfs_list_append(other, biquadratic());
    nk_srfs_list_append(other, biquadratic(-1));
    nk_surface* third = make_surface(2, 1, 1, {0, 1}, {0, 1}, grid_points(2, 2, 2));
    // third stays reachable by name because one case below spoils its degree.
    nk_srfs_list_append(other, third);
    EXPECT_EQ(nk_compare(list, other), 0);
    static nk_srfs stray;
    // check is the number from nk_check, compare the one from nk_compare(list, other) in the same
    // damaged state. They are separate because the comparison does not look at the back links or
    // at the current element.
    struct Case {
        int check, compare;
        std::function<std::function<void()>()> mutate;
    } cases[] = {
        {2, 501,
         [&] {
             list->n = -1;
             return std::function<void()>([&] { list->n = 3; });
         }},
        {5, 501,
         [&] {
             list->n = 4;
             return std::function<void()>([&] { list->n = 3; });
         }},
        {6, 502,
         [&] {
             // The damaged surface belongs to other, so the loop checks that list for this case
             // and the first list for the rest.
             third->mu = 0;
             return std::function<void()>([&] { third->mu = 1; });
         }},
        {7, 0,
         [&] {
             list->srfs0->prev = &stray;
             return std::function<void()>([&] { list->srfs0->prev = nullptr; });
         }},
        {8, 0,
         [&] {
             list->n = 2;
             // Both counts are lowered together. They agree, so the comparison stops after two
             // elements and finds nothing, while the check sees a chain longer than its count.
             other->n = 2;
             return std::function<void()>([&] { list->n = other->n = 3; });
         }},
        {9, 0,
         [&] {
             list->srfs = &stray;
             return std::function<void()>([&] { list->srfs = list->srfs0; });
         }},
    };
    for (auto& c : cases) {
        auto undo = c.mutate();
        EXPECT_EQ(nk_check(c.check == 6 ? static_cast<void*>(other) : list), c.check);
        EXPECT_EQ(nk_compare(list, other), c.compare) << c.check;
        testing::internal::CaptureStderr();
        EXPECT_EQ(nk_class_get(NK_SRFS_LIST)->check_print(c.check == 6 ? static_cast<void*>(other) : list, 1),
                  100);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(nk_message_text(list, c.check)),
                  std::string::npos);
        undo();
    }
    // The compare walk runs out on the shorter chain.
    other->n = 4;
    list->n = 4;
    EXPECT_EQ(nk_compare(list, other), 503);
    other->n = list->n = 3;
    auto* empty = static_cast<nk_srfs_list*>(nk_ob_new(NK_SRFS_LIST));
    // The count is 0, so neither the first nor the current element may be set. Both are cleared
    // again before the release, since stray is static.
    empty->srfs0 = &stray;
    EXPECT_EQ(nk_check(empty), 3);
    empty->srfs0 = nullptr;
    empty->srfs = &stray;
    EXPECT_EQ(nk_check(empty), 4);
    empty->srfs = nullptr;
    EXPECT_EQ(nk_check(empty), 0);
    {
        // The inner block ends the capture before the rest of the test runs.
        kt::PrintCapture capture;
        EXPECT_EQ(nk_ob_print(empty, 1), 0);
        EXPECT_NE(capture.text().find("->n                   0\n"), std::string::npos) << capture.text();
    }
    release(empty);
    release(other);
    release(list);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

TEST(Surfaces, ListBoxOfAWideMember) {
    kt::HeapScope heap;
    auto* list = static_cast<nk_srfs_list*>(nk_ob_new(NK_SRFS_LIST));
    nk_surface* wide = make_surface(20, 1, 1, {0, 1}, {0, 1}, grid_points(2, 2, 20));
    // The 2-dimensional surface goes in first, so the box has to grow in dimension when the second
    // member is met.
    nk_srfs_list_append(list, make_surface(2, 1, 1, {0, 1}, {0, 1}, grid_points(2, 2, 2)));
    nk_srfs_list_append(list, wide);
    double lo[20], hi[20];
    ASSERT_EQ(nk_ob_dim(list), 20);
    ASSERT_EQ(nk_ob_get_box(list, lo, hi), 0);
    nk_box* own = nk_ob_box(wide);
    // From the third coordinate on the first surface has nothing to add, so the list's box must be
    // that of the wide one.
    for (int c = 2; c < 20; ++c) {
        EXPECT_EQ(lo[c], own->min[c]) << c;
        EXPECT_EQ(hi[c], own->max[c]) << c;
    }
    EXPECT_EQ(hi[1], 1);
    release(list);
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(Surfaces, GeometryAndKnots) {
    kt::HeapScope heap;
    // n has length 1, as 0.36 + 0.64 = 1, which the reflection formula below depends on.
    const double p[3] = {0.5, -1, 2}, n[3] = {0, 0.6, 0.8}, t[3] = {1, 2, -3}, c[3] = {1, 1, 1};
    for (int rat : {0, -1, 1}) {
        nk_surface* s = biquadratic(rat);
        nk_surface* ref = biquadratic(rat);
        // Only rat -1 stores coordinates multiplied by the weight. With rat 1 they are stored as
        // they are, next to the weight, so there is nothing to divide.
        auto cart = [rat](const double* pw, double* out) {
            double w = rat == -1 ? pw[3] : 1.0;
            for (int k = 0; k < 3; ++k) out[k] = pw[k] / w;
        };
        // Hands over each of the 16 points together with the same point of ref, which is never
        // moved.
        auto each = [&](auto expect) {
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    double a[3], b[3];
                    cart(at(s->node0, i, j)->Pw, a);
                    cart(at(ref->node0, i, j)->Pw, b);
                    expect(a, b);
                }
        };
        ASSERT_EQ(nk_ob_reflect(s, p, n), 0);
        each([&](const double* a, const double* b) {
            // Twice the signed distance from the point to the plane, taken along n. For the point
            // at the origin it is 2 * (-0.6 + 1.6) = 2, and the image is (0, 1.2, 1.6).
            double f = 2 * ((p[0] - b[0]) * n[0] + (p[1] - b[1]) * n[1] + (p[2] - b[2]) * n[2]);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k] + f * n[k], 1e-12) << rat;
        });
        release(s);
        s = biquadratic(rat);
        // The box has to exist before the move, because the test checks that it is carried along
        // with the points.
        nk_ob_box(s);
        ASSERT_EQ(nk_ob_translate(s, t), 0);
        each([&](const double* a, const double* b) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k] + t[k], 1e-12) << rat;
        });
        EXPECT_EQ(s->box->max[0], 4);
        ASSERT_EQ(nk_ob_scale(s, c, -1), 0);
        each([&](const double* a, const double* b) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], c[k] - (b[k] + t[k] - c[k]), 1e-12) << rat;
        });
        // The x range 1 to 4 is turned about 1 into 1 and -2, stored in that order. nk_ob_box
        // below then has to give it the right way round, from -2 to 1.
        EXPECT_GT(s->box->min[0], s->box->max[0]) << "scaling by -1 leaves min above max";
        nk_box* fresh = nk_ob_box(s);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->min[0], -2);
        EXPECT_EQ(fresh->max[0], 1);
        release(ref);
        release(s);
    }

    // A missing control point: -1, the points before it moved, the box kept.
    nk_surface* s = biquadratic();
    nk_ob_box(s);
    nk_srf_node* hole = at(s->node0, 1, 1);
    double* saved = hole->Pw;
    hole->Pw = nullptr;
    EXPECT_EQ(nk_ob_translate(s, t), -1);
    // Points are moved row by row. Row 0 and the first point of row 1 have gone one to the right,
    // while the point after the gap still has its old x of 2.
    EXPECT_EQ(at(s->node0, 3, 0)->Pw[0], 4);
    EXPECT_EQ(at(s->node0, 0, 1)->Pw[0], 1);
    EXPECT_EQ(at(s->node0, 2, 1)->Pw[0], 2);
    EXPECT_EQ(s->box->max[0], 3);
    EXPECT_EQ(nk_ob_transform(s, nullptr), -1);
    // Put back so that the release finds and frees it.
    hole->Pw = saved;
    release(s);

    // Knots and domain on repeated knots.
    s = make_surface(2, 2, 1, {0, 0, 1, 1, 2, 2}, {0, 0.5, 3}, grid_points(5, 3, 2));
    int cu = 0, cv = 0;
    EXPECT_EQ(nk_ob_knot_count2(s, &cu, &cv), 0);
    // Five points at degree 2 are three spans, but the one between the two equal knots 1 has no
    // length and is not counted.
    EXPECT_EQ(cu, 2);
    EXPECT_EQ(cv, 2);
    double uk[8] = {}, vk[8] = {};
    EXPECT_EQ(nk_ob_knots2(s, uk, vk), 0);
    // One more value than the count, because both ends of the domain are included.
    EXPECT_EQ(std::vector<double>(uk, uk + 3), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(std::vector<double>(vk, vk + 3), (std::vector<double>{0, 0.5, 3}));
    double d[4];
    EXPECT_EQ(nk_domain(s, d), 0);
    EXPECT_EQ(std::vector<double>(d, d + 4), (std::vector<double>{0, 0, 2, 3}));
    // The results are 1 for inside, 2 for on an edge, 3 for just outside but within tolerance, and
    // 0 for outside.
    struct Where {
        double u, v;
        int expected;
    } places[] = {{1, 1, 1}, {0, 1, 2}, {1, 3, 2}, {-1e-11, 1, 3}, {1, 3 + 1e-10, 3}, {-1, 1, 0}, {1, 4, 0}};
    for (const auto& w : places)
        EXPECT_EQ(nk_class_get(NK_SURFACE)->locate2(s, w.u, w.v), w.expected) << w.u << " " << w.v;
    EXPECT_EQ(nk_eval2_0(1, 1, s, uk), 0);
    release(s);
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(Surfaces, PrintLevels) {
    kt::HeapScope heap;
    nk_surface* single = nk_srf_new_single(3, 0, 3, 3, 0, 0, 0, 0);
    {
        kt::PrintCapture capture;
        EXPECT_EQ(nk_ob_print(single, 2), 0);
        EXPECT_NE(capture.text().find("u knot vector (multiplicity) value\n(3) 0   (3) 1   \n"),
                  std::string::npos)
            << capture.text();
    }
    nk_surface* s = make_surface(2, 1, 1, {0, 1, 2, 3, 4, 5}, {0, 2}, grid_points(6, 2, 2, 1), 1);
    // These members are set by hand to have the names of other settings than the defaults printed.
    // The printout does not need the geometry to match them.
    s->stype = 7;
    s->poleu = 2;
    s->formv = 2;
    struct Case {
        int level;
        std::string text;
    } cases[] = {
        {0, ""},
        {1,
         "dimension: 2\nu degree 1  u spans 5\nv degree 1  v spans 1\n->ratu  1  (non-homogeneous rational)\n"
         "->ratv  1  (non-homogeneous rational)\nsurface type: 7 (SRF_TAB_CYL)\n->formu 0  (open)\n"
         "->formv 2  (closed with periodic control data)\n->poleu 2  (umax edge singular)\n"
         "->polev 0  (vmin and vmax edges nonsingular)\n"},
        {2,
         "u knot vector (multiplicity) value\n(1) 0   (1) 1   (1) 2   (1) 3   (1) 4\n(1) 5   \n"
         "v knot vector (multiplicity) value\n(1) 0   (1) 2   \n"},
        {3,
         "\nControl points\n\n(  0,  1 )  (  1,  1 )  (  2,  1 )  (  3,  1 )  (  4,  1 )  (  5,  1 )  \n"
         "         0           1           2           3           4           5  \n"
         "         1           1           1           1           1           1  \n"
         "      1.25         1.5           1        1.25         1.5           1  \n\n"},
    };
    // The text grows with each case, since a level prints what the levels below it do and then its
    // own part. Knot runs go five to a line, and points start from the top row: at (1, 1) the
    // weight is 1 + 2 / 4 = 1.5.
    std::string expected = "CLASS: NK_SURFACE\n";
    for (const auto& c : cases) {
        expected += c.text;
        kt::PrintCapture capture;
        EXPECT_EQ(nk_ob_print(s, c.level), 0);
        if (c.level < 3) {
            EXPECT_EQ(capture.text(), expected) << c.level;
        } else {
            // Only the start is compared here, because the bottom row follows the part written out
            // in the table.
            EXPECT_EQ(capture.text().substr(0, expected.size()), expected);
            EXPECT_NE(capture.text().find("(  0,  0 )"), std::string::npos);
        }
    }
    // A broken net prints its error and fails.
    nk_srf_node* left = s->node0->uprev;
    // A degree of 2 requires a column left of node0, and this net of degree 1 has none, as the
    // check on left confirms below.
    s->mu = 2;
    {
        kt::PrintCapture capture;
        EXPECT_EQ(nk_ob_print(s, 2), -1);
        EXPECT_NE(capture.text().find("This surface data structure contains errors.\n"), std::string::npos);
    }
    s->mu = 1;
    EXPECT_EQ(left, nullptr);
    release(s);
    release(single);
    EXPECT_TRUE(heap.heap.live.empty());
}

// A net whose columns and rows each carry their own double, as a converter
// fills it, with the given knots in the direction under test and integer
// knots across.
nk_surface* filled(bool u, int degree, const std::vector<double>& knots) {
    // The knot count 2 * degree + spans - 1 solved for the spans: five knots at degree 2 make two.
    int spans = static_cast<int>(knots.size()) - 2 * degree + 1;
    std::vector<double> across = {0, 1};
    if (u) return make_surface(2, degree, 1, knots, across, grid_points(degree + spans, 2, 2), 0, false);
    return make_surface(2, 1, degree, across, knots, grid_points(2, degree + spans, 2), 0, false);
}

TEST(Surfaces, KnotSharingAfterFilling) {
    kt::HeapScope heap;
    // expected lists the runs after sharing. Values closer than 1e-10 times their size merge: near
    // 1e6 that is 1e-4, so a gap of 1e-5 goes and one of 1e-3 stays. A run longer than the degree,
    // or one that goes past the start of the domain, has its surplus knot moved up instead.
    struct Case {
        const char* name;
        int degree;
        std::vector<double> knots;
        Runs expected;
    } cases[] = {
        {"clamped ends and one interior knot", 2, {0, 0, 1, 2, 2}, {{2, 0}, {1, 1}, {2, 2}}},
        {"near-equal values merge", 2, {0, 0, 0.5, 0.5 + 0.5e-10, 1, 1}, {{2, 0}, {2, 0.5}, {2, 1}}},
        {"tolerance 1e-4 near 1e6",
         2,
         {1e6, 1e6, 1e6 + 1, 1e6 + 1 + 1e-5, 1e6 + 2, 1e6 + 2},
         {{2, 1e6}, {2, 1e6 + 1}, {2, 1e6 + 2}}},
        {"a gap of 1e-3 near 1e6 stays",
         1,
         {1e6, 1e6 + 1e-3, 1e6 + 1},
         {{1, 1e6}, {1, 1e6 + 1e-3}, {1, 1e6 + 1}}},
        {"domain start separated", 2, {0, 0, 0, 1, 1}, {{2, 0}, {1, 2e-10}, {2, 1}}},
        {"a run above the degree stepped by 1e-10",
         2,
         {0, 0, 1, 1, 1, 2, 2},
         {{2, 0}, {2, 1}, {1, 1 + 1e-10}, {2, 2}}},
        // The check refuses a gap of 1e-10 itself, so the repair widens it too.
        {"a gap of exactly 1e-10 widened", 1, {0, 1e-10, 1}, {{1, 0}, {1, 2e-10}, {1, 1}}},
    };
    for (bool u : {true, false}) {
        for (const auto& c : cases) {
            nk_surface* s = filled(u, c.degree, c.knots);
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(u ? nk_srf_share_knots_u(s) : nk_srf_share_knots_v(s), 0);
            Runs got = u ? u_runs(s) : v_runs(s);
            // Stops the test here when the counts differ, so that the loop below cannot index past
            // the shorter list.
            ASSERT_EQ(got.size(), c.expected.size()) << c.name << (u ? " u" : " v");
            for (std::size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].first, c.expected[i].first) << c.name << " run " << i;
                // Tight enough to tell which value a merged run keeps: the mean of 0.5 and 0.5 +
                // 0.5e-10 would be 2.5e-11 off and fail, so it has to be the lower one.
                EXPECT_NEAR(got[i].second, c.expected[i].second,
                            2e-11 * std::fmax(1, std::fabs(got[i].second)))
                    << c.name << " run " << i;
            }
            EXPECT_TRUE(kt::knots_shared_by_lines(s)) << c.name;
            EXPECT_EQ(nk_check(s), 0) << c.name;
            // The other direction is left alone, one double per line.
            EXPECT_EQ((u ? v_runs(s) : u_runs(s)).size(), 2u) << c.name;
            release(s);
        }
    }
    // Having no surface is not an error for these calls.
    EXPECT_EQ(nk_srf_share_knots_u(nullptr), 0);
    EXPECT_EQ(nk_srf_first_node(nullptr), nullptr);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
    EXPECT_EQ(heap.heap.unknown_frees, 0);

    // Memory running out part way leaves a net whose doubles are each owned once.
    for (long k = 1; k <= 12; ++k) {
        kt::HeapScope failing;
        nk_surface* s = filled(true, 2, {0, 0, 1, 1, 1, 2, 2});
        // Counted from the allocations already made, so the net is built in full and the failure
        // falls on the k-th allocation of the sharing itself.
        failing.heap.fail_at = failing.heap.allocations + k;
        // The result is not tested, because a larger k may lie beyond the last allocation and let
        // the call succeed.
        nk_srf_share_knots_u(s);
        failing.heap.fail_at = 0;
        release(s);
        EXPECT_EQ(failing.heap.unknown_frees, 0) << k;
        EXPECT_TRUE(failing.heap.live.empty()) << k;
    }
}

// Seeded filled nets: distinct values at least 1e-3 apart, repeats (up to one
// above the degree inside) jittered by under 1e-11.
TEST(Surfaces, KnotSharingOracle) {
    // The fixed seed lets a failing round be run again.
    std::mt19937_64 rng(83);
    std::uniform_real_distribution<double> gap(1e-3, 1.5), jitter(-0.9e-11, 0.9e-11), unit(0, 1);
    auto make_knots = [&](int degree, int spans, std::vector<double>* values) {
        // 2 * degree + spans - 1 knots, the number make_surface expects for one direction.
        int total = 2 * degree + spans - 1;
        double t = (unit(rng) - 0.5) * 100;
        std::vector<double> out;
        while (static_cast<int>(out.size()) < total) {
            int index = static_cast<int>(out.size());
            bool end = index < degree || index >= total - degree;
            // Knots outside the inner part stay single. Inside, a value repeats up to degree + 1
            // times, one more than is allowed, so that the splitting of long runs is tried as
            // well.
            int mult = end ? 1 : 1 + static_cast<int>(rng() % static_cast<unsigned>(degree + 1));
            if (!out.empty()) t += gap(rng);
            for (int r = 0; r < mult && static_cast<int>(out.size()) < total; ++r)
                out.push_back(r == 0 ? t : t + jitter(rng));
        }
        // Clamped ends half of the time: the first and last degree values repeat.
        if (rng() % 2 == 0) {
            for (int i = 1; i < degree; ++i)
                out[static_cast<std::size_t>(i)] = out[0] + jitter(rng) * (i % 2);
            for (int i = total - degree; i < total - 1; ++i)
                out[static_cast<std::size_t>(i)] = out.back() + (i % 2 ? jitter(rng) : 0.0);
            // The jitter can be negative and put a repeat below the value it belongs to, so the
            // order is set right again.
            std::sort(out.begin(), out.end());
        }
        *values = out;
    };
    for (int round = 0; round < 60; ++round) {
        // The degrees go through their 4 * 3 = 12 pairs, and 60 rounds meet each pair five times.
        int mu = 1 + round % 4, mv = 1 + (round / 4) % 3;
        int nu = 1 + static_cast<int>(rng() % 5), nv = 1 + static_cast<int>(rng() % 5);
        std::vector<double> uk, vk;
        make_knots(mu, nu, &uk);
        make_knots(mv, nv, &vk);
        // The points lie flat so that a full run of interior knots does not give a crease for the
        // check to find, and sharing is off so that each line starts with its own double.
        nk_surface* s = make_surface(3, mu, mv, uk, vk, kt::flat_grid_points(mu + nu, mv + nv, 3), 0, false);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(nk_srf_share_knots_u(s), 0);
        ASSERT_EQ(nk_srf_share_knots_v(s), 0);
        EXPECT_EQ(nk_check(s), 0) << "round " << round;
        EXPECT_TRUE(kt::knots_shared_by_lines(s));
        for (bool u : {true, false}) {
            Runs runs = u ? u_runs(s) : v_runs(s);
            const std::vector<double>& input = u ? uk : vk;
            int degree = u ? mu : mv;
            // Runs on across the whole input: a run of length k must stand for the next k input
            // knots. Its final value shows that no knot was lost or added.
            std::size_t i = 0;
            for (std::size_t r = 0; r < runs.size(); ++r) {
                EXPECT_LE(runs[r].first, degree) << "round " << round;
                if (r + 1 < runs.size()) {
                    // Runs left after sharing must be further apart than the gap that nk_check
                    // refuses.
                    EXPECT_GT(runs[r + 1].second - runs[r].second, 1e-10) << "round " << round;
                }
                for (int k = 0; k < runs[r].first; ++k, ++i)
                    EXPECT_NEAR(runs[r].second, input[i], 3e-10) << "round " << round << " knot " << i;
            }
            EXPECT_EQ(i, input.size());
        }
        release(s);
    }
}

// The stream fuzz target's seeds of surfaces and curves and their lists read, check and write back
// to the same bytes.
TEST(Surfaces, FuzzSeedsReadBack) {
    const char* root = std::getenv("VN_TEST_SOURCE_DIR");
    // Skipped and not failed when the variable is missing, because the seed files can only be
    // found relative to it.
    if (!root) GTEST_SKIP() << "VN_TEST_SOURCE_DIR is not set";
    kt::HeapScope heap;
    kt::StreamScope hooks;
    for (const char* name : {"surface", "srfslist", "curve", "crvslist"}) {
        std::ifstream file(std::string(root) + "/fuzz/corpus/KernelStreamFuzz/" + name, std::ios::binary);
        ASSERT_TRUE(file) << name;
        kt::MemoryStream in;
        in.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        void* obj = nk_ob_read(&in);
        ASSERT_NE(obj, nullptr) << name;
        // A seed holds exactly one object, with nothing after it.
        EXPECT_EQ(in.read_pos, in.bytes.size()) << name;
        EXPECT_EQ(nk_check(obj), 0) << name;
        EXPECT_EQ(written(obj), in.bytes) << name;
        release(obj);
    }
    EXPECT_TRUE(heap.heap.live.empty());
}

}  // namespace
}  // namespace surface_test
