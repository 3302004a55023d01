#pragma once

// Helpers of the resource tests: a temporary folder removed with its
// contents, small files written into it, and a call context that publishes
// one loader.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"

namespace restest {

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "resources-test-XXXXXX").string();
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        mPath = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return mPath; }
    std::string file(const std::string& name) const { return mPath + "/" + name; }

    // Writes text to the file name inside the folder (making its folders).
    std::string write(const std::string& name, const std::string& text) const {
        const std::string path = file(name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    std::string mPath;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Publishes loader in the call context for the scope's life.
class LoaderContext {
public:
    explicit LoaderContext(akRES::Loader* loader) {
        mInfo.add(loader);
        akSupport::CallInfo::setProvider([this]() -> const akSupport::CallInfo& { return mInfo; });
    }
    ~LoaderContext() { akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider()); }
    LoaderContext(const LoaderContext&) = delete;
    LoaderContext& operator=(const LoaderContext&) = delete;

private:
    akSupport::CallInfo mInfo;
};

// The number of times needle occurs in text.
inline int occurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace restest
