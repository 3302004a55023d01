#pragma once

// The user's folders as the XDG base directories and the environment name
// them. An environment folder counts only as an absolute path: a relative
// one would depend on where the program happens to run. Answers are empty
// where no folder can be named or made.

#include <string>

namespace vnPlatform {

class Paths {
public:
    // $HOME/Documents when it is a folder, else $HOME.
    static std::string documents();
    // $XDG_CACHE_HOME (else $HOME/.cache) / application, made when missing.
    static std::string caches(const std::string& application);
    // $XDG_DATA_HOME (else $HOME/.local/share) / application, made when missing.
    static std::string applicationSupport(const std::string& application);
    // $XDG_CONFIG_HOME (else $HOME/.config) / application; not made.
    static std::string configuration(const std::string& application);
    // $TMPDIR when it is a folder, else /tmp.
    static std::string temporary();
    // The folder of the running program, and its Data/Resources.
    static std::string programFolder();
    static std::string bundleResources();
};

}  // namespace vnPlatform
