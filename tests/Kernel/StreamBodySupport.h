#pragma once

// A stream body as its class reads it. The stream reader refuses an object at
// the top of a stream that fails its check: a part that needs its container
// (a trimming edge without its face, a mesh element without its mesh) or a
// fixture built to test one rule while breaking another. Tests of such bodies
// read them without that check.

#include "KernelTestSupport.h"

// The stream reader without the check of the object at the top
// (Kernel/nk_stream.cpp).
void* nk_ob_read_unchecked(void* stream);

namespace kt {

inline void* read_body(MemoryStream& in) {
    in.read_pos = 0;
    return nk_ob_read_unchecked(&in);
}

}  // namespace kt
