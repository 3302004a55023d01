#include "Document/Model/akDMDModification.h"

#include <algorithm>

namespace akDMD {

Modification::Modification(Attribute* attribute) : mAttribute(attribute), mOpen(true) {
    attribute->beginModification(*this);
}

Modification::~Modification() {
    discardResponses();
    if (mOpen) end();
}

void Modification::addChangedValue(const ValueBase* value) {
    const ValueBase** first = mChangedValues.begin();
    const ValueBase** last = mChangedValues.end();
    const ValueBase** at = std::lower_bound(first, last, value, vn::less<const ValueBase*>());
    if (at != last && *at == value) return;
    mChangedValues.insert(mChangedValues.begin() + (at - first), value);
}

bool Modification::hasChanged(const ValueBase* value) const {
    const ValueBase* const* first = mChangedValues.begin();
    const ValueBase* const* last = mChangedValues.end();
    const ValueBase* const* at = std::lower_bound(first, last, value, vn::less<const ValueBase*>());
    return at != last && *at == value;
}

void Modification::commit() {
    if (!mOpen) return;
    try {
        prepare();
        mAttribute->propagate(*this);
        sendAll(mResponses);
        sendAll(mLateResponses);
        finish();
    } catch (...) {
        // The record ends whatever threw; what was not sent never will be.
        discardResponses();
        end();
        throw;
    }
    end();
}

void Modification::sendAll(vn::vector<ResponseBase*>& queue) {
    // A response may queue more: the length is read again for each step.
    for (int i = 0; i < queue.size(); ++i) {
        ResponseBase* response = queue[i];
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
    for (ResponseBase* r : mResponses) delete r;
    mResponses.clear();
    for (ResponseBase* r : mLateResponses) delete r;
    mLateResponses.clear();
}

void Modification::end() {
    mOpen = false;
    mAttribute->endModification(*this);
}

}  // namespace akDMD
