#pragma once

// What a document's registry may hand an object draw along with its
// selection state: a counted, otherwise opaque object, so that a kind of
// draw can be told how to draw without the registry knowing what it says.

#include "Base/vnReference.h"

namespace akGR {

class DrawPolicy : public vn::ReferenceCount {
public:
    DrawPolicy() = default;
    ~DrawPolicy() override = default;
    DrawPolicy(const DrawPolicy&) = delete;
    DrawPolicy& operator=(const DrawPolicy&) = delete;
};

}  // namespace akGR
