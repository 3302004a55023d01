// The planning search's pools: counted through the global operator new of
// this test program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "PlanningSupport.h"

using namespace history_test;

namespace {

bool sCounting = false;
long sNews = 0, sDeletes = 0;

}  // namespace

void* operator new(std::size_t size) {
    if (sCounting) ++sNews;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
    if (p && sCounting) ++sDeletes;
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

// Counts from its construction on; counting stays on while any is alive.
struct Counted {
    Counted() : news0(sNews), deletes0(sDeletes), was(sCounting) { sCounting = true; }
    ~Counted() { sCounting = was; }
    long news() const { return sNews - news0; }
    long live() const { return news() - (sDeletes - deletes0); }
    long news0, deletes0;
    bool was;
};

FunctionSpec fn(std::vector<int> in, std::vector<int> out, std::vector<std::vector<int>> groups = {}) {
    FunctionSpec f;
    f.inputs = std::move(in);
    f.outputs = std::move(out);
    f.inputGroups = std::move(groups);
    return f;
}

}  // namespace

// Several options at the root, a stuck branch and a complete one.
TEST(HistoryPlanningCache, ASecondAnalysisTakesItsWorkingObjectsFromThePools) {
    FunctionSpec guarded = fn({0}, {1});
    guarded.protectsLocked = true;
    RelationSpec a = spec({0, 1}, {guarded}, {}, true);
    RelationSpec b = spec({0, 1, 2}, {fn({0}, {2}, {{0}, {0}}), fn({1}, {1})});
    RelationSpec s = spec({1});
    RelationSpec c = spec({0, 3}, {fn({0}, {1})});
    Planned p(graph({a, b, s, c}, {{0, 2}}));
    {
        // Editors and descriptions exist from here on.
        Analysis warm(p);
        warm.run();
    }
    long live = 0;
    {
        Counted counted;
        {
            Analysis first(p);
            long news = 0;
            {
                Counted once;
                first.run();
                news = once.news();
            }
            const int made = first.analysis.cache->created();
            EXPECT_GT(made, 5);
            ASSERT_NE(first.best.get(), nullptr);
            first.best = nullptr;
            first.layers.clear();

            Counted again;
            first.run();
            EXPECT_EQ(first.analysis.cache->created(), made);
            // Every pooled object cost at least one allocation the first time.
            EXPECT_LE(again.news(), news - made);
            first.best = nullptr;
            first.layers.clear();
        }
        live = counted.live();
    }
    EXPECT_EQ(live, 0);
}

// Only the first update of a manager plans; later ones return at once.
TEST(HistoryUpdateCost, AnUpdateWithNothingPendingAllocatesNothing) {
    Services s;
    std::unique_ptr<akHST::Manager> m(akHST::Manager::create());
    EXPECT_EQ(m->update(), 0);
    Counted counted;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(m->update(), 0);
    EXPECT_EQ(counted.news(), 0);
}
