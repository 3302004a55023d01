#pragma once

// Object references of a packet file. Writers number objects 1, 2, 3 in
// the order they are first seen; readers use the numbers read as keys:
// the packet that defines a number supplies its object, and every place
// that refers to it gets the object at once or when the definition
// arrives. After the last packet the open ends go to the packet types.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "Base/vnReference.h"

class ioPacketType;
class ioClientReadContext;

// A reference that waits for its number to be defined.
struct ioPendingRequest {
    ioPendingRequest* next = nullptr;
    void** slot = nullptr;  // receives the object; null for a bare use
    ioPacketType* type = nullptr;
    std::int32_t value = 0;  // handed back when the request stays unanswered
};

// One record per number.
struct ioReferenceDefinition {
    bool touched = false;
    bool defined = false;
    bool live = true;
    bool marker = false;
    std::int32_t uses = 0;
    void* object = nullptr;
    ioPacketType* type = nullptr;
    ioPendingRequest* pending = nullptr;
};

class ioReferenceMap : public vn::ReferenceCount {
public:
    virtual std::int32_t newReference(const void* object) = 0;
    virtual void setReference(std::int32_t number, const void* object, bool marker) = 0;
    // 0 for null, -1 when the object has no live number.
    virtual std::int32_t numberFor(const void* object) const = 0;
    virtual bool isDefined(std::int32_t number) const = 0;
    virtual void* objectFor(std::int32_t number) const = 0;
    virtual void define(std::int32_t number, ioPacketType* type) = 0;
    virtual void addUse(std::int32_t number, ioPacketType* type, std::int32_t value) = 0;
    virtual void forgetObject(const void* object) = 0;
    virtual void forget(std::int32_t number) = 0;
    virtual void requestInto(std::int32_t number, void** slot, ioPacketType* type, std::int32_t value) = 0;
    virtual void resolveAll(ioClientReadContext& client) = 0;
    virtual void forEachPending(ioPacketType* type,
                                const std::function<void(void** slot, std::int32_t value)>& f) = 0;
};

// The only implementation. Numbers above kMaxNumber (from a damaged file)
// are refused like numbers below 1: nothing is recorded and a request for
// one stays empty.
class ioReferenceMapImpl : public ioReferenceMap {
public:
    static constexpr std::int32_t kMaxNumber = 1 << 24;

    ioReferenceMapImpl() = default;
    ~ioReferenceMapImpl() override;

    std::int32_t newReference(const void* object) override;
    void setReference(std::int32_t number, const void* object, bool marker) override;
    std::int32_t numberFor(const void* object) const override;
    bool isDefined(std::int32_t number) const override;
    void* objectFor(std::int32_t number) const override;
    void define(std::int32_t number, ioPacketType* type) override;
    void addUse(std::int32_t number, ioPacketType* type, std::int32_t value) override;
    void forgetObject(const void* object) override;
    void forget(std::int32_t number) override;
    void requestInto(std::int32_t number, void** slot, ioPacketType* type, std::int32_t value) override;
    void resolveAll(ioClientReadContext& client) override;
    void forEachPending(ioPacketType* type,
                        const std::function<void(void** slot, std::int32_t value)>& f) override;

    std::int32_t count() const { return mCount; }
    std::int32_t highest() const { return mHighest; }
    // Records made: one per number used, however far apart the numbers lie.
    std::size_t recordsMade() const { return mRecords.size(); }
    // Records the walks (resolveAll, forEachPending) have visited so far.
    std::int64_t recordsWalked() const { return mWalked; }

private:
    bool inTable(std::int32_t number) const { return number >= 1 && number < mCount; }
    // Grows for number when it is in 1..kMaxNumber; false when refused.
    bool grow(std::int32_t number);
    ioReferenceDefinition& record(std::int32_t number);
    // The record of number, or null when none was made.
    const ioReferenceDefinition* find(std::int32_t number) const;
    void freePending(ioReferenceDefinition& r);
    // Calls f on each record made numbered 1..last, in order.
    template <class F>
    void walk(std::int32_t last, F f);

    std::unordered_map<const void*, std::int32_t> mNumbers;
    // Issue 180: records in chunks of a thousand numbers made a chunk for
    // each of 10,740 numbers a thousand apart (529 MB for a file of 283 kB);
    // a record is made for each number used, and no more.
    std::unordered_map<std::int32_t, ioReferenceDefinition> mRecords;
    std::int32_t mCount = 0;
    std::int32_t mLastNumber = 0;
    std::int32_t mHighest = 0;
    std::int64_t mWalked = 0;
};
