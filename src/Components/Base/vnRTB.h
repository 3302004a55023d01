#pragma once

// Bound functions and signals. A bound function packages a free function or
// an object with one of its members behind a virtual call; a signal keeps a
// list of connections to bound functions and send calls them all, newest
// first. A subscriber embeds a Client so that its member connections end
// with it: every member connection is recorded in the signal's list and in
// the client's list, and destroying either side disconnects it.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "Base/vnReference.h"

namespace vnRTB {

// Base of every binding; owned by the connection record that holds it.
class FunctionBase {
public:
    FunctionBase() = default;
    FunctionBase(const FunctionBase&) = delete;
    FunctionBase& operator=(const FunctionBase&) = delete;
    virtual ~FunctionBase() = default;
    // True when the binding calls the free function f.
    virtual bool isGlobalFunction(void* f) const {
        (void)f;
        return false;
    }
    // True when the binding is bound to object.
    virtual bool isInstance(void* object) const {
        (void)object;
        return false;
    }
};

// A binding called without arguments.
class FunctionVoid : public FunctionBase {
public:
    virtual void call() = 0;
};

// Calls a free function without parameters.
class FunctionVoidGlobal : public FunctionVoid {
public:
    explicit FunctionVoidGlobal(void (*function)()) : mFunction(function) {}
    void call() override { mFunction(); }
    bool isGlobalFunction(void* f) const override { return reinterpret_cast<void*>(mFunction) == f; }

private:
    void (*mFunction)();
};

// Calls a member function without parameters on one object.
template <class T>
class FunctionVoidMember : public FunctionVoid {
public:
    FunctionVoidMember(T* object, void (T::*member)()) : mObject(object), mMember(member) {}
    void call() override { (mObject->*mMember)(); }
    bool isInstance(void* object) const override { return static_cast<void*>(mObject) == object; }

private:
    T* mObject;
    void (T::*mMember)();
};

// A binding called with one argument.
template <class A>
class FunctionArg : public FunctionBase {
public:
    virtual void call(A argument) = 0;
};

// Calls a free function taking A.
template <class A>
class FunctionArgGlobal : public FunctionArg<A> {
public:
    explicit FunctionArgGlobal(void (*function)(A)) : mFunction(function) {}
    void call(A argument) override { mFunction(std::forward<A>(argument)); }
    bool isGlobalFunction(void* f) const override { return reinterpret_cast<void*>(mFunction) == f; }

private:
    void (*mFunction)(A);
};

// Calls a member function taking A on one object.
template <class A, class T>
class FunctionArgMember : public FunctionArg<A> {
public:
    FunctionArgMember(T* object, void (T::*member)(A)) : mObject(object), mMember(member) {}
    void call(A argument) override { (mObject->*mMember)(std::forward<A>(argument)); }
    bool isInstance(void* object) const override { return static_cast<void*>(mObject) == object; }

private:
    T* mObject;
    void (T::*mMember)(A);
};

// A binding called with two arguments.
template <class A, class B>
class Function2Args : public FunctionBase {
public:
    virtual void call(A first, B second) = 0;
};

// Calls a member function taking A and B on one object.
template <class A, class B, class T>
class Function2ArgsMember : public Function2Args<A, B> {
public:
    Function2ArgsMember(T* object, void (T::*member)(A, B)) : mObject(object), mMember(member) {}
    void call(A first, B second) override {
        (mObject->*mMember)(std::forward<A>(first), std::forward<B>(second));
    }
    bool isInstance(void* object) const override { return static_cast<void*>(mObject) == object; }

private:
    T* mObject;
    void (T::*mMember)(A, B);
};

struct Connection;

// The head of a list of connection records; null when empty.
struct ConnectionList {
    Connection* head = nullptr;

    ConnectionList() = default;
    ConnectionList(const ConnectionList&) = delete;
    ConnectionList& operator=(const ConnectionList&) = delete;

    // Detaches and destroys every record of the list.
    void disconnectAll();
};

// One membership of a connection in a list. The record in a signal's list
// holds the binding and is the connection handle; a member connection has a
// partner record in the subscriber's client list.
struct Connection {
    Connection* next = nullptr;
    Connection* prev = nullptr;
    FunctionBase* function = nullptr;
    ConnectionList* list = nullptr;
    Connection* partner = nullptr;
    std::uint16_t useCount = 0;    // sends calling through the record now
    std::uint16_t blockCount = 0;  // non-zero: skipped by send
    bool disconnected = false;     // asked to go while in use

    static bool isValid(const Connection* handle) { return handle != nullptr; }

    // Destroys the record and its partner; a record in use is only marked
    // and goes when its last send lets it go.
    static void destroy(Connection* record);
    static void addRef(Connection* record) { ++record->useCount; }
    // Inline: every send releases each record it called through.
    static void release(Connection* record) {
        if (--record->useCount == 0 && record->disconnected) destroy(record);
    }
    static void block(Connection* record) { ++record->blockCount; }
    static void unblock(Connection* record) { --record->blockCount; }
};

// The subscriber's list of its member connections; disconnects them all when
// destroyed.
class Client : public ConnectionList {
public:
    Client() = default;
    ~Client() { disconnectAll(); }
};

// Connects a member binding; the returned handle is the signal's record.
Connection* connectMember(ConnectionList& signal, FunctionBase* function, ConnectionList& client);
// Connects a free-function binding.
Connection* connectGlobal(ConnectionList& signal, FunctionBase* function);
// Disconnects handle when it is in signal's list; does nothing otherwise.
void disconnect(ConnectionList& signal, Connection* handle);

namespace detail {

// Keeps one record in use for a send; releases it also when a binding
// throws, so no record stays marked in use.
class UseGuard {
public:
    explicit UseGuard(Connection* record) : mRecord(record) { Connection::addRef(record); }
    UseGuard(const UseGuard&) = delete;
    UseGuard& operator=(const UseGuard&) = delete;
    ~UseGuard() { Connection::release(mRecord); }

private:
    Connection* mRecord;
};

// Calls invoke(binding) for every live, unblocked record. The list object is
// read only once: a binding may destroy the signal that is sending.
template <class Binding, class Invoke>
void sendThrough(const ConnectionList& list, Invoke&& invoke) {
    Connection* current = list.head;
    while (current) {
        UseGuard guard(current);
        if (!current->disconnected && current->blockCount == 0)
            invoke(*static_cast<Binding*>(current->function));
        current = current->next;
    }
}

}  // namespace detail

// A signal without arguments.
class SignalVoid : public ConnectionList {
public:
    SignalVoid() = default;
    ~SignalVoid() { disconnectAll(); }
    void send() const {
        detail::sendThrough<FunctionVoid>(*this, [](FunctionVoid& f) { f.call(); });
    }
};

// A signal with one argument; a by-value argument is copied for each call.
template <class A>
class SignalArg : public ConnectionList {
public:
    SignalArg() = default;
    ~SignalArg() { disconnectAll(); }
    void send(A argument) const {
        detail::sendThrough<FunctionArg<A>>(*this, [&](FunctionArg<A>& f) { f.call(argument); });
    }
};

// A signal with two arguments.
template <class A, class B>
class Signal2Args : public ConnectionList {
public:
    Signal2Args() = default;
    ~Signal2Args() { disconnectAll(); }
    void send(A first, B second) const {
        detail::sendThrough<Function2Args<A, B>>(*this,
                                                 [&](Function2Args<A, B>& f) { f.call(first, second); });
    }
};

// Delivers a one-argument signal to an object of a host's object runtime
// (a target and a selector). Linux has no such runtime: the host installs a
// forwarder that receives the target, the selector and the argument's
// address; without one the call does nothing.
class ObjCClient : public vn::ReferenceCount {
public:
    using Forwarder = std::function<void(void* target, const char* selector, void* argument)>;

    ObjCClient(void* target, const char* selector) : mTarget(target), mSelector(selector) {}
    ~ObjCClient() override;

    static void setForwarder(Forwarder forwarder);

    template <class T>
    void execute(T argument) {
        forward(const_cast<void*>(static_cast<const volatile void*>(std::addressof(argument))));
    }

    Client& client() { return mClient; }
    void* target() const { return mTarget; }
    const char* selector() const { return mSelector; }

private:
    void forward(void* argument);

    Client mClient;
    void* mTarget;
    const char* mSelector;
};

// Connects target/selector to signal; the connection lasts as long as the
// caller keeps the returned reference.
template <class T>
vn::Reference<ObjCClient> connect(SignalArg<T>& signal, void* target, const char* selector) {
    vn::Reference<ObjCClient> result(new ObjCClient(target, selector));
    connectMember(signal, new FunctionArgMember<T, ObjCClient>(result.get(), &ObjCClient::execute<T>),
                  result->client());
    return result;
}

}  // namespace vnRTB
