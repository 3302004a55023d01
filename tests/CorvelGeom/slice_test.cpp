// Slices (frame check, part names), the slicer's error texts and the
// union-find that decides whether parts hold together.
#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/slicer.h"

using namespace corvel;

namespace {

using v3 = vec_t<3, double>;

// Checks how a slice validates its frame and renames its parts, what texts the slicer's errors
// give, and how the union-find joins keys. Helpers build frames from columns and lists of shared
// parts that start with a known name, so a test can see through its own pointers whether a slice's
// constructor touched them. Matrix results are compared with values worked out by hand. The
// union-find is pinned on small cases first and then run against a plain array of labels. The
// tests share no state.
mat_t<3> frame_of(v3 a, v3 b, v3 c) {
    mat_t<3> f;
    f.set_column(0, a);
    f.set_column(1, b);
    f.set_column(2, c);
    return f;
}

part_list_t parts(int n) {
    part_list_t list;
    for (int i = 0; i < n; ++i) {
        list.push_back(boost::shared_ptr<part_t>(new part_t(4, 0.02)));
        list.back()->name = "old";
    }
    return list;
}

std::vector<std::string> names(const part_list_t& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p->name);
    return out;
}

// A name is label, slice number and position counted from 1, joined by dashes. An empty label
// drops its dash too, and a lone part gets no position: number 7 with one part gives "7", number 3
// with two gives "3-1" and "3-2".
TEST(Slice, NamesItsPartsFromLabelAndNumber) {
    struct {
        const char* label;
        int number, count;
        std::vector<std::string> expected;
    } cases[] = {
        {"Y", 12, 3, {"Y-12-1", "Y-12-2", "Y-12-3"}},
        {"", 7, 1, {"7"}},
        {"Z", 3, 1, {"Z-3"}},
        {"", 3, 2, {"3-1", "3-2"}},
        {"Z", 4, 0, {}},
    };
    for (const auto& c : cases) {
        const part_list_t list = parts(c.count);
        slice_t s(c.label, mat_t<3>::identity(), c.number, 1.5, list);
        EXPECT_EQ(names(list), c.expected) << c.label << c.number;
        EXPECT_EQ(s.parts, list);
        EXPECT_EQ(s.depth, 1.5);
    }
}

TEST(Slice, ChecksTheFrameIsOrthonormal) {
    // The third column is the cross product of the first two, (1, 0, 0) x (0, 0, 1) = (0, -1, 0),
    // and it is what normal() returns.
    const mat_t<3> turned = frame_of(v3(1, 0, 0), v3(0, 0, 1), v3(0, -1, 0));
    const slice_t s("", turned, 1, 0, {});
    EXPECT_EQ(s.normal(), v3(0, -1, 0));

    // Rounded sines and cosines bring the product only near the identity, which is why the check
    // needs a tolerance.
    const double c = std::cos(0.3), sn = std::sin(0.3);
    EXPECT_NO_THROW(slice_t("", frame_of(v3(c, sn, 0), v3(-sn, c, 0), v3(0, 0, 1)), 1, 0, {}));

    const part_list_t list = parts(1);
    // 1.0001 squared is 1.00020001, so the product misses the identity by about 2e-4, far more
    // than the 1e-10 allowed.
    const mat_t<3> scaled = frame_of(v3(1.0001, 0, 0), v3(0, 1, 0), v3(0, 0, 1));
    const std::string text =
        "src/Components/ExternalLibraries/Corvel/geom/src/slice:slice_t:6: assertion failed, condition = "
        "(frame.transpose()*frame-mat_t<3>::id()).norm() < 1e-10";
    // The failure is both printed, with a line end, and thrown, so capturing has to begin before
    // the constructor runs.
    testing::internal::CaptureStdout();
    try {
        slice_t bad("Z", scaled, 1, 0, list);
        ADD_FAILURE() << "no error";
    } catch (const data_error& e) {
        EXPECT_EQ(e.what(), text);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), text + "\n");
    // A refused frame must leave the names alone, so the check has to come before the renaming.
    EXPECT_EQ(list[0]->name, "old");
}

TEST(MatFrame, ProductsTransposeNormAndDeterminant) {
    mat_t<3> a;
    int k = 1;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) a(i, j) = k++;
    // With 9 here the rows would be dependent and the determinant 0; with 10 it is 1 * 2 - 2 *
    // (-2) + 3 * (-3) = -3.
    a(2, 2) = 10;  // 1 2 3 / 4 5 6 / 7 8 10
    EXPECT_DOUBLE_EQ(a.det(), -3);
    EXPECT_EQ(a.transpose()(0, 2), 7);
    EXPECT_EQ(a.column(1), v3(2, 5, 8));
    EXPECT_EQ(a * v3(1, 0, -1), v3(-2, -2, -3));
    const mat_t<3> p = a.transpose() * a;
    EXPECT_EQ(p(0, 1), 1 * 2 + 4 * 5 + 7 * 8);
    EXPECT_DOUBLE_EQ((a - a).norm(), 0);
    EXPECT_DOUBLE_EQ(mat_t<3>::id().norm(), std::sqrt(3.0));
    // Swapping two axes keeps the columns orthonormal but makes them left-handed, which shows in
    // the determinant's sign.
    const mat_t<3> swapped = frame_of(v3(1, 0, 0), v3(0, 0, 1), v3(0, 1, 0));
    EXPECT_EQ(swapped.det(), -1);
}

struct boom_t : std::exception {
    const char* what() const noexcept override { return "boom"; }
};

TEST(SlicerErrors, Texts) {
    auto named = [](const char* n) {
        boost::shared_ptr<part_t> p(new part_t(4, 0.02));
        p->name = n;
        return p;
    };
    slicer::multiple_components_error_t components;
    components.components = {{named("3"), named("4")}, {named("Z-1-2")}, {}};
    const std::string fixed =
        "parts fall into multiple connected components; model will fall apart\ncomponents =";
    slicer::multiple_components_error_t one;
    one.components = {{named("A")}};

    const slicer::exceptional_error_t outline("outline error", boom_t());
    const slicer::part_too_small_error_t small;
    const slicer::notch_intersects_hole_error_t hole;
    const slicer::two_spline_parts_intersect_t spline;
    // The table holds references, so the errors are locals that outlive it.
    const struct {
        const corvel::error_t& error;
        std::string text;
    } cases[] = {
        {components, fixed + " [3,4] [Z-1-2] []"},
        {one, fixed + " [A]"},
        {outline, "outline error: boom"},
        {small, "part is smaller than filter area."},
        {hole, "notch intersects hole in part"},
        {spline,
         "two spline parts intersect (notching occurs only between spline parts and non-spline parts)"},
    };
    for (const auto& c : cases) {
        // Asking twice shows that building the text leaves nothing behind that changes the next
        // one.
        EXPECT_EQ(c.error.message(), c.text);
        EXPECT_EQ(c.error.message(), c.text);
    }
}

// For a user the pieces are said in one line, however many parts there are.
TEST(SlicerErrors, ComponentsSummaryIsOneShortLine) {
    auto named = [](const std::string& n) {
        boost::shared_ptr<part_t> p(new part_t(4, 0.02));
        p->name = n;
        return p;
    };
    auto piece = [&](const std::string& prefix, int parts) {
        std::vector<boost::shared_ptr<part_t>> out;
        for (int i = 1; i <= parts; ++i) out.push_back(named(prefix + std::to_string(i)));
        return out;
    };
    slicer::multiple_components_error_t two, many;
    two.components = {piece("Z-", 1), piece("Y-", 3)};
    // Piece 7 is the largest, so it can't just be taken from the front. 399 pieces of 2 and one of
    // 30 make 828 parts; 798 lie outside the largest, and 795 remain after the three named.
    for (int g = 0; g < 400; ++g)
        many.components.push_back(piece("Y-" + std::to_string(g) + "-", g == 7 ? 30 : 2));
    const struct {
        const slicer::multiple_components_error_t& error;
        std::string text;
    } cases[] = {
        {two,
         "model will fall apart into 2 pieces that no notch joins: the largest holds 3 of 4 parts, the other "
         "piece holds 1 (Z-1)"},
        {many,
         "model will fall apart into 400 pieces that no notch joins: the largest holds 30 of 828 parts, the "
         "other pieces hold 798 (Y-0-1, Y-1-1, Y-2-1 and 795 more)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.summary(), c.text);
        EXPECT_EQ(c.error.summary().find('\n'), std::string::npos);
    }
}

TEST(SlicerErrors, MultipleNotchesNamesTheSliceEvenOnceItIsGone) {
    slicer::multiple_notches_error_t e;
    {
        boost::shared_ptr<slice_t> s(new slice_t("Y", mat_t<3>::identity(), 9, 0, {}));
        e.slice = s;
        // Copied while it is still 9, for the message to use once the slice is destroyed.
        e.slice_number = s->number;
        s->number = 11;  // the live slice is read while it exists
        EXPECT_EQ(e.message(), "multiple notches against slice 11");
    }
    // The error does not keep the slice alive; if it did, this would still read 11.
    EXPECT_EQ(e.message(), "multiple notches against slice 9");
}

TEST(SlicerErrors, TooManyPagesIsCaughtByType) {
    try {
        throw slicer::too_many_pages_t();
    } catch (const std::exception& e) {
        EXPECT_NE(dynamic_cast<const slicer::too_many_pages_t*>(&e), nullptr);
        EXPECT_STREQ(e.what(), std::exception().what());
    }
}

TEST(DisjointSets, RanksOfTheGivenKeys) {
    {
        disjoint_sets_t d;
        // An unknown key counts as its own root, and asking about it stores nothing.
        EXPECT_TRUE(d.is_root(42));
        EXPECT_EQ(d.find(42), 42);
        EXPECT_TRUE(d.parent.empty());
        EXPECT_TRUE(d.rank.empty());
    }
    {
        disjoint_sets_t d;
        // On equal ranks the first argument's root wins and its rank grows by one.
        EXPECT_EQ(d.join(1, 2), 1);
        EXPECT_EQ(d.rank.at(1), 1);
        EXPECT_EQ(d.rank.at(2), 0);
        EXPECT_EQ(d.find(2), 1);
        EXPECT_FALSE(d.is_root(2));
        // 3 has rank 0 against rank 1, so it goes under 1 although it is given first, and the rank
        // of 1 stays.
        EXPECT_EQ(d.join(3, 1), 1);
        EXPECT_EQ(d.find(3), 1);
        EXPECT_EQ(d.rank.at(1), 1);
    }
    {
        disjoint_sets_t d;
        d.join(1, 2);
        // Joining through the child 2 hangs 3 directly under the root 1 and raises that root's
        // rank to 2, whereas joining 3 with the root itself left it at 1.
        EXPECT_EQ(d.join(2, 3), 1);
        EXPECT_EQ(d.rank.at(1), 2);
        EXPECT_EQ(d.parent.at(3), 1);
    }
    {
        disjoint_sets_t d;
        // A key joined to itself gets a rank but no parent entry.
        EXPECT_EQ(d.join(5, 5), 5);
        EXPECT_EQ(d.rank.at(5), 0);
        EXPECT_TRUE(d.parent.empty());
    }
}

TEST(DisjointSets, AgreesWithANaiveOracle) {
    // The fixed seed repeats the same keys on each run, so a failure can be reproduced.
    boost::random::mt19937 gen(7);
    boost::random::uniform_int_distribution<int> key(0, 59);
    disjoint_sets_t d;
    std::vector<int> label(60);
    for (int i = 0; i < 60; ++i) label[i] = i;
    for (int step = 0; step < 400; ++step) {
        const int a = key(gen), b = key(gen);
        if (step % 3 == 2) {
            EXPECT_EQ(d.find(a) == d.find(b), label[a] == label[b]);
            continue;
        }
        const long r = d.join(a, b);
        EXPECT_EQ(d.find(a), r);
        EXPECT_EQ(d.find(b), r);
        // Both labels are copied first because the loop overwrites label[b]; comparing with it
        // directly would miss the keys after b.
        const int from = label[b], to = label[a];
        for (int& l : label)
            if (l == from) l = to;
    }
    for (int a = 0; a < 60; ++a)
        for (int b = 0; b < 60; ++b) ASSERT_EQ(d.find(a) == d.find(b), label[a] == label[b]) << a << ' ' << b;
    for (const auto& [k, p] : d.parent) EXPECT_NE(k, p);
}

}  // namespace
