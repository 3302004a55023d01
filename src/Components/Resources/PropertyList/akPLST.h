#pragma once

// Property lists: trees of small reference-counted values (numbers, strings,
// bools, arrays and dictionaries with text keys). Items are shared, never
// copied on write: code that must not disturb a shared item clones it first.
// Kinds are told apart by the casts, which give an empty reference for
// another kind.

#include <cstdint>

#include "Base/vnBitField.h"
#include "Base/vnMap.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"

namespace akPLST {

// The base of every value; held through vn::Reference<Item> or, read-only,
// vn::Reference<Item const>.
class Item : public vn::ReferenceCount {
public:
    // A deep copy into out; the copy shares nothing with this item.
    virtual void clone(vn::Reference<Item>& out) const = 0;
    // The same kinds at the same places, arrays of the same lengths and
    // dictionaries with the same keys; scalar values are not compared.
    virtual bool sameShape(const Item* other) const;
};

// Ordered elements, index 0 first. The index operations do not check the
// index: callers ensure 0 <= index < size().
class Array final : public Item {
public:
    Array() = default;
    void clone(vn::Reference<Item>& out) const override;
    bool sameShape(const Item* other) const override;

    int size() const { return mItems.size(); }
    vn::Reference<Item> get(int index) { return mItems[index]; }
    vn::Reference<const Item> get(int index) const { return mItems[index]; }
    vn::Reference<Item>& operator[](int index) { return mItems[index]; }
    void append(vn::Reference<Item> item) { mItems.push_back(item); }

private:
    vn::vector<vn::Reference<Item>> mItems;
};

// Entries ordered by key (bytes compared as unsigned characters); at most one
// entry per key.
class Dictionary final : public Item {
public:
    using Entries = vn::map<vnString::CString, vn::Reference<Item>>;

    Dictionary() = default;
    void clone(vn::Reference<Item>& out) const override;
    bool sameShape(const Item* other) const override;

    int size() const { return mEntries.size(); }
    // Replaces (and releases) an item already stored under the key.
    void set(const vnString::CString& key, vn::Reference<Item> item);
    // Empty when the key is absent.
    vn::Reference<Item> get(const vnString::CString& key);
    vn::Reference<const Item> get(const vnString::CString& key) const;
    const Entries& entries() const { return mEntries; }

private:
    Entries mEntries;
};

// Every number; integers are stored as doubles.
class Double final : public Item {
public:
    explicit Double(double value) : mValue(value) {}
    void clone(vn::Reference<Item>& out) const override;
    double value() const { return mValue; }

private:
    double mValue;
};

// Narrow (UTF-8) text.
class String final : public Item {
public:
    explicit String(const vnString::CString& value) : mValue(value) {}
    void clone(vn::Reference<Item>& out) const override;
    const vnString::CString& value() const { return mValue; }

private:
    vnString::CString mValue;
};

class Bool final : public Item {
public:
    explicit Bool(bool value) : mValue(value) {}
    void clone(vn::Reference<Item>& out) const override;
    bool value() const { return mValue; }

private:
    bool mValue;
};

// Kind casts: the same object when the item is of exactly that kind, else empty.
vn::Reference<Array> asArray(const vn::Reference<Item>& item);
vn::Reference<const Array> asConstArray(const vn::Reference<const Item>& item);
vn::Reference<Dictionary> asDictionary(const vn::Reference<Item>& item);
vn::Reference<const Dictionary> asConstDictionary(const vn::Reference<const Item>& item);
vn::Reference<Double> asDouble(const vn::Reference<Item>& item);
vn::Reference<const Double> asConstDouble(const vn::Reference<const Item>& item);
vn::Reference<String> asString(const vn::Reference<Item>& item);
vn::Reference<const String> asConstString(const vn::Reference<const Item>& item);
vn::Reference<Bool> asBool(const vn::Reference<Item>& item);
vn::Reference<const Bool> asBool(const vn::Reference<const Item>& item);

// A number as int, truncated toward zero. Numbers beyond the int range give
// its nearest end and NaN gives 0, so values from outside never reach
// undefined behaviour.
int saturatingInt(double value);

// Conversions to an item: out releases what it held and holds a new item.
void convert(vn::Reference<Item>& out, bool value);
void convert(vn::Reference<Item>& out, int value);
void convert(vn::Reference<Item>& out, double value);
void convert(vn::Reference<Item>& out, const vnString::CString& value);
void convert(vn::Reference<Item>& out, const char* value);               // null gives the empty string
void convert(vn::Reference<Item>& out, const vnString::IString& value);  // as UTF-8
void convert(vn::Reference<Item>& out, const vnUtil::Color& value);      // [r, g, b, a]
// A clone of the source; an empty source gives an empty reference.
void convert(vn::Reference<Item>& out, const vn::Reference<const Item>& value);

// Conversions from an item. An item of the wrong kind (or shape) leaves out
// unchanged; bool also reads a number (true when it is not 0).
void convert(bool& out, const vn::Reference<const Item>& item);
void convert(int& out, const vn::Reference<const Item>& item);  // saturatingInt
void convert(float& out, const vn::Reference<const Item>& item);
void convert(double& out, const vn::Reference<const Item>& item);
void convert(vnString::CString& out, const vn::Reference<const Item>& item);
void convert(vnString::IString& out, const vn::Reference<const Item>& item);
// An array whose first four elements are numbers.
void convert(vnUtil::Color& out, const vn::Reference<const Item>& item);
// Shares the item itself.
void convert(vn::Reference<const Item>& out, const vn::Reference<const Item>& item);

namespace detail {

// The element readers of the list conversions: false (and out untouched) for
// an item of the wrong kind.
bool read(double& out, const Item* item);
bool read(float& out, const Item* item);
bool read(int& out, const Item* item);
bool read(vnString::CString& out, const Item* item);

}  // namespace detail

// How list conversions write and read one element. A type of another
// subsystem specialises it beside its own conversions.
template <class T>
struct ElementIO {
    static void write(vn::Reference<Item>& out, const T& value) { convert(out, value); }
    // False (and out untouched) for an item of the wrong kind.
    static bool read(T& out, const Item* item) { return detail::read(out, item); }
};

// A list as an array with one item per element, in order.
template <class T>
void convert(vn::Reference<Item>& out, const vn::vector<T>& values) {
    vn::Reference<Array> array(new Array);
    for (const T& v : values) {
        vn::Reference<Item> element;
        ElementIO<T>::write(element, v);
        array->append(element);
    }
    out = array;
}

// An array read element by element into a list, which is replaced only when
// every element has the element type's kind.
template <class T>
void convert(vn::vector<T>& out, const vn::Reference<const Item>& item) {
    vn::Reference<const Array> array = asConstArray(item);
    if (!array) return;
    vn::vector<T> values;
    values.reserve(array->size());
    for (int i = 0; i < array->size(); ++i) {
        T v{};
        if (!ElementIO<T>::read(v, array->get(i).get())) return;
        values.push_back(v);
    }
    out = values;
}

}  // namespace akPLST
