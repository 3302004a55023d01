/*
 * Checks single properties without a manager: default state, type names, ordering, clamping,
 * notification and reset. The static below function gives the strict order that bounds are tested
 * with, so its results for vectors and lists explain the clamping cases after it. A recorder
 * attached as callback shows which sets are reported and with what value. Enumerations get their
 * own tests, since they check against a list of choices instead of bounds and notify by a
 * different rule.
 */
#include "ExternalLibraries/Corvel/base/src/prop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

namespace {

using corvel::base_prop;
using corvel::enum_prop_t;
using corvel::prop_t;
using corvel::vec_t;
using v2 = vec_t<2, double>;
using v3 = vec_t<3, double>;
using doubles = std::vector<double>;
using points = std::vector<v2>;

const double nan = std::numeric_limits<double>::quiet_NaN();

// Collects what an emitting property reports.
template <class T>
struct recorder {
    // The three lists grow together, so one index describes one call.
    std::vector<T> seen;
    std::vector<base_prop*> props;
    std::vector<std::string> names;
    void on_set(base_prop* prop, const char* name, const T& value) {
        props.push_back(prop);
        names.push_back(name);
        seen.push_back(value);
    }
    void attach(prop_t<T>& prop) {
        // The property owns the callback, but the callback is given a bare pointer to this
        // recorder, which therefore has to outlive the last notifying set.
        prop.set_callback(std::make_unique<corvel::value_set_cb<recorder, T>>(this, &recorder::on_set));
    }
};

TEST(CorvelProp, FreshPropertyFields) {
    prop_t<double> p("slice_depth", 0.15);
    EXPECT_EQ(p.name, "slice_depth");
    EXPECT_EQ(p.group, 0);
    EXPECT_EQ(p.hint, 0.01);
    EXPECT_FALSE(p.has_hint);
    EXPECT_FALSE(p.advanced);
    EXPECT_TRUE(p.units.empty() && p.info.empty() && p.note.empty());
    EXPECT_EQ(p.get_value(), 0.15);
    EXPECT_EQ(p.get_default(), 0.15);
    // A null pointer stands for a bound that was not set.
    EXPECT_EQ(p.get_min(), nullptr);
    EXPECT_EQ(p.get_max(), nullptr);
    EXPECT_FALSE(p.emits());
    EXPECT_TRUE(p.is_default());

    // The setters return the property itself, which is what makes chaining work.
    prop_t<double>& same = p.set_units("mm").set_info("depth of a slice");
    EXPECT_EQ(&same, &p);
    EXPECT_EQ(p.units, "mm");
    EXPECT_EQ(p.info, "depth of a slice");
}

TEST(CorvelProp, TypeNamesAndTypes) {
    struct Case {
        std::shared_ptr<base_prop> prop;
        const char* name;
        // std::type_index wraps a type_info so that it can be stored and compared by value in this
        // table.
        std::type_index type;
    };
    const Case cases[] = {
        {std::make_shared<prop_t<int>>("a", 1), "int", typeid(int)},
        {std::make_shared<prop_t<bool>>("a", true), "bool", typeid(bool)},
        {std::make_shared<prop_t<double>>("a", 1.0), "double", typeid(double)},
        {std::make_shared<prop_t<std::string>>("a", "x"), "string", typeid(std::string)},
        {std::make_shared<prop_t<v3>>("a", v3()), "vec_t<3>", typeid(v3)},
        {std::make_shared<prop_t<doubles>>("a", doubles{}), "vector<double>", typeid(doubles)},
        {std::make_shared<prop_t<std::vector<std::string>>>("a", std::vector<std::string>{}),
         "vector<string>", typeid(std::vector<std::string>)},
        {std::make_shared<prop_t<points>>("a", points{}), "vector<vec_t<2> >", typeid(points)},
        {std::make_shared<enum_prop_t>("a", std::vector<std::string>{"x"}, "x"), "string",
         typeid(std::string)},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.prop->get_type_name(), c.name);
        EXPECT_EQ(std::type_index(c.prop->get_type_info()), c.type) << c.name;
    }
}

TEST(CorvelProp, OrderOfTheValueTypes) {
    EXPECT_TRUE(prop_t<bool>::below(false, true));
    EXPECT_FALSE(prop_t<bool>::below(true, false));
    EXPECT_TRUE(prop_t<std::string>::below("B", "a"));  // byte-wise
    // Comparisons with NaN are false both ways, so it is neither under a minimum nor over a
    // maximum.
    EXPECT_FALSE(prop_t<double>::below(nan, 1.0));
    EXPECT_FALSE(prop_t<double>::below(1.0, nan));
    // Dominance: unordered vectors are below neither way.
    EXPECT_TRUE(prop_t<v3>::below(v3(0, 0, 0), v3(0, 1, 0)));
    // The order is strict: equal vectors are not below each other. In the next pair x is smaller
    // but y is larger, so neither vector is below.
    EXPECT_FALSE(prop_t<v3>::below(v3(0, 1, 0), v3(0, 1, 0)));
    EXPECT_FALSE(prop_t<v3>::below(v3(-1, 5, 0), v3(0, 0, 0)));
    EXPECT_FALSE(prop_t<v3>::below(v3(0, 0, 0), v3(-1, 5, 0)));
    // Lexicographic; a shorter sequence with an equal beginning is below.
    EXPECT_TRUE(prop_t<doubles>::below({1, 2}, {1, 2, 0}));
    EXPECT_TRUE(prop_t<doubles>::below({1, 1, 9}, {1, 2}));
    EXPECT_FALSE(prop_t<doubles>::below({1, 2}, {1, 2}));
    EXPECT_TRUE(prop_t<std::vector<std::string>>::below({"a"}, {"a", ""}));
    // Unordered pairs of 2-vectors are skipped.
    EXPECT_TRUE(prop_t<points>::below({v2(-1, 5), v2(0, 0)}, {v2(0, 0), v2(1, 1)}));
    // The first pair is unordered and skipped; the second, (2, 2) against (1, 1), decides against
    // below. With no deciding pair the lengths count: equal lengths give false, a shorter first
    // list gives true.
    EXPECT_FALSE(prop_t<points>::below({v2(-1, 5), v2(2, 2)}, {v2(0, 0), v2(1, 1)}));
    EXPECT_FALSE(prop_t<points>::below({v2(-1, 5)}, {v2(0, 0)}));
    EXPECT_TRUE(prop_t<points>::below({v2(-1, 5)}, {v2(0, 0), v2(0, 0)}));
}

TEST(CorvelProp, NotifiesOnlyOnChangeWhenAsked) {
    prop_t<int> p("count", 3);
    recorder<int> r;
    r.attach(p);
    // Setting the current value again tells no one, even with notification asked for.
    p.set_value(3, true);
    EXPECT_TRUE(r.seen.empty());
    // With false the new value is stored silently.
    p.set_value(4, false);
    EXPECT_EQ(p.get_value(), 4);
    EXPECT_TRUE(r.seen.empty());
    p.set_value(5, true);
    ASSERT_EQ(r.seen, std::vector<int>{5});
    EXPECT_EQ(r.props[0], &p);
    EXPECT_EQ(r.names[0], "count");
    EXPECT_FALSE(p.is_default());
}

TEST(CorvelProp, ClampedSetNotifiesWithTheRequestedValue) {
    prop_t<double> p("offset", 0);
    recorder<double> r;
    r.attach(p);
    p.set_min(-1000);
    // An infinite maximum is a valid bound that lets 1e300 through.
    p.set_max(std::numeric_limits<double>::infinity());
    p.set_value(-2000, true);
    EXPECT_EQ(p.get_value(), -1000);
    p.set_value(-2000, true);  // old value is -1000, the request differs
    EXPECT_EQ(p.get_value(), -1000);
    // The callback receives the requested -2000, not the stored -1000, so a listener that needs
    // the real value has to read it from the property.
    EXPECT_EQ(r.seen, (doubles{-2000, -2000}));
    p.set_value(1e300, true);
    EXPECT_EQ(p.get_value(), 1e300);

    // A NaN is below no bound, so clamping cannot stop it: a bounded
    // number refuses it, keeps its value and tells no one.
    p.set_value(nan, true);
    EXPECT_EQ(p.get_value(), 1e300);
    p.set_value(-nan, false);
    EXPECT_EQ(p.get_value(), 1e300);
    // Two clamped sets and 1e300 make three; the NaN sets added none.
    EXPECT_EQ(r.seen.size(), 3u);
    prop_t<double> only_max("scale", 2);
    // One bound is enough to make the property refuse NaN.
    only_max.set_max(4);
    only_max.set_value(nan, false);
    EXPECT_EQ(only_max.get_value(), 2);
    // Without bounds there is nothing to protect: the value is taken.
    prop_t<double> free("free", 1);
    free.set_value(nan, false);
    EXPECT_TRUE(std::isnan(free.get_value()));

    // Upper bound; bounds do not clamp the current value when set.
    prop_t<double> q("spacing", 10);
    q.set_max(5);
    // The value 10 stays above the new maximum until the next set, where 7 is cut to 5, and to 6
    // once the bound has been raised.
    EXPECT_EQ(q.get_value(), 10);
    q.set_value(7, false);
    EXPECT_EQ(q.get_value(), 5);
    q.set_max(6);
    q.set_value(7, false);
    EXPECT_EQ(q.get_value(), 6);
    ASSERT_NE(q.get_max(), nullptr);
    EXPECT_EQ(*q.get_max(), 6);
}

TEST(CorvelProp, VectorBounds) {
    prop_t<v3> vp("center", v3(1, 1, 1));
    vp.set_min(v3(0, 0, 0));
    // Clamping works on the whole vector. Since y is 5, this one is not below the minimum and is
    // kept, although x lies under it.
    vp.set_value(v3(-1, 5, 0), false);
    EXPECT_EQ(vp.get_value(), v3(-1, 5, 0));
    // No component is above the bound and two are under it, so the whole vector is replaced by the
    // bound.
    vp.set_value(v3(-1, -1, 0), false);
    EXPECT_EQ(vp.get_value(), v3(0, 0, 0));

    prop_t<doubles> dp("depths", {});
    dp.set_min({1, 2});
    // The second element decides, 1 against 2, so the entire list becomes {1, 2} and the 9 is
    // lost. The longer {1, 2, 0} is above the bound and stays.
    dp.set_value({1, 1, 9}, false);
    EXPECT_EQ(dp.get_value(), (doubles{1, 2}));
    dp.set_value({1, 2, 0}, false);
    EXPECT_EQ(dp.get_value(), (doubles{1, 2, 0}));

    prop_t<points> pp("spline_points", {});
    pp.set_max({v2(1, 1)});
    pp.set_value({v2(2, 2)}, false);
    EXPECT_EQ(pp.get_value(), (points{v2(1, 1)}));
    pp.set_value({v2(2, -2)}, false);  // unordered: kept
    EXPECT_EQ(pp.get_value(), (points{v2(2, -2)}));
}

TEST(CorvelProp, IsDefaultAndReset) {
    prop_t<doubles> dp("d", {1, 2});
    dp.set_value({1, 2, 3}, false);
    EXPECT_FALSE(dp.is_default());
    dp.set_value({1, 2}, false);
    EXPECT_TRUE(dp.is_default());
    // A NaN default is unequal to itself, so even a fresh property does not count as default.
    EXPECT_FALSE(prop_t<double>("n", nan).is_default());

    prop_t<double> p("x", 2);
    recorder<double> r;
    r.attach(p);
    // At the default already, reset changes nothing and stays silent. After the silent set to 3 it
    // does notify, with the default 2.
    p.reset();
    EXPECT_TRUE(r.seen.empty());
    p.set_value(3, false);
    p.reset();
    EXPECT_EQ(p.get_value(), 2);
    EXPECT_EQ(r.seen, doubles{2});

    // A reference from get_value follows later values.
    const double& live = p.get_value();
    p.set_value(8, false);
    EXPECT_EQ(live, 8);
}

TEST(CorvelEnumProp, ChoicesAndNotification) {
    // "pdf" is listed twice but kept once, which leaves four choices.
    enum_prop_t p("output", {"eps", "pdf", "dxf", "none", "pdf"}, "eps");
    EXPECT_EQ(p.get_choices().size(), 4u);
    recorder<std::string> r;
    r.attach(p);
    p.set_value("pdf", true);
    // Unlike a plain property, an enumeration reports an accepted value even when it equals the
    // current one.
    p.set_value("pdf", true);
    EXPECT_EQ(p.get_value(), "pdf");
    EXPECT_EQ(r.seen, (std::vector<std::string>{"pdf", "pdf"}));

    testing::internal::CaptureStdout();
    p.set_value("svg", true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "svg is not a valid choice for output\n");
    EXPECT_EQ(p.get_value(), "pdf");
    EXPECT_EQ(r.seen.size(), 2u);

    // Through the base class the override still applies.
    prop_t<std::string>& base = p;
    testing::internal::CaptureStdout();
    // The message is printed for a refused value even when no notification is asked for.
    base.set_value("", false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " is not a valid choice for output\n");
    EXPECT_EQ(p.get_value(), "pdf");
}

TEST(CorvelEnumProp, DefaultOutsideTheChoices) {
    // The default is not checked against the choices, so the property can start with a value that
    // set_value would refuse.
    enum_prop_t p("mode", {"a", "b"}, "c");
    EXPECT_EQ(p.get_value(), "c");
    EXPECT_TRUE(p.is_default());
    p.set_min("z");  // bounds never apply to choices
    p.set_value("a", false);
    EXPECT_EQ(p.get_value(), "a");
    testing::internal::CaptureStdout();
    // reset passes through the same check as set_value, so the default "c" is refused and "a"
    // stays.
    p.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "c is not a valid choice for mode\n");
    EXPECT_EQ(p.get_value(), "a");
}

}  // namespace
