/*
 * Checks a registry of named, typed properties: registering, looking up, setting, recording
 * changes and replacing. A registration hands out a shared pointer, and later typed calls find the
 * same property by name. Two promises run through the tests: references from get stay valid and
 * follow new values, and a failed call reports a data_error and leaves the stored state alone.
 * Enumerations are reached through the string operations but answer a bad value with printed text.
 */
#include "ExternalLibraries/Corvel/base/src/prop_manager.h"

#include <gtest/gtest.h>

#include <boost/shared_ptr.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <typeindex>
#include <vector>

namespace {

using corvel::prop_manager;
using corvel::vec_t;
using v2 = vec_t<2, double>;
using v3 = vec_t<3, double>;
using points = std::vector<v2>;
using strings = std::vector<std::string>;

// The text of the data_error that f throws, or "" when it throws none.
std::string error_of(const std::function<void()>& f) {
    // Returning "" for success lets the same helper check that a call does not throw. An exception
    // of another type passes through and fails the test.
    try {
        f();
    } catch (const corvel::data_error& e) {
        return e.what();
    }
    return "";
}

TEST(CorvelPropManager, RegisteringAgainReturnsTheSameProperty) {
    prop_manager m;
    auto p = m.add_prop<double>("slice_depth", 0.15, true);
    p->set_min(0.0);
    p->set_units("in").set_info("depth");
    m.set<double>("slice_depth", 0.25);
    // A repeated registration is compared with the stored default 0.15, not with the current 0.25.
    // It therefore succeeds here and keeps the value, units and bound, while passing 0.25 below is
    // a conflict although it equals the current value.
    auto again = m.add_prop<double>("slice_depth", 0.15, true);
    EXPECT_EQ(again, p);
    EXPECT_EQ(again->get_value(), 0.25);
    EXPECT_EQ(again->units, "in");
    ASSERT_NE(again->get_min(), nullptr);
    EXPECT_EQ(error_of([&] { m.add_prop<double>("slice_depth", 0.25, true); }),
              "while adding property slice_depth: value differs from existing value.");
}

TEST(CorvelPropManager, RegistrationConflicts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    prop_manager m;
    m.add_prop<int>("count", 3, false);
    // NaN is unequal to itself, so even an identical second registration of this property counts
    // as a different default.
    m.add_prop<double>("nan", nan, false);
    m.add_prop<bool>("flag", true, true);
    m.add_prop<points>("spline_points", points{v2(0, 0), v2(1, 0)}, false);
    // The calls are stored and run later in the loop. Each one is expected to throw and change
    // nothing, so the cases do not depend on their order.
    struct Case {
        std::function<void()> call;
        const char* text;
    };
    const Case cases[] = {
        {[&] { m.add_prop<double>("count", 3.0, false); },
         "while adding property count: type differs from existing type."},
        // type is checked before the default
        {[&] { m.add_prop<double>("count", 7.0, true); },
         "while adding property count: type differs from existing type."},
        {[&] { m.add_prop<int>("count", 4, true); },
         "while adding property count: value differs from existing value."},
        {[&] { m.add_prop<double>("nan", nan, false); },
         "while adding property nan: value differs from existing value."},
        {[&] { m.add_prop<bool>("flag", true, false); },
         "while adding property flag: changing emitting state."},
        {[&] { m.add_prop<points>("spline_points", points{v2(0, 0)}, false); },
         "while adding property spline_points: value differs from existing value."},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.call), c.text);
    // Lists are compared by content: an equal default in a new vector is accepted and yields the
    // existing property.
    EXPECT_EQ(m.add_prop<points>("spline_points", points{v2(0, 0), v2(1, 0)}, false)->get_value().size(), 2u);
    EXPECT_EQ(std::type_index(m.get_type_of("count")), std::type_index(typeid(int)));
}

TEST(CorvelPropManager, LookupErrors) {
    prop_manager m;
    m.add_prop<points>("spline_points", points{}, false);
    m.add_prop<v3>("slice_normal", v3(0, 0, 1), false);
    EXPECT_EQ(error_of([&] { m.get_prop<int>("missing"); }),
              "prop_manager::get_prop: property 'missing' not found");
    // get and set go through the same lookup as get_prop, which is why their messages carry its
    // name.
    EXPECT_EQ(error_of([&] { m.get<double>("missing"); }),
              "prop_manager::get_prop: property 'missing' not found");
    EXPECT_EQ(error_of([&] { m.set<bool>("missing", true); }),
              "prop_manager::get_prop: property 'missing' not found");
    // The failed lookup added nothing.
    EXPECT_EQ(error_of([&] { m.get_type_of("missing"); }),
              "prop_manager::get_type_of: prop missing not found");
    // A name that exists with another type is an error and no conversion is tried; the text gives
    // the stored type first, then the requested one.
    EXPECT_EQ(error_of([&] { m.get<double>("spline_points"); }),
              "prop_manager::get_prop: property 'spline_points' has type'vector<vec_t<2> >', not 'double'");
    EXPECT_EQ(error_of([&] { m.set<points>("slice_normal", points{}); }),
              "prop_manager::get_prop: property 'slice_normal' has type'vec_t<3>', not 'vector<vec_t<2> >'");
    EXPECT_EQ(error_of([&] { m.get<strings>("slice_normal"); }),
              "prop_manager::get_prop: property 'slice_normal' has type'vec_t<3>', not 'vector<string>'");
    // The failed set above must not have touched the value.
    EXPECT_EQ(m.get<v3>("slice_normal"), v3(0, 0, 1));
}

TEST(CorvelPropManager, ReferencesFromGetFollowLaterValues) {
    prop_manager m;
    m.add_prop<double>("kerf", 0.01, true);
    m.add_prop<v3>("slice_up", v3(0, 1, 0), false);
    m.add_prop<points>("spline_points", points{}, false);
    m.add_prop<std::string>("label", "A", false);
    // These references are taken once, before the sets. They can follow later values only if set
    // assigns into the existing storage, so callers may keep them instead of looking the name up
    // again.
    const double& kerf = m.get<double>("kerf");
    const v3& up = m.get<v3>("slice_up");
    const points& path = m.get<points>("spline_points");
    const std::string& label = m.get<std::string>("label");
    m.set<double>("kerf", 0.02);
    m.set<v3>("slice_up", v3(1, 0, 0));
    m.set<points>("spline_points", points{v2(1, 2), v2(3, 4)});
    m.set<std::string>("label", "B");
    EXPECT_EQ(kerf, 0.02);
    EXPECT_EQ(up, v3(1, 0, 0));
    EXPECT_EQ(path, (points{v2(1, 2), v2(3, 4)}));
    EXPECT_EQ(label, "B");
}

TEST(CorvelPropManager, SetAppliesThePropertyBounds) {
    prop_manager m;
    // The bound is put on the property itself through the returned pointer, and set on the manager
    // has to respect it: -2000 is stored as -1000.
    m.add_prop<double>("offset", 0.0, true)->set_min(-1000);
    m.set<double>("offset", -2000);
    EXPECT_EQ(m.get<double>("offset"), -1000);
    // The value still moved away from 0, so clamping does not suppress the change record.
    EXPECT_EQ(m.get_changed_props().count("offset"), 1u);
}

TEST(CorvelPropManager, ChangeRecords) {
    prop_manager m;
    EXPECT_FALSE(m.is_changed());
    auto depth = m.add_prop<double>("slice_depth", 0.15, true);
    auto quiet = m.add_prop<double>("quiet", 1.0, false);
    EXPECT_TRUE(m.is_changed());  // raised by a new registration
    // Neither of these two sets leaves a record: the first repeats the current value, and the
    // second changes a property registered as not emitting.
    m.set<double>("slice_depth", 0.15);
    m.set<double>("quiet", 2.0);
    EXPECT_TRUE(m.get_changed_props().empty());
    m.set<double>("slice_depth", 0.3);
    ASSERT_EQ(m.get_changed_props().size(), 1u);
    // The map leads from the name to the property object itself, not to a copy of its value.
    EXPECT_EQ(m.get_changed_props().at("slice_depth"), depth.get());
    EXPECT_EQ(quiet->get_value(), 2.0);

    // A second manager is needed because the flag of the first is already up.
    prop_manager e;
    e.add_enum_prop("output", {"eps", "pdf"}, "eps", true);
    EXPECT_FALSE(e.is_changed());         // an enumeration does not raise it
    e.set<std::string>("output", "eps");  // every accepted value notifies
    EXPECT_TRUE(e.is_changed());
    EXPECT_EQ(e.get_changed_props().count("output"), 1u);
}

TEST(CorvelPropManager, EnumerationsThroughTheStringOperations) {
    prop_manager m;
    auto out = m.add_enum_prop("output", {"eps", "pdf", "dxf", "none"}, "pdf", false);
    // An enumeration counts as a string property, so a typed lookup and a plain string
    // registration with the same default both return the same object.
    EXPECT_EQ(m.get_prop<std::string>("output"), out);
    EXPECT_EQ(m.add_prop<std::string>("output", "pdf", false), out);
    EXPECT_EQ(error_of([&] { m.add_prop<std::string>("output", "pdf", true); }),
              "while adding property output: changing emitting state.");
    m.set<std::string>("output", "eps");
    EXPECT_EQ(m.get<std::string>("output"), "eps");
    // A value outside the choices is reported on stdout and otherwise ignored: no exception, and
    // "eps" stays.
    testing::internal::CaptureStdout();
    EXPECT_EQ(error_of([&] { m.set<std::string>("output", "svg"); }), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "svg is not a valid choice for output\n");
    EXPECT_EQ(m.get<std::string>("output"), "eps");
    EXPECT_EQ(std::type_index(m.get_type_of("output")), std::type_index(typeid(std::string)));
}

TEST(CorvelPropManager, EnumerationReplacesWithoutDanglingReferences) {
    prop_manager m;
    m.add_prop<int>("layout", 2, true);
    // This points into the int property that add_enum_prop is about to displace. The set that
    // follows also leaves a change record for it.
    const int& old_layout = m.get<int>("layout");
    m.set<int>("layout", 5);
    // Where add_prop would throw for a differing type, add_enum_prop puts a new property under the
    // name, and lookups as int fail from then on.
    const auto replacement = m.add_enum_prop("layout", {"box2d", "simple"}, "simple", false);
    EXPECT_EQ(error_of([&] { m.get_prop<int>("layout"); }),
              "prop_manager::get_prop: property 'layout' has type'string', not 'int'");
    EXPECT_EQ(m.get_prop<std::string>("layout"), replacement);
    // The earlier reference and the change record still point at live data.
    EXPECT_EQ(old_layout, 5);
    EXPECT_EQ(m.get_changed_props().at("layout")->name, "layout");

    // Registering the enumeration again with another default replaces it too. The old reference
    // keeps reading "simple" while a lookup by name gives "box2d", so references do not carry over
    // a replacement.
    const std::string& first = m.get<std::string>("layout");
    m.add_enum_prop("layout", {"box2d", "simple"}, "box2d", false);
    EXPECT_EQ(first, "simple");
    EXPECT_EQ(m.get<std::string>("layout"), "box2d");
}

TEST(CorvelPropManager, PropertyOutlivingItsManagerStopsEmitting) {
    boost::shared_ptr<corvel::prop_t<double>> kept;
    boost::shared_ptr<corvel::enum_prop_t> kept_enum;
    {
        // The inner scope destroys the manager while both properties live on through the shared
        // pointers held outside.
        boost::shared_ptr<prop_manager> m(new prop_manager);
        kept = m->add_prop<double>("kerf", 0.01, true);
        kept_enum = m->add_enum_prop("output", {"eps", "pdf"}, "eps", true);
    }
    EXPECT_FALSE(kept->emits());
    // Notification is asked for, yet the manager that would receive it is gone. The calls must
    // only store the value, for the plain property and the enumeration alike.
    kept->set_value(0.5, true);
    kept_enum->set_value("pdf", true);
    EXPECT_EQ(kept->get_value(), 0.5);
    EXPECT_EQ(kept_enum->get_value(), "pdf");
}

TEST(CorvelPropManager, EveryValueTypeRoundTrips) {
    prop_manager m;
    m.add_prop<int>("i", 1, true);
    m.add_prop<bool>("b", false, true);
    m.add_prop<strings>("names", strings{"a"}, true);
    m.add_prop<std::vector<double>>("depths", std::vector<double>{}, true);
    m.set<int>("i", 2);
    m.set<bool>("b", true);
    m.set<strings>("names", strings{"a", "b"});
    m.set<std::vector<double>>("depths", std::vector<double>{0.5});
    EXPECT_EQ(m.get<int>("i"), 2);
    EXPECT_TRUE(m.get<bool>("b"));
    EXPECT_EQ(m.get<strings>("names"), (strings{"a", "b"}));
    EXPECT_EQ(m.get<std::vector<double>>("depths"), std::vector<double>{0.5});
    // All four properties emit and each was set to something other than its default, so there are
    // four records.
    EXPECT_EQ(m.get_changed_props().size(), 4u);
    // reset on the property returns to the registered default, and the manager sees it because
    // both share one object.
    m.get_prop<int>("i")->reset();
    EXPECT_EQ(m.get<int>("i"), 1);
}

}  // namespace
