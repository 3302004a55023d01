/*
 * Checks that a registry of temporary identifiers holds cache entries exactly as long as it
 * should. Each test makes a key from the fixture's own cache, stores it under a generated or
 * chosen identifier, and reads the entry's reference count to see who still holds it. Keys leave
 * the registry by replacement, release, clear, destruction of the registry, or the end of the
 * operation in which they were made.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUITemporaryKeys.h"
#include "ApplicationSupport.h"
#include "Support/CacheTestSupport.h"

namespace temporary_keys_test {
namespace {

using akUI::TemporaryKeys;
using vnString::CString;

// A cache of its own in a scratch folder, and keys of it.
class TemporaryKeysTest : public ::testing::Test {
protected:
    TemporaryKeysTest() {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the trailing X characters in place, so pattern holds the real folder
        // name after the call. An unset or empty TMPDIR falls back to /tmp.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tmpkeysXXXXXX";
        folder = mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
        cache = new vnKRCache::Manager(vnString::IString(folder.c_str()));
    }
    ~TemporaryKeysTest() override {
        // The cache goes before its folder, because rmdir removes only an empty directory.
        delete cache;
        rmdir(folder.c_str());
    }
    TemporaryKeys::Key key(int id) {
        return cachetest::Key(*cache, vn::Reference<cachetest::BlobKey>(new cachetest::BlobKey(id, 8)));
    }
    // Counts every holder of the entry, the caller's own key included, so 1 means that the
    // registry holds nothing.
    static int holders(const TemporaryKeys::Key& k) { return k.shim()->refCount; }

    std::string folder;
    vnKRCache::Manager* cache = nullptr;
};

TEST_F(TemporaryKeysTest, CreateGivesAFreshIdentifierEachTimeAndEachResolves) {
    TemporaryKeys keys;
    TemporaryKeys::Key k = key(1);
    const CString first = keys.create(k);
    const CString second = keys.create(k);
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{8}-[0-9a-f]{8}");
    EXPECT_TRUE(std::regex_match(first.c_str(), form)) << first.c_str();
    EXPECT_TRUE(std::regex_match(second.c_str(), form)) << second.c_str();
    EXPECT_NE(first, second);
    EXPECT_EQ(keys.get(first).shim(), k.shim());
    EXPECT_EQ(keys.get(second).shim(), k.shim());
    // One for k and one for each of the two identifiers; the temporaries from get ended with their
    // statements.
    EXPECT_EQ(holders(k), 3) << "each stored identifier holds the entry once";

    keys.clear();
    EXPECT_FALSE(keys.get(first));
    EXPECT_FALSE(keys.get(second));
    EXPECT_EQ(holders(k), 1) << "the registry holds nothing after clear";
}

TEST_F(TemporaryKeysTest, SetReplacesAndReleaseForgets) {
    TemporaryKeys keys;
    TemporaryKeys::Key a = key(1);
    TemporaryKeys::Key b = key(2);
    keys.set(CString("image"), a);
    keys.set(CString("image"), b);
    EXPECT_EQ(keys.get(CString("image")).shim(), b.shim());
    EXPECT_EQ(holders(a), 1) << "the replaced key is released";
    EXPECT_EQ(holders(b), 2);
    EXPECT_EQ(keys.size(), 1);

    // Releasing a name that was never stored must leave the size at 1.
    keys.release(CString("unknown"));
    EXPECT_FALSE(keys.get(CString("unknown")));
    EXPECT_EQ(keys.size(), 1);

    keys.release(CString("image"));
    EXPECT_FALSE(keys.get(CString("image")));
    EXPECT_EQ(holders(b), 1);
}

TEST_F(TemporaryKeysTest, IdentifiersLastUntilTheEndOfTheOperationThatMadeThem) {
    document_test::FakeImageIO images;
    app_test::Factory factory;
    akUI::Application app(&images, &factory, new app_test::Timers, 1);
    TemporaryKeys* keys = app.getTemporaryKeys();
    TemporaryKeys::Key k = key(1);
    CString first, second;
    {
        // The context is the operation: its destructor at the closing brace ends it, and with it
        // the identifiers.
        akUI::Context context(&app, akUI::Context::ApplicationLevel);
        first = keys->create(k);
        second = keys->create(k);
        EXPECT_EQ(keys->get(first).shim(), k.shim());
        EXPECT_EQ(keys->get(second).shim(), k.shim());
    }
    EXPECT_FALSE(keys->get(first));
    EXPECT_FALSE(keys->get(second));
    EXPECT_EQ(holders(k), 1);
}

TEST_F(TemporaryKeysTest, DestroyingTheRegistryReleasesItsKeys) {
    // Declared outside the block so that k outlives the registry and can still be counted: 3
    // inside (k, the created identifier, x), 1 after.
    TemporaryKeys::Key k = key(1);
    {
        TemporaryKeys keys;
        keys.create(k);
        keys.set(CString("x"), k);
        EXPECT_EQ(holders(k), 3);
    }
    EXPECT_EQ(holders(k), 1);
}

}  // namespace
}  // namespace temporary_keys_test
