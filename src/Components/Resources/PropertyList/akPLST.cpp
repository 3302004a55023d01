/*
 * Implements the property-list value tree: deep copies, comparison of structure, casts to one
 * exact kind, and conversions between items and plain C++ values. The casts and the reading
 * conversions go through kindOf, which gives null both for an empty item and for another kind, so
 * the two cases take the same path. Writing conversions put a new tree in place of what the output
 * held. Reading conversions touch their output after the kind has been checked, so a caller can
 * preset a default and keep it on a mismatch.
 */
#include "Resources/PropertyList/akPLST.h"

#include <climits>
#include <cmath>
#include <type_traits>
#include <typeinfo>

namespace akPLST {

namespace {

// Every kind is final, so comparing the exact type answers what a
// dynamic_cast would, without walking the class hierarchy.
template <class K>
K* kindOf(Item* item) {
    // The exact type test would refuse an object of a class derived from K; requiring K to be
    // final rules that case out.
    static_assert(std::is_final_v<K>);
    return item && typeid(*item) == typeid(K) ? static_cast<K*>(item) : nullptr;
}

// The same test for read-only items, so that constness survives the cast.
template <class K>
const K* kindOf(const Item* item) {
    static_assert(std::is_final_v<K>);
    return item && typeid(*item) == typeid(K) ? static_cast<const K*>(item) : nullptr;
}

// Empty elements (a Lua value that converted to no item) stay empty in a copy.
vn::Reference<Item> cloneOf(const vn::Reference<Item>& item) {
    vn::Reference<Item> copy;
    if (item) item->clone(copy);
    return copy;
}

// Two element slots are alike when both are empty or both hold alike items.
bool sameSlotShape(const Item* a, const Item* b) {
    // With at least one side empty, the pointers are equal exactly when both are empty.
    if (!a || !b) return a == b;
    return a->sameShape(b);
}

}  // namespace

// Items ---------------------------------------------------------------------------

bool Item::sameShape(const Item* other) const { return other && typeid(*other) == typeid(*this); }

// Recurses through cloneOf. The copy is finished before out is assigned, so out may be the very
// reference that keeps this array alive.
void Array::clone(vn::Reference<Item>& out) const {
    vn::Reference<Array> copy(new Array);
    copy->mItems.reserve(mItems.size());
    for (const vn::Reference<Item>& element : mItems) copy->mItems.push_back(cloneOf(element));
    out = copy;
}

bool Array::sameShape(const Item* other) const {
    const Array* a = kindOf<Array>(other);
    // Equal sizes are established first because the loop indexes both arrays with one unchecked
    // index.
    if (!a || a->size() != size()) return false;
    for (int i = 0; i < size(); ++i)
        if (!sameSlotShape(mItems[i].get(), a->mItems[i].get())) return false;
    return true;
}

void Dictionary::clone(vn::Reference<Item>& out) const {
    vn::Reference<Dictionary> copy(new Dictionary);
    for (const auto& entry : mEntries) copy->mEntries[entry.first] = cloneOf(entry.second);
    out = copy;
}

// Both maps are ordered by key, so equal key sets meet pair by pair in one parallel walk. {a, b}
// against {a, c} fails at the second pair. The size test is what allows b to advance without its
// own end check.
bool Dictionary::sameShape(const Item* other) const {
    const Dictionary* d = kindOf<Dictionary>(other);
    if (!d || d->size() != size()) return false;
    Entries::const_iterator a = mEntries.begin(), b = d->mEntries.begin();
    for (; a != mEntries.end(); ++a, ++b)
        if (a->first != b->first || !sameSlotShape(a->second.get(), b->second.get())) return false;
    return true;
}

void Dictionary::set(const vnString::CString& key, vn::Reference<Item> item) {
    // The key may live in an entry of this map; operator[] finds it before
    // anything is inserted or released.
    mEntries[key] = item;
}

// Uses find rather than operator[], so asking for an absent key adds no entry. A key stored with
// an empty item gives the same result as an absent key.
vn::Reference<Item> Dictionary::get(const vnString::CString& key) {
    Entries::iterator found = mEntries.find(key);
    return found == mEntries.end() ? vn::Reference<Item>() : found->second;
}

vn::Reference<const Item> Dictionary::get(const vnString::CString& key) const {
    Entries::const_iterator found = mEntries.find(key);
    return found == mEntries.end() ? vn::Reference<const Item>() : vn::Reference<const Item>(found->second);
}

// The scalar kinds build the new item from mValue before out releases its old one, so cloning into
// the reference that holds this item works too.
void Double::clone(vn::Reference<Item>& out) const { out = new Double(mValue); }
void String::clone(vn::Reference<Item>& out) const { out = new String(mValue); }
void Bool::clone(vn::Reference<Item>& out) const { out = new Bool(mValue); }

// Casts ---------------------------------------------------------------------------

vn::Reference<Array> asArray(const vn::Reference<Item>& item) { return kindOf<Array>(item.get()); }
vn::Reference<const Array> asConstArray(const vn::Reference<const Item>& item) {
    return kindOf<Array>(item.get());
}
vn::Reference<Dictionary> asDictionary(const vn::Reference<Item>& item) {
    return kindOf<Dictionary>(item.get());
}
vn::Reference<const Dictionary> asConstDictionary(const vn::Reference<const Item>& item) {
    return kindOf<Dictionary>(item.get());
}
vn::Reference<Double> asDouble(const vn::Reference<Item>& item) { return kindOf<Double>(item.get()); }
vn::Reference<const Double> asConstDouble(const vn::Reference<const Item>& item) {
    return kindOf<Double>(item.get());
}
vn::Reference<String> asString(const vn::Reference<Item>& item) { return kindOf<String>(item.get()); }
vn::Reference<const String> asConstString(const vn::Reference<const Item>& item) {
    return kindOf<String>(item.get());
}
vn::Reference<Bool> asBool(const vn::Reference<Item>& item) { return kindOf<Bool>(item.get()); }
vn::Reference<const Bool> asBool(const vn::Reference<const Item>& item) { return kindOf<Bool>(item.get()); }

// Conversions ---------------------------------------------------------------------

int saturatingInt(double value) {
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(value)) return 0;
    // The limits are tested as doubles before the cast: 3e9 gives INT_MAX, while -2.7 passes both
    // tests and truncates to -2.
    if (value >= double(INT_MAX)) return INT_MAX;
    if (value <= double(INT_MIN)) return INT_MIN;
    return int(value);
}

void convert(vn::Reference<Item>& out, bool value) { out = new Bool(value); }
void convert(vn::Reference<Item>& out, int value) { out = new Double(double(value)); }
void convert(vn::Reference<Item>& out, double value) { out = new Double(value); }
void convert(vn::Reference<Item>& out, const vnString::CString& value) { out = new String(value); }
// Without this overload a string literal would pick the bool one, since pointer to bool is a
// standard conversion and beats the user-defined one to CString.
void convert(vn::Reference<Item>& out, const char* value) { out = new String(vnString::CString(value)); }

void convert(vn::Reference<Item>& out, const vnString::IString& value) {
    out = new String(vnString::CString(value.asCStringWith(vnString::kConvertPlain)));
}

// The order red, green, blue, alpha must match the reading conversion below. Widening a float to
// double is exact, so the channels read back unchanged.
void convert(vn::Reference<Item>& out, const vnUtil::Color& value) {
    vn::Reference<Array> array(new Array);
    for (float channel : {value.red, value.green, value.blue, value.alpha})
        array->append(new Double(channel));
    out = array;
}

void convert(vn::Reference<Item>& out, const vn::Reference<const Item>& value) {
    // value may be out itself: the copy is made before out lets go.
    vn::Reference<Item> copy;
    if (value) value->clone(copy);
    out = copy;
}

namespace detail {

bool read(double& out, const Item* item) {
    const Double* d = kindOf<Double>(item);
    if (d) out = d->value();
    return d != nullptr;
}

bool read(float& out, const Item* item) {
    const Double* d = kindOf<Double>(item);
    if (d) out = float(d->value());
    return d != nullptr;
}

bool read(int& out, const Item* item) {
    const Double* d = kindOf<Double>(item);
    // Truncates and clamps: 2.9 reads as 2 and 1e12 as INT_MAX.
    if (d) out = saturatingInt(d->value());
    return d != nullptr;
}

bool read(vnString::CString& out, const Item* item) {
    const String* s = kindOf<String>(item);
    if (s) out = s->value();
    return s != nullptr;
}

}  // namespace detail

// A real Bool is tried first, then a number. NaN differs from 0.0 and therefore reads as true.
void convert(bool& out, const vn::Reference<const Item>& item) {
    if (const Bool* b = kindOf<Bool>(item.get()))
        out = b->value();
    else if (const Double* d = kindOf<Double>(item.get()))
        out = d->value() != 0.0;
}

// The result of read is dropped on purpose in these four: a mismatch just leaves the caller's
// value in place.
void convert(int& out, const vn::Reference<const Item>& item) { detail::read(out, item.get()); }
void convert(float& out, const vn::Reference<const Item>& item) { detail::read(out, item.get()); }
void convert(double& out, const vn::Reference<const Item>& item) { detail::read(out, item.get()); }
void convert(vnString::CString& out, const vn::Reference<const Item>& item) { detail::read(out, item.get()); }

void convert(vnString::IString& out, const vn::Reference<const Item>& item) {
    if (const String* s = kindOf<String>(item.get())) out = vnString::IString(s->value());
}

void convert(vnUtil::Color& out, const vn::Reference<const Item>& item) {
    const Array* array = kindOf<Array>(item.get());
    // Array::get does not check its index, so the length is tested first. Elements after the
    // fourth are ignored.
    if (!array || array->size() < 4) return;
    // Channels are gathered here first, so [1, 0.5, 0, "x"] leaves out wholly unchanged instead of
    // half overwritten.
    float channels[4];
    for (int i = 0; i < 4; ++i)
        if (!detail::read(channels[i], array->get(i).get())) return;
    out = vnUtil::Color{channels[0], channels[1], channels[2], channels[3]};
}

void convert(vn::Reference<const Item>& out, const vn::Reference<const Item>& item) { out = item; }

}  // namespace akPLST
