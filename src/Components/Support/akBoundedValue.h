#pragma once

// Numbers that carry their own range, the values of slider-like properties.
// Nothing is enforced: the value is never clamped and the range may be empty.
// The default range is the unset interval [1, 0]. As a property-list item
// both are an array of three numbers: value, minimum, maximum.

#include "Base/vnLinearGeometry.h"
#include "Resources/PropertyList/akPLST.h"

namespace akSupport {

class BoundedDouble {
public:
    BoundedDouble() = default;
    explicit BoundedDouble(double value) : mValue(value) {}
    BoundedDouble(double value, double minimum, double maximum)
        : mValue(value), mMinimum(minimum), mMaximum(maximum) {}
    BoundedDouble(double value, const vnLinear::Interval& range)
        : mValue(value), mMinimum(range.min), mMaximum(range.max) {}

    double value() const { return mValue; }
    double minimum() const { return mMinimum; }
    double maximum() const { return mMaximum; }
    operator double() const { return mValue; }
    void setValue(double value) { mValue = value; }
    vnLinear::Interval range() const { return vnLinear::Interval(mMinimum, mMaximum); }
    void setRange(const vnLinear::Interval& range) {
        mMinimum = range.min;
        mMaximum = range.max;
    }
    // Unguarded: an empty span gives the IEEE result of dividing by zero.
    double fraction() const { return (mValue - mMinimum) / (mMaximum - mMinimum); }

private:
    double mValue = 0;
    double mMinimum = 1;
    double mMaximum = 0;
};

class BoundedInt {
public:
    BoundedInt() = default;
    BoundedInt(int value, int minimum, int maximum) : mValue(value), mMinimum(minimum), mMaximum(maximum) {}

    int value() const { return mValue; }
    int minimum() const { return mMinimum; }
    int maximum() const { return mMaximum; }
    void setValue(int value) { mValue = value; }

private:
    int mValue = 0;
    int mMinimum = 1;
    int mMaximum = 0;
};

}  // namespace akSupport

namespace akPLST {

void convert(vn::Reference<Item>& out, const akSupport::BoundedDouble& value);
void convert(vn::Reference<Item>& out, const akSupport::BoundedInt& value);
// Elements 0 to 2 of an array; an item that is not an array starting with
// three numbers leaves out unchanged. Ints are truncated toward zero and
// saturate at the ends of the int range.
void convert(akSupport::BoundedDouble& out, const vn::Reference<const Item>& item);
void convert(akSupport::BoundedInt& out, const vn::Reference<const Item>& item);

}  // namespace akPLST
