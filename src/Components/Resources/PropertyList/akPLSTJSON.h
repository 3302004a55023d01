#pragma once

// Property lists as indented JSON text: objects put each entry on its own
// line, indented four spaces per level; arrays of scalars stay on one line.
// Texts and keys are escaped as JSON asks, and numbers that JSON cannot hold
// (infinities, NaN) are written as null, so the output is always valid JSON.
// The reader takes JSON text back: objects become dictionaries, arrays
// arrays, numbers doubles, true and false bools; null has no item and is
// refused.

#include <cstddef>
#include <string>
#include <string_view>

#include "Resources/PropertyList/akPLST.h"

namespace vnOS {
class IOStream;
}

namespace akPLST {

// The text of the item, ending in a line break; "{}" for an empty reference.
vnString::CString toJSON(vn::Reference<const Item> item);

// Writes the item and a final line break; false when the stream reports an
// error.
bool writeJSON(vnOS::IOStream& stream, vn::Reference<const Item> item);

// Reads one JSON value of text from position at (after blanks) and leaves
// at just after it. False, with out untouched and the reason and where in
// problem, for text that is not one JSON value there.
bool readJSONValue(std::string_view text, std::size_t& at, vn::Reference<Item>& out, std::string& problem);

// The whole text as one JSON value, with nothing but blanks around it.
bool fromJSON(std::string_view text, vn::Reference<Item>& out, std::string& problem);

}  // namespace akPLST
