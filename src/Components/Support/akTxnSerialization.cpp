/*
 * Turns member values into a flat byte buffer and back, and holds the result as a saved state.
 * Writer gathers the bytes, take() hands the buffer over, and a Serialization frees it and counts
 * its cost while it lives. Strings store their length first, so values must be read back in the
 * order they were written.
 */
#include "Support/akTxnSerialization.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace akTXN {

Writer::Writer(int capacity) {
    mBegin = new char[std::size_t(capacity > 0 ? capacity : 1)];
    mCursor = mBegin;
    mEnd = mBegin + (capacity > 0 ? capacity : 1);
}

Writer::~Writer() { delete[] mBegin; }

void Writer::write(const void* src, int n) {
    if (n <= 0) return;
    // With 1000 of 1024 bytes used, writing 1100 more doubles the capacity twice, to 4096.
    if (mEnd - mCursor < n) {
        const int used = size();
        // take() leaves no buffer: grow from 1, or doubling 0 would never end.
        int capacity = std::max(this->capacity(), 1);
        while (capacity - used < n) capacity *= 2;
        char* grown = new char[std::size_t(capacity)];
        if (used > 0) std::memcpy(grown, mBegin, std::size_t(used));
        // src is read only after this, so it must not point into this buffer.
        delete[] mBegin;
        mBegin = grown;
        mCursor = grown + used;
        mEnd = grown + capacity;
    }
    std::memcpy(mCursor, src, std::size_t(n));
    mCursor += n;
}

// size() is 0 afterwards, so callers read it first.
char* Writer::take() {
    char* data = mBegin;
    mBegin = mCursor = mEnd = nullptr;
    return data;
}

void IO<vnString::CString>::write(Writer& w, const vnString::CString* v) {
    const int n = v->length();
    w.write(&n, int(sizeof n));
    w.write(v->c_str(), n);
}

void IO<vnString::CString>::read(Reader& r, vnString::CString* v) {
    int n = 0;
    r.read(&n, int(sizeof n));
    if (n <= 0) {
        *v = vnString::CString();
        return;
    }
    char* text = new char[std::size_t(n)];
    r.read(text, n);
    *v = vnString::CString(text, n);
    delete[] text;
}

void IO<vnString::IString>::write(Writer& w, const vnString::IString* v) {
    const char* narrow = v->asCString();
    // Counts the terminator, so empty text is stored with length 1.
    const int n = int(std::strlen(narrow)) + 1;
    w.write(&n, int(sizeof n));
    w.write(narrow, n);
}

void IO<vnString::IString>::read(Reader& r, vnString::IString* v) {
    int n = 0;
    r.read(&n, int(sizeof n));
    if (n <= 0) {
        *v = vnString::IString();
        return;
    }
    char* text = new char[std::size_t(n)];
    r.read(text, n);
    text[n - 1] = '\0';
    *v = vnString::IString(text);
    delete[] text;
}

Serialization::Serialization(int* counter, vn::vector<Record>& records, char* data, int size)
    : mData(data), mSize(size), mCounter(counter) {
    mRecords = std::move(records);
    // Ten records and 200 bytes cost 320.
    mCost = mSize + RecordCost * mRecords.size();
    if (mCounter) *mCounter += mCost;
}

Serialization::~Serialization() {
    // Takes off the same amount the constructor added; the counter must outlive the state.
    if (mCounter) *mCounter -= mCost;
    delete[] mData;
}

}  // namespace akTXN
