/*
 * Works out the user's folders from environment variables and the program's own folder from /proc.
 * The cache, data and configuration folders start from an XDG variable or a fallback under HOME
 * and get the application's name appended; the first two are also created. An empty string stands
 * for failure there and passes through the later steps unchanged, so a caller need test only the
 * final answer.
 */
#include "Platform/vnPlatformPaths.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vnPlatform {

namespace {

namespace fs = std::filesystem;

// Unset, empty and relative values all give the empty string.
std::string absoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

// $variable, else $HOME/fallback; empty without either.
std::string base(const char* variable, const char* fallback) {
    std::string folder = absoluteVariable(variable);
    if (!folder.empty()) return folder;
    const std::string home = absoluteVariable("HOME");
    return home.empty() ? std::string() : (fs::path(home) / fallback).string();
}

// What counts is whether the folder is there afterwards, not the error code of its creation: a
// plain file of that name gives empty.
std::string made(const std::string& folder) {
    if (folder.empty()) return folder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    return fs::is_directory(folder, ec) ? folder : std::string();
}

// Without the test an empty folder would yield the bare application name, a path relative to the
// working directory.
std::string below(const std::string& folder, const std::string& application) {
    return folder.empty() ? folder : (fs::path(folder) / application).string();
}

}  // namespace

std::string Paths::documents() {
    const std::string home = absoluteVariable("HOME");
    if (home.empty()) return home;
    std::error_code ec;
    const fs::path documents = fs::path(home) / "Documents";
    return fs::is_directory(documents, ec) ? documents.string() : home;
}

std::string Paths::caches(const std::string& application) {
    return made(below(base("XDG_CACHE_HOME", ".cache"), application));
}

std::string Paths::applicationSupport(const std::string& application) {
    return made(below(base("XDG_DATA_HOME", ".local/share"), application));
}

std::string Paths::configuration(const std::string& application) {
    return below(base("XDG_CONFIG_HOME", ".config"), application);
}

std::string Paths::temporary() {
    const std::string tmp = absoluteVariable("TMPDIR");
    std::error_code ec;
    return !tmp.empty() && fs::is_directory(tmp, ec) ? tmp : std::string("/tmp");
}

std::string Paths::programFolder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.parent_path().string();
}

std::string Paths::bundleResources() {
    const std::string folder = programFolder();
    return folder.empty() ? folder : (fs::path(folder) / "Data" / "Resources").string();
}

}  // namespace vnPlatform
