/*
 * Runs the life of cache entries, from insertion by key data through creation on access to
 * eviction and removal. Access pages a resource in, creates it, or just moves its entry to the
 * front of the LRU list; the first two make room beforehand and account the real size afterwards.
 * Reference counts decide when an entry goes: a release that brings the count down to
 * internalCount leads into remove, which also takes down the entries made from it. Because an
 * eviction or a release can remove entries, code that goes on using one holds a reference first.
 */
#include "Support/vnKRCache.h"

#include <algorithm>
#include <map>
#include <typeindex>
#include <typeinfo>

#include "Base/vnHash.h"
#include "Base/vnRecycler.h"

namespace vnKRCache {

namespace {

constexpr std::uint32_t kMiB = 1u << 20;

// Entries come and go with every saved undo state: their blocks are reused.
using ShimBlocks = vn::Recycler<sizeof(Shim)>;

Shim* newShim() {
    void* block = ShimBlocks::take();
    return new (block) Shim;  // cannot throw
}

// The block came from ShimBlocks, not from plain new, so the destructor is called by hand and the
// block handed back.
void deleteShim(Shim* entry) {
    entry->~Shim();
    ShimBlocks::give(entry);
}

// Counts in units of 2^20 bytes: 1572864 bytes give 1.5.
float megabytes(std::uint64_t bytes) { return float(bytes) * (1.0f / float(kMiB)); }

std::function<Manager&()>& instanceFunction() {
    static std::function<Manager&()> function;
    return function;
}

// Keeps an entry object alive across calls that may remove it.
class Hold {
public:
    explicit Hold(Shim* entry) : mEntry(entry) { mEntry->addRef(); }
    ~Hold() { mEntry->release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Shim* mEntry;
};

// Gathers the entries behind the keys that a key's data reports. The pointers are borrowed: no
// reference is added. The using declaration keeps the template overload visible, which the
// override would otherwise hide.
class CollectingVisitor : public KeyVisitor {
public:
    using KeyVisitor::visit;
    void visit(Shim* entry) override { entries.push_back(entry); }
    std::vector<Shim*> entries;
};

// Removes every occurrence, so an entry listed twice is gone after one call.
void erase(std::vector<Shim*>& list, Shim* entry) {
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
}

// Takes entry out of its dependencies' lists and theirs out of its own; its
// dependents, held, go to dependents. Out of line: most entries have none,
// and a removal runs once per operation through the code around it.
[[gnu::noinline]] void unlink(Shim* entry, std::vector<Shim*>& dependents) {
    for (Shim* d : entry->dependencies) {
        erase(d->dependents, entry);
        // Runs once per listed occurrence and so undoes exactly what insert added, even when the
        // data reported the same key twice.
        if (d->unique) --d->internalCount;
    }
    entry->dependencies.clear();
    dependents.swap(entry->dependents);
    for (Shim* d : dependents) d->addRef();
    // A unique entry's dependents counted in its internalCount; the key each
    // one's data holds still counts in its refCount.
    for (Shim* d : dependents) erase(d->dependencies, entry);
}

}  // namespace

vnOS::DebugChannel& debugChannel() {
    static vnOS::DebugChannel channel;
    return channel;
}

// Key data ---------------------------------------------------------------------------

std::uint32_t KeyData::hash() const {
    // Zero marks a hash not yet computed. Data that really hashes to 0 is merely computed again at
    // each call.
    if (mHash == 0) mHash = computeHash();
    return mHash;
}

int KeyData::compare(const KeyData* other) const {
    const std::type_index mine(typeid(*this));
    const std::type_index theirs(typeid(*other));  // null: std::bad_typeid
    if (mine != theirs) return mine < theirs ? -1 : 1;
    return compareSameType(*other);
}

std::uint32_t KeyData::typeHash() const { return vn::hashString(typeid(*this).name()); }

// Entries ----------------------------------------------------------------------------

Shim::~Shim() = default;

// For an entry in the manager, internalCount is the number of references that come from its
// dependents' keys, kept for unique entries only. A unique entry with one client key and one
// dependent has refCount 2 and internalCount 1; when the client lets go, 1 <= 1 removes it
// together with the dependent. After removal the entry lives on as an empty shell until the last
// reference goes.
void Shim::release() {
    --refCount;
    if (manager) {
        if (refCount <= internalCount) manager->remove(this);
        return;
    }
    if (refCount <= 0) deleteShim(this);
}

// Manager ----------------------------------------------------------------------------

Manager::Manager(const vnString::IString& folder)
    : mPageFile(vnOS::Filename(folder, vnString::IString(L"vnKRCachePageFile.dat"))) {}

// The extra references keep the collected pointers valid while removals cascade. Passes repeat
// because removing one entry can free its dependencies for the next pass; entries that depend on
// each other in a ring never qualify and are removed afterwards regardless. An entry that a client
// key still refers to outlives the manager, detached, and is freed by that key's release.
Manager::~Manager() {
    std::vector<Shim*> all;
    for (auto& entry : mEntries) {
        entry.second->addRef();
        all.push_back(entry.second);
    }
    for (Shim* s : mDistinct) {
        s->addRef();
        all.push_back(s);
    }
    // Dependents before their dependencies.
    bool removedAny = true;
    while (removedAny) {
        removedAny = false;
        for (Shim* s : all)
            if (s->manager && s->dependents.empty()) {
                remove(s);
                removedAny = true;
            }
    }
    for (Shim* s : all)
        if (s->manager) remove(s);
    for (Shim* s : all) s->release();
}

// setInstanceFunction must have been called before: calling an empty std::function throws
// std::bad_function_call.
Manager& Manager::instance() { return instanceFunction()(); }

void Manager::setInstanceFunction(std::function<Manager&()> function) {
    instanceFunction() = std::move(function);
}

// Stops at 0 instead of wrapping around: a limit of 100 with 30 reserved leaves 70, and with 120
// reserved leaves 0.
std::uint64_t Manager::allowed() const { return mReserved >= mLimit ? 0 : mLimit - mReserved; }

std::uint32_t Manager::getMemoryLimit() const { return hasLimit() ? std::uint32_t(allowed()) : 0; }

std::uint32_t Manager::getMemoryLimitSet() const { return hasLimit() ? std::uint32_t(mLimit) : 0; }

std::uint32_t Manager::getMemoryUsed() const {
    return mUsed > 0xFFFFFFFFull ? 0xFFFFFFFFu : std::uint32_t(mUsed);
}

void Manager::printLimit() {
    debugChannel().print("Memory limit set to %.02fMB\n", double(megabytes(getMemoryLimit())));
}

void Manager::setMemoryLimit(std::uint32_t bytes) {
    mLimit = bytes;
    printLimit();
    enforceLimit();
}

void Manager::reserveExternal(std::uint32_t bytes) {
    mReserved += bytes;
    printLimit();
    enforceLimit();
    debugChannel().print("Creating a %.02fMB external resource.\n", double(megabytes(bytes)));
    // External memory cannot be evicted from here, so it counts as locked and as part of the
    // working set.
    mStatistics.externalBytes += bytes;
    mStatistics.workingSetBytes += bytes;
    mStatistics.workingSetPeak = std::max(mStatistics.workingSetPeak, mStatistics.workingSetBytes);
    addLocked(bytes);
}

void Manager::releaseExternal(std::uint32_t bytes) {
    debugChannel().print("Destroyed a %.02fMB external resource.\n", double(megabytes(bytes)));
    // Subtracts without going below zero, as the counters are unsigned.
    auto less = [](std::uint64_t& v, std::uint64_t n) { v = v > n ? v - n : 0; };
    less(mStatistics.externalBytes, bytes);
    less(mStatistics.workingSetBytes, bytes);
    less(mStatistics.lockedBytes, bytes);
    less(mReserved, bytes);
    printLimit();
    enforceLimit();
}

void Manager::addLocked(std::uint64_t bytes) {
    mStatistics.lockedBytes += bytes;
    if (mStatistics.lockedBytes > mStatistics.lockedPeak) {
        mStatistics.lockedPeak = mStatistics.lockedBytes;
        debugChannel().print("Maximum locked size is %.02fMB (%.02f external)\n",
                             double(megabytes(mStatistics.lockedPeak)),
                             double(megabytes(mStatistics.externalBytes)));
    }
}

// Returns the entry with one reference for the caller, new or found. When equal data already has
// an entry, the data passed in is not stored, so the caller must hold its own reference to it.
Shim* Manager::insert(KeyData* data, bool unique, bool distinct) {
    Shim* entry = nullptr;
    if (distinct) {
        // Nothing can equal it: no look-up, and its place is kept by slot.
        entry = newShim();
        try {
            mDistinct.push_back(entry);
        } catch (...) {
            deleteShim(entry);
            throw;
        }
        entry->distinctSlot = mDistinct.size() - 1;
    } else {
        // One look-up serves the search and the insertion.
        const auto [found, added] = mEntries.try_emplace(data, nullptr);
        if (!added) {
            found->second->addRef();
            return found->second;
        }
        try {
            entry = newShim();
        } catch (...) {
            // The placeholder holds a null entry; left in the table, it would be handed to the
            // next look-up of equal data.
            mEntries.erase(found);
            throw;
        }
        found->second = entry;
    }
    entry->manager = this;
    entry->keyData = data;
    entry->unique = unique;
    // Until the resource exists, size is only the estimate, used by freeRoom; account replaces it
    // with the real size.
    entry->size = data->hasSizeEstimate() ? data->getSizeEstimate() : 0;
    entry->refCount = 1;
    CollectingVisitor visitor;
    data->visitKeys(visitor);
    for (Shim* d : visitor.entries) {
        if (!d->manager) continue;  // a key to a removed entry
        d->dependents.push_back(entry);
        entry->dependencies.push_back(d);
        // The dependent's data holds a key to d, which already counts in d's refCount. Counting it
        // here as well lets release tell such keys from those of clients.
        if (d->unique) ++d->internalCount;
    }
    return entry;
}

// Makes the entry the most recently used. Locked entries stay out of the list, which keeps them
// from being chosen by enforceLimit. mLruSize grows only when the entry was not yet listed.
void Manager::touch(Shim* entry) {
    if (entry->lockCount > 0) return;
    if (entry->inLru)
        mLru.remove(entry);
    else
        ++mLruSize;
    mLru.insertBefore(entry, mLru.front());
    entry->inLru = true;
}

void Manager::leaveLru(Shim* entry) {
    if (!entry->inLru) return;
    mLru.remove(entry);
    entry->inLru = false;
    --mLruSize;
}

void Manager::leaveWorkingSet(Shim* entry) {
    if (!entry->inWorkingSet) return;
    entry->inWorkingSet = false;
    if (mStatistics.tracking)
        mStatistics.workingSetBytes =
            mStatistics.workingSetBytes > entry->size ? mStatistics.workingSetBytes - entry->size : 0;
    // The set gives up the entry before its reference is released, since that release can remove
    // or free the entry. Callers that need the entry afterwards hold their own reference.
    mStatistics.workingSet.erase(entry);
    entry->release();
}

vn::Reference<Resource> Manager::access(Shim* entry) {
    Hold hold(entry);
    if (entry->pageExtent) {
        // A paged-out entry still has its resource object, so the extent is checked before the
        // resource. A failed page-in falls back to creating the resource anew.
        if (!pageIn(entry)) create(entry);
    } else if (!entry->resource) {
        create(entry);
    } else {
        touch(entry);
    }
    // Creating or accounting the resource can lead to the entry's removal; it must not join the
    // working set then.
    if (!entry->manager) return vn::Reference<Resource>();
    if (mStatistics.tracking && !entry->inWorkingSet) {
        entry->inWorkingSet = true;
        entry->addRef();
        mStatistics.workingSet.insert(entry);
        mStatistics.workingSetBytes += entry->size;
        mStatistics.workingSetPeak = std::max(mStatistics.workingSetPeak, mStatistics.workingSetBytes);
    }
    return entry->resource;
}

void Manager::freeRoom(std::uint32_t size) {
    // Within the limit the enforcement has nothing to do: most entries are
    // made so.
    if (size == 0 || !hasLimit() || mUsed + size <= allowed()) return;
    // Counts the coming resource as if it were already there, so that eviction makes room for it.
    // With 100 allowed, 80 used and 30 coming, the total of 110 forces out at least 10, and 70 or
    // less remains once the 30 is taken off again.
    mUsed += size;
    enforceLimit();
    mUsed -= size;
}

// A non-unique entry holds a reference on itself while it has a resource, so the resource stays
// cached after the last key is gone. A unique entry gets none and goes with its last outside key.
void Manager::create(Shim* entry) {
    if (!entry->unique && !entry->holdsSelf) {
        entry->holdsSelf = true;
        entry->addRef();
    }
    freeRoom(entry->size);
    entry->resource = entry->keyData->create();
    touch(entry);
    account(entry);
}

bool Manager::pageIn(Shim* entry) {
    freeRoom(entry->size);
    bool ok = false;
    if (vnOS::IOStream* stream = mPageFile.openStream(entry->pageExtent, PageFile::Read))
        ok = entry->resource->pageIn(*stream);
    mPageFile.closeStream();
    mPageFile.release(entry->pageExtent);
    // The extent is given back whether or not reading worked. It must be cleared before touch and
    // account, because a set extent marks the entry as not in memory and tryEvict would refuse it.
    entry->pageExtent = nullptr;
    if (!ok) {
        debugChannel().print("Paging in failed; the resource is created again.\n");
        entry->resource = nullptr;
        entry->keyData->onResourceReleased();
        return false;
    }
    touch(entry);
    account(entry);
    return true;
}

void Manager::account(Shim* entry) {
    const std::uint32_t s = entry->resource->size();
    mUsed += s;
    const std::uint32_t diff = s > entry->size ? s - entry->size : entry->size - s;
    // Only sizes above 512 KiB that miss the previous figure by 1 KiB or more are reported.
    if (s > 524288 && diff >= 1024)
        debugChannel().print("Unanticipated %.02fMB resource!\n", double(megabytes(s)));
    entry->size = s;
    // A lock taken while the resource was not in memory added nothing in lockResource, so its
    // bytes are counted here.
    if (entry->lockCount > 0) addLocked(s);
    entry->keyData->onResourceCreated(entry->resource.get());
    if (hasLimit() && mUsed > allowed()) enforceLimit();
}

void Manager::enforceLimit() {
    if (!hasLimit()) return;
    const std::uint64_t limit = allowed();
    // Entries whose page-out failed go to the front; stop once each was tried.
    std::size_t failures = 0;
    // Fixed before the loop: a failed victim moves to the front, so without this bound the loop
    // could go round the same entries for ever.
    const std::size_t candidates = mLruSize;
    while (mUsed > limit && !mLru.empty() && failures < candidates) {
        Shim* victim = mLru.back();
        if (!tryEvict(victim)) {
            touch(victim);  // kept in memory: try the others first
            ++failures;
        }
    }
    if (mUsed > limit) {
        debugChannel().print("Locked resources exceed memory limit by (%.02fMB)\n",
                             double(megabytes(mUsed - limit)));
        printStatistics();
    }
}

void Manager::evict(Shim* entry) {
    if (entry->manager) tryEvict(entry);
}

// Returns true when the memory was given up, by paging out or dropping; false leaves the entry as
// it was. The extent is attached only after a successful write, so a failed one needs no undoing
// in the entry.
bool Manager::tryEvict(Shim* entry) {
    if (!entry->resource || entry->pageExtent || entry->lockCount > 0) return false;
    if (entry->pageable) {
        PageFileEntry* extent = mPageFile.allocate(entry->size);
        if (extent) {
            bool ok = false;
            if (vnOS::IOStream* stream = mPageFile.openStream(extent, PageFile::Write))
                ok = entry->resource->pageOut(*stream);
            mPageFile.closeStream();
            if (!ok) {
                mPageFile.release(extent);
                debugChannel().print("Paging out failed; the resource stays in memory.\n");
                return false;
            }
            mUsed -= std::min<std::uint64_t>(mUsed, entry->size);
            Hold hold(entry);
            leaveWorkingSet(entry);
            leaveLru(entry);
            entry->pageExtent = extent;
            return true;
        }
        // No page file: drop instead.
    }
    drop(entry);
    return true;
}

void Manager::drop(Shim* entry) {
    Hold hold(entry);
    // A paged-out resource was already taken off mUsed when it was written out. Otherwise the size
    // is read now, before the resource is let go below.
    if (!entry->pageExtent)
        mUsed -= std::min<std::uint64_t>(mUsed, entry->resource ? entry->resource->size() : 0);
    leaveWorkingSet(entry);
    leaveLru(entry);
    if (entry->pageExtent) {
        mPageFile.release(entry->pageExtent);
        entry->pageExtent = nullptr;
    }
    entry->resource = nullptr;
    if (entry->keyData) entry->keyData->onResourceReleased();
    // The entry's reference on itself goes; hold's reference outlives it, so
    // the last release, which may remove or free the entry, is hold's.
    if (entry->holdsSelf) {
        entry->holdsSelf = false;
        --entry->refCount;
    }
}

void Manager::lockResource(Shim* entry) {
    entry->lockCount += 1;
    // Only the first lock counts the bytes, and only for a resource in memory; nested locks just
    // raise the count.
    if (entry->lockCount == 1 && entry->resource && !entry->pageExtent) {
        leaveLru(entry);
        addLocked(entry->size);
        // This warns but does not refuse the lock. It compares the highest locked total so far
        // plus 1 MiB: with 20 MiB allowed, a peak above 19 MiB is reported.
        if (hasLimit() && mStatistics.lockedPeak + kMiB > allowed()) {
            debugChannel().print("Locked resources too large for size limit!\n");
            printStatistics();
        }
    }
}

void Manager::unlockResource(Shim* entry) {
    entry->lockCount -= 1;
    if (entry->lockCount == 0 && entry->resource && !entry->pageExtent) {
        // lockCount is already 0 here, as touch ignores locked entries. The limit is enforced last
        // because memory may have gone over it while this resource could not be evicted, and the
        // entry itself may now be chosen.
        touch(entry);
        mStatistics.lockedBytes -= std::min<std::uint64_t>(mStatistics.lockedBytes, entry->size);
        enforceLimit();
    }
}

// Detaches an entry for good, locked or not, and then removes the entries made from it. A second
// call does nothing, which makes repeated dependents and cascades harmless.
void Manager::remove(Shim* entry) {
    if (!entry->manager) return;
    Hold hold(entry);
    if (entry->resource || entry->pageExtent) {
        if (entry->lockCount > 0 && entry->resource && !entry->pageExtent)
            mStatistics.lockedBytes -= std::min<std::uint64_t>(mStatistics.lockedBytes, entry->size);
        entry->lockCount = 0;
        drop(entry);
    }
    if (!entry->manager) return;  // removed meanwhile by the drop
    std::vector<Shim*> dependents;
    if (!entry->dependencies.empty() || !entry->dependents.empty()) [[unlikely]]
        unlink(entry, dependents);
    entry->internalCount = 0;
    if (entry->distinctSlot != Shim::noSlot) {
        // The last entry moves into the freed slot, so removal takes constant time. Clearing
        // distinctSlot comes after that, which also covers an entry that is itself the last.
        Shim* last = mDistinct.back();
        mDistinct[entry->distinctSlot] = last;
        last->distinctSlot = entry->distinctSlot;
        mDistinct.pop_back();
        entry->distinctSlot = Shim::noSlot;
    } else {
        // The table hashes and compares through the key data, so the entry must leave it before
        // keyData is given up.
        mEntries.erase(entry->keyData.get());
    }
    entry->manager = nullptr;
    vn::Reference<KeyData> data = std::move(entry->keyData);
    entry->keyData = nullptr;
    data->onRemoved();
    if (!dependents.empty()) [[unlikely]] {
        for (Shim* d : dependents) remove(d);
        for (Shim* d : dependents) d->release();
    }
    data = nullptr;  // releases the keys it held, last
}

void Manager::clearCaches() {
    std::vector<Shim*> victims;
    // Works on a copy of the list, as each eviction unlinks its entry and may remove others.
    // Locked entries are not in the list and stay; pageable ones are paged out where possible.
    for (Shim* s = mLru.front(); s; s = s->getNext()) {
        s->addRef();
        victims.push_back(s);
    }
    for (Shim* s : victims)
        if (s->manager) tryEvict(s);
    for (Shim* s : victims) s->release();
    debugChannel().print("Resources cleared.\n");
}

void Manager::printStatistics() {
    debugChannel().print("\nTotal resource memory: %0.02f MB\n", double(megabytes(mUsed)));
    std::map<std::type_index, std::uint64_t> perType;
    auto count = [&perType](const Shim* s) {
        // Paged-out resources keep their object but take up no counted memory.
        if (!s->resource || s->pageExtent) return;
        const KeyData& data = *s->keyData;
        perType[std::type_index(typeid(data))] += s->resource->size();
    };
    for (auto& entry : mEntries) count(entry.second);
    for (const Shim* s : mDistinct) count(s);
    for (auto& [type, bytes] : perType)
        debugChannel().print("Resource type %s: %0.02f MB\n", type.name(), double(megabytes(bytes)));
}

void Manager::beginWorkingSet() {
    // largestWorkingSet is not reset, so it spans all the tracked periods.
    mStatistics.tracking = true;
    mStatistics.workingSetBytes = 0;
    mStatistics.workingSetPeak = 0;
}

void Manager::endWorkingSet() {
    if (mStatistics.workingSetPeak > mStatistics.largestWorkingSet) {
        mStatistics.largestWorkingSet = mStatistics.workingSetPeak;
        debugChannel().print("Maximum working set is %.02fMB (%.02f external)\n",
                             double(megabytes(mStatistics.largestWorkingSet)),
                             double(megabytes(mStatistics.externalBytes)));
    }
    // leaveWorkingSet erases from the set, so a copy is walked. The added references keep later
    // members alive if releasing an earlier one removes them, and tracking stays on until the end
    // so that their bytes are subtracted.
    std::vector<Shim*> members(mStatistics.workingSet.begin(), mStatistics.workingSet.end());
    for (Shim* s : members) s->addRef();
    for (Shim* s : members) leaveWorkingSet(s);
    for (Shim* s : members) s->release();
    mStatistics.tracking = false;
    if (hasLimit() && mStatistics.largestWorkingSet + kMiB > allowed()) {
        debugChannel().print("Working set too large for size limit!\n");
        printStatistics();
    }
}

}  // namespace vnKRCache
