#pragma once

// Modification records and typed values. Every change of an attribute is
// made between the construction of a record for it and the record's commit:
// commit propagates the change through the attribute, then sends the
// responses that listeners queued on the record, in queue order, each
// response's own commits finishing before the next response runs.
//
// Commit is exception-safe: when a listener or a response throws, the
// record still ends (the attribute's open count falls back), the responses
// not yet sent are deleted unsent, and the exception goes on to the caller.
// A record destroyed without commit also ends, sending nothing.

#include <type_traits>

#include "Base/vnVector.h"
#include "Document/Model/akDMDAttribute.h"
#include "Support/akBroadcaster.h"
#include "Support/akTxnSerialization.h"

namespace akDMD {

class Document;
class ValueBase;

class Modification {
public:
    // A queued call made when the record commits.
    class ResponseBase {
    public:
        virtual ~ResponseBase() = default;
        virtual void send(const Modification& m) = 0;
    };

    // Calls method on target with the committing record.
    template <class T>
    class Response : public ResponseBase {
    public:
        using Method = void (T::*)(const Modification&);
        Response(T* target, Method method) : mTarget(target), mMethod(method) {}
        void send(const Modification& m) override { (mTarget->*mMethod)(m); }

    private:
        T* mTarget;
        Method mMethod;
    };

    // Opens the record: the attribute's open count rises by 1.
    explicit Modification(Attribute* attribute);
    Modification(const Modification&) = delete;
    Modification& operator=(const Modification&) = delete;
    // Ends a record that was not committed and deletes its unsent responses.
    virtual ~Modification();

    Attribute* attribute() const { return mAttribute; }

    // Records value as changed by this record (once however often given).
    void addChangedValue(const ValueBase* value);
    bool hasChanged(const ValueBase* value) const;
    // Queues response, taking it over; listeners call it on the record they
    // were given, so it is const.
    void addResponse(ResponseBase* response) const { mResponses.push_back(response); }

    // Propagates, sends the responses, ends the record. Once only.
    void commit();
    bool isOpen() const { return mOpen; }

    // Hooks of record kinds: when isSuppressed answers true nothing is
    // propagated; prepare runs first in commit, finish last before the end.
    virtual bool isSuppressed() const { return false; }
    virtual void prepare() {}
    virtual void finish() {}

private:
    void sendAll(vn::vector<ResponseBase*>& queue);
    void discardResponses();
    void end();

    Attribute* mAttribute;
    vn::vector<const ValueBase*> mChangedValues;  // few per record: a sorted array
    mutable vn::vector<ResponseBase*> mResponses;
    mutable vn::vector<ResponseBase*> mLateResponses;
    bool mOpen = false;
};

// The record of a change of an attribute of class T; its type names the
// attribute class to listeners.
template <class T>
class TypedMod : public Modification {
public:
    explicit TypedMod(T* attribute) : Modification(attribute) {}
    T* typedAttribute() const { return static_cast<T*>(attribute()); }
};

// A typed field of an attribute that records its own changes.
class ValueBase {
public:
    // Opens a record of the holder's kind with value recorded as changed.
    using AllocModification = Modification* (*)(Attribute* holder, const ValueBase* value);

    ValueBase(Attribute* holder, AllocModification alloc) : mAttribute(holder), mAlloc(alloc) {}
    ValueBase(const ValueBase&) = delete;
    ValueBase& operator=(const ValueBase&) = delete;
    virtual ~ValueBase() = default;

    Attribute* attribute() const { return mAttribute; }
    Modification* allocModification() const { return mAlloc(mAttribute, this); }
    // Marks the holder modified in the open transaction.
    void touch() const { mAttribute->willModify(); }

private:
    Attribute* mAttribute;
    AllocModification mAlloc;
};

namespace detail {

template <class T>
bool sameValue(const T& a, const T& b) {
    return a == b;
}

template <class T>
bool sameValue(const vn::vector<T>& a, const vn::vector<T>& b) {
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i)
        if (!sameValue(a[i], b[i])) return false;
    return true;
}

}  // namespace detail

template <class T>
class Value : public ValueBase {
public:
    // Records of A, the attribute class that holds the field.
    template <class A>
    static Modification* allocModification(Attribute* holder, const ValueBase* value) {
        Modification* m = new TypedMod<A>(static_cast<A*>(holder));
        m->addChangedValue(value);
        return m;
    }

    template <class A>
    Value(A* holder, const T& initial = T()) : ValueBase(holder, &allocModification<A>), mValue(initial) {}
    Value(Attribute* holder, AllocModification alloc, const T& initial = T())
        : ValueBase(holder, alloc), mValue(initial) {}

    const T& get() const { return mValue; }
    operator const T&() const { return mValue; }

    // Nothing at all when newValue equals the value. Inside the caller's
    // record m only records the field; without one it is a complete change
    // of its own, committed before assign returns.
    void assign(const T& newValue, Modification* m = nullptr);

    // Hands the field to the holder's journal.
    void serialize(akTXN::Serializer& s) { s.member(&mValue); }
    // Sets the field without a record (while a file is read).
    void setUnrecorded(const T& v) { mValue = v; }

private:
    T mValue;
};

template <class T>
void Value<T>::assign(const T& newValue, Modification* m) {
    if (detail::sameValue(newValue, mValue)) return;
    if (m) {
        m->addChangedValue(this);
        touch();
        mValue = newValue;
        return;
    }
    struct Owned {
        Modification* m;
        ~Owned() { delete m; }
    } own{ValueBase::allocModification()};
    touch();
    mValue = newValue;
    own.m->commit();
}

// Broadcast after a document file was read into a new document.
class DocumentRestoredMsg : public akSupport::Broadcaster::Message {
public:
    explicit DocumentRestoredMsg(Document* document) : mDocument(document) {}
    Document* getDocument() const { return mDocument; }

private:
    Document* mDocument;
};

}  // namespace akDMD
