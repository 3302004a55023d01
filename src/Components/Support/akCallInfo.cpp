#include "Support/akCallInfo.h"

#include <algorithm>
#include <atomic>
#include <boost/function/function_base.hpp>
#include <cstdint>
#include <cstring>

#include "Support/akDebug.h"

namespace akSupport {

namespace {

enum { kCursorChannel = 36 };

CallInfo::Provider& provider() {
    static CallInfo::Provider function;
    return function;
}

// A type's two places among the eight recent ones: a look-up checks those,
// not all of them. Mixed from the type_info's address; places pair as 2k,
// 2k+1.
std::size_t firstPlace(const std::type_info& type) {
    const std::uint64_t mixed =
        std::uint64_t(reinterpret_cast<std::uintptr_t>(&type)) * 0x9E3779B97F4A7C15ull;
    return std::size_t(mixed >> 61) & ~std::size_t(1);
}

}  // namespace

void* CallInfo::find(const std::type_info& type) const {
    const std::size_t settled = std::atomic_ref<std::size_t>(mSettled).load(std::memory_order_acquire);
    auto answer = [&](Recent& recent) -> void* {
        const std::uint32_t index =
            std::atomic_ref<std::uint32_t>(recent.index).load(std::memory_order_relaxed);
        if (index < settled && index < mCount && mEntries[index].type == &type)
            return mEntries[index].service;
        return search(type);
    };
    auto holds = [&type](Recent& recent) {
        return std::atomic_ref<const std::type_info*>(recent.type).load(std::memory_order_relaxed) == &type;
    };
    // The type's own two places first; a type that found them taken sits
    // in another.
    static_assert(kRecentCount == 8);
    const std::size_t first = firstPlace(type);
    if (holds(mRecent[first])) return answer(mRecent[first]);
    if (holds(mRecent[first + 1])) return answer(mRecent[first + 1]);
    for (Recent& recent : mRecent)
        if (holds(recent)) return answer(recent);
    return search(type);
}

void* CallInfo::search(const std::type_info& type) const {
    // A service is nearly always asked for through the same type_info object
    // it was published with: addresses settle those lookups without
    // comparing type names, which the full comparison below does.
    // Four entries a round: operations ask for services listed late in a
    // list of about fifty, several times each.
    const Interface* at = mEntries.data();
    const Interface* const end = at + mCount;
    // What the address search finds is what a later one would find first,
    // until an entry at or before it changes.
    auto keep = [this, &type](const Interface* found) {
        const std::uint32_t index = std::uint32_t(found - mEntries.data());
        std::atomic_ref<std::size_t> settled(mSettled);
        const std::size_t before = settled.load(std::memory_order_acquire);
        if (index >= before) {
            // Settled up to the whole list: the places past the old mark
            // may name entries changed since, so they are dropped.
            for (Recent& recent : mRecent)
                if (std::atomic_ref<std::uint32_t>(recent.index).load(std::memory_order_relaxed) >= before)
                    std::atomic_ref<const std::type_info*>(recent.type)
                        .store(nullptr, std::memory_order_relaxed);
            settled.store(mCount, std::memory_order_release);
        }
        // The type's own place, else an empty one (of its two first), else
        // its two in turn.
        auto typeAt = [this](std::size_t i) {
            return std::atomic_ref<const std::type_info*>(mRecent[i].type).load(std::memory_order_relaxed);
        };
        const std::size_t first = firstPlace(type);
        std::size_t place = kRecentCount;
        for (std::size_t i = 0; i != kRecentCount && place == kRecentCount; ++i)
            if (typeAt(i) == &type) place = i;
        for (std::size_t k = 0; k != kRecentCount && place == kRecentCount; ++k)
            if (!typeAt((first + k) % kRecentCount)) place = (first + k) % kRecentCount;
        if (place == kRecentCount) {
            std::atomic_ref<std::uint32_t> next(mNextRecent);
            place = first + next.fetch_add(1, std::memory_order_relaxed) % 2;
        }
        std::atomic_ref<std::uint32_t>(mRecent[place].index).store(index, std::memory_order_relaxed);
        std::atomic_ref<const std::type_info*>(mRecent[place].type).store(&type, std::memory_order_relaxed);
        return found->service;
    };
    for (; end - at >= 4; at += 4) {
        if (at[0].type == &type) return keep(at);
        if (at[1].type == &type) return keep(at + 1);
        if (at[2].type == &type) return keep(at + 2);
        if (at[3].type == &type) return keep(at + 3);
    }
    for (; at != end; ++at)
        if (at->type == &type) return keep(at);
    for (const Interface* entry = mEntries.data(); entry != end; ++entry)
        if (*entry->type == type) return entry->service;
    return nullptr;
}

void CallInfo::addAll(const CallInfo& other) {
    if (&other == this) {
        const std::vector<Interface> copy(mEntries.begin(), mEntries.begin() + mCount);
        for (const Interface& entry : copy) append(entry);
        return;
    }
    // Over what was listed before a clear, the first difference is found
    // at once and the rest copied; the remainder is appended.
    const Interface* from = other.mEntries.data();
    const std::size_t count = other.mCount;
    const std::size_t overlap = std::min(count, mEntries.size() - mCount);
    Interface* at = mEntries.data() + mCount;
    // Two pointers, no padding: the bytes compare as the entries do.
    static_assert(sizeof(Interface) == 2 * sizeof(void*));
    if (overlap && std::memcmp(at, from, overlap * sizeof(Interface)) != 0) {
        std::size_t same = 0;
        while (at[same].type == from[same].type && at[same].service == from[same].service) ++same;
        if (mCount + same < mSettled) mSettled = mCount + same;
        std::copy(from + same, from + overlap, at + same);
    }
    mEntries.insert(mEntries.end(), from + overlap, from + count);
    mCount += count;
}

void CallInfo::erase(const std::type_info& type) {
    for (std::size_t i = 0; i < mCount; ++i)
        if (*mEntries[i].type == type) {
            mEntries.erase(mEntries.begin() + i);
            --mCount;
            if (i < mSettled) mSettled = i;
            return;
        }
}

const CallInfo& CallInfo::current() {
    const Provider& function = provider();
    if (!function) throw boost::bad_function_call();
    return function();
}

void CallInfo::setProvider(Provider function) { provider() = std::move(function); }

CursorSlot::~CursorSlot() {
    destroyed.send(this);
    changed.disconnectAll();
    destroyed.disconnectAll();
}

void* CursorSlot::client() const { return mRequests.empty() ? nullptr : mRequests.back().client; }

const Cursor* CursorSlot::cursorWithPrecedence() const {
    if (mDisabled || mRequests.empty()) return nullptr;
    const Req& req = mRequests.back();
    DebugScope scope("cursorWithPrecedence", kCursorChannel);
    scope.print("CursorSlot %p gave precedence to cursor %s for client %p", static_cast<const void*>(this),
                req.cursor->name.c_str(), req.client);
    return req.cursor;
}

void CursorSlot::disable(bool disabled) {
    if (disabled == mDisabled) return;
    mDisabled = disabled;
    {
        DebugScope scope("disable", kCursorChannel);
        scope.print("CursorSlot::disable %d", int(disabled));
    }
    changed.send();
}

void CursorSlot::addRequest(void* client, const Cursor* cursor) {
    mRequests.push_back(Req{client, cursor});
    changed.send();
}

void CursorSlot::removeRequests(void* client) {
    bool removed = false;
    for (int i = mRequests.size() - 1; i >= 0; --i)
        if (mRequests[i].client == client) {
            mRequests.erase(mRequests.begin() + i);
            removed = true;
        }
    if (removed) changed.send();
}

}  // namespace akSupport
