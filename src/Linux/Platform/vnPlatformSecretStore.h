#pragma once

// Secrets (session identifiers and the like) kept apart from the user
// defaults: in the desktop's Secret Service when one answers, else in a
// JSON object of key and value in a file only the user may read or write
// (mode 0600). Values never reach the log. Loop thread only.

#include <memory>
#include <string>

namespace vnPlatform {

class SecretStore {
public:
    enum class Backend {
        Automatic,  // the Secret Service when it answers, else the file
        File,       // the file only
    };

    // program names the file's folder and tags the entries in the service.
    // filePath "" means defaultFilePath(program).
    explicit SecretStore(const std::string& program, Backend backend = Backend::Automatic,
                         const std::string& filePath = "");
    ~SecretStore();
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;

    // $XDG_DATA_HOME (else $HOME/.local/share) / program / secrets.json.
    static std::string defaultFilePath(const std::string& program);

    bool usesFile() const;
    const std::string& filePath() const;

    // "" when the key holds nothing.
    std::string get(const std::string& key) const;
    // False, with a line to the log naming the key but never the value,
    // when the value could not be kept.
    bool set(const std::string& key, const std::string& value);
    // A missing key is not an error.
    bool remove(const std::string& key);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace vnPlatform
