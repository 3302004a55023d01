/*
 * Checks typed reading and writing of properties whose values are property list items. Free get
 * and set functions and PropertyT handles convert between items and C++ types, and a list of
 * exactly three numbers acts as a value with a minimum and a maximum. Listeners and validators
 * attached to views show what a write announces and how a replacement comes back. The last tests
 * tie properties to a transaction manager and check that undo restores handles, numbers and the
 * views on them.
 */
#include <gtest/gtest.h>

#include "PropertyTestSupport.h"

namespace property_access_test {
namespace {

using namespace akSupport;
using namespace proptest;

ConstItemRef itemOf(std::initializer_list<ConstItemRef> elements) {
    vn::Reference<akPLST::Array> a(new akPLST::Array);
    // append takes a non-const item, while the test tables hold const references, hence the cast.
    for (const ConstItemRef& e : elements) a->append(const_cast<akPLST::Item*>(e.get()));
    return a;
}

ConstItemRef numbers(std::initializer_list<double> values) {
    vn::Reference<akPLST::Array> a(new akPLST::Array);
    for (double v : values) a->append(new akPLST::Double(v));
    return a;
}

PropertyRef holding(ConstItemRef value) {
    PropertyRef p = createUnTxdProperty("p");
    // A null value is not written, which leaves a property that has no value at all.
    if (value) p->setValue(value);
    return p;
}

// Copies into a std::vector so that expectations can compare and print the result.
std::vector<double> listOf(const PropertyRef& p) {
    vn::vector<double> v;
    get(p, v);
    return std::vector<double>(v.begin(), v.end());
}

TEST(PropertyAccess, BoundedShapeTest) {
    struct Case {
        const char* name;
        ConstItemRef value;
        bool bounded;
    };
    const Case cases[] = {
        {"[1, 2, 3]", numbers({1, 2, 3}), true},
        {"[1, 2, 3.5]", numbers({1, 2, 3.5}), true},
        {"[1, 2]", numbers({1, 2}), false},
        {"[1, 2, 3, 4]", numbers({1, 2, 3, 4}), false},
        {"[1, 'x', 3]", itemOf({number(1), ConstItemRef(new akPLST::String("x")), number(3)}), false},
        {"[true, 2, 3]", itemOf({ConstItemRef(new akPLST::Bool(true)), number(2), number(3)}), false},
        {"1", number(1), false},
        {"no value", ConstItemRef(), false},
    };
    for (const Case& c : cases) {
        const PropertyRef p = holding(c.value);
        // The shape alone decides: three elements, each a number. The 3.5 passes the integer test
        // too, while a string or a bool among the elements fails both.
        EXPECT_EQ(isBoundedDouble(p), c.bounded) << c.name;
        EXPECT_EQ(isBoundedInt(p), c.bounded) << c.name;
    }
    EXPECT_FALSE(isBoundedInt(PropertyRef()));
}

TEST(PropertyAccess, NumbersKeepTheRangeOfABoundedValue) {
    // The order is value, minimum, maximum: 5 in the range 0 to 10.
    PropertyRef p = holding(numbers({5, 0, 10}));
    PropertyRef view = createUnTxdView(p);
    Ear ear(view);
    EXPECT_EQ(get<int>(p), 5);
    EXPECT_EQ(get<double>(p), 5.0);
    // Just the first element is replaced. 20 lies above the maximum of 10 and is stored as it is,
    // without clamping.
    EXPECT_TRUE(set(p, 20));
    EXPECT_EQ(listOf(p), (std::vector<double>{20, 0, 10}));
    EXPECT_EQ(ear.types, full());
    EXPECT_TRUE(set(p, 2.5));
    EXPECT_EQ(listOf(p), (std::vector<double>{2.5, 0, 10}));
    // Reading as int cuts off the fraction, so 2.5 gives 2.
    EXPECT_EQ(get<int>(p), 2);
}

TEST(PropertyAccess, PlainNumbers) {
    struct Case {
        const char* name;
        ConstItemRef before;
        double written;
        bool asInt;
    };
    const Case cases[] = {
        {"2.75 then 3.5", number(2.75), 3.5, false},
        {"no value then 7", ConstItemRef(), 7, true},
        {"[1, 2] then 1.5", numbers({1, 2}), 1.5, false},
        {"a string then 4", ConstItemRef(new akPLST::String("s")), 4, true},
    };
    for (const Case& c : cases) {
        PropertyRef p = holding(c.before);
        if (c.asInt)
            set(p, int(c.written));
        else
            set(p, c.written);
        // Integers are stored as doubles as well. [1, 2] is not a bounded value, so a number
        // replaces the whole list.
        ASSERT_TRUE(akPLST::asConstDouble(p->value())) << c.name;
        EXPECT_EQ(get<double>(p), c.written) << c.name;
    }
    PropertyRef p = holding(number(2.75));
    EXPECT_EQ(get<int>(p), 2);
    EXPECT_EQ(get<double>(p), 2.75);
    p = holding(number(-2.75));
    // Truncation goes towards zero, so -2.75 gives -2 and not -3. A number beyond the int range,
    // such as 1e300, ends at the largest int.
    EXPECT_EQ(get<int>(p), -2);
    p = holding(number(1e300));
    EXPECT_EQ(get<int>(p), 2147483647);
}

TEST(PropertyAccess, WrongFormsReadAsDefaults) {
    // The text is not parsed, so "7" reads as 0. Types with defaults of their own show those, such
    // as a minimum of 1 and an alpha of 1.
    PropertyRef text = holding(ConstItemRef(new akPLST::String("7")));
    EXPECT_EQ(get<int>(text), 0);
    EXPECT_EQ(get<double>(text), 0.0);
    EXPECT_FALSE(get<bool>(text));
    EXPECT_EQ(get<BoundedInt>(text).minimum(), 1);
    EXPECT_EQ(get<vnUtil::Color>(text).alpha, 1.0f);
    PropertyRef none = holding(ConstItemRef());
    EXPECT_EQ(get<vnString::CString>(none).length(), 0);
    EXPECT_EQ(get<int>(PropertyRef()), 0);
    // The form that fills a variable leaves it alone when the property has no value, so a caller
    // can preset a fallback.
    int keep = 3;
    get(none, keep);
    EXPECT_EQ(keep, 3);
}

TEST(PropertyAccess, BoolsStringsListsColoursAndBoundedValues) {
    EXPECT_FALSE(get<bool>(holding(number(0))));
    EXPECT_TRUE(get<bool>(holding(number(0.5))));
    PropertyRef p = holding(number(1));
    // The write changes the kind of the item from number to bool instead of storing 0.
    set<bool>(p, false, kPropertyModFull);
    ASSERT_TRUE(akPLST::asBool(p->value()));
    EXPECT_FALSE(get<bool>(p));

    set<vnString::CString>(p, "name", kPropertyModFull);
    EXPECT_STREQ(get<vnString::CString>(p).c_str(), "name");

    // An empty list is a value of its own, an array of size 0, and not the same as having no
    // value.
    set<vn::vector<double>>(p, vn::vector<double>{}, kPropertyModFull);
    ASSERT_TRUE(akPLST::asConstArray(p->value()));
    EXPECT_EQ(akPLST::asConstArray(p->value())->size(), 0);
    EXPECT_TRUE(listOf(p).empty());
    set<vn::vector<double>>(p, vn::vector<double>{1, 2}, kPropertyModFull);
    EXPECT_EQ(listOf(p), (std::vector<double>{1, 2}));

    set<vnUtil::Color>(p, vnUtil::Color{0.25f, 0.5f, 0.75f, 1}, kPropertyModFull);
    EXPECT_EQ(get<vnUtil::Color>(p).blue, 0.75f);

    set<BoundedDouble>(p, BoundedDouble(0.5, 0, 1), kPropertyModFull);
    EXPECT_TRUE(isBoundedDouble(p));
    EXPECT_EQ(get<BoundedDouble>(p).maximum(), 1);
    // The bounded value 0.5 loses its fraction when read as an integer one.
    EXPECT_EQ(get<BoundedInt>(p).value(), 0);
}

TEST(PropertyAccess, TypedSetSendsOnlyItsType) {
    PropertyRef p = holding(number(1));
    PropertyRef a = createUnTxdView(p), b = createUnTxdView(p);
    Ear ea(a), eb(b);
    // The modification type limits the message to kind 1, and both views hear it once although the
    // write went to the property itself.
    EXPECT_TRUE(set<double>(p, 4.5, kPropertyModChange));
    EXPECT_EQ(ea.types, std::vector<int>{1});
    EXPECT_EQ(eb.types, std::vector<int>{1});
    EXPECT_EQ(get<double>(a), 4.5);

    // A replacing validator makes the typed set report false.
    Validator v(a, number(9));
    // False does not mean that nothing was stored: the validator's 9 took the place of the 1, and
    // the other view sees it.
    EXPECT_FALSE(set(p, 1));
    EXPECT_EQ(get<int>(b), 9);
}

TEST(PropertyAccess, TypedHandles) {
    akTXN::Manager m;
    PropertyT<int> count;
    count.createTxd(m, "count");
    EXPECT_TRUE(count.set(3, kPropertyModFull));
    EXPECT_EQ(count.get(), 3);
    PropertyT<BoundedDouble> slider(createUnTxdProperty("slider"));
    slider.set(BoundedDouble(0.5, 0, 2), kPropertyModFull);
    // Both handles refer to the same property. Writing a plain number through this one keeps the
    // range 0 to 2, so the fraction becomes 1.5 / 2 = 0.75.
    PropertyT<double> asNumber(slider.property());
    asNumber.set(1.5, kPropertyModFull);
    EXPECT_EQ(slider.get().value(), 1.5);
    EXPECT_EQ(slider.get().fraction(), 0.75);
    // The handle lets go of its property. Reading it afterwards gives the defaults instead of
    // failing.
    slider.reset();
    EXPECT_FALSE(slider.property());
    EXPECT_EQ(slider.get().minimum(), 1);
}

TEST(PropertyAccess, HandleAsTransactedMemberIsUndone) {
    class Tool : public akTXN::RefCountedObject {
    public:
        explicit Tool(akTXN::Manager& m) : RefCountedObject(m) {}
        void onTxnSerialize(akTXN::Serializer& s) override {
            s.beginObject(this, nullptr);
            RefCountedObject::onTxnSerialize(s);
            // Naming the handle here makes it part of the object's saved state; a member left out
            // would keep its new property after an undo.
            s.member(&width);
            s.endObject(this);
        }
        PropertyT<double> width;
    };
    akTXN::Manager m;
    vn::Reference<Tool> tool(new Tool(m));
    tool->width.createTxd(m, "first");
    const Property* first = tool->width.property().get();
    vn::Reference<akTXN::State> s0 = m.currentState();
    m.beginTransaction();
    // Has to come before the handle changes, so that the state saved for undo still refers to the
    // first property.
    tool->willModify();
    tool->width.createTxd(m, "second");
    m.commit();
    EXPECT_STREQ(tool->width.property()->name().c_str(), "second");
    m.gotoState(s0);
    // Compares addresses, so undo must bring back the very same property and not one that merely
    // has the same name.
    EXPECT_EQ(tool->width.property().get(), first);
}

// A number written as a number shows one item to the whole group, made when
// first asked for; validators still take (and may replace) an item; undo
// brings the earlier number back to the property and its views.
TEST(PropertyAccess, NumberWritesShowOneItemAndUndo) {
    akTXN::Manager m;
    PropertyRef p = createTxdProperty(m, "p");
    ASSERT_TRUE(set<BoundedDouble>(p, BoundedDouble(1, 0, 10), kPropertyModFull));
    PropertyRef view = createUnTxdView(p);
    Ear ear(p);
    // Taken after the bounded value is in place, so that going back later ends at 1 in the range 0
    // to 10.
    vn::Reference<akTXN::State> s0 = m.currentState();

    m.beginTransaction();
    // Both writes go through the view while the listener sits on the property. Each write sends
    // the kinds 0, 1 and 2, which makes six messages.
    for (double v : {2.0, 3.0}) EXPECT_TRUE(set<double>(view, v, kPropertyModFull));
    m.commit();
    EXPECT_EQ(ear.types, (std::vector<int>{0, 1, 2, 0, 1, 2}));
    // Each kind-1 listener asked for the item: the one it saw is the stored one.
    ASSERT_EQ(ear.valuesAtChange.size(), 2u);
    const ConstItemRef shown = p->value();
    EXPECT_EQ(shown.get(), ear.valuesAtChange[1]);
    EXPECT_EQ(view->value().get(), shown.get());
    EXPECT_EQ(listOf(view), (std::vector<double>{3, 0, 10}));
    EXPECT_TRUE(isBoundedDouble(view));

    ConstItemRef replacement = numbers({7, 0, 10});
    {
        Validator validator(view, replacement);
        m.beginTransaction();
        // The validator offers 7 in place of 4, so the set reports false and the property ends up
        // with the validator's own item, not a copy.
        EXPECT_FALSE(set<double>(view, 4.0, kPropertyModFull));
        m.commit();
        EXPECT_EQ(validator.asked, 2);
    }
    EXPECT_EQ(p->value().get(), replacement.get());
    EXPECT_EQ(get<double>(p), 7.0);

    // Goes back over both transactions, past the replacement and the 3, and the property and its
    // view must again share one item.
    m.gotoState(s0);
    EXPECT_EQ(get<double>(p), 1.0);
    EXPECT_EQ(get<double>(view), 1.0);
    EXPECT_EQ(view->value().get(), p->value().get());
    EXPECT_EQ(listOf(p), (std::vector<double>{1, 0, 10}));
}

}  // namespace
}  // namespace property_access_test
