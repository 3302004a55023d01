/*
 * Recycles frame-buffer textures through pairs of cache entries. acquire takes a private entry of
 * exactly the wanted spec from the free map, or makes one under a separate id, then wraps it in a
 * public entry that borrows its texture, and locks both. After that, signals drive the pool: when
 * the public entry is removed, the private one is unlocked and moved to the free map; when a free
 * private entry's resource is released, the pool drops the entry and takes its id back. The free
 * map, the in-use set and the id list must stay in step across these moves.
 */
#include "Graphics/Scene/akGRFBOPool.h"

#include <map>
#include <set>
#include <vector>

#include "Base/vnHash.h"

namespace akGR {

using PrivateKey = vnKRCache::Key<FBOPrivateKeyData>;
using PublicKey = vnKRCache::Key<FBOPublicKeyData>;

namespace {

template <class T>
int compareValues(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// An empty key first, then the cache's key-data order.
int compareKeys(const PrivateKey& a, const PrivateKey& b) {
    // Holds references to both data objects for the whole comparison. With one key empty the bools
    // decide: false sorts before true, and two empty keys are equal.
    vn::Reference<FBOPrivateKeyData> da = a.data(), db = b.data();
    if (!da || !db) return compareValues(bool(da), bool(db));
    const int c = da->compare(db.get());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

struct KeyLess {
    bool operator()(const PrivateKey& a, const PrivateKey& b) const { return compareKeys(a, b) < 0; }
};

}  // namespace

// The first field that differs decides, so 256 x 128 sorts before 256 x 256 on height alone. Zero
// needs all five fields equal, which is why the free map never offers a texture of another size or
// kind.
int FBOSpec::compare(const FBOSpec& o) const {
    if (int c = compareValues(width, o.width)) return c;
    if (int c = compareValues(height, o.height)) return c;
    if (int c = compareValues(depth, o.depth)) return c;
    if (int c = compareValues(mipmaps, o.mipmaps)) return c;
    return compareValues(multisample, o.multisample);
}

// Private entries -----------------------------------------------------------------

FBOPrivateKeyData::FBOPrivateKeyData(const FBOSpec& fboSpec, int entryId)
    : FBOKeyData(fboSpec.width, fboSpec.height, fboSpec.depth, fboSpec.mipmaps, fboSpec.multisample),
      spec(fboSpec),
      id(entryId) {}

// other must be of this class, as the cast does not check it. The id keeps two textures of one
// spec apart; without it they would be the same cache key.
int FBOPrivateKeyData::compareSameType(const vnKRCache::KeyData& other) const {
    const auto& o = static_cast<const FBOPrivateKeyData&>(other);
    if (int c = spec.compare(o.spec)) return c;
    return compareValues(id, o.id);
}

// Hashes the same fields that compareSameType compares, so that equal keys hash alike. A field
// added to FBOSpec has to go into both.
std::uint32_t FBOPrivateKeyData::computeHash() const {
    vn::HashBuilder specHash;
    specHash.add(std::uint32_t(spec.width));
    specHash.add(std::uint32_t(spec.height));
    specHash.add(spec.depth);
    specHash.add(spec.mipmaps);
    specHash.add(spec.multisample);
    vn::HashBuilder builder;
    builder.add(typeHash());
    builder.add(specHash.value());
    builder.add(std::uint32_t(id));
    return builder.value();
}

vn::Reference<vnKRCache::Resource> FBOPrivateKeyData::create() {
    return vn::Reference<vnKRCache::Resource>(
        new FBOResource(spec.width, spec.height, spec.depth, spec.mipmaps, spec.multisample));
}

// Public entries ------------------------------------------------------------------

FBOPublicKeyData::FBOPublicKeyData(const PrivateKey& privateEntry)
    : FBOKeyData(privateEntry->width, privateEntry->height, privateEntry->depth, privateEntry->mipmaps,
                 privateEntry->multisample),
      privateKey(privateEntry) {}

FBOPublicKeyData::~FBOPublicKeyData() = default;

int FBOPublicKeyData::compareSameType(const vnKRCache::KeyData& other) const {
    return compareKeys(privateKey, static_cast<const FBOPublicKeyData&>(other).privateKey);
}

// Built on the private data's hash because compareSameType looks at nothing but the private key.
// An empty private key counts as 0.
std::uint32_t FBOPublicKeyData::computeHash() const {
    vn::HashBuilder builder;
    builder.add(typeHash());
    vn::Reference<FBOPrivateKeyData> data = privateKey.data();
    builder.add(data ? data->hash() : 0u);
    return builder.value();
}

vn::Reference<vnKRCache::Resource> FBOPublicKeyData::create() {
    // The private entry's resource supplies the texture; if there is none, the new resource is
    // given a null texture.
    vn::Reference<FBOResource> shared = privateKey.access();
    return vn::Reference<vnKRCache::Resource>(new FBOResource(width, height, depth, mipmaps, multisample,
                                                              shared ? shared->getFBOTexture() : nullptr));
}

// The pool ------------------------------------------------------------------------

class FBOPool::Impl {
public:
    ~Impl() {
        // Set before any key is dropped: both handlers return at once when it is false, so a
        // signal sent during the clearing cannot change the containers.
        alive = false;
        free.clear();
        freeIds.clear();
        inUse.clear();
        // client goes last: it disconnects the handlers from key data still held.
    }

    FBOKey acquire(const FBOSpec& spec) {
        PrivateKey privateKey;
        auto range = free.equal_range(spec);
        if (range.first != range.second) {
            // An equal key is inserted at the end of its range, so the last element is the newest.
            // The key is copied out before the erase, so the entry keeps a holder.
            auto last = std::prev(range.second);  // the one returned last
            privateKey = last->second;
            free.erase(last);
        } else {
            // Two live 256 x 256 requests get ids 0 and 1. When the first is given back, the next
            // request of that spec takes entry 0 again and nextId stays at 2.
            int id;
            if (!freeIds.empty()) {
                id = freeIds.back();
                freeIds.pop_back();
            } else {
                id = nextId++;
            }
            privateKey = PrivateKey(vnKRCache::Manager::instance(),
                                    vn::Reference<FBOPrivateKeyData>(new FBOPrivateKeyData(spec, id)));
            // Connected just once, when the entry is made; an entry taken from the free map still
            // has its connection.
            vnRTB::connectMember(
                privateKey->signal,
                new vnRTB::FunctionArgMember<const FBOPrivateKeyData&, Impl>(this, &Impl::onPrivateFreed),
                client);
        }
        inUse.insert(privateKey);
        PublicKey publicKey(vnKRCache::Manager::instance(),
                            vn::Reference<FBOPublicKeyData>(new FBOPublicKeyData(privateKey)));
        vnRTB::connectMember(
            publicKey->signal,
            new vnRTB::FunctionArgMember<const FBOPublicKeyData&, Impl>(this, &Impl::onPublicRemoved),
            client);
        // Private before public, since the public entry's create() reaches for the private entry's
        // texture. onPublicRemoved undoes the private lock.
        privateKey.lockResource();
        publicKey.lockResource();
        return publicKey.data() ? FBOKey(publicKey) : FBOKey();
    }

    void onPublicRemoved(const FBOPublicKeyData& data) {
        if (!alive) return;
        const PrivateKey privateKey = data.privateKey;  // data goes with the entry
        privateKey.unlockResource();
        vn::Reference<FBOPrivateKeyData> privateData = privateKey.data();
        if (!privateData) return;
        free.emplace(privateData->spec, privateKey);
        inUse.erase(privateKey);
    }

    void onPrivateFreed(const FBOPrivateKeyData& data) {
        if (!alive) return;
        // The spec narrows the search and the address of the data picks the entry. The id is read
        // before the erase, which may destroy data.
        auto range = free.equal_range(data.spec);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second.data().get() == &data) {
                freeIds.push_back(data.id);
                free.erase(it);  // the pool's key, and with it the entry
                return;
            }
        // Handed-out entries are locked and never freed; nothing to forget.
    }

    // Has to stay the first member: members are destroyed in reverse order, so it outlives the
    // containers of keys.
    vnRTB::Client client;
    std::multimap<FBOSpec, PrivateKey> free;
    std::set<PrivateKey, KeyLess> inUse;
    std::vector<int> freeIds;
    int nextId = 0;
    bool alive = true;
};

FBOPool::FBOPool() : mImpl(new Impl) {}

FBOPool::~FBOPool() { delete mImpl; }

FBOKey FBOPool::acquire(int width, int height, bool depth, bool mipmaps, bool multisample) {
    // The values follow the field order of FBOSpec, and the flags become 0 or 1, which compare and
    // the hash rely on.
    return mImpl->acquire(FBOSpec{width, height, depth, mipmaps, multisample});
}

int FBOPool::freeCount() const { return int(mImpl->free.size()); }
int FBOPool::inUseCount() const { return int(mImpl->inUse.size()); }

}  // namespace akGR
