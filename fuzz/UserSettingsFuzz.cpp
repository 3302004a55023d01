// The user's settings file and the secrets file: any file reads without a
// crash, a leak or running out of stack; a damaged one is moved aside, the
// store starts empty, and what is then stored reads back.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "Platform/vnPlatformLog.h"
#include "Platform/vnPlatformSecretStore.h"
#include "Platform/vnPlatformUserDefaults.h"

namespace {

struct Files {
    std::string settings, secrets;
    Files() {
        char pattern[] = "/tmp/user-settings-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        settings = std::string(pattern) + "/defaults.json";
        secrets = std::string(pattern) + "/secrets.json";
    }
};

void write(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    VN_FUZZ_CHECK(file);
    VN_FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    VN_FUZZ_CHECK(std::fclose(file) == 0);
}

void clear(const std::string& path) {
    ::unlink(path.c_str());
    ::unlink((path + ".bad").c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vnPlatform::Log::setSink([](const std::string&) {});
    return 0;
}

// The first byte chooses the file; the rest is its text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Files files;
    if (size == 0) return 0;
    const bool secrets = data[0] & 1;
    const std::string& path = secrets ? files.secrets : files.settings;
    clear(path);
    write(path, data + 1, size - 1);
    if (secrets) {
        vnPlatform::SecretStore store("fuzz", vnPlatform::SecretStore::Backend::File, path);
        for (const char* key : {"a", "HomeNookSessionID", ""}) (void)store.get(key);
        VN_FUZZ_CHECK(store.set("fuzz-key", "fuzz-value"));
        VN_FUZZ_CHECK(store.get("fuzz-key") == "fuzz-value");
    } else {
        {
            vnPlatform::UserDefaults defaults(path);
            for (const char* key : {"a", "MarketplaceDomain", ""}) {
                (void)defaults.describe(key);
                (void)defaults.getInteger(key);
                (void)defaults.getDouble(key);
            }
            defaults.setString("fuzz-key", "fuzz-value");
            std::string error;
            VN_FUZZ_CHECK(defaults.synchronize(&error));
        }
        VN_FUZZ_CHECK(vnPlatform::UserDefaults(path).getString("fuzz-key") == "fuzz-value");
    }
    clear(path);
    return 0;
}
