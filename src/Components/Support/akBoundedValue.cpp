/*
 * Turns bounded numbers into property-list arrays and back, with both number types sharing one
 * pair of helpers and so one layout. Ints are written as Double too, which holds a 32-bit int
 * exactly.
 */
#include "Support/akBoundedValue.h"

namespace akPLST {

namespace {

void writeTriple(vn::Reference<Item>& out, double a, double b, double c) {
    vn::Reference<Array> array(new Array);
    array->append(new Double(a));
    array->append(new Double(b));
    array->append(new Double(c));
    out = array;
}

template <class T>
bool readTriple(const vn::Reference<const Item>& item, T (&out)[3]) {
    vn::Reference<const Array> array = asConstArray(item);
    // Elements past the third are ignored: an array of five reads by its first three.
    if (!array || array->size() < 3) return false;
    T values[3];
    for (int i = 0; i < 3; ++i)
        if (!detail::read(values[i], array->get(i).get())) return false;
    // Copied only after all three have read, so a bad third element cannot leave out half filled.
    for (int i = 0; i < 3; ++i) out[i] = values[i];
    return true;
}

}  // namespace

void convert(vn::Reference<Item>& out, const akSupport::BoundedDouble& value) {
    writeTriple(out, value.value(), value.minimum(), value.maximum());
}

void convert(vn::Reference<Item>& out, const akSupport::BoundedInt& value) {
    writeTriple(out, value.value(), value.minimum(), value.maximum());
}

void convert(akSupport::BoundedDouble& out, const vn::Reference<const Item>& item) {
    double v[3];
    if (readTriple(item, v)) out = akSupport::BoundedDouble(v[0], v[1], v[2]);
}

void convert(akSupport::BoundedInt& out, const vn::Reference<const Item>& item) {
    int v[3];
    if (readTriple(item, v)) out = akSupport::BoundedInt(v[0], v[1], v[2]);
}

}  // namespace akPLST
