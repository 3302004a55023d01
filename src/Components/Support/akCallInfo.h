#pragma once

// The call context: the services of the running application, listed by their
// static type, as the one process-wide provider returns them. And the cursor
// slot through which one client asks for a cursor.

#include <array>
#include <cstdint>
#include <functional>
#include <typeinfo>
#include <vector>

#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"

namespace akSupport {

// An ordered list of (type, service) entries; it owns none of the services.
class CallInfo {
public:
    // One published service: its static type and its address.
    struct Interface {
        const std::type_info* type;
        void* service;
    };

    // A standard function here, not the Boost one: this header is in most translation units, and Boost's
    // function header costs more to parse than the rest of it.
    using Provider = std::function<const CallInfo&()>;

    CallInfo() { mEntries.reserve(48); }

    template <class T>
    void add(T* service) {
        append(Interface{&typeid(T), const_cast<void*>(static_cast<const void*>(service))});
    }

    // The first service published exactly as T (not as a class derived from
    // T), or null.
    template <class T>
    T* get() const {
        return static_cast<T*>(find(typeid(T)));
    }

    // Erases the first entry published as T, when there is one.
    template <class T>
    void remove() {
        erase(typeid(T));
    }

    // Appends other's entries in their order.
    void addAll(const CallInfo& other);

    // Empties the list; its storage stays for the next filling, and so do
    // the services it listed: a filling that lists them again in the same
    // order keeps the look-ups already answered.
    void clear() { mCount = 0; }

    int size() const { return int(mCount); }
    const Interface& entry(int index) const { return mEntries[index]; }

    // The provider's context. Throws boost::bad_function_call ("call to empty
    // boost::function") when no provider is installed.
    static const CallInfo& current();
    static void setProvider(Provider provider);

private:
    void append(const Interface& entry) {
        if (mCount < mEntries.size()) {
            Interface& at = mEntries[mCount];
            if (at.type != entry.type || at.service != entry.service) {
                at = entry;
                if (mCount < mSettled) mSettled = mCount;
            }
        } else {
            mEntries.push_back(entry);
        }
        ++mCount;
    }
    void* find(const std::type_info& type) const;
    void* search(const std::type_info& type) const;
    void erase(const std::type_info& type);

    // Listed: the first mCount; the rest were listed before a clear.
    std::vector<Interface> mEntries;
    std::size_t mCount = 0;
    // Where services were found lately, by the address of their type_info:
    // an operation asks for the same few many times, and the next operation
    // lists the same services again. A place answers only below mSettled,
    // the entries unchanged since places were last checked, and only after
    // the entry it names is seen to hold the type. Readers on several
    // threads may share a list, so each field is read and written whole.
    struct Recent {
        const std::type_info* type;
        std::uint32_t index;
    };
    enum { kRecentCount = 8 };
    mutable std::size_t mSettled = 0;
    mutable std::array<Recent, kRecentCount> mRecent{};
    mutable std::uint32_t mNextRecent = 0;
};

// A cursor a client can ask for.
struct Cursor {
    vnString::CString name;
};

// One client's wish for a cursor; the request added last has precedence.
class CursorSlot : public vn::ReferenceCount {
public:
    struct Req {
        void* client;
        const Cursor* cursor;
    };

    explicit CursorSlot(void* owner) : mOwner(owner) {}
    ~CursorSlot() override;

    void* owner() const { return mOwner; }
    // The client whose request has precedence, or null.
    void* client() const;
    // Null when disabled or without requests; traces on channel 36 otherwise.
    const Cursor* cursorWithPrecedence() const;
    // A change of the flag is traced on channel 36 and fires changed.
    void disable(bool disabled);
    bool isDisabled() const { return mDisabled; }

    void addRequest(void* client, const Cursor* cursor);
    void removeRequests(void* client);

    vnRTB::SignalVoid changed;
    vnRTB::SignalArg<CursorSlot*> destroyed;

private:
    vn::vector<Req> mRequests;
    void* mOwner;
    bool mDisabled = false;
};

}  // namespace akSupport
