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

#include <vector>

#include "Base/vnVector.h"
#include "Document/Model/akDMDAttribute.h"
#include "Support/akTxnSerialization.h"

namespace akDMD {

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
    explicit Modification(Attribute* attribute) : mAttribute(attribute), mOpen(true) {
        attribute->beginModification(*this);
    }
    Modification(const Modification&) = delete;
    Modification& operator=(const Modification&) = delete;
    // Ends a record that was not committed and deletes its unsent responses.
    virtual ~Modification() {
        if (!mResponses.empty() || !mLateResponses.empty()) discardResponses();
        if (mOpen) end();
    }

    Attribute* attribute() const { return mAttribute; }

    // Records value as changed by this record (once however often given).
    void addChangedValue(const ValueBase* value) {
        if (mChangedCount == 0)
            mInlineValues[mChangedCount++] = value;
        else
            addAnotherValue(value);
    }
    bool hasChanged(const ValueBase* value) const;
    // Queues response, taking it over; listeners call it on the record they
    // were given, so it is const.
    void addResponse(ResponseBase* response) const { mResponses.push_back(response); }
    int changedValueCount() const { return mChangedCount; }

    // Propagates, sends the responses, ends the record. Once only.
    void commit() {
        if (!mOpen) return;
        try {
            prepare();
            mAttribute->propagate(*this);
            if (!mResponses.empty()) sendAll(mResponses);
            if (!mLateResponses.empty()) sendAll(mLateResponses);
            finish();
        } catch (...) {
            fail();
            throw;
        }
        end();
    }
    bool isOpen() const { return mOpen; }

    // Hooks of record kinds: when isSuppressed answers true nothing is
    // propagated; prepare runs first in commit, finish last before the end.
    virtual bool isSuppressed() const { return false; }
    virtual void prepare() {}
    virtual void finish() {}

private:
    void addAnotherValue(const ValueBase* value);
    void sendAll(std::vector<ResponseBase*>& queue);
    void discardResponses();
    // The record ends whatever threw; what was not sent never will be.
    void fail();
    void end() {
        mOpen = false;
        mAttribute->endModification(*this);
    }

    // A record is made for every change, mostly of one field: the first few
    // changed values stay in the record, more go to a sorted array of all.
    static constexpr int kInlineValues = 4;

    Attribute* mAttribute;
    int mChangedCount = 0;
    const ValueBase* mInlineValues[kInlineValues];
    std::vector<const ValueBase*> mMoreValues;
    mutable std::vector<ResponseBase*> mResponses;
    mutable std::vector<ResponseBase*> mLateResponses;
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
    // Stores a new value (a Value<T> and a T).
    using Store = void (*)(ValueBase* value, const void* newValue);
    // Makes a complete change of value: a record of the holder's kind on the
    // stack, the store, the commit.
    using CommitChange = void (*)(ValueBase* value, const void* newValue);

    ValueBase(Attribute* holder, AllocModification alloc, CommitChange commitChange = nullptr)
        : mAttribute(holder), mAlloc(alloc), mCommitChange(commitChange) {}
    ValueBase(const ValueBase&) = delete;
    ValueBase& operator=(const ValueBase&) = delete;
    virtual ~ValueBase() = default;

    Attribute* attribute() const { return mAttribute; }
    Modification* allocModification() const { return mAlloc(mAttribute, this); }
    // Marks the holder modified in the open transaction.
    void touch() const { mAttribute->willModify(); }

protected:
    // A change outside a caller's record.
    void changeAlone(Store store, const void* newValue) {
        if (mCommitChange)
            mCommitChange(this, newValue);
        else
            changeThroughAlloc(store, newValue);
    }

private:
    void changeThroughAlloc(Store store, const void* newValue);

    Attribute* mAttribute;
    AllocModification mAlloc;
    CommitChange mCommitChange;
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
    static void commitChange(ValueBase* value, const void* newValue) {
        TypedMod<A> m(static_cast<A*>(value->attribute()));
        m.addChangedValue(value);
        store(value, newValue);
        m.commit();
    }

    template <class A>
    Value(A* holder, const T& initial = T())
        : ValueBase(holder, &allocModification<A>, &commitChange<A>), mValue(initial) {}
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
    static inline void store(ValueBase* value, const void* newValue) {
        Value* self = static_cast<Value*>(value);
        self->touch();
        self->mValue = *static_cast<const T*>(newValue);
    }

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
    changeAlone(&store, &newValue);
}

}  // namespace akDMD
