/*
 * Exercises FabSliceParams on its own: its defaults, what each mode implies, the rule tying
 * sliceDepth to stockDepth, copying, and undo and redo. Every test works on the params of a
 * Pipeline it builds itself. Value fields are assigned directly, while mode and distribution are
 * set inside a TypedMod that is then committed. Whole attributes are compared as text through
 * describe. The last test drives the fields through an akTXN::Manager and keeps its own copy of
 * the expected fields beside each state.
 */
#include <gtest/gtest.h>

#include <array>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>
#include <limits>

#include "FabTestSupport.h"

namespace slice_params_test {
namespace {

using namespace fab_test;
using akDMD::TypedMod;

// Sets every field to a value other than its default.
void setEverything(FabSliceParams& p) {
    vnLinear::AffineMatrix frame;
    frame.setAxes(vnLinear::Point(1.5, -2.25, 3.0), vnLinear::Vector(0, 0, 1), vnLinear::Vector(1, 0, 0),
                  vnLinear::Vector(0, 1, 0));
    p.units.assign("cm");
    p.sliceFrame.assign(frame);
    p.splitLargeParts.assign(true);
    p.checkThinness.assign(true);
    p.outline.assign(false);
    // The step gives each number its own value, so two swapped fields would show: minArea gets
    // 1.375, kerf 2.5, and so on up to 11.5 for partDiameter. All are multiples of 1/8 and so
    // exact in binary.
    double v = 0.25;
    for (akDMD::Value<double>* field :
         {&p.minArea, &p.kerf, &p.sliceOffset, &p.stockWidth, &p.stockHeight, &p.stockDepth, &p.reserved1,
          &p.reserved2, &p.reserved3, &p.partDiameter})
        field->assign(v += 1.125);
    // Left out of the loop and set after it: stockDepth is 7.0 by now and the spacing may not lie
    // below it, so 100.5 stays as given.
    p.sliceDepth.assign(100.5);
    p.depths1.assign(list({3, 1, 2}));
    p.depths2.assign(list({-1.5, 0.75}));
    vn::vector<vnLinear::Point2> points;
    points.push_back({1, 2});
    points.push_back({-3, 4.5});
    p.splinePoints.assign(points);
    // Mode and distribution go through setters, not assignable values; both changes share this one
    // record.
    TypedMod<FabSliceParams> m(&p);
    p.setMode(FabSliceParams::Spline);
    p.setDistribution(FabSliceParams::BySpacing);
    m.commit();
}

TEST(SliceParams, ANewAttributeHoldsTheDefaults) {
    Pipeline f;
    const FabSliceParams& p = *f.params;
    EXPECT_EQ(p.getMode(), FabSliceParams::None);
    EXPECT_EQ(p.getDistribution(), FabSliceParams::ByCount);
    EXPECT_STREQ(p.units.get().c_str(), "in");
    EXPECT_TRUE(p.sliceFrame.get() == vnLinear::AffineMatrix::Identity);
    EXPECT_EQ(p.stockWidth.get(), 16.0);
    EXPECT_EQ(p.stockHeight.get(), 12.0);
    // The depth tests below build on these two defaults: a case that leaves a field alone still
    // expects 0.155 for the stock or 0.6 for the spacing.
    EXPECT_EQ(p.stockDepth.get(), 0.155);
    EXPECT_EQ(p.sliceDepth.get(), 0.6);
    EXPECT_EQ(p.partDiameter.get(), 0.045);
    EXPECT_TRUE(p.outline.get());
    EXPECT_FALSE(p.splitLargeParts.get());
    EXPECT_FALSE(p.checkThinness.get());
    EXPECT_EQ(p.minArea.get(), 0.0);
    EXPECT_EQ(p.kerf.get(), 0.0);
    EXPECT_EQ(p.sliceOffset.get(), 0.0);
    EXPECT_EQ(p.reserved1.get(), -1.0);
    EXPECT_EQ(p.reserved2.get(), -1.0);
    EXPECT_EQ(p.reserved3.get(), 1.7976931348623157e308);
    EXPECT_EQ(p.depths1.get().size(), 0);
    EXPECT_EQ(p.depths2.get().size(), 0);
    EXPECT_EQ(p.splinePoints.get().size(), 0);
}

TEST(SliceParams, ModesTwoToFourAreInterlocked) {
    struct Case {
        FabSliceParams::Mode mode;
        bool interlocked, spline, radial;
    };
    const Case cases[] = {{FabSliceParams::None, false, false, false},
                          {FabSliceParams::Stacked, false, false, false},
                          {FabSliceParams::Interlocked, true, false, false},
                          {FabSliceParams::Spline, true, true, false},
                          {FabSliceParams::Radial, true, false, true}};
    // One pipeline serves all cases, so each mode replaces the one before it. Going from Spline to
    // Radial, for example, must also turn isSplineMode off again.
    Pipeline f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TypedMod<FabSliceParams> m(f.params);
        f.params->setMode(c.mode);
        m.commit();
        EXPECT_EQ(f.params->isInterlocked(), c.interlocked);
        EXPECT_EQ(f.params->isSplineMode(), c.spline);
        EXPECT_EQ(f.params->isRadialMode(), c.radial);
    }
}

TEST(SliceParams, TheSliceSpacingNeverStaysBelowTheStockDepth) {
    struct Case {
        const char* name;
        double stockDepth, sliceDepth;  // assigned in this order; NaN leaves the field alone
        double expectedSlice, expectedStock;
    };
    const double keep = std::numeric_limits<double>::quiet_NaN();
    // The spacing ends as the larger of the two depths: stock 0.7 against the default 0.6 gives
    // 0.7, and spacing 0.1 against the default 0.155 gives 0.155. The stock itself is not
    // adjusted, so lowering it to 0.1 leaves 0.6 in place.
    const Case cases[] = {
        {"a thicker stock drags the spacing up", 0.7, keep, 0.7, 0.7},
        {"a spacing below the stock snaps back", keep, 0.1, 0.155, 0.155},
        {"a thinner stock leaves the spacing", 0.1, keep, 0.6, 0.1},
        {"a spacing above the stock stays", keep, 0.9, 0.9, 0.155},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipeline f;
        // NaN is the one value that differs from itself, so this comparison skips the field that
        // the case leaves alone.
        if (c.stockDepth == c.stockDepth) f.params->stockDepth.assign(c.stockDepth);
        if (c.sliceDepth == c.sliceDepth) f.params->sliceDepth.assign(c.sliceDepth);
        EXPECT_EQ(f.params->sliceDepth.get(), c.expectedSlice);
        EXPECT_EQ(f.params->stockDepth.get(), c.expectedStock);
        // The assignments were given no record, and none may stay open on the parameters
        // afterwards.
        EXPECT_FALSE(f.params->isBeingModified());
    }
}

TEST(SliceParams, TheRuleAlsoHoldsForBothDepthsChangedInOneRecord) {
    Pipeline f;
    TypedMod<FabSliceParams> m(f.params);
    f.params->stockDepth.assign(0.5, &m);
    f.params->sliceDepth.assign(0.3, &m);
    // The last value written is 0.3, but the stock in the same record is 0.5, so the committed
    // spacing has to be 0.5.
    m.commit();
    EXPECT_EQ(f.params->sliceDepth.get(), 0.5);
}

// A copy takes the stock depth before the spacing, so a spacing below the
// default stock depth survives (the declared order would lift it).
TEST(SliceParams, ACopyEqualsItsSourceEvenWithAThinStock) {
    Pipeline f;
    setEverything(*f.params);
    // The stock goes first: it is 7.0 after setEverything and would lift a spacing of 0.1. The
    // final 0.1 is valid over a stock of 0.05 yet below the default 0.155, so a copy that set the
    // spacing first would end with 0.155.
    f.params->stockDepth.assign(0.05);
    f.params->sliceDepth.assign(0.1);
    akDMD::Object* other = akDMD::Object::create(nullptr);
    akDMD::Attribute* copy = f.params->createInstance(0, akDMD::CopyContext{other, f.params});
    other->addAttribute(copy);
    // Guards the static_cast below, which does no check of its own.
    ASSERT_NE(dynamic_cast<FabSliceParams*>(copy), nullptr);
    EXPECT_EQ(copy->object(), other);
    EXPECT_EQ(describe(*static_cast<FabSliceParams*>(copy)), describe(*f.params));
    f.services.dispose(other);
}

// Every field kind, mode and distribution changes, undo and redo, against
// a plain model of the fields, checked after every step.
TEST(SliceParams, UndoAndRedoFollowAModelOverThreeHundredSeededSteps) {
    Pipeline f;
    FabSliceParams& p = *f.params;
    akTXN::Manager& manager = f.manager();
    // The fixed seed makes a failing step repeatable. Boost's distribution is used because the
    // standard leaves the results of std::uniform_int_distribution to each library.
    boost::random::mt19937 rng(20261213);
    auto pick = [&](int n) { return boost::random::uniform_int_distribution<int>(0, n - 1)(rng); };
    auto value = [&]() { return pick(1000) / 1000.0; };
    const char* const unitTexts[] = {"in", "ft", "mm", "cm"};

    // The model's history: the fields expected in each state.
    std::vector<vn::Reference<akTXN::State>> states{manager.currentState()};
    std::vector<Fields> history{fieldsOf(p)};
    // Index of the current state in both vectors; states[at] and history[at] describe the same
    // moment and must grow and shrink together.
    std::size_t at = 0;
    int undos = 0, redos = 0;
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        // Ten kinds of change, three of undo, three of redo.
        const int kind = pick(16);
        // Undo needs an earlier state and redo a later one. Without it the step becomes an edit
        // through kind % 10 below: 10 to 12 act as 0 to 2, and 13 to 15 as 3 to 5.
        if (kind >= 10 && kind < 13 && at > 0) {
            manager.gotoState(states[--at]);
            ++undos;
        } else if (kind >= 13 && at + 1 < states.size()) {
            manager.gotoState(states[++at]);
            ++redos;
        } else {
            // A copy, so the history entry of the current state stays intact for a later undo.
            Fields model = history[at];
            manager.beginTransaction();
            switch (kind % 10) {
                case 0:
                    model.units = unitTexts[pick(4)];
                    p.units.assign(model.units.c_str());
                    break;
                case 1:
                    for (auto& row : model.frame.m)
                        for (double& v : row) v = value();
                    p.sliceFrame.assign(model.frame);
                    break;
                case 2: {
                    const int k = pick(3);
                    model.flags[k] = !model.flags[k];
                    (p.*kFlags[k]).assign(model.flags[k]);
                    break;
                }
                case 3:
                case 4: {
                    const int k = pick(11);
                    const double v = value();
                    const bool changed = model.numbers[k] != v;
                    model.numbers[k] = v;
                    // The model repeats the depth rule after storing v: a spacing of 0.1 over a
                    // stock of 0.155 becomes 0.155, and a stock of 0.7 under a spacing of 0.6
                    // lifts the spacing to 0.7.
                    if (changed && (k == kSliceDepth || k == kStockDepth))
                        model.numbers[kSliceDepth] =
                            std::max(model.numbers[kSliceDepth], model.numbers[kStockDepth]);
                    (p.*kNumbers[k]).assign(v);
                    break;
                }
                case 5:
                case 6: {
                    vn::vector<double>& entries = kind % 10 == 5 ? model.depths1 : model.depths2;
                    entries.clear();
                    // Draws 0 to 4 entries, so empty lists are covered too.
                    for (int n = pick(5); n > 0; --n) entries.push_back(value());
                    (kind % 10 == 5 ? p.depths1 : p.depths2).assign(entries);
                    break;
                }
                case 7:
                    model.spline.clear();
                    for (int n = pick(4); n > 0; --n) model.spline.push_back({value(), value()});
                    p.splinePoints.assign(model.spline);
                    break;
                case 8: {
                    model.mode = pick(5);
                    TypedMod<FabSliceParams> m(&p);
                    p.setMode(FabSliceParams::Mode(model.mode));
                    m.commit();
                    break;
                }
                default: {
                    model.distribution = pick(3);
                    TypedMod<FabSliceParams> m(&p);
                    p.setDistribution(FabSliceParams::Distribution(model.distribution));
                    m.commit();
                    break;
                }
            }
            manager.commit();
            // An edit after an undo discards the states that could have been redone. With six
            // states and at = 3, indices 0 to 3 stay, the new state becomes index 4 and at moves
            // there.
            states.resize(at + 1);
            history.resize(at + 1);
            states.push_back(manager.currentState());
            history.push_back(model);
            ++at;
        }
        // Stops at the first mismatch, since later steps build on this state.
        ASSERT_EQ(describe(p), describe(history[at]));
    }
    // The walk went both ways often enough to mean something.
    EXPECT_GT(undos, 20);
    EXPECT_GT(redos, 10);
}

}  // namespace
}  // namespace slice_params_test
