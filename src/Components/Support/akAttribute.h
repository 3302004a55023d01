#pragma once

// Animatable attributes: reference-counted sources of values that may change
// with time. Consumers hold attributes and ask them for the current value each
// frame; a function attribute computes its value from another attribute, so
// chains follow one driving value.

#include "Base/vnReference.h"

namespace akSupport {

class AttributeBase : public vn::ReferenceCount {
public:
    // Whether the value can change between two evaluations.
    virtual bool dynamic() const = 0;
};

template <class T>
class Attribute : public AttributeBase {
public:
    virtual T evaluate() const = 0;
};

// A value computed from one input attribute; dynamic when the input is.
template <class R, class A>
class Func1Attr : public Attribute<R> {
public:
    explicit Func1Attr(vn::Reference<Attribute<A>> input) : mInput(input) {}
    bool dynamic() const override { return mInput && mInput->dynamic(); }
    const vn::Reference<Attribute<A>>& input() const { return mInput; }

private:
    vn::Reference<Attribute<A>> mInput;
};

// Maps the input's [x0, x1] onto [y0, y1] linearly; inputs outside give the
// ends, and the result never leaves the interval between y0 and y1.
class RampAttr : public Func1Attr<double, double> {
public:
    RampAttr(vn::Reference<Attribute<double>> input, double y0, double y1)
        : Func1Attr(input), mY0(y0), mY1(y1) {}
    double evaluate() const override;

private:
    double mX0 = 0.0;
    double mX1 = 1.0;
    double mY0;
    double mY1;
};

}  // namespace akSupport

namespace akSupport {

// One fixed value.
template <class T>
class StaticAttribute : public Attribute<T> {
public:
    explicit StaticAttribute(const T& value) : mValue(value) {}
    bool dynamic() const override { return false; }
    T evaluate() const override { return mValue; }

private:
    T mValue;
};

// A value made from two operands, computed by the deriving class; dynamic
// when either operand is.
template <class T>
class Compound2Attribute : public Attribute<T> {
public:
    Compound2Attribute(vn::Reference<Attribute<T>> first, vn::Reference<Attribute<T>> second)
        : mFirst(first), mSecond(second) {}
    bool dynamic() const override { return (mFirst && mFirst->dynamic()) || (mSecond && mSecond->dynamic()); }
    const vn::Reference<Attribute<T>>& first() const { return mFirst; }
    const vn::Reference<Attribute<T>>& second() const { return mSecond; }

private:
    vn::Reference<Attribute<T>> mFirst;
    vn::Reference<Attribute<T>> mSecond;
};

}  // namespace akSupport
