/*
 * Maps text identifiers to cache keys. create makes a random identifier and stores through set, so
 * both share one path for replacing an entry; get, release and clear work on the same map, which
 * is kept behind mImpl, out of the header.
 */
#include "Application/UI/akUITemporaryKeys.h"

#include "Base/vnImplBase.h"
#include "Base/vnMap.h"
#include "Base/vnOSSystem.h"

namespace akUI {

class TemporaryKeys::KeysImpl : public vn::ImplBase {
public:
    vn::map<vnString::CString, Key> keys;
};

TemporaryKeys::TemporaryKeys() : mImpl(new KeysImpl) {}

TemporaryKeys::~TemporaryKeys() {
    if (mOwnsImpl) delete mImpl;
}

void TemporaryKeys::set(const vnString::CString& identifier, const Key& key) {
    // Both may live in the map (a stored identifier, a key fetched by get):
    // copy them before the old entry goes.
    const vnString::CString name(identifier);
    Key kept(key);
    auto found = mImpl->keys.find(name);
    if (found != mImpl->keys.end())
        found->second = std::move(kept);
    else
        mImpl->keys.insert(name, kept);
}

vnString::CString TemporaryKeys::create(const Key& key) {
    vnOS::Uuid uuid;
    uuid.generate();
    vnString::CString identifier = uuid.asString();
    set(identifier, key);
    return identifier;
}

// Returns the key by value, so the caller's key does not depend on the entry staying in the
// registry.
TemporaryKeys::Key TemporaryKeys::get(const vnString::CString& identifier) const {
    auto found = mImpl->keys.find(identifier);
    return found != mImpl->keys.end() ? found->second : Key();
}

void TemporaryKeys::release(const vnString::CString& identifier) { mImpl->keys.erase(identifier); }

void TemporaryKeys::clear() {
    mImpl->keys.clear();
    // Counts every call, even one that finds the registry already empty.
    ++mClears;
}

int TemporaryKeys::size() const { return mImpl->keys.size(); }

}  // namespace akUI
