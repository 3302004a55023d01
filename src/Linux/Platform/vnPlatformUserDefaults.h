#pragma once

// The user's settings for one program: keys with a true/false, whole
// number, number or text value, kept in a JSON object file. Changes stay in
// memory until synchronize writes them (the file replaced in one step); the
// destructor writes what is unsaved. A file that does not read as a JSON
// object is kept beside as "<file>.bad", with one line to the log, and the
// settings start empty. Any thread.

#include <memory>
#include <string>

namespace vnPlatform {

class UserDefaults {
public:
    // Reads the file at path when there is one.
    explicit UserDefaults(const std::string& path);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // $XDG_CONFIG_HOME (else $HOME/.config) / program / defaults.json; empty
    // without either.
    static std::string defaultPath(const std::string& program);

    const std::string& path() const;
    bool contains(const std::string& key) const;
    // A missing key, or a value of another kind, gives false, 0, 0.0 or "".
    // Numbers convert between whole and not; true/false reads as 1 or 0.
    bool getBool(const std::string& key) const;
    long long getInteger(const std::string& key) const;
    double getDouble(const std::string& key) const;
    std::string getString(const std::string& key) const;
    // The value as a user reads it: YES or NO, the number, the text; "" for
    // a missing key.
    std::string describe(const std::string& key) const;

    void setBool(const std::string& key, bool value);
    void setInteger(const std::string& key, long long value);
    void setDouble(const std::string& key, double value);
    void setString(const std::string& key, const std::string& value);
    // A missing key changes nothing.
    void remove(const std::string& key);

    // Writes the settings when they changed since they were read or last
    // written, making the folder when missing. False, with the reason in
    // error, when the file cannot be written, or when a file that exists
    // could not be read (it is left as it is).
    bool synchronize(std::string* error = nullptr);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

}  // namespace vnPlatform
