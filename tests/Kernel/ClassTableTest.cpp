/*
 * Checks what the kernel sets up at its start, namely tolerances, binomial coefficients and the
 * table of class records, and then the generic entries that find an object's class by the id in
 * its first field and call that class's methods. Numbers are mostly compared by bit pattern,
 * because later results depend on the last digit. The class table and the check hooks are global,
 * so a test that plants a record, changes one or sets a hook puts the old state back before it
 * ends.
 */
#include "KernelTestSupport.h"

#include "Kernel/nk_class.h"
#include "Kernel/nk_numerics.h"
#include "Kernel/nk_vec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

// Comparing patterns is stricter than ==, which takes 0.0 and -0.0 as equal.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The plain recursion that the memo must reproduce bit for bit.
double binomial_recursive(int n, int k) {
    if (k > n || k < 0) return 0.0;
    // Folds k to the smaller side by symmetry: for n = 10, k = 9, n / 2 = 5 is below 9, so k
    // becomes 1 and the answer is 10.
    if (n / 2 < k) k = n - k;
    if (k == 0) return 1.0;
    if (k == 1) return n;
    if (k == 2) return static_cast<double>(n) * (n - 1) / 2.0;
    // Two calls for each step make the cost grow exponentially with n, which is why the caller
    // stops at n = 26.
    return binomial_recursive(n - 1, k - 1) + binomial_recursive(n - 1, k);
}

// The saved record and row pointers must still match after two more calls, so a repeated start may
// neither rebuild nor move the tables that others already point into.
TEST(KernelStart, SecondInitChangesNothing) {
    double eps = nk_tol_eps;
    nk_class_record* ob = nk_class_get(NK_OB);
    double* row = nk_binomial_rows[65];
    EXPECT_EQ(nk_init(), 0);
    EXPECT_EQ(nk_init(), 0);
    EXPECT_EQ(bits(nk_tol_eps), bits(eps));
    EXPECT_EQ(nk_class_get(NK_OB), ob);
    EXPECT_EQ(nk_binomial_rows[65], row);
}

TEST(KernelStart, TolerancesMatchTheirValuesBitForBit) {
    struct Case {
        const char* name;
        double value, expected;
    } cases[] = {
        {"eps", nk_tol_eps, 2.220446049250313e-16},
        {"eps10", nk_tol_eps10, 2.220446049250313e-15},
        {"eps_sq", nk_tol_eps_sq, 4.930380657631324e-32},
        {"sqrt_eps", nk_tol_sqrt_eps, 1.4901161193847656e-08},
        {"1e5", nk_tol_1e5, 1e-5},
        {"1e6", nk_tol_1e6, 1e-6},
        {"1e10", nk_tol_1e10, 1e-10},
        {"1e12", nk_tol_1e12, 1e-12},
        {"1e20", nk_tol_1e20, 1e-20},
        {"sin_half_deg", nk_sin_half_deg, 0.008726535498373935},
        {"sin2_half_deg", nk_sin2_half_deg, 7.615242180438042e-05},
        {"cos_half_deg", nk_cos_half_deg, 0.9999619230641713},
        {"dist_loose", nk_tol_dist_loose, std::nextafter(1e-5, 0.0)},
    };
    for (const auto& c : cases) EXPECT_EQ(bits(c.value), bits(c.expected)) << c.name;
    // Both are exact powers of two, since the square of 2^-52 is 2^-104, so this checks the
    // decimal literals in the table as well.
    EXPECT_EQ(bits(nk_tol_eps), bits(std::ldexp(1.0, -52)));
    EXPECT_EQ(bits(nk_tol_eps_sq), bits(std::ldexp(1.0, -104)));
}

TEST(KernelStart, BinomialRowsAndMemoAgree) {
    // This value is above 2^53, so a double cannot hold each integer of its size. The cast rounds
    // to the nearest double, and the table must hold that same one.
    EXPECT_EQ(bits(nk_binomial_rows[65][32]), bits(static_cast<double>(3609714217008132870ULL)));
    for (int n = 0; n <= 65; ++n) {
        EXPECT_EQ(nk_binomial_rows[n][0], 1.0);
        EXPECT_EQ(nk_binomial_rows[n][n], 1.0);
        for (int k = 0; k <= n; ++k)
            ASSERT_EQ(bits(nk_binomial(n, k)), bits(nk_binomial_rows[n][k])) << n << " " << k;
    }
    // The recursion itself, where it is cheap enough to run.
    for (int n = 0; n <= 26; ++n)
        for (int k = -1; k <= n + 1; ++k) ASSERT_EQ(bits(nk_binomial(n, k)), bits(binomial_recursive(n, k)));
    struct Case {
        int n, k;
        double expected;
    } cases[] = {
        {52, 26, 495918532948104.0},    {51, 25, 247959266474052.0}, {5, 7, 0.0}, {10, 9, 10.0}, {5, -1, 0.0},
        {65, 32, 3609714217008132870.0}};
    for (const auto& c : cases) EXPECT_EQ(nk_binomial(c.n, c.k), c.expected) << c.n << " " << c.k;
    // Beyond the memo the same sums are formed row by row.
    double row66[67];
    // Builds row 66 from row 65 by Pascal's rule, with 1 at both ends. The sums are rounded at
    // this size, so only the same additions give the same bits.
    for (int k = 0; k <= 66; ++k)
        row66[k] = k == 0 || k == 66 ? 1.0 : nk_binomial_rows[65][k - 1] + nk_binomial_rows[65][k];
    for (int k = 0; k <= 66; ++k) EXPECT_EQ(bits(nk_binomial(66, k)), bits(row66[k])) << k;
    EXPECT_EQ(nk_binomial(200, 3), 200.0 * 199.0 * 198.0 / 6.0);
}

// An id without a record gives null, and an unknown or null tag gives id 0. The tag must match in
// full: NK_POB2 is found, while its prefix NK_PO and the longer NK_POB22 are not.
TEST(ClassTable, LookupsByIdAndTag) {
    EXPECT_EQ(nk_class_get(64), nullptr);
    EXPECT_EQ(nk_class_get(-1), nullptr);
    EXPECT_EQ(nk_class_get(0), nullptr);
    struct Case {
        const char* name;
        int id;
    } cases[] = {{"NK_POB2", 5}, {"NK_PO", 0}, {"NK_OB", 1}, {"NK_POB", 3}, {"NK_POB22", 0}, {nullptr, 0}};
    for (const auto& c : cases) EXPECT_EQ(nk_class_find(c.name), c.id) << (c.name ? c.name : "null");
    EXPECT_STREQ(nk_class_name(4), "NK_POB1");
    EXPECT_EQ(nk_class_name(0), nullptr);
    EXPECT_EQ(nk_class_name(63), nullptr);
}

// A class counts as its own ancestor, as 5 and 5 show, and siblings such as 5 and 4 are unrelated.
// Id 0 is nobody's ancestor, and ids without a record, such as 40, answer 0 instead of failing.
TEST(ClassTable, IsAWalksTheParentChain) {
    struct Case {
        int id, ancestor, expected;
    } cases[] = {{5, 3, 1}, {5, 4, 0},  {5, 0, 0},  {5, 5, 1},  {4, 1, 1},
                 {1, 2, 0}, {64, 1, 0}, {-1, 1, 0}, {40, 1, 0}, {0, 1, 0}};
    for (const auto& c : cases) EXPECT_EQ(nk_is_a(c.id, c.ancestor), c.expected) << c.id << " " << c.ancestor;
}

TEST(ClassTable, IsAEndsOnACorruptParentCycle) {
    nk_class_record cycle = *nk_class_get(NK_GOB);
    // The record names its own slot as parent, so a walk that waits for the chain to end would
    // loop forever. The test passes only if the walk gives up and answers 0.
    cycle.parent = 41;
    nk_class_record** table = nk_class_table();
    table[41] = &cycle;
    EXPECT_EQ(nk_is_a(41, NK_OB), 0);
    // The table holds a pointer to a local record, so the slot must be cleared before the function
    // returns. The check above is an EXPECT, not an ASSERT, so that this line is reached.
    table[41] = nullptr;
}

TEST(ClassTable, RecordCheckTestsInOrder) {
    nk_class_record** table = nk_class_table();
    nk_class_record probe = *nk_class_get(NK_GOB);
    table[42] = &probe;
    // Each call removes the fault reported before it, which shows the order: no record gives 4, a
    // wrong parent 1, a wrong size 3 and a wrong name 2. With parent, name and size all wrong, as
    // in the second call, the answer is 1.
    EXPECT_EQ(nk_class_record_check(43, 1, "NK_GOB", sizeof(nk_ob)), 4);
    EXPECT_EQ(nk_class_record_check(42, 2, "NK_XX", 99), 1);
    EXPECT_EQ(nk_class_record_check(42, 1, "NK_XX", 99), 3);
    EXPECT_EQ(nk_class_record_check(42, 1, "NK_XX", sizeof(nk_ob)), 2);
    EXPECT_EQ(nk_class_record_check(42, 1, "NK_GOB", sizeof(nk_ob)), 0);
    probe.name = nullptr;
    EXPECT_EQ(nk_class_record_check(42, 1, "NK_GOB", sizeof(nk_ob)), 2);
    table[42] = nullptr;
}

TEST(Messages, TextsByNumber) {
    void* ob = nk_ob_new(NK_OB);
    void* pob1 = nk_ob_new(NK_POB1);
    nk_ob bad = {50};
    // Numbers from 500 are reported less 500, so 500 reads as 0 and 501 as 1. Even so, 501 does
    // not give the text of message 1.
    struct Case {
        void* obj;
        int number;
        const char* expected;
    } cases[] = {
        {nullptr, 1, "Unknown object ID.\n"},
        {&bad, 1, "Unknown object ID.\n"},
        {ob, 0, "No errors or differences detected in NK_OB object.\n"},
        {ob, 500, "No errors or differences detected in NK_OB object.\n"},
        {ob, 1, "1: The NK_OB object class record is corrupt."},
        {ob, 7, "No NK_OB message for number 7.\n"},
        {ob, 501, "No NK_OB message for number 1.\n"},
        {ob, -3, "No NK_OB message for number -3.\n"},
        {pob1, 1, "1: The NK_POB1 class record has been corrupted."},
    };
    for (const auto& c : cases) EXPECT_STREQ(nk_message_text(c.obj, c.number), c.expected) << c.number;
    nk_ob_free(&ob);
    nk_ob_free(&pob1);
}

TEST(Messages, PrintIndentsAndEndsWithOneNewline) {
    void* ob = nk_ob_new(NK_OB);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // An indent of 2 gives four spaces before the tab, two for each level. Message 1 has no
    // newline of its own and gets one, while the text for 7 already ends in one and gets no
    // second.
    nk_message_print(ob, 1, 2);
    nk_message_print(ob, 7, 0);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "standard output is the program's";
    EXPECT_EQ(out, "    \t1: The NK_OB object class record is corrupt.\n\tNo NK_OB message for number 7.\n");
    nk_ob_free(&ob);
}

// Starts from values the hooks must overwrite: a non-null pointer and 99, so that the null object
// and the result -1 expected later can only come from the hooks.
struct HookLog {
    int before = 0, after = 0;
    void* obj = reinterpret_cast<void*>(1);
    int result = 99;
} hook_log;

TEST(GenericEntries, CheckCompareNewFreePrint) {
    hook_log = {};
    // The hook lambdas capture nothing, so they record through the global log.
    nk_check_before_hook = [](void* obj) {
        ++hook_log.before;
        hook_log.obj = obj;
    };
    nk_check_after_hook = [](void*, int result) {
        ++hook_log.after;
        hook_log.result = result;
    };
    // Both hooks run even though the null object is refused, and the second one sees the refusal
    // code.
    EXPECT_EQ(nk_check(nullptr), -1);
    EXPECT_EQ(hook_log.before, 1);
    EXPECT_EQ(hook_log.after, 1);
    EXPECT_EQ(hook_log.obj, nullptr);
    EXPECT_EQ(hook_log.result, -1);
    nk_check_before_hook = nullptr;
    nk_check_after_hook = nullptr;

    nk_ob zero = {0}, unknown = {44}, ob = {1}, gob = {2};
    EXPECT_EQ(nk_check(&zero), -2);
    EXPECT_EQ(nk_check(&unknown), -3);
    EXPECT_EQ(nk_check(&ob), 0);
    // A record registered under a tag that leads back to another id.
    nk_class_record alias = *nk_class_get(NK_OB);
    // Slot 44 now holds a record tagged NK_OB, a tag that finds id 1, so the check refuses it as
    // if it were unregistered. With its own tag the id leads back to 44, and the missing check
    // method gives -4.
    nk_class_table()[44] = &alias;
    EXPECT_EQ(nk_check(&unknown), -3);
    alias.name = "NK_ALIAS";
    alias.check = nullptr;
    EXPECT_EQ(nk_check(&unknown), -4);
    nk_class_table()[44] = nullptr;

    struct CompareCase {
        void *a, *b;
        int expected;
    } compares[] = {{nullptr, nullptr, 0}, {nullptr, &ob, -1}, {&ob, nullptr, -2},
                    {&unknown, &ob, -3},   {&ob, &gob, -4},    {&ob, &ob, 0}};
    for (const auto& c : compares) EXPECT_EQ(nk_compare(c.a, c.b), c.expected);

    kt::HeapScope scope;
    void* one = nk_ob_new(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(*static_cast<int*>(one), 1);
    // An object of the base class is nothing but its id, so the only live bytes are one int.
    EXPECT_EQ(scope.heap.live_bytes(), sizeof(int));
    EXPECT_EQ(nk_ob_new(0), nullptr);
    EXPECT_EQ(nk_ob_new(64), nullptr);
    EXPECT_EQ(nk_ob_new(-5), nullptr);
    void* copy = nk_ob_copy(one);
    EXPECT_EQ(nk_compare(one, copy), 0);
    EXPECT_EQ(nk_ob_bytes(one), static_cast<int>(sizeof(int)));
    {
        kt::PrintCapture capture;
        EXPECT_EQ(nk_ob_print(one, 0), 0);
        EXPECT_EQ(nk_ob_print(one, 2), 0);
        EXPECT_EQ(nk_ob_print(nullptr, 1), -1);
        EXPECT_EQ(capture.text(), "CLASS: NK_OB\nCLASS: NK_OB\n");
    }
    void* none = nullptr;
    EXPECT_EQ(nk_ob_free(&none), 0);
    EXPECT_EQ(nk_ob_free(nullptr), 0);
    EXPECT_EQ(nk_ob_free(&one), 0);
    EXPECT_EQ(one, nullptr);
    nk_ob_free(&copy);
    EXPECT_TRUE(scope.heap.live.empty());
    EXPECT_EQ(scope.heap.size_mismatches, 0);
    // Makes the next allocation fail, and the constructor must pass that on as null.
    scope.heap.fail_at = scope.heap.allocations + 1;
    EXPECT_EQ(nk_ob_new(NK_POB2), nullptr);
}

TEST(GenericEntries, BaseClassesDispatchTheirOwnMethods) {
    // A count of -1 marks the classes whose nparams is not compared here.
    struct Case {
        int id;
        int nparams;
    } cases[] = {{1, -1}, {2, -1}, {3, 0}, {4, 1}, {5, 2}};
    for (const auto& c : cases) {
        void* obj = nk_ob_new(c.id);
        ASSERT_NE(obj, nullptr);
        EXPECT_EQ(nk_class_id(obj), c.id);
        EXPECT_EQ(nk_check(obj), 0) << c.id;
        EXPECT_EQ(nk_ob_count(obj), 0);
        EXPECT_EQ(nk_ob_sub(obj, 0), nullptr);
        EXPECT_EQ(nk_ob_next(obj), nullptr);
        EXPECT_EQ(nk_ob_dim(obj), c.id == 1 ? -1 : 0) << c.id;
        EXPECT_EQ(nk_ob_box(obj), nullptr);
        EXPECT_EQ(nk_ob_get_box(obj, nullptr, nullptr), c.id == 1 ? -1 : 0);
        double p[3] = {0, 0, 0};
        EXPECT_EQ(nk_ob_translate(obj, p), -1) << "dimension 0 is refused";
        if (c.nparams >= 0) {
            EXPECT_EQ(nk_class_get(c.id)->nparams, c.nparams);
        }
        void* copy = nk_ob_copy(obj);
        EXPECT_EQ(nk_compare(obj, copy), 0);
        nk_ob_free(&copy);
        nk_ob_free(&obj);
    }
    // A corrupted record fails message 1, and the printing check reports it.
    nk_class_record* gob = nk_class_get(NK_GOB);
    // The record is shared by the whole program, so the parent is set wrong only for the next
    // checks and restored before the last one. Meanwhile check gives the message number 1, and
    // check_print writes the message and returns 100.
    gob->parent = 3;
    nk_ob g = {NK_GOB};
    EXPECT_EQ(nk_check(&g), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(gob->check_print(&g, 1), 100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "  \t1: The NK_GOB object class record is corrupt.\n");
    gob->parent = NK_OB;
    EXPECT_EQ(gob->check_print(&g, 1), 0);
}

}  // namespace
