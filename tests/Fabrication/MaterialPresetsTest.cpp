/*
 * Checks how material presets are read from a property-list script: their order, lookup by name,
 * colours, the answers for broken files, and when the file is parsed again. Most tests hand a
 * PresetServices the text of a presets file and then call the akDMA functions, which find it
 * without being passed it. Those functions share a parse counter and a replaceable clock across
 * tests, so parses are counted as differences and the clock is put back afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FabObjectsSupport.h"

using namespace fabobj_test;
using vnString::CString;

namespace {

// Asks for the names afresh on each call, so a test can call it again after the file or the clock
// has changed.
std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const CString& n : akDMA::getMaterialNames()) out.push_back(n.c_str());
    return out;
}

std::vector<float> rgba(const vnUtil::Color& c) { return {c.red, c.green, c.blue, c.alpha}; }

// Opaque black, the answer for colours that are absent or malformed.
const std::vector<float> kBlack = {0, 0, 0, 1};

}  // namespace

// B occurs twice on purpose: the list keeps both, while a lookup by name finds the first, index 1
// and not 3, and takes its colours from there.
TEST(MaterialPresets, NamesIndicesAndColoursInFileOrder) {
    PresetServices doc(presetsText({{"A", "0.5, 0, 0, 1", "0, 0.5, 0, 1"},
                                    {"B", "0, 0, 0.5, 1", "0.25, 0.25, 0.25, 0.5"},
                                    {"C", "1, 1, 1, 1", "0, 0, 0, 0"},
                                    {"B", "0.75, 0.75, 0.75, 1", "1, 0, 1, 1"}}));
    // A well-formed file must be read without any message.
    testing::internal::CaptureStderr();
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C", "B"}));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(akDMA::getMaterialPresetName(2), CString("C"));
    EXPECT_EQ(akDMA::findMaterialPreset("B"), 1);
    // Lookup distinguishes upper and lower case.
    EXPECT_EQ(akDMA::findMaterialPreset("b"), -1);
    EXPECT_EQ(akDMA::findMaterialPreset("C"), 2);
    EXPECT_EQ(rgba(akDMA::getMaterialPresetColours("B", 0)), (std::vector<float>{0, 0, 0.5f, 1}));
    EXPECT_EQ(rgba(akDMA::getMaterialPresetColours("B", 1)), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.5f}));
    // A selector other than 0 and 1 falls back to the first colour.
    EXPECT_EQ(rgba(akDMA::getMaterialPresetColours("A", 2)), (std::vector<float>{0.5f, 0, 0, 1}));
    vn::vector<CString> collected;
    // The old content must go: four names are expected below, not five.
    collected.push_back("stale");
    akDMA::collectMaterialNames(collected, akDMA::loadMaterialPresets());
    ASSERT_EQ(collected.size(), 4);
    EXPECT_EQ(collected[3], CString("B"));
    // A new assembly is shown in the first preset.
    EXPECT_EQ(doc.newAssemblyName(), CString("A"));
}

// Two levels of failure are told apart. A script error or one bad element, even after a good one,
// loses the whole list, whereas bad colours cost the preset only its colours and it keeps its
// name.
TEST(MaterialPresets, EveryFailureGivesASafeAnswer) {
    struct Case {
        const char* what;
        std::string text;  // empty: no file
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"no file", "", {}},
        {"not an array", "plist(dict(\"name\", \"A\"))", {}},
        {"an element that is no dictionary", "plist(array(dict(\"name\", \"A\"), 4))", {}},
        {"an element without a name", "plist(array(dict(\"name\", \"A\"), dict(\"face\", dict())))", {}},
        {"a name that is no text", "plist(array(dict(\"name\", 5)))", {}},
        {"a script error before the list", "error('broken') plist(array(dict(\"name\", \"A\")))", {}},
        {"a syntax error", "plist(array(", {}},
        {"no colours at all", "plist(array(dict(\"name\", \"A\")))", {"A"}},
        {"short colours", presetsText({{"A", "1, 1, 1", ""}}), {"A"}},
        {"colours with a text", presetsText({{"A", "1, 'x', 1, 1", "1, 1, 1, true"}}), {"A"}},
        {"colours that are no arrays",
         "plist(array(dict(\"name\", \"A\", \"face\", dict(\"diffuse\", 1), "
         "\"edge\", 2)))",
         {"A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PresetServices doc(c.text);
        // Captured to keep expected complaints out of the test output; their wording is not
        // compared.
        testing::internal::CaptureStderr();
        EXPECT_EQ(names(), c.names);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(akDMA::findMaterialPreset("A"), c.names.empty() ? -1 : 0);
        EXPECT_EQ(akDMA::getMaterialPresetName(0), CString(c.names.empty() ? "" : "A"));
        // No case yields more than one preset, so 1 is already past the end.
        for (int index : {-1, 1, 1000}) EXPECT_EQ(akDMA::getMaterialPresetName(index), CString(""));
        for (int selector : {0, 1}) {
            EXPECT_EQ(rgba(akDMA::getMaterialPresetColours("A", selector)), kBlack);
            // No case names a Z, so an unknown preset must answer just like one with bad colours.
            EXPECT_EQ(rgba(akDMA::getMaterialPresetColours("Z", selector)), kBlack);
        }
        EXPECT_EQ(akDMA::loadMaterialPresets().get() == nullptr, c.names.empty());
        EXPECT_EQ(doc.newAssemblyName(), CString(c.names.empty() ? "" : "A"));
    }
}

TEST(MaterialPresets, TheFileIsParsedOncePerVersion) {
    std::int64_t time = 1000;
    // The clock counts milliseconds and reads the local variable by reference, so adding to time
    // moves it without waiting.
    akDMA::setMaterialPresetClock([&] { return time; });
    PresetServices doc(presetsText({{"A", "1, 0, 0, 1", "0, 0, 0, 1"}}));
    // The counter is not reset between tests, so only its growth means something.
    const int before = akDMA::materialPresetParses();
    for (int i = 0; i < 50; ++i) akDMA::getMaterialPresetColours("A", i % 2);
    EXPECT_EQ(akDMA::materialPresetParses(), before + 1);
    doc.writePresets(presetsText({{"New", "0, 1, 0, 1", "0, 0, 0, 1"}, {"A", "0, 0, 1, 1", "0, 0, 0, 1"}}));
    // The file is looked at again once half a second has passed.
    time += 499;
    // At 1499 the file has already changed, but the earlier answer still stands; at 1500 the new
    // one is read.
    EXPECT_EQ(names(), (std::vector<std::string>{"A"}));
    time += 1;
    EXPECT_EQ(names(), (std::vector<std::string>{"New", "A"}));
    EXPECT_EQ(rgba(akDMA::getMaterialPresetColours("A", 0)), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(akDMA::materialPresetParses(), before + 2);
    // Callers get a copy they may change.
    vn::Reference<akPLST::Array> copy = akDMA::loadMaterialPresets();
    ASSERT_TRUE(copy);
    // If the array were shared with the cache, the names below would number three.
    copy->append(copy->get(0));
    EXPECT_EQ(names().size(), 2u);
    // The installed clock refers to a local variable and must not outlive this test.
    akDMA::setMaterialPresetClock(nullptr);
}

// Unlike the next test, no resource loader is added to the services.
TEST(MaterialPresets, WithoutALoaderThereAreNoPresets) {
    model_test::Services services;
    EXPECT_TRUE(akDMA::getMaterialNames().empty());
    EXPECT_EQ(akDMA::findMaterialPreset("A"), -1);
}

TEST(MaterialPresets, TheBundledFileHoldsWellFormedPresets) {
    // The bundle's resources lie beside the test program.
    model_test::Services services;
    akRES::Loader loader(nullptr);
    services.base.info.add(&loader);
    const std::vector<std::string> all = names();
    // Without a minimum, an empty list would pass the loop below unchecked.
    ASSERT_GE(all.size(), 2u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        // A lookup returns the first match, so a repeated name would give a smaller index than its
        // own.
        EXPECT_EQ(akDMA::findMaterialPreset(all[i].c_str()), int(i)) << "names are unique";
        EXPECT_GT(akDMA::getMaterialPresetColours(all[i].c_str(), 0).alpha, 0.0f);
    }
}
