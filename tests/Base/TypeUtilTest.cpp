/*
 * Tests the helpers that construct, copy, destroy and compare container elements through pointers,
 * together with the per-type tables, the relocation trait and pair. Most helpers are tried with a
 * plain type, where bytes can be compared, and with Counted, where the number of live objects and
 * the guard show whether constructors and destructors really ran. Objects are built in aligned raw
 * buffers, so each one constructed there has to be destroyed explicitly through the matching
 * helper.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Base/ContainerTestSupport.h"
#include "Base/vnList.h"
#include "Base/vnPair.h"
#include "Base/vnReference.h"
#include "Base/vnTypeUtil.h"
#include "Base/vnVector.h"

namespace {

using vntest::Counted;

struct Record {
    int a;
    double b;
    char* c;
};

// Plain by bytes but with a default state of its own.
struct Unset {
    double low = 1, high = 0;
};

TEST(TypeUtilTest, ConstructValueInitialises) {
    alignas(Record) unsigned char raw[sizeof(Record)];
    // The fill makes any byte that construction leaves untouched show up in the comparison with a
    // zeroed record.
    std::memset(raw, 0xAB, sizeof raw);
    vn::construct_impl<Record>::eval(reinterpret_cast<Record*>(raw));
    Record zero{};
    EXPECT_EQ(std::memcmp(raw, &zero, sizeof(Record)), 0);

    // Starts from 5 and 5 so that the expected 1 and 0 prove the default member values were
    // applied. Merely zeroing the bytes would leave low at 0.
    Unset u{5, 5};
    vn::construct_impl<Unset>::eval(&u);
    EXPECT_EQ(u.low, 1);
    EXPECT_EQ(u.high, 0);

    int live = Counted::sLive;
    alignas(Counted) unsigned char slot[sizeof(Counted)];
    // call() takes untyped memory, where eval() above takes a typed pointer.
    vn::construct_impl<Counted>::call(slot);
    EXPECT_EQ(Counted::sLive, live + 1);
    vn::destruct_impl<Counted>::call(slot);
    EXPECT_EQ(Counted::sLive, live);
}

TEST(TypeUtilTest, NullDestinationDoesNothing) {
    int live = Counted::sLive;
    vn::construct_impl<Counted>::eval(nullptr);
    vn::construct_impl<int>::eval(nullptr);
    // The temporary Counted is gone by the end of the statement, so the live count changes only if
    // a copy was built.
    vn::copy_construct_impl<Counted>::eval(nullptr, Counted(3));
    vn::copy_construct_impl<int>::eval(nullptr, 3);
    vn::copy_construct_pass_by_value_impl<std::string, const char*>::eval(nullptr, "x");
    EXPECT_EQ(Counted::sLive, live);
}

TEST(TypeUtilTest, RangesOfZeroDoNothingAndPlainRangesCopyBytes) {
    int live = Counted::sLive;
    vn::copy_construct_range_impl<Counted>::eval(nullptr, nullptr, 0);
    vn::destruct_range_impl<Counted>::eval(nullptr, 0);
    vn::construct_range_impl<Counted>::eval(nullptr, 0);
    EXPECT_EQ(Counted::sLive, live);

    // The last record points at src itself. A byte copy keeps that address as it is, so dst
    // matches src exactly.
    Record src[3] = {{1, 2.5, nullptr}, {3, -1, src[0].c}, {7, 1e9, reinterpret_cast<char*>(src)}};
    Record dst[3];
    vn::copy_construct_range_impl<Record>::eval(dst, src, 3);
    EXPECT_EQ(std::memcmp(dst, src, sizeof src), 0);

    alignas(Counted) unsigned char raw[3 * sizeof(Counted)];
    Counted values[3] = {Counted(4), Counted(5), Counted(6)};
    vn::copy_construct_range_impl<Counted>::call(raw, values, 3);
    auto* copies = reinterpret_cast<Counted*>(raw);
    EXPECT_EQ(copies[2].value, 6);
    // Copying bytes would have given the copy the same guard as its source, so a difference shows
    // that the copy constructor ran.
    EXPECT_NE(copies[2].guard, values[2].guard);
    vn::destruct_range_impl<Counted>::call(raw, 3);
}

TEST(TypeUtilTest, ConvertingCopyBuildsFromAnotherType) {
    struct Obj : vn::ReferenceCount {};
    Obj* raw = new Obj;
    alignas(vn::Reference<Obj>) unsigned char slot[sizeof(vn::Reference<Obj>)];
    vn::copy_construct_impl<vn::Reference<Obj>, Obj*>::eval(reinterpret_cast<vn::Reference<Obj>*>(slot), raw);
    // A count of 1 means that the Reference in the slot took a reference of its own and is the
    // only holder.
    EXPECT_EQ(raw->referenceCount(), 1);
    vn::destruct_impl<vn::Reference<Obj>>::call(slot);  // releases and deletes

    alignas(std::string) unsigned char text[sizeof(std::string)];
    vn::copy_construct_pass_by_value_impl<std::string, const char*>::eval(
        reinterpret_cast<std::string*>(text), "abc");
    EXPECT_EQ(*reinterpret_cast<std::string*>(text), "abc");
    vn::destruct_impl<std::string>::call(text);
}

TEST(TypeUtilTest, SubtractPointers) {
    // Only addresses are taken; zeroed because g++ reads a const void* argument as a read of the buffer.
    alignas(8) char buffer[32] = {};
    // The byte distance is divided by the template argument and keeps its sign: 24 / 8 is 3, and
    // 24 / 4 below is 6.
    EXPECT_EQ(vn::subtract_pointers<8>::eval(buffer + 24, buffer), 3);
    EXPECT_EQ(vn::subtract_pointers<8>::eval(buffer, buffer + 24), -3);
    EXPECT_EQ(vn::subtract_pointers<4>::call(buffer + 24, buffer), 6);
}

TEST(TypeUtilTest, ComparisonAsPointer) {
    // The wrapper gets the addresses of the values and compares what they point to, so 1 < 2
    // decides here and not where a and b lie in memory.
    auto less = &vn::binary_function_as_pointer<vn::less<int>, int>::call;
    int a = 1, b = 2;
    EXPECT_TRUE(less(&a, &b));
    EXPECT_FALSE(less(&b, &a));
    EXPECT_FALSE(less(&a, &a));
    auto eq = &vn::binary_function_as_pointer<vn::equal_to<int>, int>::call;
    EXPECT_TRUE(eq(&a, &a));
    EXPECT_FALSE(eq(&a, &b));
}

TEST(TypeUtilTest, TablesHoldNullForDestroysThatDoNothing) {
    // Null stands for a destroy with nothing to do, so code that uses these tables has to test the
    // entry before calling it.
    EXPECT_EQ(vn::vector<int>::sTypeUtil.destroy, nullptr);
    EXPECT_EQ(vn::vector<int>::sTypeUtil.destroyRange, nullptr);
    EXPECT_EQ(vn::vector<Record>::sTypeUtil.elementSize, int(sizeof(Record)));
    EXPECT_NE(vn::vector<Counted>::sTypeUtil.destroy, nullptr);
    EXPECT_NE(vn::vector<Counted>::sTypeUtil.destroyRange, nullptr);
    EXPECT_EQ(vn::list<double>::sTypeUtil.destroy, nullptr);
    EXPECT_NE(vn::list<std::string>::sTypeUtil.destroy, nullptr);
}

// The checks are made at compile time, so a wrong answer stops the build. A pair qualifies only if
// both of its members do: Counted passes and std::string does not. A vector qualifies even when
// its elements, such as std::string, do not.
TEST(TypeUtilTest, RelocationTrait) {
    static_assert(vn::is_trivially_relocatable_v<int>);
    static_assert(vn::is_trivially_relocatable_v<Record>);
    static_assert(vn::is_trivially_relocatable_v<Counted>);  // opted in
    static_assert(vn::is_trivially_relocatable_v<vn::pair<int, Counted>>);
    static_assert(vn::is_trivially_relocatable_v<vn::vector<std::string>>);
    static_assert(!vn::is_trivially_relocatable_v<std::string>);
    static_assert(!vn::is_trivially_relocatable_v<vn::list<int>>);
    static_assert(!vn::is_trivially_relocatable_v<vn::pair<int, std::string>>);
    SUCCEED();
}

TEST(TypeUtilTest, PairKeepsItsFieldsInOrder) {
    vn::pair<int, double> p(3, 4.5);
    EXPECT_EQ(p.first, 3);
    EXPECT_EQ(p.second, 4.5);
    vn::pair<long, double> widened = p;
    EXPECT_EQ(widened.first, 3);
    // The binding follows the order of the fields: 3 + 4.5 is 7.5.
    auto [a, b] = p;
    EXPECT_EQ(a + b, 7.5);
    EXPECT_TRUE(p == (vn::pair<int, double>(3, 4.5)));

    // Ordered by first, then by second.
    using P = vn::pair<int, int>;
    // In the first two cases the second fields are ordered the other way round from the first, so
    // comparing them too early would fail. The last case checks that equal pairs are not less than
    // each other.
    const struct {
        P a, b;
        bool less;
    } cases[] = {{P(1, 9), P(2, 0), true},
                 {P(2, 0), P(1, 9), false},
                 {P(1, 1), P(1, 2), true},
                 {P(1, 2), P(1, 1), false},
                 {P(1, 1), P(1, 1), false}};
    for (const auto& c : cases)
        EXPECT_EQ(vn::less<P>()(c.a, c.b), c.less)
            << c.a.first << ',' << c.a.second << " < " << c.b.first << ',' << c.b.second;
}

}  // namespace
