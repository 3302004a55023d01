#pragma once

// The typed message bus. Modules hook listener functions on message types;
// the owner of an event builds a message and broadcasts it. Listeners run in
// ascending order key; within one key the one connected last runs first.

#include <list>
#include <map>
#include <set>

#include "Base/vnRTB.h"
#include "Base/vnTypeInfo.h"

namespace akSupport {

class Broadcaster {
public:
    // Base of every message.
    class Message {
    public:
        virtual ~Message() = default;
    };

    // One signal entry: the listeners of one message type with one key.
    class SigBase {
    public:
        explicit SigBase(int key) : mKey(key) {}
        virtual ~SigBase() = default;
        int priority() const { return mKey; }

    private:
        int mKey;
    };

    template <class M>
    class Sig : public SigBase {
    public:
        explicit Sig(int key) : SigBase(key) {}
        ~Sig() override { signal.disconnectAll(); }
        vnRTB::SignalArg<M&> signal;
    };

    Broadcaster() = default;
    Broadcaster(const Broadcaster&) = delete;
    Broadcaster& operator=(const Broadcaster&) = delete;
    // Deletes every entry (disconnecting its listeners), then stores true
    // through every watched flag.
    virtual ~Broadcaster();

    // The listeners of M with order key key, created when missing.
    template <class M>
    vnRTB::SignalArg<M&>& getSignal(int key) {
        List& list = mSignals[vn::TypeInfo::of<M>()];
        List::iterator at = list.begin();
        for (; at != list.end(); ++at) {
            if ((*at)->priority() == key) return static_cast<Sig<M>*>(*at)->signal;
            if ((*at)->priority() > key) break;
        }
        Sig<M>* entry = new Sig<M>(key);
        list.insert(at, entry);
        return entry->signal;
    }

    // Calls every listener of M. An entry added during the broadcast runs in
    // it only when it lies after the running one.
    template <class M>
    void broadcast(M& message) {
        List& list = mSignals[vn::TypeInfo::of<M>()];
        for (List::iterator at = list.begin(); at != list.end(); ++at)
            static_cast<Sig<M>*>(*at)->signal.send(message);
    }

    // flag is set to true when the bus is destroyed (a module's
    // connection-needed flag).
    void watchDestruction(bool* flag) { mFlags.insert(flag); }

    // The module hook convention: true (and the flag cleared and watched)
    // when the caller must connect its listeners to this bus now.
    bool needsConnection(bool& flag) {
        if (!flag) return false;
        flag = false;
        watchDestruction(&flag);
        return true;
    }

private:
    using List = std::list<SigBase*>;

    std::map<vn::TypeInfo, List, vn::less<vn::TypeInfo>> mSignals;
    std::set<bool*, vn::less<bool*>> mFlags;
};

}  // namespace akSupport
