/*
 * Casts the item to the asked container type, keeps a successful cast for later calls, and passes
 * the verdict to result, which returns or throws.
 */
#include "Resources/PropertyList/akPLSTParser.h"

namespace akPLST {

Parser::Parser(vn::Reference<const Item> item, bool throwOnFailure)
    : mItem(item), mThrowOnFailure(throwOnFailure) {}

Parser::~Parser() = default;

bool Parser::result(bool ok) const {
    if (!ok && mThrowOnFailure) throw false;
    return ok;
}

bool Parser::isDictionary() {
    if (!mDictionary) mDictionary = asConstDictionary(mItem);
    return result(bool(mDictionary));
}

bool Parser::isArray() {
    if (!mArray) mArray = asConstArray(mItem);
    return result(bool(mArray));
}

bool Parser::isNumberArray(int n) {
    if (!isArray()) return false;
    // A wrong size skips the loop, so no element is read; with n of 0 an empty array passes.
    bool ok = mArray->size() == n;
    for (int i = 0; ok && i < n; ++i) ok = asConstDouble(mArray->get(i)) ? true : false;
    return result(ok);
}

}  // namespace akPLST
