/*
 * Pins down a table of six colours and two lookups on it. Membership compares components exactly,
 * so an offset of 0.0000001 already counts as a different colour. Removal yields a separate list
 * and leaves its input alone.
 */
#include "ExternalLibraries/Corvel/base/src/colors.h"

#include <gtest/gtest.h>

namespace {

using corvel::colors_without;
using corvel::has_color;
using corvel::standard_colors;
using c3 = corvel::vec_t<3, double>;

TEST(Colors, StandardTableInOrder) {
    const std::vector<c3> want = {c3(1, 0, 0), c3(0, 1, 0), c3(0, 0, 1),
                                  c3(1, 1, 0), c3(1, 0, 1), c3(0, 1, 1)};
    EXPECT_EQ(standard_colors, want);
}

TEST(Colors, MembershipIsExact) {
    struct Case {
        c3 color;
        bool in_table;
    } cases[] = {
        {c3(1, 0, 0), true},   {c3(0, 1, 1), true},  {c3(1, 0, 0.0000001), false},
        {c3(-1, 0, 0), false}, {c3(1, 1, 1), false}, {c3(0, 0, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(has_color(c.color, standard_colors), c.in_table) << c.color[0] << c.color[1] << c.color[2];
    EXPECT_FALSE(has_color(c3(1, 0, 0), {}));
}

TEST(Colors, WithoutDropsEveryEqualEntryAndKeepsOrder) {
    EXPECT_EQ(colors_without(standard_colors, c3(1, 0, 0)),
              std::vector<c3>({c3(0, 1, 0), c3(0, 0, 1), c3(1, 1, 0), c3(1, 0, 1), c3(0, 1, 1)}));
    EXPECT_EQ(colors_without({c3(1, 0, 0), c3(0, 1, 0), c3(1, 0, 0)}, c3(1, 0, 0)),
              std::vector<c3>({c3(0, 1, 0)}));
    EXPECT_EQ(colors_without(standard_colors, c3(0.5, 0, 0)), standard_colors);
    // Checked last, because the calls above were given the shared table itself and must not have
    // shortened it.
    EXPECT_EQ(standard_colors.size(), 6u);
}

}  // namespace
