#include <gtest/gtest.h>

#include <string>

#include "Platform/vnPlatformJSON.h"

namespace {

using Json = nlohmann::json;

// count containers side by side in a container: an array of objects, an
// object of objects, an array of arrays.
struct Wide {
    const char* name;
    std::string (*text)(int count);
};

std::string arrayOfObjects(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += i ? ",{}" : "{}";
    return text + "]";
}

std::string objectOfObjects(int count) {
    std::string text = "{";
    for (int i = 0; i < count; ++i) text.append(i ? ",\"" : "\"").append(std::to_string(i)).append("\":{}");
    return text + "}";
}

std::string arrayOfArrays(int count) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += i ? ",[1]" : "[1]";
    return text + "]";
}

const Wide kWide[] = {
    {"array of objects", &arrayOfObjects},
    {"object of objects", &objectOfObjects},
    {"array of arrays", &arrayOfArrays},
};

// text inside levels arrays.
std::string inside(int levels, const std::string& text) {
    return std::string(size_t(levels), '[') + text + std::string(size_t(levels), ']');
}

}  // namespace

// Issue 170: each container closed made the reader walk its whole parent, so
// 100,000 of them side by side took seconds (see bench_Platform for the
// time); they read as the library reads them, and the bound still counts
// them when they sit deep.
TEST(PlatformJSON, ManyContainersSideBySideReadWhole) {
    constexpr int kCount = 100'000;
    for (const Wide& wide : kWide) {
        SCOPED_TRACE(wide.name);
        const std::string text = wide.text(kCount);
        bool tooDeep = true;
        const Json value = vnPlatform::parseJSON(text, &tooDeep);
        ASSERT_FALSE(value.is_discarded());
        EXPECT_FALSE(tooDeep);
        EXPECT_EQ(value.size(), size_t(kCount));
        EXPECT_EQ(value, Json::parse(text));

        // The wide container's members are its second level.
        const int most = vnPlatform::kMostJSONDepth - 2;
        const Json deep = vnPlatform::parseJSON(inside(most, text), &tooDeep);
        ASSERT_FALSE(deep.is_discarded());
        EXPECT_FALSE(tooDeep);
        EXPECT_EQ(deep, Json::parse(inside(most, text)));
        EXPECT_TRUE(vnPlatform::parseJSON(inside(most + 1, text), &tooDeep).is_discarded());
        EXPECT_TRUE(tooDeep);
    }
}

TEST(PlatformJSON, FaultsAndDepthAreToldApart) {
    const struct {
        std::string text;
        bool read;
        bool tooDeep;
    } cases[] = {
        {"{\"a\": [1, 2.5, \"x\", null, true]}", true, false},
        {inside(vnPlatform::kMostJSONDepth, ""), true, false},
        {inside(vnPlatform::kMostJSONDepth + 1, ""), false, true},
        {"[1, 2", false, false},
        {"[1] x", false, false},
        {"", false, false},
        {"{\"a\": 1, \"a\": 2}", true, false},
        // The fault lies after the first container past the bound.
        {inside(vnPlatform::kMostJSONDepth + 1, "") + ",", false, true},
        // A fault before it is the one told.
        {"[}" + inside(vnPlatform::kMostJSONDepth + 1, ""), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        bool tooDeep = !c.tooDeep;
        const Json value = vnPlatform::parseJSON(c.text, &tooDeep);
        EXPECT_EQ(!value.is_discarded(), c.read);
        EXPECT_EQ(tooDeep, c.tooDeep);
        if (c.read) {
            EXPECT_EQ(value, Json::parse(c.text));
        }
    }
}
