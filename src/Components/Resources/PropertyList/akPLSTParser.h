#pragma once

// A validating view of one property-list item: answers whether it is a
// dictionary, an array, or an array of a given number of numbers, either by
// returning false or, when built to throw, by throwing a bool (false), so a
// reader can test the shape of an item before it converts it. It parses no
// text.

#include "Resources/PropertyList/akPLST.h"

namespace akPLST {

class Parser {
public:
    Parser(vn::Reference<const Item> item, bool throwOnFailure);
    virtual ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    bool isDictionary();
    bool isArray();
    // An array of exactly n elements, all numbers.
    bool isNumberArray(int n);

protected:
    const vn::Reference<const Item>& item() const { return mItem; }
    // The views, valid after a successful check.
    const vn::Reference<const Array>& array() const { return mArray; }
    const vn::Reference<const Dictionary>& dictionary() const { return mDictionary; }

private:
    bool result(bool ok) const;

    vn::Reference<const Item> mItem;
    vn::Reference<const Array> mArray;
    vn::Reference<const Dictionary> mDictionary;
    bool mThrowOnFailure;
};

}  // namespace akPLST
