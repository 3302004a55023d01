#pragma once

// The registry of objects handed to the host under generated identifiers for
// the length of one operation. The application empties it at the end of
// every operation; the identifiers and their keys come with the
// asynchronous operations.

namespace akUI {

class TemporaryKeys {
public:
    TemporaryKeys() = default;
    TemporaryKeys(const TemporaryKeys&) = delete;
    TemporaryKeys& operator=(const TemporaryKeys&) = delete;

    // Forgets every key handed out.
    void clear() { ++mClears; }
    // How often the registry was emptied.
    int clearCount() const { return mClears; }

private:
    int mClears = 0;
};

}  // namespace akUI
