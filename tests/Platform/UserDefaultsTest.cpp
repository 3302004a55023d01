/*
 * Checks that user defaults persist through their JSON file, convert between kinds in a fixed way,
 * and never destroy a file they could not use. Each case builds a UserDefaults on a path in a
 * temporary folder, changes it, and then reads the file or a second object. Saving happens in
 * synchronize or, for unsaved changes, in the destructor, which is why many cases put the object
 * in an inner scope. The last case checks how the standard folders follow the environment.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/vnPlatformJSON.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformPaths.h"
#include "Platform/vnPlatformUserDefaults.h"
#include "support/scoped_env.h"

using vnPlatform::UserDefaults;

namespace {

namespace fs = std::filesystem;

// Owns a fresh temporary folder. Declare it before the objects that write into it, so that it is
// destroyed after them and takes their last writes along.
struct Folder {
    std::string path;
    Folder() {
        path = (fs::temp_directory_path() / "defaults-XXXXXX").string();
        // The X characters are replaced in place, so path is the real name from here on.
        if (!mkdtemp(path.data())) ADD_FAILURE() << "no folder";
    }
    ~Folder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

using Environment = testenv::ScopedEnv;

// Log lines, caught for the scope of a case.
struct LogLines {
    std::vector<std::string> lines;
    LogLines() {
        // The sink refers to this object, so it must be cleared before the lines are destroyed.
        vnPlatform::Log::setSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogLines() { vnPlatform::Log::setSink(nullptr); }
};

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(UserDefaults, WhatIsSynchronizedReadsBackInANewProcess) {
    Folder home;
    Environment config("XDG_CONFIG_HOME", home.path.c_str());
    const std::string path = UserDefaults::defaultPath("lumetra");
    EXPECT_EQ(path, home.path + "/lumetra/defaults.json");
    {
        UserDefaults defaults(path);
        defaults.setBool("SkipStartupSlideshow", true);
        defaults.setString("akCurrentDocument", "/home/u/Documents/plan \"1\".plyx");
        defaults.setInteger("Count", -7);
        defaults.setDouble("Speed", 0.125);
        defaults.setBool("Gone", true);
        // Set and removed before any save, the key must not reach the file; the child process
        // checks that it is absent.
        defaults.remove("Gone");
        std::string error;
        ASSERT_TRUE(defaults.synchronize(&error)) << error;
    }
    // The child builds its own UserDefaults, so it sees just what the file holds. It answers
    // through its exit status, because a failed expectation there would not reach the parent's
    // results.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UserDefaults defaults(UserDefaults::defaultPath("lumetra"));
        const bool same = defaults.getBool("SkipStartupSlideshow") &&
                          defaults.getString("akCurrentDocument") == "/home/u/Documents/plan \"1\".plyx" &&
                          defaults.getInteger("Count") == -7 && defaults.getDouble("Speed") == 0.125 &&
                          !defaults.contains("Gone") && !defaults.getBool("ToolbarPreference");
        // _exit skips destructors and exit handlers. A normal return would let the child remove
        // the folder the parent still uses and carry on with the test run.
        _exit(same ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << contents(path);
}

TEST(UserDefaults, ValuesOfAnotherKindReadAsEmpty) {
    Folder folder;
    const std::string path = folder.path + "/defaults.json";
    std::ofstream(path) << R"({"flag": true, "whole": 3, "half": 2.5, "text": "yes", "list": [1]})";
    UserDefaults defaults(path);
    // Numbers and booleans convert into each other: true reads as 1, 2.5 is cut to 2, and 3 reads
    // as true. Text and lists do not convert, so "yes" is false and the list gives 0, though its
    // key is still present.
    EXPECT_EQ(defaults.getInteger("flag"), 1);
    EXPECT_EQ(defaults.getInteger("half"), 2);
    EXPECT_EQ(defaults.getDouble("whole"), 3.0);
    EXPECT_TRUE(defaults.getBool("whole"));
    EXPECT_FALSE(defaults.getBool("text"));
    EXPECT_EQ(defaults.getString("whole"), "");
    EXPECT_EQ(defaults.getInteger("list"), 0);
    EXPECT_EQ(defaults.getInteger("missing"), 0);
    EXPECT_TRUE(defaults.contains("list"));
}

TEST(UserDefaults, ADamagedFileIsKeptAsBadWithOneLogLine) {
    // The first text is cut short and the third is empty. The other two are valid JSON, but their
    // top level is no object, which counts as damage as well.
    const std::vector<std::string> damaged = {"{\"a\": tru", "[1, 2]", "", "\"text\""};
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        Folder folder;
        const std::string path = folder.path + "/defaults.json";
        std::ofstream(path) << text;
        LogLines log;
        {
            UserDefaults defaults(path);
            EXPECT_FALSE(defaults.contains("a"));
            // The file is moved away at the latest by the first read, before anything new is
            // written.
            EXPECT_FALSE(fs::exists(path));
            defaults.setBool("fresh", true);
        }
        // One line covers the whole life of the object, including the save in its destructor.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find(path + ".bad"), std::string::npos) << log.lines[0];
        EXPECT_EQ(contents(path + ".bad"), text) << "the damaged file is kept as it was";
        EXPECT_TRUE(UserDefaults(path).getBool("fresh")) << "the destructor wrote what was unsaved";
    }
}

// Issue 160: 100,000 nested arrays kept the launch busy for minutes. Past
// the bound a file is damaged; at the bound it reads and describes.
TEST(UserDefaults, AFileNestedPastTheBoundIsKeptAsBad) {
    // The object around the arrays is a level too: nested(2) gives {"a": [[]]}, which is three
    // levels deep.
    const auto nested = [](int arrays) {
        return "{\"a\": " + std::string(size_t(arrays), '[') + std::string(size_t(arrays), ']') + "}";
    };
    const std::string deep = "nested deeper than " + std::to_string(vnPlatform::kMostJSONDepth) + " levels";
    // The first count is the smallest that fails: kMostJSONDepth arrays plus the object make one
    // level too many.
    for (const int arrays : {vnPlatform::kMostJSONDepth, 100'000}) {
        SCOPED_TRACE(arrays);
        Folder folder;
        const std::string path = folder.path + "/defaults.json";
        std::ofstream(path) << nested(arrays);
        LogLines log;
        {
            UserDefaults defaults(path);
            EXPECT_FALSE(defaults.contains("a"));
            defaults.setBool("fresh", true);
        }
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find(deep + "; kept as " + path + ".bad"), std::string::npos) << log.lines[0];
        EXPECT_EQ(contents(path + ".bad"), nested(arrays));
        EXPECT_TRUE(UserDefaults(path).getBool("fresh"));
    }
    Folder folder;
    const std::string path = folder.path + "/defaults.json";
    // One array fewer leaves room for the object, so the text lies exactly at the bound and must
    // load without a log line.
    const int most = vnPlatform::kMostJSONDepth - 1;
    std::ofstream(path) << nested(most);
    LogLines log;
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.describe("a"), std::string(size_t(most), '[') + std::string(size_t(most), ']'));
    EXPECT_TRUE(log.lines.empty());
}

TEST(UserDefaults, AFileThatCannotBeReadIsNeverOverwritten) {
    Folder folder;
    const std::string path = folder.path + "/defaults.json";
    fs::create_directory(path);  // reads fail; the folder stands for any unreadable file
    LogLines log;
    UserDefaults defaults(path);
    // The change gives synchronize something to write; without one it would succeed by doing
    // nothing.
    defaults.setBool("x", true);
    std::string error;
    EXPECT_FALSE(defaults.synchronize(&error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(log.lines.size(), 1u);
}

TEST(UserDefaults, NoChangeWritesNothing) {
    Folder folder;
    const std::string path = folder.path + "/sub/defaults.json";
    {
        UserDefaults defaults(path);
        // Saving without a change succeeds and creates neither file nor folder, and the destructor
        // at the end of this scope must not do so either.
        EXPECT_TRUE(defaults.synchronize());
    }
    EXPECT_FALSE(fs::exists(path));
    UserDefaults defaults(path);
    defaults.setString("k", "v");
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_TRUE(fs::exists(path)) << "the folder is made";
}

TEST(Paths, FoldersFollowTheEnvironment) {
    Folder home;
    Environment h("HOME", home.path.c_str());
    Environment data("XDG_DATA_HOME", nullptr);
    // A relative path in an XDG variable is ignored, so the cache folder falls back to .cache
    // below HOME.
    Environment cache("XDG_CACHE_HOME", "relative/ignored");
    Environment config("XDG_CONFIG_HOME", nullptr);
    // TMPDIR names a folder that does not exist, so temporary() answers /tmp until tmp2 points it
    // at a real one.
    Environment tmp("TMPDIR", (home.path + "/missing").c_str());
    using vnPlatform::Paths;
    // The answer depends on the disk at the time of the call: the home folder while Documents is
    // missing, Documents once it exists.
    EXPECT_EQ(Paths::documents(), home.path);
    fs::create_directory(home.path + "/Documents");
    EXPECT_EQ(Paths::documents(), home.path + "/Documents");
    EXPECT_EQ(Paths::applicationSupport("app"), home.path + "/.local/share/app");
    // Asking for the application support folder also creates it, along with its parents.
    EXPECT_TRUE(fs::is_directory(home.path + "/.local/share/app"));
    EXPECT_EQ(Paths::caches("app"), home.path + "/.cache/app");
    EXPECT_EQ(Paths::configuration("app"), home.path + "/.config/app");
    EXPECT_EQ(Paths::temporary(), "/tmp");
    Environment tmp2("TMPDIR", home.path.c_str());
    EXPECT_EQ(Paths::temporary(), home.path);
    EXPECT_EQ(Paths::bundleResources(), Paths::programFolder() + "/Data/Resources");
    Environment noHome("HOME", nullptr);
    // With neither HOME nor XDG_CONFIG_HOME to build on, the path is empty rather than relative,
    // and defaultPath passes that on.
    EXPECT_EQ(Paths::configuration("app"), "");
    EXPECT_EQ(UserDefaults::defaultPath("app"), "");
}
