/*
 * Pins down how a number with a minimum and maximum behaves, and how it is written to and read
 * from a property list item. The range is only stored beside the value and does not limit it.
 * Reading back is all or nothing: an item of the wrong shape leaves the target as it was.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Support/akBoundedValue.h"

using akSupport::BoundedDouble;
using akSupport::BoundedInt;

namespace {

vn::Reference<akPLST::Item> numbers(std::initializer_list<double> values) {
    vn::Reference<akPLST::Array> a(new akPLST::Array);
    for (double v : values) a->append(new akPLST::Double(v));
    return a;
}

}  // namespace

// An unset range is stored as minimum 1 and maximum 0, an interval that contains nothing. Giving
// only a value, as in BoundedDouble(4), leaves the range in that state.
TEST(BoundedValue, DefaultsAreZeroInTheUnsetRange) {
    const BoundedDouble d;
    const BoundedInt i;
    EXPECT_EQ(d.value(), 0);
    EXPECT_EQ(d.minimum(), 1);
    EXPECT_EQ(d.maximum(), 0);
    EXPECT_TRUE(d.range().isUnset());
    EXPECT_EQ(i.value(), 0);
    EXPECT_EQ(i.minimum(), 1);
    EXPECT_EQ(i.maximum(), 0);
    EXPECT_EQ(BoundedDouble(4).minimum(), 1);
}

TEST(BoundedValue, ValueIsNeverClampedAndRangeIsAnInterval) {
    BoundedDouble d(0.5, 0, 1);
    d.setValue(5);
    EXPECT_EQ(double(d), 5);
    EXPECT_EQ(d.minimum(), 0);
    EXPECT_EQ(d.maximum(), 1);
    d.setRange(vnLinear::Interval(-2, 2));
    EXPECT_EQ(d.value(), 5);
    EXPECT_EQ(d.range().min, -2);
    EXPECT_EQ(d.range().max, 2);
    const BoundedDouble fromRange(3, vnLinear::Interval(1, 9));
    EXPECT_EQ(fromRange.minimum(), 1);
    EXPECT_EQ(fromRange.maximum(), 9);
}

// The fraction is (value - minimum) / (maximum - minimum), here 2.5 / 10 = 0.25. With an empty
// span, 0 / 0 gives NaN and 1 / 0 gives infinity, so callers have to expect both.
TEST(BoundedValue, FractionDividesWithoutGuard) {
    EXPECT_EQ(BoundedDouble(2.5, 0, 10).fraction(), 0.25);
    EXPECT_TRUE(std::isnan(BoundedDouble(3, 3, 3).fraction()));
    EXPECT_TRUE(std::isinf(BoundedDouble(4, 3, 3).fraction()));
}

TEST(BoundedValue, ItemFormIsValueMinimumMaximum) {
    vn::Reference<akPLST::Item> item;
    akPLST::convert(item, BoundedInt(2, 0, 10));
    EXPECT_TRUE(item->sameShape(numbers({0, 0, 0}).get()));
    vn::vector<double> read;
    akPLST::convert(read, item);
    EXPECT_EQ(std::vector<double>(read.begin(), read.end()), (std::vector<double>{2.0, 0.0, 10.0}));

    akPLST::convert(item, BoundedDouble(0.5, -1, 1.5));
    BoundedDouble d;
    akPLST::convert(d, item);
    EXPECT_EQ(d.value(), 0.5);
    EXPECT_EQ(d.minimum(), -1);
    EXPECT_EQ(d.maximum(), 1.5);

    BoundedInt i;
    // Doubles are cut toward zero when read into ints, so -2.9 becomes -2 and not -3.
    akPLST::convert(i, numbers({2.9, -2.9, 7.5}));
    EXPECT_EQ(i.value(), 2);
    EXPECT_EQ(i.minimum(), -2);
    EXPECT_EQ(i.maximum(), 7);
    // Elements after the third are ignored; ints saturate.
    akPLST::convert(i, numbers({1, 2, 3e10, 4}));
    EXPECT_EQ(i.maximum(), 2147483647);
}

TEST(BoundedValue, WrongShapedItemsLeaveTheValueUnchanged) {
    vn::Reference<akPLST::Array> withText(new akPLST::Array);
    // The first and third elements are valid numbers, so a reader that stored elements as it went
    // would leave 1 or 3 behind instead of 7 and 8.
    withText->append(new akPLST::Double(1));
    withText->append(new akPLST::String("x"));
    withText->append(new akPLST::Double(3));
    for (const vn::Reference<akPLST::Item>& item :
         {numbers({1, 2}), numbers({}), vn::Reference<akPLST::Item>(withText), numbers({}),
          vn::Reference<akPLST::Item>(new akPLST::Double(1)), vn::Reference<akPLST::Item>()}) {
        BoundedDouble d(7, 6, 8);
        BoundedInt i(7, 6, 8);
        akPLST::convert(d, item);
        akPLST::convert(i, item);
        EXPECT_EQ(d.value(), 7);
        EXPECT_EQ(d.maximum(), 8);
        EXPECT_EQ(i.value(), 7);
        EXPECT_EQ(i.minimum(), 6);
    }
}
