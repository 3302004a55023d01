/*
 * Keeps one record per reference number and ties objects, numbers and waiting requests together.
 * setReference stores an object under its number, define marks the number as defined and fills the
 * slots that waited for it, and requestInto either answers at once or queues the request on the
 * record. Requests still queued when resolveAll runs are reported to their packet types.
 * setReference has to come before define, because define hands out whatever object the record
 * holds at that moment.
 */
#include "PacketFile/ioReferenceMap.h"

#include <algorithm>

#include "PacketFile/ioPacketType.h"

// The walks visit the records made only: a damaged file's number of 2^24
// made the table that long, and each walk went through it.
template <class F>
void ioReferenceMapImpl::walk(std::int32_t last, F f) {
    // The numbers are copied out before f runs, so f may add records: an insertion can rehash the
    // map and invalidate iterators, but each number is looked up afresh. The sort is needed
    // because the map has no order of its own.
    std::vector<std::int32_t> numbers;
    numbers.reserve(mRecords.size());
    for (const auto& entry : mRecords)
        if (entry.first >= 1 && entry.first <= last) numbers.push_back(entry.first);
    std::sort(numbers.begin(), numbers.end());
    for (std::int32_t n : numbers) {
        ++mWalked;
        f(mRecords.find(n)->second);
    }
}

ioReferenceMapImpl::~ioReferenceMapImpl() {
    for (auto& entry : mRecords) freePending(entry.second);
}

void ioReferenceMapImpl::freePending(ioReferenceDefinition& r) {
    while (ioPendingRequest* p = r.pending) {
        r.pending = p->next;
        delete p;
    }
}

bool ioReferenceMapImpl::grow(std::int32_t number) {
    if (number < 1 || number > kMaxNumber) return false;
    // mCount is an exclusive bound and never shrinks. Number 7 sets it to 10, number 10 to 100,
    // and number 1000 to 21000, after which inTable accepts 1 to 20999.
    if (number >= mCount)
        mCount = number < 10 ? 10 : number < 100 ? 100 : number < 1000 ? 1000 : number + 20000;
    return true;
}

ioReferenceDefinition& ioReferenceMapImpl::record(std::int32_t number) {
    ioReferenceDefinition& r = mRecords[number];
    r.touched = true;
    mHighest = std::max(mHighest, number);
    return r;
}

const ioReferenceDefinition* ioReferenceMapImpl::find(std::int32_t number) const {
    const auto found = mRecords.find(number);
    return found == mRecords.end() ? nullptr : &found->second;
}

std::int32_t ioReferenceMapImpl::newReference(const void* object) {
    // Null and a used-up number range both give 0. An object passed twice gets a second number,
    // and numberFor then looks up the newer one.
    if (!object || mLastNumber >= kMaxNumber) return 0;
    std::int32_t number = ++mLastNumber;
    setReference(number, object, false);
    return number;
}

void ioReferenceMapImpl::setReference(std::int32_t number, const void* object, bool marker) {
    if (!object || !grow(number)) return;
    mNumbers[object] = number;
    ioReferenceDefinition& r = record(number);
    r.object = const_cast<void*>(object);
    r.marker = marker;
}

std::int32_t ioReferenceMapImpl::numberFor(const void* object) const {
    if (!object) return 0;
    auto it = mNumbers.find(object);
    if (it == mNumbers.end()) return -1;
    const ioReferenceDefinition* r = inTable(it->second) ? find(it->second) : nullptr;
    // forget leaves the object's entry in mNumbers, so the live flag has to be tested here.
    return r && r->live ? it->second : -1;
}

bool ioReferenceMapImpl::isDefined(std::int32_t number) const {
    if (!inTable(number)) return false;
    const ioReferenceDefinition* r = find(number);
    return r && r->live && r->defined;
}

void* ioReferenceMapImpl::objectFor(std::int32_t number) const {
    if (!inTable(number)) return nullptr;
    const ioReferenceDefinition* r = find(number);
    return r ? r->object : nullptr;
}

void ioReferenceMapImpl::define(std::int32_t number, ioPacketType* type) {
    if (!inTable(number)) return;
    ioReferenceDefinition& r = record(number);
    r.defined = true;
    r.type = type;
    for (ioPendingRequest* p = r.pending; p; p = p->next)
        if (p->slot) *p->slot = r.object;
    freePending(r);
}

void ioReferenceMapImpl::addUse(std::int32_t number, ioPacketType* type, std::int32_t value) {
    // Unlike requestInto, this does not grow the table: a use of a number at or above mCount is
    // dropped without being counted.
    if (!inTable(number)) return;
    ioReferenceDefinition& r = record(number);
    ++r.uses;
    if (!r.defined) r.pending = new ioPendingRequest{r.pending, nullptr, type, value};
}

void ioReferenceMapImpl::forgetObject(const void* object) {
    auto it = mNumbers.find(object);
    if (it != mNumbers.end()) forget(it->second);
}

void ioReferenceMapImpl::forget(std::int32_t number) {
    if (!inTable(number)) return;
    ioReferenceDefinition& r = record(number);
    r.live = false;
    r.object = nullptr;
}

void ioReferenceMapImpl::requestInto(std::int32_t number, void** slot, ioPacketType* type,
                                     std::int32_t value) {
    // Cleared before the number is checked, so a refused or still undefined number leaves null. A
    // queued slot must stay valid until define writes through it.
    if (slot) *slot = nullptr;
    if (!grow(number)) return;
    ioReferenceDefinition& r = record(number);
    ++r.uses;
    if (r.defined) {
        if (slot) *slot = r.object;
    } else {
        r.pending = new ioPendingRequest{r.pending, slot, type, value};
    }
}

void ioReferenceMapImpl::resolveAll(ioClientReadContext& client) {
    walk(mHighest, [&](ioReferenceDefinition& r) {
        if (!r.touched || !r.live) return;
        // Newest request first, since requests are pushed at the head. unresolvedReference must
        // not define this same number, because define frees the nodes being walked.
        for (ioPendingRequest* p = r.pending; p; p = p->next) {
            if (!p->type) continue;
            p->type->addFlags(1);
            p->type->unresolvedReference(client, r.object, p->value);
        }
        if (r.defined && r.uses == 0 && r.type) {
            r.type->addFlags(2);
            r.type->unusedDefinition(client, r.object);
        }
    });
}

void ioReferenceMapImpl::forEachPending(ioPacketType* type,
                                        const std::function<void(void** slot, std::int32_t value)>& f) {
    walk(mHighest, [&](ioReferenceDefinition& r) {
        if (!r.touched || !r.live) return;
        for (ioPendingRequest* p = r.pending; p; p = p->next)
            if (p->type == type) f(p->slot, p->value);
    });
}
