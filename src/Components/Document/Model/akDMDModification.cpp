/*
 * Tracks which values a record has changed, sends or drops its queued responses, and makes a
 * complete change on a heap record. The first four values are searched linearly in the record;
 * beyond that a sorted array of all of them takes over.
 */
#include "Document/Model/akDMDModification.h"

#include <algorithm>

namespace akDMD {

void Modification::addAnotherValue(const ValueBase* value) {
    if (hasChanged(value)) return;
    if (mChangedCount < kInlineValues) {
        mInlineValues[mChangedCount++] = value;
        return;
    }
    // With four values stored, a fifth distinct one first copies those four here and sorts them;
    // the count then becomes 5, which switches hasChanged to the binary search.
    if (mMoreValues.empty()) {
        mMoreValues.assign(mInlineValues, mInlineValues + kInlineValues);
        std::sort(mMoreValues.begin(), mMoreValues.end(), vn::less<const ValueBase*>());
    }
    mMoreValues.insert(
        std::lower_bound(mMoreValues.begin(), mMoreValues.end(), value, vn::less<const ValueBase*>()), value);
    ++mChangedCount;
}

bool Modification::hasChanged(const ValueBase* value) const {
    if (mChangedCount <= kInlineValues)
        return std::find(mInlineValues, mInlineValues + mChangedCount, value) !=
               mInlineValues + mChangedCount;
    return std::binary_search(mMoreValues.begin(), mMoreValues.end(), value, vn::less<const ValueBase*>());
}

void ValueBase::changeThroughAlloc(Store store, const void* newValue) {
    struct Owned {
        Modification* m;
        ~Owned() { delete m; }
    } own{allocModification()};
    // If the store or the commit throws, own still deletes the record, whose destructor ends it
    // when open.
    store(this, newValue);
    own.m->commit();
}

void Modification::fail() {
    discardResponses();
    end();
}

void Modification::sendAll(std::vector<ResponseBase*>& queue) {
    // A response may queue more: the length is read again for each step.
    for (std::size_t i = 0; i < queue.size(); ++i) {
        ResponseBase* response = queue[i];
        // Emptied before the send: if that throws, Deleter frees the response and discardResponses
        // meets only null here, so nothing is deleted twice.
        queue[i] = nullptr;
        struct Deleter {
            ResponseBase* r;
            ~Deleter() { delete r; }
        } owned{response};
        response->send(*this);
    }
    queue.clear();
}

void Modification::discardResponses() {
    for (std::vector<ResponseBase*>* queue : {&mResponses, &mLateResponses}) {
        for (ResponseBase* r : *queue) delete r;
        queue->clear();
    }
}

}  // namespace akDMD
