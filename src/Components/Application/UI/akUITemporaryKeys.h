#pragma once

// The registry of cache entries handed to the host under text identifiers
// for the length of one operation: an image a dispatch function rendered,
// an asynchronous operation it started. The host fetches the entry by its
// identifier and releases it; the application empties the registry at the
// end of every operation, so identifiers do not outlive the operation that
// produced them. Each stored key holds its entry until it leaves the
// registry. Main thread only.

#include "Base/vnString.h"
#include "Support/vnKRCache.h"

namespace akUI {

class TemporaryKeys {
public:
    using Key = vnKRCache::Key<vnKRCache::KeyData>;

    TemporaryKeys();
    TemporaryKeys(const TemporaryKeys&) = delete;
    TemporaryKeys& operator=(const TemporaryKeys&) = delete;
    ~TemporaryKeys();

    // Stores key under identifier, releasing a key stored there before.
    void set(const vnString::CString& identifier, const Key& key);
    // Stores key under a new random identifier ("%08x-%08x-%08x-%08x") and
    // returns it.
    vnString::CString create(const Key& key);
    // The key stored under identifier; a null key when there is none.
    Key get(const vnString::CString& identifier) const;
    // Forgets identifier; an unknown one changes nothing.
    void release(const vnString::CString& identifier);
    // Forgets every identifier.
    void clear();

    int size() const;
    // How often the registry was emptied.
    int clearCount() const { return mClears; }

private:
    class KeysImpl;
    KeysImpl* mImpl;
    bool mOwnsImpl = true;
    int mClears = 0;
};

}  // namespace akUI
