#pragma once

// Saved object states. An object hands each transacted member to a
// serializer with the member's write, read and clear functions; a saved
// state is the list of those records plus a byte buffer of the values.
// Large payloads live in immutable holders so that only a pointer is saved.

#include <cstring>
#include <type_traits>

#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Support/akTxnObject.h"

namespace akTXN {

class Writer;
class Reader;
class Clear {};
class Restorer;

// Restores an object itself; must call restorer.restore() to read what follows.
using RestoreCallback = void (*)(void* object, Restorer& restorer);

// The three functions of one member type.
struct IOMethodsBase {
    void (*write)(Writer&, const void*);
    void (*read)(Reader&, void*);
    void (*clear)(Clear&, void*);
};

// One entry of a saved state.
struct Record {
    enum Kind { Begin = 0, Member = 1, End = 2 };
    int kind;
    void* address;
    union {
        RestoreCallback callback;      // Begin: null unless the object restores itself
        const IOMethodsBase* methods;  // Member
    };
};

// A growable byte buffer; starts at 1024 bytes and doubles.
class Writer {
public:
    explicit Writer(int capacity = 1024);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void write(const void* src, int n);
    void writePointer(void* p) { write(&p, int(sizeof p)); }

    int size() const { return int(mCursor - mBegin); }
    int capacity() const { return int(mEnd - mBegin); }
    // Hands over the buffer (the caller frees it with delete[]).
    char* take();

private:
    char* mBegin;
    char* mCursor;
    char* mEnd;
};

// Reads a saved buffer back; no bounds checks: the layout that wrote it reads it.
class Reader {
public:
    Reader(const char* begin, int size) : mBegin(begin), mCursor(begin), mEnd(begin + size) {}
    void read(void* dst, int n) {
        if (n > 0) std::memcpy(dst, mCursor, std::size_t(n));
        mCursor += n;
    }
    void* readPointer() {
        void* p;
        read(&p, int(sizeof p));
        return p;
    }
    int consumed() const { return int(mCursor - mBegin); }
    int remaining() const { return int(mEnd - mCursor); }

private:
    const char* mBegin;
    const char* mCursor;
    const char* mEnd;
};

// Member forms. Plain values: their raw bytes; a transacted object pointer
// is a plain value too.
template <class T, class Enable = void>
struct IO {
    static_assert(std::is_trivially_copyable_v<T>, "no transaction form for this member type");
    static void write(Writer& w, const T* v) { w.write(v, int(sizeof(T))); }
    static void read(Reader& r, T* v) { r.read(v, int(sizeof(T))); }
    static void clear(Clear&, T*) {}
};

template <>
struct IO<vnString::CString> {
    static void write(Writer& w, const vnString::CString* v);
    static void read(Reader& r, vnString::CString* v);
    static void clear(Clear&, vnString::CString*) {}
};

// Wide text travels as its UTF-8 form, so any text survives.
template <>
struct IO<vnString::IString> {
    static void write(Writer& w, const vnString::IString* v);
    static void read(Reader& r, vnString::IString* v);
    static void clear(Clear&, vnString::IString*) {}
};

// Reads a pointer into a reference: retains the new object before
// releasing the old one.
template <class T>
void read(Reader& r, vn::Reference<T>& ref) {
    ref = static_cast<T*>(r.readPointer());
}

template <class T>
struct IO<vn::Reference<T>> {
    static void write(Writer& w, const vn::Reference<T>* v) {
        w.writePointer(const_cast<void*>(static_cast<const void*>(v->get())));
    }
    static void read(Reader& r, vn::Reference<T>* v) { akTXN::read(r, *v); }
    static void clear(Clear&, vn::Reference<T>* v) { *v = nullptr; }
};

template <class T>
struct IO<vn::vector<T>> {
    static void write(Writer& w, const vn::vector<T>* v) {
        const int n = v->size();
        w.write(&n, int(sizeof n));
        for (int i = 0; i < n; ++i) IO<T>::write(w, &(*v)[i]);
    }
    static void read(Reader& r, vn::vector<T>* v) {
        v->clear();
        int n = 0;
        r.read(&n, int(sizeof n));
        v->resize(n);
        for (int i = 0; i < n; ++i) IO<T>::read(r, &(*v)[i]);
    }
    static void clear(Clear&, vn::vector<T>* v) { v->clear(); }
};

template <class T>
void writeArray(Writer& w, const T* values, int n) {
    for (int i = 0; i < n; ++i) IO<T>::write(w, values + i);
}

template <class T>
void clearArray(Clear& c, T* values, int n) {
    for (int i = 0; i < n; ++i) IO<T>::clear(c, values + i);
}

// A fixed array member, element by element.
template <class T, int N>
struct ArrayIO {
    static void write(Writer& w, const T (*v)[N]) { writeArray(w, *v, N); }
    static void read(Reader& r, T (*v)[N]) {
        for (int i = 0; i < N; ++i) IO<T>::read(r, *v + i);
    }
    static void clear(Clear& c, T (*v)[N]) { clearArray(c, *v, N); }
};

// The static record of member type T, built from IO<T>.
template <class T, class Forms = IO<T>>
struct IOMethods {
    static void write(Writer& w, const void* v) { Forms::write(w, static_cast<const T*>(v)); }
    static void read(Reader& r, void* v) { Forms::read(r, static_cast<T*>(v)); }
    static void clear(Clear& c, void* v) { Forms::clear(c, static_cast<T*>(v)); }
    static const IOMethodsBase s_methods;
};

template <class T, class Forms>
const IOMethodsBase IOMethods<T, Forms>::s_methods = {&IOMethods::write, &IOMethods::read, &IOMethods::clear};

// What an object describes its state to.
class Serializer {
public:
    virtual ~Serializer() = default;
    virtual void beginObject(void* object, RestoreCallback callback) = 0;
    virtual void member(void* address, const IOMethodsBase* methods) = 0;
    virtual void endObject(void* object) = 0;

    template <class T>
    void member(T* address) {
        member(address, &IOMethods<T>::s_methods);
    }
};

// Replays a saved state's records.
class Restorer {
public:
    virtual ~Restorer() = default;
    virtual void restore() = 0;
};

// A saved state: records and the bytes of the members. Its cost (bytes plus
// 12 per record) is counted in the manager's counter while it lives.
class Serialization {
public:
    Serialization(int* counter, vn::vector<Record>& records, char* data, int size);
    virtual ~Serialization();
    Serialization(const Serialization&) = delete;
    Serialization& operator=(const Serialization&) = delete;

    // Around every restore from this state.
    virtual void beginRead() {}
    virtual void endRead() {}
    // False when the records and bytes could not be brought back (a state
    // kept outside memory that came back damaged): nothing may be restored
    // from it. Asked between beginRead and endRead.
    virtual bool readable() const { return true; }

    const vn::vector<Record>& records() const { return mRecords; }
    const char* data() const { return mData; }
    int size() const { return mSize; }
    int cost() const { return mCost; }
    bool inUse() const { return mInUse; }
    void setInUse(bool inUse) { mInUse = inUse; }

    enum { RecordCost = 12 };

protected:
    // For states that move their records and bytes out of memory and back;
    // the size and the cost stay as they were.
    vn::vector<Record>& storedRecords() { return mRecords; }
    char*& storedData() { return mData; }

private:
    vn::vector<Record> mRecords;
    char* mData;
    int mSize;
    int* mCounter;
    int mCost;
    bool mInUse = false;
};

// Creates saved states; the manager uses the default one until given another.
class SerializationFactory : public vn::ReferenceCount {
public:
    // Takes over records and data (allocated with new[]).
    virtual Serialization* create(int* counter, vn::vector<Record>& records, char* data, int size) {
        return new Serialization(counter, records, data, size);
    }
};

// The bytes a payload held by an immutable holder reports. Payload types
// declare an overload beside themselves (found by argument-dependent lookup);
// others report nothing.
template <class T>
int heldBytes(const T&) {
    return 0;
}

// An immutable payload held by reference; only its pointer is saved.
template <class T>
class ImmutableReference : public RefCountedObject {
public:
    static ImmutableReference* create(Manager& manager, vn::Reference<T> value) {
        return new ImmutableReference(manager, value);
    }
    const vn::Reference<T>& value() const { return mValue; }
    // At least 32 bytes for the holder, plus what the payload holds.
    void onTxnGetSize(ObjectSize& size) const override {
        size.raiseOwn(32);
        RefCountedObject::onTxnGetSize(size);
        if (mValue) size.add(heldBytes(*mValue));
    }

private:
    ImmutableReference(Manager& manager, vn::Reference<T> value) : RefCountedObject(manager), mValue(value) {}
    vn::Reference<T> mValue;
};

// An immutable payload owned by the holder, with an optional estimate of
// the bytes the payload holds.
template <class T>
class ImmutableObject : public RefCountedObject {
public:
    static ImmutableObject* create(Manager& manager, T* value, int bytes = 0) {
        return new ImmutableObject(manager, value, bytes);
    }
    ~ImmutableObject() override { delete mValue; }
    const T* value() const { return mValue; }
    int bytes() const { return mBytes; }
    void onTxnGetSize(ObjectSize& size) const override {
        size.raiseOwn(int(sizeof(ImmutableObject)));
        RefCountedObject::onTxnGetSize(size);
        size.add(mBytes);
    }

private:
    ImmutableObject(Manager& manager, T* value, int bytes)
        : RefCountedObject(manager), mValue(value), mBytes(bytes) {}
    T* mValue;
    int mBytes;
};

// An immutable copy of a value with a declared byte size.
template <class T>
class ImmutableValue : public RefCountedObject {
public:
    static ImmutableValue* create(Manager& manager, T value, int bytes = 0) {
        return new ImmutableValue(manager, value, bytes);
    }
    const T& value() const { return mValue; }
    int bytes() const { return mBytes; }
    void onTxnGetSize(ObjectSize& size) const override {
        size.raiseOwn(40);
        RefCountedObject::onTxnGetSize(size);
        size.add(mBytes);
    }

private:
    ImmutableValue(Manager& manager, T value, int bytes)
        : RefCountedObject(manager), mValue(value), mBytes(bytes) {}
    T mValue;
    int mBytes;
};

}  // namespace akTXN
