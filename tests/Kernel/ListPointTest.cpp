/*
 * Exercises the kernel's list and point objects through the generic nk_ob_ calls, nk_check and
 * nk_compare. Objects are built by the small helpers below inside a kt::HeapScope, so that a test
 * can finish by asking whether the counting heap has no live block left. That question makes sense
 * only after each object has been released by whoever owns it: a list frees the objects appended
 * as owned, the test frees the rest. Return codes are pinned as exact numbers, so a change in the
 * order of the kernel's checks shows up here.
 */
#include "KernelTestSupport.h"

#include "Kernel/nk_box.h"
#include "Kernel/nk_list.h"
#include "Kernel/nk_numerics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace list_point_test {
namespace {

// The point is created without coordinates, which gives it an array of n zeros to fill. With an
// empty vector n is 0, the point has no array and the loop does not run.
nk_point* point(std::vector<double> coords) {
    int n = static_cast<int>(coords.size());
    auto* p = static_cast<nk_point*>(nk_point_new(n, nullptr));
    for (int i = 0; i < n; ++i) p->array[i] = coords[static_cast<std::size_t>(i)];
    return p;
}

// One owned flag serves the whole list. With the default 1, releasing the list also frees the
// objects, so callers must not release them again; with 0 the caller keeps that duty.
nk_list* list_of(std::vector<void*> objects, int owned = 1) {
    auto* list = static_cast<nk_list*>(nk_ob_new(NK_LIST));
    for (void* o : objects) nk_list_append(list, o, owned);
    return list;
}

// nk_ob_free takes a void**, and a T** does not convert to one, so the address goes through a
// void* copy. The kernel can therefore clear only that copy, and the caller's pointer is set to
// null separately.
template <typename T>
void release(T*& obj) {
    void* raw = obj;
    nk_ob_free(&raw);
    obj = nullptr;
}

TEST(Lists, SubDimAndBox) {
    kt::HeapScope heap;
    nk_point *a = point({1, 2}), *b = point({3, 4, 5}), *c = point({-1, 0, 0});
    nk_list* list = list_of({a, b, c});
    struct Case {
        int i;
        void* expected;
    } cases[] = {{0, a}, {1, b}, {2, c}, {3, a}, {4, b}, {-1, c}, {-3, a}, {-4, c}, {-5, b}, {7, b}};
    // Indexes wrap round the length in both directions. With three objects, 7 leaves remainder 1
    // and finds b, -4 is the same as -1 and finds c, and -5 is the same as -2 and finds b.
    for (const auto& k : cases) EXPECT_EQ(nk_ob_sub(list, k.i), k.expected) << k.i;
    EXPECT_EQ(nk_ob_count(list), 3);
    EXPECT_EQ(nk_ob_dim(list), 2) << "the first object's dimension";
    EXPECT_EQ(list->dim, 0) << "the dim field is kept by copy and read only";

    nk_box* box = nk_ob_box(list);
    ASSERT_NE(box, nullptr);
    // Only the two coordinates that all three points have are examined. The first ones are 1, 3
    // and -1, giving -1 to 3; the second ones are 2, 4 and 0, giving 0 to 4.
    EXPECT_EQ(box->min[0], -1);
    EXPECT_EQ(box->max[0], 3);
    EXPECT_EQ(box->min[1], 0);
    EXPECT_EQ(box->max[1], 4);
    double lo[2], hi[2];
    EXPECT_EQ(nk_ob_get_box(list, lo, hi), 0);
    EXPECT_EQ(hi[1], 4);
    // Invalidating leaves the box record on the list and only marks it unset, which is why
    // list->box can still be passed to nk_box_is_set.
    EXPECT_EQ(nk_ob_box_invalidate(list), 0);
    EXPECT_EQ(nk_box_is_set(list->box), 0);
    // The corner 9 lies well beyond the true maximum 3, so the next nk_ob_box shows whether the
    // stored box was returned or a fresh one computed.
    double smin[2] = {0, 0}, smax[2] = {9, 9};
    EXPECT_EQ(nk_ob_set_box(list, smin, smax), 0);
    EXPECT_EQ(nk_ob_box(list)->max[0], 9) << "a set box is kept";

    void* copy = nk_ob_copy(list);
    ASSERT_NE(copy, nullptr);
    // The copy's dim field becomes 3, the dimension of b and c, although nk_ob_dim of the source
    // answers 2 from its first object. The box set above is not carried over.
    EXPECT_EQ(static_cast<nk_list*>(copy)->dim, 3);
    EXPECT_EQ(static_cast<nk_list*>(copy)->box, nullptr);
    EXPECT_EQ(nk_compare(list, copy), 0);
    // The expected size is the list record, one link record per element and whatever each object
    // reports for itself. A box set on the list has no term in this sum.
    EXPECT_EQ(nk_ob_bytes(list), static_cast<int>(sizeof(nk_list) + 3 * sizeof(nk_list_link)) +
                                     nk_ob_bytes(a) + nk_ob_bytes(b) + nk_ob_bytes(c));
    release(list);
    nk_ob_free(&copy);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);

    // An empty list has no first object to answer for it: its dimension is -1, it has no box, and
    // asking for the corners fails. Removing from it returns 0.
    nk_list* empty = list_of({});
    EXPECT_EQ(nk_ob_sub(empty, 0), nullptr);
    EXPECT_EQ(nk_ob_dim(empty), -1);
    EXPECT_EQ(nk_ob_box(empty), nullptr);
    EXPECT_EQ(nk_ob_get_box(empty, lo, hi), -1);
    EXPECT_EQ(nk_list_remove(empty), 0);
    release(empty);
}

TEST(Lists, MovingAReferencedPointMovesACopy) {
    kt::HeapScope heap;
    nk_point* shared = point({1, 1, 1});
    nk_point* own = point({0, 0, 0});
    // The flag 0 makes the list refer to the point without owning it, while the next append hands
    // over its point. The two links thus take different paths when the list is moved.
    nk_list* list = list_of({shared}, 0);
    nk_list_append(list, own, 1);
    double v[3] = {1, 2, 3};
    EXPECT_EQ(nk_ob_translate(list, v), 0);
    EXPECT_EQ(shared->array[0], 1.0) << "the referenced point is untouched";
    auto* moved = static_cast<nk_point*>(nk_ob_sub(list, 0));
    EXPECT_NE(moved, shared);
    EXPECT_EQ(moved->array[2], 4.0);
    // Once the moved copy has replaced the shared point, the link owns its object. Later moves
    // therefore work on the copy in place, which keeps the pointer moved valid below, and shared
    // needs its own release at the end.
    EXPECT_EQ(list->link0->owned, 1);
    EXPECT_EQ(own->array[1], 2.0);

    double c[3] = {0, 0, 0}, n[3] = {0, 0, 1}, r0[4] = {1, 0, 0, 1}, r1[4] = {0, 1, 0, 0},
           r2[4] = {0, 0, 1, 0}, r3[4] = {0, 0, 0, 1};
    double* m[4] = {r0, r1, r2, r3};
    // The translated copy is (2, 3, 4). Doubling about the origin gives (4, 6, 8), reflecting in
    // the plane through the origin with normal z gives (4, 6, -8), and the matrix adds 1 to the
    // first coordinate, giving 5.
    EXPECT_EQ(nk_ob_scale(list, c, 2), 0);
    EXPECT_EQ(moved->array[0], 4.0);
    EXPECT_EQ(nk_ob_reflect(list, c, n), 0);
    EXPECT_EQ(moved->array[2], -8.0);
    EXPECT_EQ(nk_ob_transform(list, m), 0);
    EXPECT_EQ(moved->array[0], 5.0);
    release(list);
    release(shared);
    EXPECT_TRUE(heap.heap.live.empty());
}

TEST(Lists, CompareAndPrint) {
    kt::HeapScope heap;
    nk_list* two = list_of({point({1, 2}), point({1, 2, 3})});
    nk_list* three = list_of({point({1, 2}), point({1, 2, 3}), point({0})});
    nk_list* other = list_of({point({1, 2}), point({1, 2, 4})});
    // Differing lengths are reported as 501. Lists of equal length are compared object by object,
    // so the last coordinate, 3 against 4, leads to 502. Objects of different classes give -4
    // below.
    EXPECT_EQ(nk_compare(two, three), 501);
    EXPECT_STREQ(nk_message_text(two, nk_compare(two, three)), "1: Lists have different lengths");
    EXPECT_EQ(nk_compare(two, other), 502);
    nk_point* lone = point({1});
    EXPECT_EQ(nk_compare(lone, two), -4);
    {
        kt::PrintCapture capture;
        EXPECT_EQ(nk_ob_print(two, 1), 0);
        // The printed dimension is the list's dim field, still 0 on a list that was not made by
        // copying; nk_ob_dim would answer 2 here.
        EXPECT_EQ(capture.text(), "CLASS: NK_LIST\nThe list has 2 links and dimension 0.\n");
    }
    {
        kt::PrintCapture capture;
        EXPECT_EQ(nk_ob_print(two, 2), 0);
        std::string text = capture.text();
        EXPECT_NE(text.find("List 0 CLASS: NK_POINT\npoint pointer: "), std::string::npos) << text;
        EXPECT_NE(text.find("List 1 CLASS: NK_POINT\n"), std::string::npos);
    }
    {
        kt::PrintCapture capture;
        EXPECT_EQ(nk_ob_print(lone, 2), 0);
        std::string text = capture.text();
        EXPECT_NE(text.find("->dim          1\n"), std::string::npos) << text;
        EXPECT_NE(text.find("( 1 )\n"), std::string::npos) << text;
        // The box is created first because the level 3 print is expected to show its corners. The
        // capture keeps accumulating, so its text now holds the output of both prints.
        nk_ob_box(lone);
        nk_ob_print(lone, 3);
        EXPECT_NE(capture.text().find("bounding box min          1\n"), std::string::npos);
    }
    // A link may hold a null object. The level 2 print visits the elements and so meets it and
    // fails, and the release below must still cope with such a link.
    nk_list_append(two, nullptr, 0);
    {
        kt::PrintCapture capture;
        EXPECT_EQ(nk_ob_print(two, 2), -1) << "an element without object fails";
    }
    release(two);
    release(three);
    release(other);
    release(lone);
    EXPECT_TRUE(heap.heap.live.empty());
}

// The first pass counts how many allocations one copy takes, and the second repeats the copy that
// many times, failing a different allocation each time. HeapScope empties the pools on entry, so
// each round builds the same list from the same state. The nested list makes the copy recurse.
TEST(Lists, CopyAndReadFailCleanlyOnEveryAllocation) {
    long total;
    {
        kt::HeapScope heap;
        nk_list* list = list_of({point({1, 2}), list_of({point({3})})});
        long before = heap.heap.allocations;
        void* copy = nk_ob_copy(list);
        total = heap.heap.allocations - before;
        nk_ob_free(&copy);
        release(list);
    }
    for (long k = 1; k <= total; ++k) {
        kt::HeapScope heap;
        nk_list* list = list_of({point({1, 2}), list_of({point({3})})});
        // The heap counts from the start of its scope, so the allocations spent on building the
        // list are added. If that took 8, k = 1 fails the ninth, which is the copy's first.
        heap.heap.fail_at = heap.heap.allocations + k;
        EXPECT_EQ(nk_ob_copy(list), nullptr) << k;
        release(list);
        // With the source released, a block still live here would be part of a half-built copy
        // that the failed call left behind.
        EXPECT_TRUE(heap.heap.live.empty()) << k;
    }
}

TEST(Points, Methods) {
    kt::HeapScope heap;
    double* given = nk_alloc_doubles(2);
    given[0] = 3, given[1] = 4;
    auto* p = static_cast<nk_point*>(nk_point_new(2, given));
    // The point adopts the array it is given instead of copying it, so releasing p frees it as
    // well. An array together with dimension 0 is refused on the next line, which leaves given
    // with p.
    EXPECT_EQ(p->array, given);
    EXPECT_EQ(nk_point_new(0, given), nullptr);
    auto* bare = static_cast<nk_point*>(nk_point_new(0, nullptr));
    EXPECT_EQ(bare->array, nullptr);
    EXPECT_EQ(nk_check(bare), 0);
    auto* zeroed = static_cast<nk_point*>(nk_point_new(3, nullptr));
    EXPECT_EQ(zeroed->array[2], 0.0);

    EXPECT_EQ(nk_ob_box(bare), nullptr);
    nk_box* box = nk_ob_box(p);
    ASSERT_NE(box, nullptr);
    // A point is its own box: both corners are the coordinate array itself. The box thus follows
    // each move without being recomputed, and setting other corners is refused.
    EXPECT_EQ(box->min, p->array);
    EXPECT_EQ(box->max, p->array);
    EXPECT_EQ(nk_check(p), 0);
    EXPECT_EQ(nk_ob_set_box(p, nullptr, nullptr), -1);
    double lo[2], hi[2];
    EXPECT_EQ(nk_ob_get_box(p, lo, hi), 0);
    EXPECT_EQ(hi[1], 4.0);
    EXPECT_EQ(nk_ob_get_box(bare, lo, hi), -1);
    // The 16 is two doubles of 8 bytes. The box record counts because nk_ob_box created it above,
    // but its corners add nothing since they share the array.
    EXPECT_EQ(nk_ob_bytes(p), static_cast<int>(sizeof(nk_point) + 16 + sizeof(nk_box)));

    nk_point* q = point({3, 4});
    EXPECT_EQ(nk_compare(p, q), 0) << "boxes are not compared";
    nk_point* far = point({3, 4.001});
    EXPECT_EQ(nk_compare(p, far), 504);
    nk_point* three = point({3, 4, 0});
    EXPECT_EQ(nk_compare(p, three), 501);
    EXPECT_EQ(nk_compare(bare, bare), 0);
    // The array is taken away for a moment to reach the codes for a missing array on the first
    // side, 502, and on the second, 503. It must be put back before q is released, or the array
    // would stay live on the counting heap.
    double* keep = q->array;
    q->array = nullptr;
    EXPECT_EQ(nk_compare(q, p), 502);
    EXPECT_EQ(nk_compare(p, q), 503);
    EXPECT_EQ(nk_ob_copy(q), nullptr);
    q->array = keep;

    void* copy = nk_ob_copy(p);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(static_cast<nk_point*>(copy)->array, p->array);
    EXPECT_NE(static_cast<nk_point*>(copy)->box, nullptr);

    double c[2] = {1, 0}, n[2] = {1, 0}, v[2] = {1, 1};
    // From (3, 4), reflecting in the line x = 1 gives x = 2 - 3 = -1. Scaling by 3 about (1, 0)
    // gives x = 1 + 3 * (-2) = -5 and y = 12, and the translation leads to (-4, 13).
    EXPECT_EQ(nk_ob_reflect(p, c, n), 0);
    EXPECT_DOUBLE_EQ(p->array[0], -1.0);
    EXPECT_EQ(nk_ob_scale(p, c, 3), 0);
    EXPECT_DOUBLE_EQ(p->array[0], -5.0);
    EXPECT_DOUBLE_EQ(p->array[1], 12.0);
    EXPECT_EQ(nk_ob_translate(p, v), 0);
    EXPECT_DOUBLE_EQ(p->array[1], 13.0);
    EXPECT_EQ(box->max[1], 13.0) << "the box shares the array";

    // A point of two coordinates takes three rows of three, the last column being the translation,
    // and a null pointer ends the rows. From (-4, 13) this gives x = 2 * -4 = -8 and y = 13 + 1 =
    // 14.
    double r0[3] = {2, 0, 0}, r1[3] = {0, 1, 1}, r2[3] = {0, 0, 1};
    double* m3[4] = {r0, r1, r2, nullptr};
    EXPECT_EQ(nk_ob_transform(p, m3), 0);
    EXPECT_DOUBLE_EQ(p->array[0], -8.0);
    EXPECT_DOUBLE_EQ(p->array[1], 14.0);
    // Three rows for a point of three coordinates: refused before the method runs.
    double s0[4] = {9, 0, 0, 0}, s1[4] = {0, 9, 0, 0}, s2[4] = {0, 0, 9, 0};
    double* rows3[4] = {s0, s1, s2, nullptr};
    three->array[0] = 1;
    EXPECT_EQ(nk_ob_transform(three, rows3), -1);
    EXPECT_EQ(three->array[0], 1.0);

    // The hook is a plain function: what it saw lives beside it and starts again with each run.
    static int displayed;
    static double shown[4];
    displayed = 0;
    std::fill(std::begin(shown), std::end(shown), -1.0);
    EXPECT_EQ(nk_ob_display(p), -1) << "no display hook";
    nk_point_display_hook = [](double* h) {
        ++displayed;
        for (int i = 0; i < 4; ++i) shown[i] = h[i];
        return 0;
    };
    EXPECT_EQ(nk_ob_display(p), 0);
    // The hook is handed four values whatever the point's dimension: for two coordinates the third
    // is filled with 0 and the fourth with 1.
    EXPECT_EQ(shown[2], 0.0);
    EXPECT_EQ(shown[3], 1.0);
    // The list takes over copy, so releasing the list frees it. Displaying the list calls the hook
    // once for its single point, which brings the count to 2.
    nk_list* list = list_of({copy});
    EXPECT_EQ(nk_ob_display(list), 0);
    EXPECT_EQ(displayed, 2);
    EXPECT_EQ(nk_ob_display(bare), -1);
    // The hook is global to the kernel, so it is cleared before it can be called from another
    // test.
    nk_point_display_hook = nullptr;

    release(list);
    for (nk_point* o : {p, bare, zeroed, q, far, three}) release(o);
    EXPECT_TRUE(heap.heap.live.empty());
    EXPECT_EQ(heap.heap.size_mismatches, 0);
}

// Every check message of both classes, reached by a crafted corruption that
// the test undoes before freeing.
TEST(ListsAndPoints, EveryCheckMessage) {
    kt::HeapScope heap;
    // Numbers up to 12 are results of the list check; those above 100 belong to the point check
    // with 100 added, so 103 means check number 3 on the point.
    struct Case {
        const char* name;
        int expected;
        std::function<void(nk_list*, nk_point*)> corrupt, repair;
    };
    // The lambdas capture these slots by reference. One slot of each type is enough because each
    // repair runs before the next corruption overwrites what was saved.
    nk_list_link* saved = nullptr;
    int saved_int = 0;
    double* saved_array = nullptr;
    Case cases[] = {
        {"list record", 1, [](nk_list*, nk_point*) { nk_class_get(NK_LIST)->size = 1; },
         [](nk_list*, nk_point*) { nk_class_get(NK_LIST)->size = sizeof(nk_list); }},
        {"negative length", 2, [&](nk_list* l, nk_point*) { saved_int = l->length, l->length = -1; },
         [&](nk_list* l, nk_point*) { l->length = saved_int; }},
        {"empty with link0", 3, [&](nk_list* l, nk_point*) { saved_int = l->length, l->length = 0; },
         [&](nk_list* l, nk_point*) { l->length = saved_int; }},
        {"empty with link", 4,
         [&](nk_list* l, nk_point*) {
             // Both fields are cleared so that the check for an empty list with a link0 passes and
             // the one for the leftover current link is reached.
             saved_int = l->length, saved = l->link0;
             l->length = 0, l->link0 = nullptr;
         },
         [&](nk_list* l, nk_point*) { l->length = saved_int, l->link0 = saved; }},
        {"no link0", 5, [&](nk_list* l, nk_point*) { saved = l->link0, l->link0 = nullptr; },
         [&](nk_list* l, nk_point*) { l->link0 = saved; }},
        {"bad object", 6, [&](nk_list* l, nk_point*) { static_cast<nk_point*>(l->link0->object)->dim = -1; },
         [&](nk_list* l, nk_point*) { static_cast<nk_point*>(l->link0->object)->dim = 2; }},
        {"null next", 7, [&](nk_list* l, nk_point*) { saved = l->link0->next, l->link0->next = nullptr; },
         [&](nk_list* l, nk_point*) { l->link0->next = saved; }},
        {"null prev", 8, [&](nk_list* l, nk_point*) { saved = l->link0->prev, l->link0->prev = nullptr; },
         [&](nk_list* l, nk_point*) { l->link0->prev = saved; }},
        {"next's prev", 9,
         [&](nk_list* l, nk_point*) { saved = l->link0->next->prev, l->link0->next->prev = l->link0->prev; },
         [&](nk_list* l, nk_point*) { l->link0->next->prev = saved; }},
        {"prev's next", 10,
         [&](nk_list* l, nk_point*) { saved = l->link0->prev->next, l->link0->prev->next = l->link0->next; },
         [&](nk_list* l, nk_point*) { l->link0->prev->next = saved; }},
        {"length", 11, [&](nk_list* l, nk_point*) { saved_int = l->length, l->length = 5; },
         [&](nk_list* l, nk_point*) { l->length = saved_int; }},
        {"current link outside", 12,
         [&](nk_list* l, nk_point*) {
             // The address of a local integer stands for a link that is certainly not in the ring.
             saved = l->link, l->link = reinterpret_cast<nk_list_link*>(&saved_int);
         },
         [&](nk_list* l, nk_point*) { l->link = saved; }},
        {"point record", 101, [](nk_list*, nk_point*) { nk_class_get(NK_POINT)->parent = 1; },
         [](nk_list*, nk_point*) { nk_class_get(NK_POINT)->parent = NK_GOB; }},
        {"negative dim", 102, [](nk_list*, nk_point* p) { p->dim = -2; },
         [](nk_list*, nk_point* p) { p->dim = 2; }},
        {"no array", 103, [&](nk_list*, nk_point* p) { saved_array = p->array, p->array = nullptr; },
         [&](nk_list*, nk_point* p) { p->array = saved_array; }},
        {"array with dim 0", 104, [](nk_list*, nk_point* p) { p->dim = 0; },
         [](nk_list*, nk_point* p) { p->dim = 2; }},
        {"bad box", 105, [](nk_list*, nk_point* p) { p->box->max = nullptr; },
         [](nk_list*, nk_point* p) { p->box->max = p->array; }},
    };
    // All points here have two coordinates because several repairs write the dimension back as a
    // plain 2 instead of a saved value.
    nk_list* list = list_of({point({1, 2}), point({3, 4}), point({5, 6})});
    nk_point* p = point({1, 2});
    // The box has to exist before the last case, which writes through p->box.
    nk_ob_box(p);
    EXPECT_EQ(nk_check(list), 0);
    EXPECT_EQ(nk_check(p), 0);
    for (const auto& c : cases) {
        bool on_point = c.expected > 100;
        void* obj = on_point ? static_cast<void*>(p) : static_cast<void*>(list);
        int number = on_point ? c.expected - 100 : c.expected;
        c.corrupt(list, p);
        EXPECT_EQ(nk_check(obj), number) << c.name;
        testing::internal::CaptureStderr();
        int printed = nk_class_get(nk_class_id(obj))->check_print(obj, 0);
        std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, 100) << c.name;
        std::string text = std::string("\t") + nk_message_text(obj, number);
        EXPECT_NE(out.find(text), std::string::npos) << c.name << ": " << out;
        c.repair(list, p);
        // Checks that the repair really took. Some cases alter the class record shared by the
        // whole kernel, and damage left there would reach every later case.
        EXPECT_EQ(nk_check(obj), 0) << c.name;
    }
    release(list);
    release(p);
    EXPECT_TRUE(heap.heap.live.empty());
}

}  // namespace
}  // namespace list_point_test
