/*
 * Loads one JSON object into memory on construction, answers typed reads from it and writes it
 * back whole. Getters lock the mutex, look the key up with find and convert the value while still
 * holding the lock; the setters go through Impl::set, which marks the settings dirty. synchronize
 * writes only when dirty is set, and the destructor calls it for what is left. A file that could
 * be neither read nor moved aside fills unreadable, and from then on changes live in memory only.
 */
#include "Platform/vnPlatformUserDefaults.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "Base/vnOSReplaceFile.h"
#include "Platform/vnPlatformJSON.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformPaths.h"

namespace vnPlatform {

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct UserDefaults::Impl {
    std::string path;
    mutable std::mutex mutex;
    // Stays a JSON object throughout: read replaces it only with a parsed object. Erasing by key
    // would throw on a null value.
    Json values = Json::object();
    bool dirty = false;
    // Once filled it is not cleared, and it blocks every later write.
    std::string unreadable;  // why an existing file could not be read

    void read();
    // The pointer leads into values, so the caller must hold the mutex until it has finished with
    // it.
    const Json* find(const std::string& key) const {
        const auto found = values.find(key);
        return found == values.end() ? nullptr : &*found;
    }
    // Takes the lock itself; the mutex is not recursive, so a caller must not hold it already.
    void set(const std::string& key, Json value) {
        std::lock_guard<std::mutex> lock(mutex);
        values[key] = std::move(value);
        dirty = true;
    }
};

// Runs from the constructor without the lock, since no other thread can have the object yet.
void UserDefaults::Impl::read() {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status)) return;
    std::ifstream in;
    std::ostringstream text;
    if (fs::is_regular_file(status)) {
        in.open(path, std::ios::binary);
        if (in.is_open()) text << in.rdbuf();
    }
    if (!in.is_open() || in.bad()) {
        unreadable = fs::is_regular_file(status) ? std::strerror(errno) : "not a file";
        Log::problem("cannot read the settings " + path + " (" + unreadable +
                     "); using defaults and leaving the file as it is");
        return;
    }
    // Issue 160: 100,000 nested arrays took minutes to write back and
    // overflowed the stack when described.
    bool tooDeep = false;
    Json parsed = parseJSON(text.str(), &tooDeep);
    // Valid JSON of another kind, such as [1, 2], is also moved aside: the settings need keys at
    // the top level.
    if (!parsed.is_discarded() && parsed.is_object()) {
        values = std::move(parsed);
        return;
    }
    const std::string damage =
        tooDeep ? "nested deeper than " + std::to_string(kMostJSONDepth) + " levels" : "damaged";
    // Kept for the user to look at; the next write starts afresh.
    const std::string bad = path + ".bad";
    // On Linux this replaces a .bad file left from an earlier time.
    fs::rename(path, bad, ec);
    if (ec) {
        unreadable = damage + ", and it could not be moved aside: " + ec.message();
        Log::problem("the settings " + path + " are " + damage + " and could not be moved to " + bad +
                     "; using defaults and leaving the file as it is");
    } else {
        Log::problem("the settings " + path + " are " + damage + "; kept as " + bad + ", using defaults");
    }
}

UserDefaults::UserDefaults(const std::string& path) : mImpl(new Impl) {
    mImpl->path = path;
    mImpl->read();
}

UserDefaults::~UserDefaults() {
    std::string error;
    // An unreadable file was already logged by read, so it is not reported again here.
    if (mImpl->dirty && mImpl->unreadable.empty() && !synchronize(&error))
        Log::problem("the settings could not be saved: " + error);
}

std::string UserDefaults::defaultPath(const std::string& program) {
    const std::string folder = Paths::configuration(program);
    // An empty folder must stay empty: joining it would give the relative path defaults.json, in
    // the working directory.
    return folder.empty() ? folder : (fs::path(folder) / "defaults.json").string();
}

// Needs no lock, as the path does not change after construction.
const std::string& UserDefaults::path() const { return mImpl->path; }

bool UserDefaults::contains(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    return mImpl->find(key) != nullptr;
}

bool UserDefaults::getBool(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    const Json* value = mImpl->find(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0.0;
    return false;
}

long long UserDefaults::getInteger(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    const Json* value = mImpl->find(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer()) return value->get<long long>();
    if (value->is_number_float()) {
        // Out of range or not a number: 0 rather than undefined behaviour.
        const double d = value->get<double>();
        // The limits lie just inside the range of long long (about 9.22e18). NaN fails both
        // comparisons and gives 0; 2.9 is cut to 2 and -2.9 to -2.
        return d >= -9.2e18 && d <= 9.2e18 ? static_cast<long long>(d) : 0;
    }
    return 0;
}

double UserDefaults::getDouble(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    const Json* value = mImpl->find(key);
    if (!value) return 0.0;
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    if (value->is_number()) return value->get<double>();
    return 0.0;
}

std::string UserDefaults::getString(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    const Json* value = mImpl->find(key);
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::string UserDefaults::describe(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    const Json* value = mImpl->find(key);
    if (!value) return {};
    if (value->is_boolean()) return value->get<bool>() ? "YES" : "NO";
    if (value->is_string()) return value->get<std::string>();
    // Numbers appear as JSON writes them: 3 set as an integer gives 3, set as a double 3.0.
    return value->dump();
}

void UserDefaults::setBool(const std::string& key, bool value) { mImpl->set(key, value); }
void UserDefaults::setInteger(const std::string& key, long long value) { mImpl->set(key, value); }
void UserDefaults::setDouble(const std::string& key, double value) { mImpl->set(key, value); }
void UserDefaults::setString(const std::string& key, const std::string& value) { mImpl->set(key, value); }

void UserDefaults::remove(const std::string& key) {
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    if (mImpl->values.erase(key)) mImpl->dirty = true;
}

bool UserDefaults::synchronize(std::string* error) {
    // Held through the write, so no change can slip in between the dump and the clearing of dirty.
    std::lock_guard<std::mutex> lock(mImpl->mutex);
    // Checked before dirty, so the caller hears of the unread file even when nothing changed.
    if (!mImpl->unreadable.empty()) {
        if (error) *error = mImpl->path + " was not read: " + mImpl->unreadable;
        return false;
    }
    if (!mImpl->dirty) return true;
    if (mImpl->path.empty()) {
        if (error) *error = "no folder for the settings: neither XDG_CONFIG_HOME nor HOME is set";
        return false;
    }
    std::error_code ec;
    const fs::path folder = fs::path(mImpl->path).parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
    // Text that is not UTF-8 is replaced, never a reason to lose the file.
    const std::string text = mImpl->values.dump(4, ' ', false, Json::error_handler_t::replace) + "\n";
    // On failure dirty stays set, so a later call or the destructor tries again.
    if (!vnOS::replaceFileContents(mImpl->path, text.data(), text.size(), error)) return false;
    mImpl->dirty = false;
    return true;
}

}  // namespace vnPlatform
