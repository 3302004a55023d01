#pragma once

// The memory-bounded resource cache. Clients hold keys that name resources
// by value; equal key data share one entry, whose resource is created on
// first access, kept while memory allows, dropped or paged out least
// recently used first when the limit is exceeded, and pinned while locked.

#include <cstdint>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Base/vnOSMessageLog.h"
#include "Base/vnOSStream.h"
#include "Base/vnReference.h"
#include "Base/vnUtilLinkedList.h"
#include "Support/vnKRCachePageFile.h"

namespace vnKRCache {

class Manager;
class Shim;
class KeyVisitor;

// The cache's messages; off unless switched on (or the global override).
vnOS::DebugChannel& debugChannel();

// A cached resource. An uncounted one reports size 0 to the cache.
class Resource : public vn::ReferenceCount {
public:
    explicit Resource(bool uncounted = false) : mUncounted(uncounted) {}

    virtual std::uint32_t getSize() const = 0;
    // Writes the content and frees its memory; false (memory kept) when the
    // stream failed.
    virtual bool pageOut(vnOS::IOStream& stream) {
        (void)stream;
        return true;
    }
    // Reads the content back; false when the stream failed.
    virtual bool pageIn(vnOS::IOStream& stream) {
        (void)stream;
        return true;
    }
    std::uint32_t size() const { return mUncounted ? 0 : getSize(); }

private:
    bool mUncounted;
};

// Names one resource by value. A subclass defines compareSameType,
// computeHash (mixing in typeHash) and create; it declares `unique` true when
// its resource cannot be rebuilt once the entry is gone, and `distinct` true
// when no other key's data ever equals its own (each key is made once for one
// owner): such an entry is never looked up, so it skips the shared table.
class KeyData : public vn::ReferenceCount {
public:
    static constexpr bool unique = false;
    static constexpr bool distinct = false;
    using ResourceType = Resource;

    virtual bool hasSizeEstimate() const { return false; }
    virtual std::uint32_t getSizeEstimate() const { return 0; }
    // Reports the keys whose resources this key's resource is made from.
    virtual void visitKeys(KeyVisitor& visitor) { (void)visitor; }
    virtual void onRemoved() {}
    virtual void onResourceReleased() {}
    virtual int compareSameType(const KeyData& other) const = 0;
    virtual std::uint32_t computeHash() const = 0;
    virtual vn::Reference<Resource> create() = 0;
    virtual void onResourceCreated(Resource* resource) { (void)resource; }

    std::uint32_t hash() const;
    // By dynamic type first, then by value. Throws std::bad_typeid for null.
    int compare(const KeyData* other) const;
    std::uint32_t typeHash() const;

private:
    mutable std::uint32_t mHash = 0;
};

class KeyVisitor {
public:
    virtual ~KeyVisitor() = default;
    virtual void visit(Shim* entry) = 0;
    template <class K>
    void visit(const K& key) {
        if (key.shim()) visit(key.shim());
    }
};

// One cache entry; in the manager's LRU list while its resource is in
// memory and unlocked.
class Shim : public vnUtil::LinkedListNode<Shim> {
public:
    ~Shim() override;

    void addRef() { ++refCount; }
    void release();

    std::int32_t refCount = 0;
    std::int32_t internalCount = 0;
    std::int32_t lockCount = 0;
    std::vector<Shim*> dependencies;
    std::vector<Shim*> dependents;
    Manager* manager = nullptr;
    vn::Reference<KeyData> keyData;
    bool unique = false;
    vn::Reference<Resource> resource;
    std::uint32_t size = 0;
    PageFileEntry* pageExtent = nullptr;
    bool pageable = false;
    bool inWorkingSet = false;
    bool inLru = false;
    bool holdsSelf = false;             // the resource's reference on a non-unique entry
    std::size_t distinctSlot = noSlot;  // its place among the distinct entries
    static constexpr std::size_t noSlot = ~std::size_t(0);
};

class Manager {
public:
    // Creates the page file "vnKRCachePageFile.dat" in folder.
    explicit Manager(const vnString::IString& folder);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    static Manager& instance();
    static void setInstanceFunction(std::function<Manager&()> function);

    // 0 switches eviction off.
    void setMemoryLimit(std::uint32_t bytes);
    // The limit in force (0: none).
    std::uint32_t getMemoryLimit() const;
    // The limit as set, before memory held outside lowers it (0: none).
    std::uint32_t getMemoryLimitSet() const;
    // Lowers the limit by memory held outside the cache; without a limit it
    // stays unset, and more than the limit evicts every unlocked resource.
    void reserveExternal(std::uint32_t bytes);
    void releaseExternal(std::uint32_t bytes);
    std::uint32_t getMemoryUsed() const;
    void clearCaches();
    void printStatistics();
    void beginWorkingSet();
    void endWorkingSet();

    template <class K>
    void setPageable(const K& key) {
        if (key.shim()) key.shim()->pageable = true;
    }

    // Behind the keys.
    Shim* insert(KeyData* data, bool unique, bool distinct = false);
    vn::Reference<Resource> access(Shim* entry);
    void lockResource(Shim* entry);
    void unlockResource(Shim* entry);
    void evict(Shim* entry);
    void remove(Shim* entry);
    void enforceLimit();

    std::size_t entryCount() const { return mEntries.size() + mDistinct.size(); }
    PageFile& pageFile() { return mPageFile; }

    struct Statistics {
        std::unordered_set<Shim*> workingSet;
        std::uint64_t externalBytes = 0;
        std::uint64_t lockedBytes = 0;
        std::uint64_t lockedPeak = 0;
        std::uint64_t workingSetBytes = 0;
        std::uint64_t workingSetPeak = 0;
        std::uint64_t largestWorkingSet = 0;
        bool tracking = false;
    };
    const Statistics& statistics() const { return mStatistics; }

private:
    struct KeyDataHash {
        std::size_t operator()(const KeyData* k) const { return k->hash(); }
    };
    struct KeyDataEqual {
        bool operator()(const KeyData* a, const KeyData* b) const { return a->compare(b) == 0; }
    };

    bool tryEvict(Shim* entry);
    void drop(Shim* entry);
    void create(Shim* entry);
    bool pageIn(Shim* entry);
    void account(Shim* entry);
    void freeRoom(std::uint32_t size);
    void touch(Shim* entry);
    void leaveLru(Shim* entry);
    void leaveWorkingSet(Shim* entry);
    void addLocked(std::uint64_t bytes);
    bool hasLimit() const { return mLimit != 0; }
    std::uint64_t allowed() const;
    void printLimit();

    vnUtil::LinkedList<Shim> mLru;  // front: most recently used
    std::size_t mLruSize = 0;
    std::unordered_map<KeyData*, Shim*, KeyDataHash, KeyDataEqual> mEntries;
    std::vector<Shim*> mDistinct;  // entries of distinct key data, by slot
    PageFile mPageFile;
    Statistics mStatistics;
    std::uint64_t mUsed = 0;
    std::uint32_t mLimit = 0;
    std::uint64_t mReserved = 0;
};

// A handle on one entry (or none).
template <class T>
class Key {
public:
    using Data = T;
    using ResourceType = typename T::ResourceType;

    Key() = default;
    Key(Manager& manager, vn::Reference<T> data)
        : mShim(manager.insert(data.get(), T::unique, T::distinct)) {}
    Key(const Key& other) : mShim(other.mShim) {
        if (mShim) mShim->addRef();
    }
    template <class U, class = std::enable_if_t<std::is_base_of_v<T, U>>>
    Key(const Key<U>& other) : mShim(other.shim()) {
        if (mShim) mShim->addRef();
    }
    Key(Key&& other) noexcept : mShim(std::exchange(other.mShim, nullptr)) {}
    Key& operator=(Key other) {
        std::swap(mShim, other.mShim);
        return *this;
    }
    ~Key() {
        if (mShim) mShim->release();
    }

    template <class... A>
    static Key create(A&&... arguments) {
        return Key(Manager::instance(), vn::Reference<T>(new T(std::forward<A>(arguments)...)));
    }

    // Null for a null key or a removed entry.
    vn::Reference<T> data() const {
        return vn::Reference<T>(mShim ? static_cast<T*>(mShim->keyData.get()) : nullptr);
    }
    T* operator->() const { return static_cast<T*>(mShim->keyData.get()); }

    // Null for a null key or a removed entry.
    vn::Reference<ResourceType> access() const {
        if (!mShim || !mShim->manager) return reportStale("access");
        return vn::Reference<ResourceType>(static_cast<ResourceType*>(mShim->manager->access(mShim).get()));
    }
    void lockResource() const {
        if (!mShim || !mShim->manager)
            reportStale("lockResource");
        else
            mShim->manager->lockResource(mShim);
    }
    void unlockResource() const {
        if (!mShim || !mShim->manager)
            reportStale("unlockResource");
        else
            mShim->manager->unlockResource(mShim);
    }
    void clearResource() const {
        if (mShim && mShim->manager) mShim->manager->evict(mShim);
    }
    void remove() const {
        if (mShim && mShim->manager) mShim->manager->remove(mShim);
    }

    int compare(const Key& other) const { return data()->compare(other.data().get()); }
    std::uint32_t hash() const { return data()->hash(); }

    template <class K>
    K safeCast() const {
        return K::fromShim(mShim);
    }
    template <class K>
    K dynamicCast() const {
        if (!mShim || !dynamic_cast<typename K::Data*>(mShim->keyData.get())) return K();
        return K::fromShim(mShim);
    }

    Shim* shim() const { return mShim; }
    explicit operator bool() const { return mShim != nullptr; }

    static Key fromShim(Shim* shim) {
        Key k;
        k.mShim = shim;
        if (shim) shim->addRef();
        return k;
    }

private:
    vn::Reference<ResourceType> reportStale(const char* what) const {
        if (mShim)
            debugChannel().print("Key %p: %s on a removed entry ignored\n", static_cast<void*>(mShim), what);
        return vn::Reference<ResourceType>();
    }

    Shim* mShim = nullptr;
};

}  // namespace vnKRCache
