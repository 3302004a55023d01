/*
 * Turns metadata records into JSON text, parses that text again and compares the values, so key
 * order and spacing do not matter. One test fills a record through its setters and varies tags and
 * parents; the other serializes a record straight from blankMetadata.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "Online/vnMarketplaceMoldraMetadata.h"

using namespace vnOnline;

TEST(MarketplaceMoldraMetadata, TheJSONReadsBackWithParentIdsOnlyWhenSet) {
    struct Case {
        const char* name;
        std::vector<std::string> tags;
        std::optional<std::vector<std::string>> parents;
        std::string joinedTags;
        std::optional<std::string> joinedParents;
    };
    // Lists are joined with commas, so {"12", "34"} must read back as "12,34". An unset parent
    // list and an empty one differ: the first writes no key, the second writes an empty string.
    const Case cases[] = {
        {"no parents", {"a", "b"}, std::nullopt, "a,b", std::nullopt},
        {"two parents", {"one"}, std::vector<std::string>{"12", "34"}, "one", "12,34"},
        {"parents set but empty", {}, std::vector<std::string>{}, "", ""},
    };
    for (const Case& c : cases) {
        vnMarketplaceMoldraMetadata record = vnMarketplaceMoldraMetadata::blankMetadata();
        record.setTitle("Radial \"Stool\"");
        record.setDescription("line one\nline two \u00e9");
        record.setTags(c.tags);
        record.setCategories({"Furniture", "Chairs"});
        record.setAppName("Lumetra");
        record.setVersion("1.0");
        record.setParentAssetId(c.parents);

        // Malformed output makes parse throw, which fails the test before any comparison.
        const nlohmann::json read = nlohmann::json::parse(record.asJSONString());
        ASSERT_TRUE(read.is_object()) << c.name;
        // The size check catches a stray parentAssetId: six keys without parents, seven with them.
        EXPECT_EQ(read.size(), c.joinedParents ? 7u : 6u) << c.name;
        EXPECT_EQ(read["title"], "Radial \"Stool\"");
        EXPECT_EQ(read["description"], "line one\nline two \u00e9");
        EXPECT_EQ(read["tags"], c.joinedTags) << c.name;
        EXPECT_EQ(read["category"], "Furniture,Chairs");
        EXPECT_EQ(read["software"], "Lumetra");
        EXPECT_EQ(read["version"], "1.0");
        if (c.joinedParents) {
            EXPECT_EQ(read["parentAssetId"], *c.joinedParents) << c.name;
        }
    }
}

TEST(MarketplaceMoldraMetadata, ABlankRecordStillWritesJSON) {
    const nlohmann::json read =
        nlohmann::json::parse(vnMarketplaceMoldraMetadata::blankMetadata().asJSONString());
    // Comparing the whole object also rejects extra keys, so parentAssetId must be absent here.
    EXPECT_EQ(read, (nlohmann::json{{"title", ""},
                                    {"description", ""},
                                    {"tags", ""},
                                    {"category", ""},
                                    {"software", ""},
                                    {"version", ""}}));
}
