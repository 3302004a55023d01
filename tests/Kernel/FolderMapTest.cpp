// Kernel/README.md is the map of this flat folder: it names every file in it,
// so a file added without a place on the map fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

TEST(KernelMap, ReadmeNamesEveryFileOfTheFolder) {
    namespace fs = std::filesystem;
    const fs::path folder(KERNEL_FOLDER);
    std::ifstream in(folder / "README.md");
    ASSERT_TRUE(in) << folder / "README.md";
    std::ostringstream text;
    text << in.rdbuf();
    const std::string map = text.str();
    std::vector<std::string> missing;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == "README.md") continue;
        std::string quoted(1, '`');
        quoted.append(name).push_back('`');
        if (map.find(quoted) == std::string::npos) missing.push_back(name);
    }
    std::sort(missing.begin(), missing.end());
    std::string list;
    for (const std::string& name : missing) list.append(name).push_back(' ');
    EXPECT_TRUE(missing.empty()) << "not on the map: " << list;
}
