#pragma once

// The call context: the services of the running application, listed by their
// static type, as the one process-wide provider returns them. And the cursor
// slot through which one client asks for a cursor.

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
        mEntries.push_back(Interface{&typeid(T), const_cast<void*>(static_cast<const void*>(service))});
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

    // Empties the list; its storage stays for the next filling.
    void clear() { mEntries.clear(); }

    int size() const { return int(mEntries.size()); }
    const Interface& entry(int index) const { return mEntries[index]; }

    // The provider's context. Throws boost::bad_function_call ("call to empty
    // boost::function") when no provider is installed.
    static const CallInfo& current();
    static void setProvider(Provider provider);

private:
    void* find(const std::type_info& type) const;
    void erase(const std::type_info& type);

    std::vector<Interface> mEntries;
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
