#include "Support/akCallInfo.h"

#include <boost/function/function_base.hpp>

#include "Support/akDebug.h"

namespace akSupport {

namespace {

enum { kCursorChannel = 36 };

CallInfo::Provider& provider() {
    static CallInfo::Provider function;
    return function;
}

}  // namespace

void* CallInfo::find(const std::type_info& type) const {
    // A service is nearly always asked for through the same type_info object
    // it was published with: addresses settle those lookups without
    // comparing type names, which the full comparison below does.
    // Four entries a round: operations ask for services listed late in a
    // list of about fifty, several times each.
    const Interface* at = mEntries.data();
    const Interface* const end = at + mEntries.size();
    for (; end - at >= 4; at += 4) {
        if (at[0].type == &type) return at[0].service;
        if (at[1].type == &type) return at[1].service;
        if (at[2].type == &type) return at[2].service;
        if (at[3].type == &type) return at[3].service;
    }
    for (; at != end; ++at)
        if (at->type == &type) return at->service;
    for (const Interface& entry : mEntries)
        if (*entry.type == type) return entry.service;
    return nullptr;
}

void CallInfo::addAll(const CallInfo& other) {
    if (&other == this) {
        const std::vector<Interface> copy = mEntries;
        mEntries.insert(mEntries.end(), copy.begin(), copy.end());
        return;
    }
    mEntries.insert(mEntries.end(), other.mEntries.begin(), other.mEntries.end());
}

void CallInfo::erase(const std::type_info& type) {
    for (auto at = mEntries.begin(); at != mEntries.end(); ++at)
        if (*at->type == type) {
            mEntries.erase(at);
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
