#pragma once

// Property lists as indented JSON text: objects put each entry on its own
// line, indented four spaces per level; arrays of scalars stay on one line.
// Texts and keys are escaped as JSON asks, and numbers that JSON cannot hold
// (infinities, NaN) are written as null, so the output is always valid JSON.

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

}  // namespace akPLST
