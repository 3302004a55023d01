#pragma once

// The program works out its library folder once and keeps it for its one
// run. A test process launches the application once per case, each on a
// data folder of its own that the case removes at its end: the kept folder
// is forgotten when a case starts and when it ends, so no case writes into
// a folder an earlier one made and removed.

#include "lumetra/lmUIAdditions.h"

namespace screenapp {

struct FreshAppFolders {
    FreshAppFolders() { forget(); }
    ~FreshAppFolders() { forget(); }
    FreshAppFolders(const FreshAppFolders&) = delete;
    FreshAppFolders& operator=(const FreshAppFolders&) = delete;

private:
    static void forget() { lmApplicationFolders::shared() = lmApplicationFolders(); }
};

}  // namespace screenapp
