/*
 * Checks that attributes compute their value on demand: a ramp asks its input and a compound asks
 * its two operands, so a change at the driving end shows up at the next evaluate(). The answer to
 * dynamic() travels the same way, from the driving attribute up to the one that is asked. Small
 * helper attributes sit at the ends of these chains and give the tests values they can set by
 * hand.
 */
#include <gtest/gtest.h>

#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_real_distribution.hpp>

#include "Base/vnLinearMatrix.h"
#include "Support/akAttribute.h"

using akSupport::Attribute;
using akSupport::RampAttr;

namespace {

// A driving value set by hand.
class Value : public Attribute<double> {
public:
    // The second argument only sets the answer of dynamic(); the public value can be reassigned
    // either way.
    explicit Value(double v, bool changes = true) : value(v), mChanges(changes) {}
    bool dynamic() const override { return mChanges; }
    double evaluate() const override { return value; }
    double value;

private:
    bool mChanges;
};

class FixedMatrix : public Attribute<vnLinear::AffineMatrix> {
public:
    bool dynamic() const override { return false; }
    vnLinear::AffineMatrix evaluate() const override { return vnLinear::AffineMatrix(); }
};

}  // namespace

TEST(Attribute, RampMapsAndClampsItsInput) {
    struct Case {
        double y0, y1, input, expected;
    };
    const Case cases[] = {
        {10, 20, 0.5, 15}, {10, 20, -1, 10},     {10, 20, 2, 20}, {10, 20, 0, 10},
        {10, 20, 1, 20},   {20, 10, 0.25, 17.5}, {20, 10, 2, 10}, {20, 10, -3, 20},
    };
    for (const Case& c : cases) {
        vn::Reference<Value> in(new Value(c.input));
        vn::Reference<RampAttr> ramp(new RampAttr(in, c.y0, c.y1));
        EXPECT_EQ(ramp->evaluate(), c.expected) << c.y0 << "->" << c.y1 << " at " << c.input;
    }
}

// Inputs run from -0.5 to 1.5, so about half of them need clamping. The 0.1 to 0.7 ramp has ends
// with no exact binary form, where rounding alone could step past a bound. The fixed seed makes a
// failure repeatable.
TEST(Attribute, DescendingRampNeverLeavesItsRange) {
    boost::random::mt19937 generator(20240601u);
    boost::random::uniform_real_distribution<double> inputs(-0.5, 1.5);
    vn::Reference<Value> in(new Value(0));
    vn::Reference<RampAttr> down(new RampAttr(in, 20, 10));
    vn::Reference<RampAttr> up(new RampAttr(in, 0.1, 0.7));
    for (int i = 0; i < 100000; ++i) {
        in->value = inputs(generator);
        const double v = down->evaluate();
        ASSERT_GE(v, 10) << in->value;
        ASSERT_LE(v, 20) << in->value;
        const double w = up->evaluate();
        ASSERT_GE(w, 0.1) << in->value;
        ASSERT_LE(w, 0.7) << in->value;
    }
}

TEST(Attribute, ChainsFollowTheDrivingValue) {
    vn::Reference<Value> driving(new Value(0.5));
    vn::Reference<RampAttr> first(new RampAttr(driving, 0, 1));
    vn::Reference<RampAttr> second(new RampAttr(first, 100, 200));
    EXPECT_TRUE(second->dynamic());
    // 0.5 passes through the first ramp unchanged, and the second gives 100 + 0.5 * 100 = 150.
    EXPECT_EQ(second->evaluate(), 150);
    driving->value = 1;
    EXPECT_EQ(second->evaluate(), 200);
    vn::Reference<RampAttr> still(new RampAttr(new Value(0.5, false), 0, 1));
    EXPECT_FALSE(still->dynamic());
    vn::Reference<Attribute<vnLinear::AffineMatrix>> m(new FixedMatrix);
    EXPECT_FALSE(m->dynamic());
}

namespace {

// The product of two matrices, as scene transforms are composed.
class Product : public akSupport::Compound2Attribute<vnLinear::AffineMatrix> {
public:
    using Compound2Attribute::Compound2Attribute;
    // The first operand goes on the left of the product, so swapping the operands changes the
    // result.
    vnLinear::AffineMatrix evaluate() const override {
        vnLinear::AffineMatrix out;
        vnLinear::AffineMatrix::multiply(out, first()->evaluate(), second()->evaluate());
        return out;
    }
};

class MovingMatrix : public Attribute<vnLinear::AffineMatrix> {
public:
    bool dynamic() const override { return true; }
    vnLinear::AffineMatrix evaluate() const override {
        vnLinear::AffineMatrix m;
        // Row 3 holds the translation, so x moves along the first axis.
        m.m[3][0] = x;
        return m;
    }
    double x = 0;
};

}  // namespace

TEST(Attribute, CompoundIsDynamicWhenEitherOperandIs) {
    using Matrix = vnLinear::AffineMatrix;
    vnLinear::AffineMatrix scale(2.0);
    vn::Reference<Attribute<Matrix>> fixed(new akSupport::StaticAttribute<Matrix>(scale));
    EXPECT_FALSE(fixed->dynamic());
    EXPECT_EQ(fixed->evaluate(), scale);

    vn::Reference<MovingMatrix> moving(new MovingMatrix);
    vn::Reference<Attribute<Matrix>> still(new Product(fixed, fixed));
    vn::Reference<Attribute<Matrix>> left(new Product(moving, fixed));
    vn::Reference<Attribute<Matrix>> right(new Product(fixed, moving));
    EXPECT_FALSE(still->dynamic());
    EXPECT_TRUE(left->dynamic());
    EXPECT_TRUE(right->dynamic());
    moving->x = 3;
    // The left product scales the offset, 3 * 2 = 6, while in the right one the scale comes first
    // and the offset of 3 is kept.
    EXPECT_DOUBLE_EQ(left->evaluate().m[3][0], 6.0);  // moved, then scaled
    EXPECT_DOUBLE_EQ(right->evaluate().m[3][0], 3.0);
}
