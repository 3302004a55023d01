/*
 * Checks that counted references keep an object alive exactly as long as something holds it, and
 * that they destroy it once. The test classes report their destruction through static counters or
 * an outside flag, because the object itself can no longer be asked. The fixture resets those
 * counters before each of its tests. Copies, moves, self-assignment, vectors and a class with its
 * own count are covered, followed by deletion through the ImplBase base class.
 */
#include <gtest/gtest.h>

#include "Base/vnImplBase.h"
#include "Base/vnReference.h"
#include "Base/vnVector.h"

namespace reference_test {
namespace {

struct Shared : vn::ReferenceCount {
    static int sDestroyed;
    ~Shared() override { ++sDestroyed; }
};
int Shared::sDestroyed = 0;

// Has a counter apart from the base's, so a test can tell whether deletion through a Shared
// reference reached the most derived destructor.
struct Derived : Shared {
    static int sDerivedDestroyed;
    ~Derived() override { ++sDerivedDestroyed; }
};
int Derived::sDerivedDestroyed = 0;

// A class with a count of its own and virtual retain/release.
struct OwnCount {
    int count = 0;
    // Points outside the object, so the result can still be read after the object has deleted
    // itself.
    bool* destroyed;
    explicit OwnCount(bool* d) : destroyed(d) {}
    virtual ~OwnCount() { *destroyed = true; }
    virtual void retain() { ++count; }
    // Out of line: at -O3 g++ 12 inlines both releases at the end of a scope
    // holding two references, cannot follow the count between them, and
    // takes the second for a use after the first one's delete.
    [[gnu::noinline]] virtual void release() {
        if (--count == 0) delete this;
    }
};

class ReferenceTest : public ::testing::Test {
protected:
    // The counters are static and would otherwise keep the totals of earlier tests in the same
    // process.
    void SetUp() override {
        Shared::sDestroyed = 0;
        Derived::sDerivedDestroyed = 0;
    }
};

TEST_F(ReferenceTest, CountsHoldersAndDestroysOnceThroughMostDerived) {
    Derived* object = new Derived;
    // A new object starts with no holders; the first reference raises the count to 1.
    EXPECT_EQ(object->referenceCount(), 0);
    {
        vn::Reference<Shared> a(object);
        vn::Reference<Shared> b = a;
        // Made from the raw pointer, this reference still joins the same count, because the count
        // lives in the object.
        vn::Reference<Derived> c(object);
        EXPECT_EQ(object->referenceCount(), 3);
        a = nullptr;
        b = vn::Reference<Shared>();
        EXPECT_EQ(object->referenceCount(), 1);
        EXPECT_EQ(Shared::sDestroyed, 0);
    }
    EXPECT_EQ(Derived::sDerivedDestroyed, 1);
    EXPECT_EQ(Shared::sDestroyed, 1);
}

TEST_F(ReferenceTest, SelfAndSameObjectAssignmentKeepTheCount) {
    vn::Reference<Shared> a(new Shared);
    vn::Reference<Shared> b(a);
    Shared* raw = a.get();
    const auto& sameA = a;
    // Self-assignment through an alias: releasing before retaining must not cost the object a
    // holder.
    a = sameA;
    EXPECT_EQ(raw->referenceCount(), 2);
    a = b;
    EXPECT_EQ(raw->referenceCount(), 2);
    b = raw;
    EXPECT_EQ(raw->referenceCount(), 2);
    // The only holder assigned its own object: must not destroy it first.
    b = nullptr;
    a = raw;
    EXPECT_EQ(raw->referenceCount(), 1);
    EXPECT_EQ(Shared::sDestroyed, 0);
}

TEST_F(ReferenceTest, NullReferenceReleasesNothing) {
    vn::Reference<Shared> a;
    EXPECT_FALSE(a);
    a = nullptr;
    vn::Reference<Shared> b(a);
    EXPECT_EQ(b.get(), nullptr);
    EXPECT_EQ(Shared::sDestroyed, 0);
}

TEST_F(ReferenceTest, MoveTransfersWithoutCounting) {
    vn::Reference<Shared> a(new Shared);
    Shared* raw = a.get();
    vn::Reference<Shared> b(std::move(a));
    // The moved-from reference gave up its share, so the count is 1 and not 2.
    EXPECT_EQ(raw->referenceCount(), 1);
    vn::Reference<Shared> c;
    c = std::move(b);
    EXPECT_EQ(raw->referenceCount(), 1);
    EXPECT_EQ(c.get(), raw);
}

TEST_F(ReferenceTest, ReadOnlySharingAndOwnCounts) {
    {
        // Counting has to work through a pointer to const as well, although it changes the count.
        vn::Reference<const Shared> ro(new Shared);
        vn::Reference<const Shared> ro2 = ro;
        EXPECT_EQ(ro->referenceCount(), 2);
    }
    EXPECT_EQ(Shared::sDestroyed, 1);

    bool destroyed = false;
    {
        // OwnCount does not derive from ReferenceCount, so this relies on its own retain() and
        // release().
        vn::Reference<OwnCount> a(new OwnCount(&destroyed));
        vn::Reference<OwnCount> b = a;
        EXPECT_EQ(a->count, 2);
    }
    EXPECT_TRUE(destroyed);
}

TEST_F(ReferenceTest, IsOnePointerAndLivesInVectors) {
    static_assert(sizeof(vn::Reference<Shared>) == sizeof(void*));
    // Lets a vector move references as plain bytes when it grows, without touching the counts.
    static_assert(vn::is_trivially_relocatable_v<vn::Reference<Shared>>);
    Shared* raw = new Shared;
    {
        vn::vector<vn::Reference<Shared>> refs;
        for (int i = 0; i < 40; ++i) refs.push_back(raw);  // grows through several reallocs
        EXPECT_EQ(raw->referenceCount(), 40);
        // Erasing 10 of 40 elements must release exactly 10 holders, while the elements shifted
        // down keep theirs.
        refs.erase(refs.begin(), refs.begin() + 10);
        EXPECT_EQ(raw->referenceCount(), 30);
    }
    EXPECT_EQ(Shared::sDestroyed, 1);
}

TEST_F(ReferenceTest, OrderAndEqualityAreByAddress) {
    Shared objects[2];
    objects[0].retain();  // keep the stack objects from being deleted by references
    objects[1].retain();
    // Array elements have rising addresses, so the expected order of low and high is certain.
    vn::Reference<Shared> low(&objects[0]), high(&objects[1]);
    EXPECT_TRUE(vn::less<vn::Reference<Shared>>()(low, high));
    EXPECT_FALSE(vn::less<vn::Reference<Shared>>()(high, low));
    EXPECT_TRUE(vn::equal_to<vn::Reference<Shared>>()(low, vn::Reference<Shared>(&objects[0])));
    EXPECT_FALSE(low == high);
}

TEST(ImplBaseTest, DeletesThroughTheBase) {
    struct ThingImpl : vn::ImplBase {
        bool* flag;
        explicit ThingImpl(bool* f) : flag(f) {}
        ~ThingImpl() override { *flag = true; }
    };
    bool destroyed = false;
    vn::ImplBase* impl = new ThingImpl(&destroyed);
    // The static type is the base, so the flag is set only if the base destructor is virtual.
    delete impl;
    EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace reference_test
