/*
 * Checks the file side of the secret store: values survive into a new store, the file is open to
 * its user alone, and a secret turns up neither in the log nor in another file. Each case works in
 * its own temporary folder, reached through XDG_DATA_HOME or an explicit path, and removes it at
 * the end. Where log lines matter, a sink collects them for the life of a local object. Damaged
 * files are written before the store is built, then looked for under the .bad name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/vnPlatformJSON.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformSecretStore.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "support/scoped_env.h"

using vnPlatform::SecretStore;

namespace {

namespace fs = std::filesystem;

struct SecretFolder {
    std::string path;
    SecretFolder() {
        path = (fs::temp_directory_path() / "secrets-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so path holds the real folder name
        // afterwards. ADD_FAILURE is used because a fatal assertion returns from its function,
        // which a constructor does not allow.
        if (!mkdtemp(path.data())) ADD_FAILURE() << "no folder";
    }
    ~SecretFolder() {
        // The error_code overload reports trouble without throwing, as a destructor must not let
        // an exception out.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Catches log lines while it lives, with verbose logging on so that detailed lines are searched
// too. The sink holds this, so the destructor has to take it down before the list is gone.
struct SecretLogLines {
    std::vector<std::string> lines;
    SecretLogLines() {
        vnPlatform::Log::setVerbose(true);
        vnPlatform::Log::setSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~SecretLogLines() {
        vnPlatform::Log::setSink(nullptr);
        vnPlatform::Log::setVerbose(false);
    }
};

std::string secretFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned permissions(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return 0;
    // The mask drops the file type bits and keeps the mode, so a regular file with mode 0600
    // compares equal to 0600. A failed stat gives 0, which cannot pass for it.
    return info.st_mode & 07777;
}

// No umask hides a mode the store forgot to set.
struct OpenUmask {
    // umask returns the mask it replaces, which the destructor puts back for the rest of the
    // process.
    mode_t old = umask(0);
    ~OpenUmask() { umask(old); }
};

}  // namespace

TEST(SecretStore, TheFileRoundTripsWithOnlyTheUserAllowed) {
    SecretFolder home;
    testenv::ScopedEnv data("XDG_DATA_HOME", home.path.c_str());
    OpenUmask open;
    const std::string path = SecretStore::defaultFilePath("lumetra");
    EXPECT_EQ(path, home.path + "/lumetra/secrets.json");
    {
        SecretStore store("lumetra", SecretStore::Backend::File);
        EXPECT_TRUE(store.usesFile());
        EXPECT_EQ(store.filePath(), path);
        EXPECT_EQ(store.get("HomeNookSessionID"), "") << "nothing stored yet";
        EXPECT_TRUE(store.set("HomeNookSessionID", "S3CR3T"));
        EXPECT_TRUE(store.set("HomeNookSecureSessionID", "s\u00e9cure \"quoted\"\n"));
        EXPECT_EQ(permissions(path), 0600u);
    }
    // The first store has been destroyed by now, so what this one returns can only come from the
    // file.
    SecretStore again("lumetra", SecretStore::Backend::File);
    EXPECT_EQ(again.get("HomeNookSessionID"), "S3CR3T");
    EXPECT_EQ(again.get("HomeNookSecureSessionID"), "s\u00e9cure \"quoted\"\n");
    EXPECT_TRUE(again.set("HomeNookSessionID", "NEWER"));
    EXPECT_TRUE(again.remove("HomeNookSecureSessionID"));
    // Removing a key that was never stored counts as success.
    EXPECT_TRUE(again.remove("NeverStored"));
    EXPECT_EQ(again.get("HomeNookSessionID"), "NEWER");
    EXPECT_EQ(again.get("HomeNookSecureSessionID"), "");
    EXPECT_EQ(permissions(path), 0600u) << "a rewrite keeps the mode";
    EXPECT_FALSE(fs::exists(path + ".new")) << "no temporary file left behind";
}

TEST(SecretStore, WithoutASecretServiceTheFileIsUsed) {
    SecretFolder home;
    testenv::ScopedEnv data("XDG_DATA_HOME", home.path.c_str());
    // The folder is new and holds no such socket, so connecting to the session bus fails and the
    // store, given no backend, has to choose the file.
    const std::string bus = "unix:path=" + home.path + "/no-bus";
    testenv::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.c_str());
    SecretStore store("lumetra");
    EXPECT_TRUE(store.usesFile());
    EXPECT_TRUE(store.set("HomeNookSessionID", "S3CR3T"));
    EXPECT_NE(secretFileText(home.path + "/lumetra/secrets.json").find("S3CR3T"), std::string::npos);
}

TEST(SecretStore, AValueReachesNoLogLineAndNoFileButTheStore) {
    SecretFolder home;
    testenv::ScopedEnv data("XDG_DATA_HOME", (home.path + "/data").c_str());
    testenv::ScopedEnv config("XDG_CONFIG_HOME", (home.path + "/config").c_str());
    SecretLogLines log;
    {
        vnPlatform::UserDefaults defaults(vnPlatform::UserDefaults::defaultPath("lumetra"));
        defaults.setString("MarketplaceAPIHost", "127.0.0.1:8080");
        SecretStore store("lumetra", SecretStore::Backend::File);
        EXPECT_TRUE(store.set("HomeNookSessionID", "S3CR3T"));
        defaults.synchronize();

        // A store whose file cannot be written: the failure names the key only.
        fs::create_directories(home.path + "/blocked");
        // A regular file stands where the store needs a folder, so nothing can be created below
        // it. Unlike permission bits, this stops a test run as root as well.
        std::ofstream(home.path + "/blocked/file") << "x";
        SecretStore blocked("lumetra", SecretStore::Backend::File, home.path + "/blocked/file/secrets.json");
        EXPECT_FALSE(blocked.set("HomeNookSecureSessionID", "S3CR3T"));
    }
    // Without a line to look at, the search below would pass while proving nothing.
    ASSERT_FALSE(log.lines.empty()) << "the failed write was reported";
    bool named = false;
    for (const std::string& line : log.lines) {
        EXPECT_EQ(line.find("S3CR3T"), std::string::npos) << line;
        named = named || line.find("HomeNookSecureSessionID") != std::string::npos;
    }
    EXPECT_TRUE(named) << "the failure names the key";

    // The search runs after the inner block has closed, so whatever the stores and the defaults
    // write on destruction is included.
    std::vector<std::string> holders;
    for (const auto& entry : fs::recursive_directory_iterator(home.path)) {
        if (entry.is_regular_file() && secretFileText(entry.path()).find("S3CR3T") != std::string::npos) {
            holders.push_back(entry.path().string());
        }
    }
    EXPECT_EQ(holders, std::vector<std::string>{home.path + "/data/lumetra/secrets.json"});
    EXPECT_TRUE(fs::exists(home.path + "/config/lumetra/defaults.json"));
}

TEST(SecretStore, ADamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
    SecretFolder home;
    const std::string path = home.path + "/secrets.json";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // store opens it.
    std::ofstream(path) << "{\"HomeNookSessionID\": \"OLD";  // cut short
    SecretLogLines log;
    SecretStore store("lumetra", SecretStore::Backend::File, path);
    EXPECT_EQ(store.get("HomeNookSessionID"), "");
    EXPECT_EQ(secretFileText(path + ".bad"), "{\"HomeNookSessionID\": \"OLD")
        << "the damaged text is not lost";
    // The damaged file has been moved aside, so the store can write a new one under the old name.
    EXPECT_TRUE(store.set("HomeNookSessionID", "FRESH"));
    EXPECT_EQ(store.get("HomeNookSessionID"), "FRESH");
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.front().find(path), std::string::npos) << log.lines.front();
}

// Issue 160: a file nested past the bound is damaged too.
TEST(SecretStore, AFileNestedPastTheBoundIsKeptAside) {
    SecretFolder home;
    const std::string path = home.path + "/secrets.json";
    // Each bracket is closed and the text is well-formed, so depth alone condemns it. The shallow
    // first key is given up too: get returns an empty string although its value comes before the
    // nesting.
    const std::string text = "{\"HomeNookSessionID\": \"OLD\", \"x\": " + std::string(100'000, '[') +
                             std::string(100'000, ']') + "}";
    std::ofstream(path) << text;
    SecretLogLines log;
    SecretStore store("lumetra", SecretStore::Backend::File, path);
    EXPECT_EQ(store.get("HomeNookSessionID"), "");
    EXPECT_EQ(secretFileText(path + ".bad"), text);
    EXPECT_TRUE(store.set("HomeNookSessionID", "FRESH"));
    EXPECT_EQ(store.get("HomeNookSessionID"), "FRESH");
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(
        log.lines.front().find(path + " is nested deeper than " + std::to_string(vnPlatform::kMostJSONDepth) +
                               " levels; kept as " + path + ".bad"),
        std::string::npos)
        << log.lines.front();
}
