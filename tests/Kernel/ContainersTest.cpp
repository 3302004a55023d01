/*
 * Exercises three kernel containers, the control-point list, the list of such lists and the
 * control-point array, mostly through the nk_ob_ calls they share. Small helpers build them from
 * literal values, and the tests then copy, compare, print, stream, move and check them. Several
 * tests damage a record in place and expect a particular number back, so the damage has to be
 * undone before the object is used again or freed. Tests that open a heap scope do so before their
 * first allocation and look at its live blocks after the last release.
 */
#include "KernelTestSupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_cplist.h"
#include "Kernel/nk_list.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// nk_ob_free takes the address of a void pointer, and a T** does not convert to void**, so the
// pointer goes through a local. The free can reach just that local, which is why the caller's
// pointer is nulled here.
template <typename T>
void release(T*& obj) {
    void* raw = obj;
    nk_ob_free(&raw);
    obj = nullptr;
}

// The first point sets the dimension, and an empty vector gives dimension 1. Later points need at
// least as many coordinates as the first, since p[k] is read without a bounds check; extra
// coordinates are dropped.
nk_cp_list* cp_list(std::vector<std::vector<double>> points) {
    int dim = points.empty() ? 1 : static_cast<int>(points[0].size());
    nk_cp_list* l = nk_cp_list_new(nullptr, nullptr, static_cast<int>(points.size()), dim);
    // The new list already has one linked node per point, so the loop fills nodes in place and
    // advances once per point.
    nk_cpoint* node = l->cp1;
    for (const auto& p : points) {
        for (int k = 0; k < dim; ++k) node->P[k] = p[static_cast<std::size_t>(k)];
        node = node->next;
    }
    return l;
}

// Takes over the given lists: they are linked in by pointer, and freeing the result frees them
// too, so callers must not release them separately.
nk_cpl_list* cpl_of(std::vector<nk_cp_list*> lists) {
    auto* l = static_cast<nk_cpl_list*>(nk_ob_new(NK_CPL_LIST));
    for (nk_cp_list* x : lists) {
        // The old tail is read before it is replaced. For the first list the tail is still null,
        // so the list becomes cpl1; later ones hang behind the previous tail.
        x->prev = l->cpln;
        if (l->cpln)
            l->cpln->next = x;
        else
            l->cpl1 = x;
        l->cpln = x;
        ++l->n;
    }
    return l;
}

// Numbers the coordinates 1, 2, 3 and so on, along unext inside a row and then up by vnext. With
// nu 3, nv 2 and dim 2 the first node holds 1 and 2, and the last node, spn, holds 11 and 12.
// Expected values in the tests below rest on this order.
nk_sp_array* grid(int nu, int nv, int dim) {
    nk_sp_array* a = nk_sp_array_new(nu, nv, dim);
    double v = 1;
    for (nk_sp_node* row = a->sp1; row; row = row->vnext)
        for (nk_sp_node* node = row; node; node = node->unext)
            for (int k = 0; k < dim; ++k) node->P[k] = v++;
    return a;
}

TEST(Containers, ConstructorsAndSlots) {
    kt::HeapScope heap;
    nk_cp_list* l = nk_cp_list_new(nullptr, nullptr, 3, 2);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->n, 3);
    int nodes = 0;
    for (nk_cpoint* node = l->cp1; node; node = node->next, ++nodes) {
        EXPECT_EQ(node->P[0], 999.0);
        EXPECT_EQ(node->P[1], 999.0);
    }
    EXPECT_EQ(nodes, 3);
    EXPECT_EQ(l->cp1->prev, nullptr);
    EXPECT_EQ(l->cpn->next, nullptr);
    EXPECT_EQ(nk_check(l), 0);
    EXPECT_EQ(nk_ob_count(l), 3);

    // Passing l as the second argument links the new list behind l, so both neighbours can be
    // asked for through nk_ob_next and nk_ob_prev.
    nk_cp_list* after = nk_cp_list_new(nullptr, l, 1, 2);
    EXPECT_EQ(l->next, after);
    EXPECT_EQ(nk_ob_next(l), after);
    EXPECT_EQ(nk_ob_prev(after), l);
    release(after);
    EXPECT_EQ(l->next, nullptr) << "a freed list unlinks itself";

    // With dimension 0 the two nodes still exist but carry no coordinate array, so P is null.
    nk_cp_list* zero_dim = nk_cp_list_new(nullptr, nullptr, 2, 0);
    EXPECT_EQ(zero_dim->cp1->P, nullptr);
    EXPECT_EQ(nk_ob_copy(zero_dim), nullptr) << "no copy below dimension 1";

    nk_sp_array* a = grid(3, 2, 1);
    EXPECT_EQ(nk_check(a), 0);
    EXPECT_EQ(nk_ob_count(a), 0);
    // In a 3 by 2 array the last node is two steps along the bottom row and one step up.
    EXPECT_EQ(a->spn, a->sp1->unext->unext->vnext);
    // The members differ in dimension, 2 and 3, and the list of lists answers with the larger one.
    nk_cpl_list* ll = cpl_of({cp_list({{1, 2}, {3, 4}}), cp_list({{0, 0, 9}})});
    EXPECT_EQ(nk_ob_dim(ll), 3);
    // The index wraps around the two members: 3 modulo 2 is 1, the last list, and -2 modulo 2 is
    // 0, the first.
    EXPECT_EQ(nk_ob_sub(ll, 3), ll->cpln);
    EXPECT_EQ(nk_ob_sub(ll, -2), ll->cpl1);
    nk_box* box = nk_ob_box(ll);
    ASSERT_NE(box, nullptr);
    // The box covers the points (1, 2), (3, 4) and (0, 0, 9): the smallest first coordinate is 0,
    // the largest second is 4, and the third comes from the 3-D list alone.
    EXPECT_EQ(box->min[0], 0);
    EXPECT_EQ(box->max[1], 4);
    EXPECT_EQ(box->max[2], 9) << "three coordinates, the 2-D list on the first two";
    double lo[3], hi[3];
    EXPECT_EQ(nk_ob_get_box(ll, lo, hi), 0);
    EXPECT_EQ(hi[2], 9.0);

    // A copy must compare equal and pass the check by itself. It is freed inside the loop while
    // the original stays alive, so shared blocks would show up later as a bad free.
    for (void* obj : {static_cast<void*>(l), static_cast<void*>(a), static_cast<void*>(ll)}) {
        void* copy = nk_ob_copy(obj);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(nk_compare(obj, copy), 0);
        EXPECT_EQ(nk_check(copy), 0);
        nk_ob_free(&copy);
    }
    release(l);
    release(zero_dim);
    release(a);
    release(ll);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

TEST(Containers, CompareTables) {
    // The lists differ from a in one respect each: c in the last coordinate, d in the number of
    // points, e in the dimension. This ties 503, 502 and 501 to their causes.
    nk_cp_list *a = cp_list({{1, 2}, {3, 4}}), *b = cp_list({{1, 2}, {3, 4}}), *c = cp_list({{1, 2}, {3, 5}});
    nk_cp_list *d = cp_list({{1, 2}}), *e = cp_list({{1, 2, 0}, {3, 4, 0}});
    EXPECT_EQ(nk_compare(a, b), 0);
    EXPECT_EQ(nk_compare(a, c), 503);
    EXPECT_EQ(nk_compare(a, d), 502);
    EXPECT_EQ(nk_compare(a, e), 501);
    // Both end after one point while n is 2: equal.
    nk_cpoint *a2 = a->cp1->next, *b2 = b->cp1->next;
    // Both chains are cut after the first node while n stays 2. Putting back just b's second node
    // then makes one chain longer than the other, which is 504. The cut nodes are kept in a2 and
    // b2, since without them the nodes could not be reattached and freed.
    a->cp1->next = b->cp1->next = nullptr;
    EXPECT_EQ(nk_compare(a, b), 0);
    b->cp1->next = b2;
    EXPECT_EQ(nk_compare(a, b), 504);
    a->cp1->next = a2;

    // g and k both have six nodes, so 502 comes from nu and nv being swapped and not from the
    // total. h then differs from g in the very last coordinate, which a comparison that stops
    // early would miss.
    nk_sp_array *g = grid(3, 2, 2), *h = grid(3, 2, 2), *k = grid(2, 3, 2);
    EXPECT_EQ(nk_compare(g, h), 0);
    EXPECT_EQ(nk_compare(g, k), 502);
    h->spn->P[1] += 1;
    EXPECT_EQ(nk_compare(g, h), 504);

    nk_cpl_list *x = cpl_of({cp_list({{1}}), cp_list({{2}})}), *y = cpl_of({cp_list({{1}}), cp_list({{3}})});
    EXPECT_EQ(nk_compare(x, y), 502);
    y->n = 3;
    EXPECT_EQ(nk_compare(x, y), 501);
    // Both counts now claim three lists over chains of two, and the second members are made equal.
    // The members therefore compare equal, and the walk runs out of lists before the count does.
    x->n = 3;
    y->cpl1->next->cp1->P[0] = 2;
    EXPECT_EQ(nk_compare(x, y), 503) << "the first chain ends early";
    // The true counts go back before the lists are freed.
    x->n = y->n = 2;
    for (auto* o : {a, b, c, d, e}) release(o);
    for (auto* o : {g, h, k}) release(o);
    release(x);
    release(y);
}

TEST(Containers, PrintedForms) {
    nk_sp_array* a = grid(3, 2, 1);
    {
        // The capture sits in a block of its own, so it is destroyed before the next one is made.
        kt::PrintCapture capture;
        EXPECT_EQ(nk_ob_print(a, 2), 0);
        std::string text = capture.text();
        // Rows are printed from the top down: 4, 5, 6 belong to the second row, and the row
        // starting at sp1 comes last with the marker beneath it.
        std::string rows =
            "         4          5          6 \n\n         1          2          3 \n     (->sp1)\n";
        // Without this guard a shorter text would make the unsigned subtraction below wrap, and
        // substr would throw instead of reporting a failure.
        ASSERT_GE(text.size(), rows.size());
        EXPECT_EQ(text.substr(text.size() - rows.size()), rows);
        EXPECT_NE(text.find("->nu           3\n->nv           2\n"), std::string::npos);
    }
    nk_cp_list* l = cp_list({{1.5, 2}, {3, 4}});
    {
        kt::PrintCapture capture;
        EXPECT_EQ(nk_ob_print(l, 2), 0);
        std::string text = capture.text();
        EXPECT_NE(text.find("->dim        2\n->n          2\n"), std::string::npos) << text;
        EXPECT_NE(text.find("  1: ( 1.5 2 )\n  2: ( 3 4 )\n"), std::string::npos) << text;
    }
    release(a);
    release(l);
}

TEST(Containers, StreamRoundTripsAndRefusals) {
    kt::HeapScope heap;
    kt::StreamScope hooks;
    nk_cp_list* l = cp_list({{1, 2}, {3, 4}, {5, 6}});
    // Computing the box now puts it into the stream, and the test edits those box bytes further
    // down.
    nk_ob_box(l);
    nk_sp_array* a = grid(3, 2, 2);
    nk_cpl_list* ll = cpl_of({cp_list({{1}}), cp_list({{2, 3}})});
    for (void* obj : {static_cast<void*>(l), static_cast<void*>(a), static_cast<void*>(ll)}) {
        kt::MemoryStream s;
        ASSERT_EQ(nk_ob_write(obj, &s), 0);
        // Saved before the read, because the truncated runs below need the full byte sequence
        // again.
        std::vector<unsigned char> whole = s.bytes;
        void* back = nk_ob_read(&s);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(nk_compare(obj, back), 0);
        EXPECT_EQ(nk_check(back), 0);
        if (nk_class_id(back) == NK_SP_ARRAY) {
            EXPECT_EQ(static_cast<nk_sp_array*>(back)->spn->P[1], 12.0) << "spn is the top row's last node";
        }
        nk_ob_free(&back);
        // Every proper prefix, from zero bytes up to one byte short, must be refused. The limit is
        // moved while the bytes stay complete.
        for (std::size_t cut = 0; cut < whole.size(); ++cut) {
            kt::MemoryStream t;
            t.bytes = whole;
            t.limit = cut;
            EXPECT_EQ(nk_ob_read(&t), nullptr) << nk_class_id(obj) << " cut " << cut;
        }
    }
    EXPECT_TRUE(heap.heap.live.size() > 0);

    // A list of lists takes only control-point lists; a box takes only its owner's dimension.
    kt::MemoryStream wrong;
    // sizeof counts the terminating zero, which is part of the class tag in the stream. The
    // following four bytes are a big-endian 1, the flag announcing a member, and the member is
    // then tagged as a point.
    const char tag[] = "NK_CPL_LIST";
    wrong.bytes.assign(tag, tag + sizeof tag);
    for (int v : {0, 0, 0, 1}) wrong.bytes.push_back(static_cast<unsigned char>(v));
    const char point[] = "NK_POINT";
    wrong.bytes.insert(wrong.bytes.end(), point, point + sizeof point);
    for (int v : {0, 0, 0, 0}) wrong.bytes.push_back(static_cast<unsigned char>(v));
    EXPECT_EQ(nk_ob_read(&wrong), nullptr);

    kt::MemoryStream boxed;
    l->box->min[0] = 1;  // rewrite with a box of the wrong size below
    ASSERT_EQ(nk_ob_write(l, &boxed), 0);
    boxed.bytes[boxed.bytes.size() - 4 * 8 - 1] = 2;  // the box count: 2 -> 2 stays
    // The stream ends with the box: a four-byte count, then two minima and two maxima of eight
    // bytes. The count thus starts 36 bytes before the end, and its low byte, 33 before the end,
    // is the one written just above; setting it to 3 makes the box disagree with the list.
    std::size_t count_at = boxed.bytes.size() - 4 * 8 - 4;
    boxed.bytes[count_at + 3] = 3;
    EXPECT_EQ(nk_ob_read(&boxed), nullptr) << "box of 3 for a list of dimension 2";

    // The bodies are big-endian 32-bit integers. A list starts with n and then dim, an array with
    // dim, nu and nv, so the first body reads n = -1 and dim = 2.
    struct Case {
        const char* name;
        std::vector<unsigned char> body;
        const char* tag;
    } cases[] = {
        {"negative n", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2}, "NK_CP_LIST"},
        {"dim 0", {0, 0, 0, 1, 0, 0, 0, 0}, "NK_CP_LIST"},
        {"huge n and dim", {0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}, "NK_CP_LIST"},
        {"grid overflow", {0, 0, 0, 8, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF}, "NK_SP_ARRAY"},
        {"grid nu 0", {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, "NK_SP_ARRAY"},
        {"flag 2", {0, 0, 0, 2}, "NK_CPL_LIST"},
    };
    for (const auto& c : cases) {
        kt::MemoryStream s;
        std::string t = c.tag;
        s.bytes.assign(t.begin(), t.end());
        // The string's range leaves out its terminating zero, so it is added by hand.
        s.bytes.push_back(0);
        s.bytes.insert(s.bytes.end(), c.body.begin(), c.body.end());
        // The high-water mark may grow by at most 8192 bytes, so a reader that allocates from the
        // claimed sizes before checking them fails here even if it returns null.
        std::size_t before = heap.heap.peak_bytes;
        EXPECT_EQ(nk_ob_read(&s), nullptr) << c.name;
        EXPECT_LE(heap.heap.peak_bytes, before + 8192) << c.name;
    }
    release(l);
    release(a);
    release(ll);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

TEST(Containers, GeometricOperations) {
    nk_cp_list* l = cp_list({{1, 0}, {0, 1}});
    nk_ob_box(l);
    double v[2] = {1, 1}, c[2] = {0, 0}, n[2] = {1, 0};
    // The points (1, 0) and (0, 1) become (2, 1) and (1, 2), doubling gives (4, 2) and (2, 4), and
    // reflecting along the first axis gives (-4, 2) and (-2, 4). The box follows the first two
    // steps and is recomputed on request after the third.
    EXPECT_EQ(nk_ob_translate(l, v), 0);
    EXPECT_EQ(l->cp1->P[0], 2.0);
    EXPECT_EQ(l->box->max[0], 2.0) << "the box moves along";
    EXPECT_EQ(nk_ob_scale(l, c, 2), 0);
    EXPECT_EQ(l->cpn->P[1], 4.0);
    EXPECT_EQ(l->box->max[1], 4.0);
    EXPECT_EQ(nk_ob_reflect(l, c, n), 0);
    EXPECT_EQ(l->cp1->P[0], -4.0);
    EXPECT_EQ(nk_box_is_set(l->box), 0) << "reflect invalidates";
    EXPECT_EQ(nk_ob_box(l)->min[0], -4.0);

    nk_sp_array* a = grid(2, 2, 2);
    EXPECT_EQ(nk_ob_translate(a, v), 0);
    EXPECT_EQ(a->sp1->P[0], 2.0);
    nk_cpl_list* ll = cpl_of({cp_list({{1, 1}})});
    EXPECT_EQ(nk_ob_translate(ll, v), 0);
    EXPECT_EQ(ll->cpl1->cp1->P[1], 2.0);

    // The hook is a plain function: its count lives beside it and starts again with each run.
    static int shown;
    shown = 0;
    nk_point_display_hook = [](double*) {
        ++shown;
        return 0;
    };
    EXPECT_EQ(nk_ob_display(a), 0);
    EXPECT_EQ(nk_ob_display(ll), 0);
    // Four nodes of the 2 by 2 array and the one point in the list of lists.
    EXPECT_EQ(shown, 5);
    // The hook is global, so leaving it set would let it run in later tests as well.
    nk_point_display_hook = nullptr;
    release(l);
    release(a);
    release(ll);
}

// Every check message of the three containers from a crafted record; each
// corruption is undone before the objects are freed.
TEST(Containers, EveryCheckMessage) {
    kt::HeapScope heap;
    nk_cp_list* l = cp_list({{1, 2}, {3, 4}, {5, 6}});
    nk_cpl_list* ll = cpl_of({cp_list({{1}}), cp_list({{2}}), cp_list({{3}})});
    nk_sp_array* a = grid(3, 3, 1);
    // These are shallow copies: assigning one back restores counts and links without touching the
    // nodes behind them. They are taken while no box exists, so the saved box pointers must not
    // overwrite a box that is still allocated.
    nk_cp_list saved_l = *l;
    nk_cpl_list saved_ll = *ll;
    nk_cpoint saved_node = *l->cp1->next;
    nk_sp_node* mid = a->sp1->unext->vnext;
    nk_sp_node saved_mid = *mid, saved_first = *a->sp1, saved_top = *a->spn;
    nk_sp_node* right_mid = mid->unext;
    nk_sp_node saved_right = *right_mid;
    nk_sp_array saved_a = *a;
    // Foreign nodes on the stack, used as wrong link targets. They must be out of the chains again
    // before anything is freed.
    nk_cpoint stray = {nullptr, nullptr, nullptr};
    nk_cp_list stray_list = {};
    nk_sp_node other = {};
    // silent: the plain check's answer; printed (when not 0): a further message
    // the printing check must show, for tests that an earlier one always shadows.
    struct Case {
        const char* name;
        void* obj;
        int expected;
        std::function<void()> corrupt;
        int printed = 0;
    };
    nk_sp_node* below = a->sp1->unext;
    nk_sp_node saved_below = *below;
    nk_sp_node stray1 = {}, stray2 = {};
    // stray1 points back to below, so sending below upward to stray1 passes the test of that link.
    // The walk then reaches mid, whose vprev is the fault the two cases want reported.
    stray1.vprev = below;
    Case cases[] = {
        {"cp record", l, 1, [] { nk_class_get(NK_CP_LIST)->parent = 1; }},
        {"cp dim", l, 2, [&] { l->dim = -1; }},
        {"cp n", l, 3, [&] { l->n = -1; }},
        {"cp n 2 over 3 nodes", l, 4, [&] { l->n = 2; }},
        {"cp prev on cp1", l, 5, [&] { l->cp1->prev = &stray; }},
        {"cp next on cpn", l, 6, [&] { l->cpn->next = &stray; }},
        {"cp n 0 with cp1", l, 7, [&] { l->n = 0, l->cpn = nullptr; }},
        {"cp n 0 with cpn", l, 8, [&] { l->n = 0, l->cp1 = nullptr; }},
        {"cp box", l, 9,
         [&] {
             // The box is valid in the first coordinate and inverted in the second, with minimum 5
             // above maximum 0.
             nk_box_free(&l->box, 2);
             l->box = nk_box_new(2);
             l->box->min[0] = 0, l->box->max[0] = 1, l->box->min[1] = 5, l->box->max[1] = 0;
         }},
        {"cp no cp1", l, 10, [&] { l->cp1 = nullptr; }},
        {"cp no cpn", l, 11, [&] { l->cpn = nullptr; }},
        {"cpl record", ll, 1, [] { nk_class_get(NK_CPL_LIST)->size = 1; }},
        {"cpl n", ll, 2, [&] { ll->n = -1; }},
        {"cpl n 0 with cpl1", ll, 3, [&] { ll->n = 0, ll->cpln = nullptr; }},
        {"cpl n 0 with cpln", ll, 4, [&] { ll->n = 0, ll->cpl1 = nullptr; }},
        {"cpl too few", ll, 5, [&] { ll->n = 4; }},
        {"cpl bad list", ll, 6, [&] { ll->cpl1->next->n = -1; }},
        {"cpl prev", ll, 7, [&] { ll->cpl1->prev = &stray_list; }},
        {"cpl next", ll, 8, [&] { ll->n = 2; }},
        {"cpl cpln", ll, 9, [&] { ll->cpln = ll->cpl1; }},
        {"sp record", a, 1, [] { nk_class_get(NK_SP_ARRAY)->parent = 3; }},
        {"sp dim", a, 2, [&] { a->dim = -1; }},
        {"sp nu", a, 3, [&] { a->nu = -1; }},
        {"sp nv", a, 4, [&] { a->nv = -1; }},
        {"sp nv 0", a, 5, [&] { a->nv = 0; }},
        {"sp nu 0", a, 6, [&] { a->nu = 0; }},
        {"sp empty with nodes", a, 7, [&] { a->nu = a->nv = 0; }},
        {"sp uprev on row start", a, 8, [&] { a->sp1->uprev = &other; }},
        {"sp vprev on bottom", a, 9, [&] { a->sp1->vprev = &other; }},
        {"sp no vprev", a, 10, [&] { below->vnext = &stray1, mid->vprev = nullptr; }},
        {"sp vprev back", a, 11, [&] { below->vnext = &stray1, mid->vprev = &stray2; }},
        {"sp vnext on top", a, 12, [&] { a->spn->vnext = &other; }},
        {"sp no vnext", a, 13, [&] { mid->vnext = nullptr; }},
        {"sp vnext back", a, 14, [&] { mid->vnext = &other; }},
        {"sp no uprev", a, 20, [&] { mid->uprev = nullptr; }, 16},
        {"sp uprev back", a, 20, [&] { mid->uprev = &other; }, 17},
        {"sp unext on right", a, 18, [&] { right_mid->unext = &other; }},
        {"sp no unext", a, 19, [&] { mid->unext = nullptr; }},
        {"sp unext back", a, 20, [&] { mid->unext = &other; }},
        {"sp too few columns", a, 19, [&] { a->nu = 4; }, 21},
        {"sp too few rows", a, 13, [&] { a->nv = 4; }, 22},
        {"sp box", a, 23, [&] { a->box = nk_box_new(1); }},
    };
    // Runs after each case whatever it damaged, so it restores everything, including the global
    // class records. Boxes are freed first, because assigning the saved records would lose their
    // pointers. The end links come after the record, since a case may have nulled cp1 or cpn,
    // through which they are reached.
    auto repair = [&] {
        nk_class_get(NK_CP_LIST)->parent = NK_GOB;
        nk_class_get(NK_CPL_LIST)->size = sizeof(nk_cpl_list);
        nk_class_get(NK_SP_ARRAY)->parent = NK_GOB;
        nk_box_free(&l->box, 2);
        nk_box_free(&a->box, 1);
        *l = saved_l;
        *l->cp1->next = saved_node;
        l->cp1->prev = nullptr;
        l->cpn->next = nullptr;
        *ll = saved_ll;
        ll->cpl1->next->n = 1;
        ll->cpl1->prev = nullptr;
        *a = saved_a;
        *mid = saved_mid;
        *a->sp1 = saved_first;
        *a->spn = saved_top;
        *right_mid = saved_right;
        *below = saved_below;
    };
    for (const auto& c : cases) {
        c.corrupt();
        EXPECT_EQ(nk_check(c.obj), c.expected) << c.name;
        testing::internal::CaptureStderr();
        // The printing check answers 100 for a damaged object, whatever the fault, so the fault
        // itself has to be looked for in the captured text.
        int printed = nk_class_get(nk_class_id(c.obj))->check_print(c.obj, 1);
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, 100) << c.name;
        for (int number : {c.expected, c.printed}) {
            if (number == 0) continue;
            std::string text = std::string("  \t") + nk_message_text(c.obj, number);
            EXPECT_NE(out.find(text), std::string::npos) << c.name << ": " << out;
        }
        repair();
        // Shows that the repair was complete; otherwise leftover damage would be blamed on the
        // next case.
        EXPECT_EQ(nk_check(c.obj), 0) << "repaired " << c.name;
    }
    // The printing check reports both 8 and 15 for a row start with a uprev.
    a->sp1->uprev = &other;
    testing::internal::CaptureStderr();
    nk_class_get(NK_SP_ARRAY)->check_print(a, 0);
    std::string out = testing::internal::GetCapturedStderr();
    // The leading tab matters: a plain "8: " would also be found inside "18: ".
    EXPECT_NE(out.find("\t8: "), std::string::npos);
    EXPECT_NE(out.find("\t15: "), std::string::npos);
    repair();
    release(l);
    release(ll);
    release(a);
    // Reports the size of each leftover block, which tells more than a bare test for emptiness.
    for (const auto& [block, bytes] : heap.heap.live) ADD_FAILURE() << "live block of " << bytes << " bytes";
}

}  // namespace
