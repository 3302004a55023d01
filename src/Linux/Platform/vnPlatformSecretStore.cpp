/*
 * Keeps string secrets by key in one of two places, the desktop's service through libsecret or a
 * JSON file. The constructor chooses once, by a trial lookup; get, set and remove then branch on
 * that flag, and nothing moves entries from one place to the other. In file mode nothing is
 * cached: each call reads the whole object anew, and a change writes all of it back through a
 * temporary file and a rename.
 */
#include "Platform/vnPlatformSecretStore.h"

#include <fcntl.h>
#include <libsecret/secret.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Platform/vnPlatformJSON.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformValue.h"

namespace fs = std::filesystem;

namespace vnPlatform {

namespace {

// One schema for every program; the program attribute keeps them apart.
const SecretSchema* schema() {
    // The attribute names and types here must match the arguments of each lookup, store and clear
    // call, whose lists end with nullptr. Changing the schema's name or the attributes would leave
    // secrets already stored unfound.
    static const SecretSchema value = {"org.vn.Secret",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"program", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

// Takes over the error and frees it, so the caller must not use it afterwards. Null is allowed and
// gives the general text.
std::string describe(GError* error) {
    std::string text = error && error->message ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

}  // namespace

struct SecretStore::Impl {
    std::string program;
    std::string path;
    bool file = true;

    // The Secret Service answers when a lookup returns without an error.
    bool serviceAnswers() const {
        GError* error = nullptr;
        // A lookup that finds nothing returns null and sets no error, so a service without a
        // matching entry still counts as answering.
        gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "program", program.c_str(),
                                                   "key", "", nullptr);
        if (found) secret_password_free(found);
        if (error) {
            Log::trace("no Secret Service (" + describe(error) + "); secrets go to " + path);
            return false;
        }
        return true;
    }

    // The file's object; an unreadable or damaged file is kept aside and
    // the store starts empty.
    nlohmann::json readFile() const {
        std::ifstream in(path, std::ios::binary);
        // A file not yet made, as before the first set, gives an empty object without a line in
        // the log.
        if (!in.is_open()) return nlohmann::json::object();
        std::stringstream text;
        text << in.rdbuf();
        bool tooDeep = false;
        nlohmann::json value = parseJSON(text.str(), &tooDeep);
        // Valid JSON of another kind, such as an array, is handled like damage, since the callers
        // look up and erase by key.
        if (value.is_object()) return value;
        const std::string bad = path + ".bad";
        std::error_code ec;
        // Once moved, the old content is out of the way of the next write. The rename replaces an
        // earlier .bad file, so only the latest one is kept.
        fs::rename(path, bad, ec);
        Log::problem(
            "the secret store " + path + " is " +
            (tooDeep ? "nested deeper than " + std::to_string(kMostJSONDepth) + " levels" : "damaged") +
            "; " + (ec ? "it could not be moved aside (" + ec.message() + ")" : "kept as " + bad) +
            ", starting empty");
        return nlohmann::json::object();
    }

    // Replaces the file in one step; the new file is 0600 from its first byte.
    bool writeFile(const nlohmann::json& value, const std::string& key) const {
        // The text is made before any file is: a value the writer refuses
        // leaves nothing behind.
        std::string text;
        try {
            text = value.dump(1, '\t');
        } catch (const nlohmann::json::exception&) {
            Log::problem("cannot keep the secret \"" + key + "\" in " + path + ": a value is not UTF-8 text");
            return false;
        }
        std::error_code ec;
        const fs::path folder = fs::path(path).parent_path();
        // The error is not looked at here: if the folder is still missing, the open below fails
        // and reports it.
        if (!folder.empty()) fs::create_directories(folder, ec);
        // In the same folder as the target, because a rename replaces a file in one step only
        // within one file system. The unlink clears what an interrupted write left, which O_EXCL
        // would otherwise refuse.
        const std::string temporary = path + ".new";
        ::unlink(temporary.c_str());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            Log::problem("cannot keep the secret \"" + key + "\" in " + path + ": " + std::strerror(errno));
            return false;
        }
        size_t written = 0;
        // The umask can take bits from the mode given to open: 0277 would leave 0400. This sets
        // exactly 0600.
        bool ok = ::fchmod(fd, 0600) == 0;
        // One write may take only part of the text, so the loop goes on from what was written. An
        // interrupted call is repeated; any other error, or a write of 0 bytes, ends it as failed.
        while (ok && written < text.size()) {
            const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) written += size_t(n);
        }
        // The calls stand before "&& ok" so that they run after a failure too and the descriptor
        // is closed either way. Syncing before the rename keeps a crash from leaving the final
        // name on content that never reached the disk.
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        // Reached only with the whole text written, so an earlier failure leaves the old file as
        // it was.
        if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
        if (!ok) {
            Log::problem("cannot keep the secret \"" + key + "\" in " + path + ": " + std::strerror(errno));
            ::unlink(temporary.c_str());
        }
        return ok;
    }
};

SecretStore::SecretStore(const std::string& program, Backend backend, const std::string& filePath)
    : mImpl(std::make_unique<Impl>()) {
    mImpl->program = program;
    mImpl->path = filePath.empty() ? defaultFilePath(program) : filePath;
    // Program and path must be set before this line, as serviceAnswers reads both. Backend::File
    // short-circuits, so the service is not contacted at all.
    mImpl->file = backend == Backend::File || !mImpl->serviceAnswers();
}

SecretStore::~SecretStore() = default;

std::string SecretStore::defaultFilePath(const std::string& program) {
    const char* data = std::getenv("XDG_DATA_HOME");
    fs::path folder;
    if (data && data[0] == '/') {
        folder = data;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        folder = fs::path(home) / ".local" / "share";
    } else {
        // Without an absolute folder there is no path; set tests for this before it writes.
        return {};
    }
    return (folder / program / "secrets.json").string();
}

bool SecretStore::usesFile() const { return mImpl->file; }

const std::string& SecretStore::filePath() const { return mImpl->path; }

std::string SecretStore::get(const std::string& key) const {
    if (!mImpl->file) {
        GError* error = nullptr;
        gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "program",
                                                   mImpl->program.c_str(), "key", key.c_str(), nullptr);
        // A failed lookup is logged and then reads like a missing key, as found stays null.
        if (error) Log::problem("cannot read the secret \"" + key + "\": " + describe(error));
        std::string value = found ? found : "";
        if (found) secret_password_free(found);
        return value;
    }
    const nlohmann::json stored = mImpl->readFile();
    const auto found = stored.find(key);
    // A value that is not a string counts as missing; converting it would throw.
    return found != stored.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Text counts as UTF-8 when validUTF8 gives it back unchanged. The check precedes the choice of
// store, so both refuse the same input.
bool SecretStore::set(const std::string& key, const std::string& value) {
    // Neither store takes other bytes; the value is never named.
    if (validUTF8(value) != value || validUTF8(key) != key) {
        Log::problem("cannot keep the secret \"" + validUTF8(key) + "\": its value is not UTF-8 text");
        return false;
    }
    if (!mImpl->file) {
        GError* error = nullptr;
        const std::string label = mImpl->program + " " + key;
        const gboolean stored = secret_password_store_sync(
            schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &error, "program",
            mImpl->program.c_str(), "key", key.c_str(), nullptr);
        if (!stored || error) {
            Log::problem("cannot keep the secret \"" + key + "\": " + describe(error));
            return false;
        }
        return true;
    }
    // Going on with an empty path would create the temporary file as ".new" in the working
    // directory.
    if (mImpl->path.empty()) {
        Log::problem("cannot keep the secret \"" + key +
                     "\": no data folder (neither XDG_DATA_HOME nor HOME is set)");
        return false;
    }
    // The whole object is read and written back, so the other keys keep their values.
    nlohmann::json stored = mImpl->readFile();
    stored[key] = value;
    return mImpl->writeFile(stored, key);
}

bool SecretStore::remove(const std::string& key) {
    if (!mImpl->file) {
        GError* error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "program", mImpl->program.c_str(), "key",
                                   key.c_str(), nullptr);
        // Only the error decides: the call's own result is also false when nothing matched, which
        // is no failure here.
        if (error) {
            Log::problem("cannot delete the secret \"" + key + "\": " + describe(error));
            return false;
        }
        return true;
    }
    nlohmann::json stored = mImpl->readFile();
    // Returns before any write, so removing an absent key neither creates nor rewrites the file.
    // An empty path ends here too, because its object is empty.
    if (!stored.contains(key)) return true;
    stored.erase(key);
    return mImpl->writeFile(stored, key);
}

}  // namespace vnPlatform
