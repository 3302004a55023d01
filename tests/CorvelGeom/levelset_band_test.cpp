// The band containers visit cells in the order the standard unordered
// containers would after the same inserts and erasures (the rebuilt meshes
// depend on it), across growth, erasure of whole buckets and copies.
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/levelset-band.h"

using namespace corvel;
using cell_t = vec_t<3, int>;

namespace {

template <class Band, class Std>
void expect_same_order(const Band& band, const Std& reference, const char* what) {
    ASSERT_EQ(band.size(), reference.size()) << what;
    auto b = band.begin();
    for (const auto& r : reference) {
        ASSERT_NE(b, band.end()) << what;
        if constexpr (std::is_same_v<Band, band_map>) {
            ASSERT_EQ((*b).first, r.first) << what;
            ASSERT_EQ((*b).second, r.second) << what;
        } else {
            ASSERT_EQ(*b, r) << what;
        }
        ++b;
    }
    EXPECT_EQ(b, band.end()) << what;
}

TEST(LevelSetBandTest, VisitsCellsInTheStandardContainersOrder) {
    struct Case {
        const char* name;
        int span;         // cells drawn from [-span, span)^3
        int operations;   // inserts and erasures
        int erase_every;  // every n-th operation erases a random cell
        std::size_t hint;
        int park_every = 0;  // every n-th operation frees the map's buckets first
    };
    const Case cases[] = {
        {"dense small cube, no erasures", 6, 3000, 0, 10},
        {"sparse wide cells, growth from one bucket", 400, 1500, 0, 0},
        {"inserts and erasures mixed", 12, 8000, 3, 10},
        {"mostly erasures, blocks emptied", 5, 6000, 2, 10},
        {"buckets freed between inserts and erasures", 12, 8000, 3, 10, 37},
        {"buckets freed while growing from one bucket", 400, 1500, 0, 0, 5},
    };
    for (const Case& c : cases) {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> coordinate(-c.span, c.span - 1);
        band_map band(c.hint);
        std::unordered_map<cell_t, double, hash_t> reference(c.hint);
        band_set cells(c.hint);
        std::unordered_set<cell_t, hash_t> reference_cells(c.hint);
        for (int i = 0; i < c.operations; ++i) {
            const cell_t cell(coordinate(random), coordinate(random), coordinate(random));
            if (c.park_every > 0 && i % c.park_every == 0) band.park_buckets();
            if (c.erase_every > 0 && i % c.erase_every == 0) {
                // Erase through an iterator when the cell is there, else by key.
                const auto it = band.find(cell);
                if (it != band.end())
                    band.erase(it);
                else
                    EXPECT_EQ(band.erase(cell), 0u);
                reference.erase(cell);
            } else {
                band[cell] = i;
                reference[cell] = i;
                cells.insert(cell);
                reference_cells.insert(cell);
            }
        }
        if (c.park_every > 0) band.park_buckets();
        expect_same_order(band, reference, c.name);
        expect_same_order(cells, reference_cells, c.name);
        // Copies keep the order and compare equal; a value change is seen.
        band_map copy = band;
        expect_same_order(copy, reference, c.name);
        EXPECT_EQ(copy, band) << c.name;
        if (!copy.empty()) {
            (*copy.begin()).second += 1;
            EXPECT_FALSE(copy == band) << c.name;
        }
        // Erasing everything in visiting order, as the march does.
        for (auto it = band.begin(); it != band.end();) it = band.erase(it);
        EXPECT_TRUE(band.empty()) << c.name;
        EXPECT_EQ(band.begin(), band.end()) << c.name;
        band[cell_t(1, 2, 3)] = 4;
        EXPECT_EQ(band.at(cell_t(1, 2, 3)), 4.0) << c.name;
        // Cleared with its buckets freed, the map keeps their count, as the
        // standard clear does: the next inserts come in the same order.
        for (int i = 0; i < 200; ++i) {
            const cell_t cell(coordinate(random), coordinate(random), coordinate(random));
            band[cell] = i;
            reference[cell] = i;
        }
        band.park_buckets();
        band.clear();
        reference.clear();
        for (int i = 0; i < 200; ++i) {
            const cell_t cell(coordinate(random), coordinate(random), coordinate(random));
            band[cell] = i;
            reference[cell] = i;
        }
        expect_same_order(band, reference, c.name);
    }
}

TEST(LevelSetBandTest, LooksUpLikeAMap) {
    band_map band{{cell_t(-1, 0, 9), 1.5}, {cell_t(8, -8, 0), -2.0}};
    EXPECT_EQ(band.size(), 2u);
    EXPECT_EQ(band.count(cell_t(-1, 0, 9)), 1u);
    EXPECT_EQ(band.count(cell_t(-1, 0, 8)), 0u);
    EXPECT_EQ(band.find(cell_t(7, -8, 0)), band.end());
    EXPECT_EQ(band.find(cell_t(8, -8, 0))->second, -2.0);
    EXPECT_EQ(band.value_or_null(cell_t(0, 0, 0)), nullptr);
    EXPECT_THROW(band.at(cell_t(0, 0, 0)), std::out_of_range);
    EXPECT_FALSE(band.emplace(cell_t(-1, 0, 9), 7.0).second);
    EXPECT_EQ(band.at(cell_t(-1, 0, 9)), 1.5);
    EXPECT_EQ(band[cell_t(100, 100, 100)], 0.0);
    EXPECT_EQ(band.size(), 3u);
    band = {{cell_t(0, 0, 0), 3.0}};
    EXPECT_EQ(band, (band_map{{cell_t(0, 0, 0), 3.0}}));
    EXPECT_EQ((band_set{cell_t(1, 1, 1), cell_t(2, 2, 2)}), (band_set{cell_t(2, 2, 2), cell_t(1, 1, 1)}));
    EXPECT_FALSE((band_set{cell_t(1, 1, 1)}) == (band_set{cell_t(1, 1, 2)}));
}

// The neighbourhood reads give what single lookups give, for cells inside a
// block, on its faces and corners, across negative coordinates, and where
// the neighbours' block holds nothing.
TEST(LevelSetBandTest, NeighbourhoodReadsMatchSingleLookups) {
    std::mt19937 rng(7);
    band_map band;
    for (int i = 0; i < 3000; ++i) {
        const cell_t c(static_cast<int>(rng() % 20) - 10, static_cast<int>(rng() % 20) - 10,
                       static_cast<int>(rng() % 20) - 10);
        band[c] = static_cast<double>(i);
    }
    double sum = 0;
    std::size_t count = 0;
    band.for_each_value([&](double v) {
        sum += v;
        ++count;
    });
    double expected_sum = 0;
    for (const auto& [c, v] : band) expected_sum += v;
    EXPECT_EQ(count, band.size());
    EXPECT_EQ(sum, expected_sum);
    std::size_t cells = 0;
    band.for_each_cell([&](const cell_t& c, double v) {
        ++cells;
        const double* stored = band.value_or_null(c);
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(*stored, v);
    });
    EXPECT_EQ(cells, band.size());

    for (int x = -13; x <= 12; ++x)
        for (int y : {-9, -8, -1, 0, 6, 7, 8})
            for (int z : {-16, -9, 0, 5, 7, 15}) {
                const cell_t c(x, y, z);
                double* box[27];
                for (int n : {2, 3}) {
                    band.values_in_box(c, n, box);
                    for (int k = 0; k < n * n * n; ++k) {
                        const cell_t o = c + cell_t(k % n, (k / n) % n, k / (n * n));
                        ASSERT_EQ(box[k], band.value_or_null(o))
                            << x << " " << y << " " << z << " box " << n << " corner " << k;
                    }
                }
                double* around[6];
                band.values_around(c, around);
                for (int k = 0; k < 6; ++k) {
                    cell_t o = c;
                    o[k / 2] += k % 2 ? 1 : -1;
                    ASSERT_EQ(around[k], band.value_or_null(o)) << x << " " << y << " " << z << " side " << k;
                }
            }
}

}  // namespace
