#ifndef NK_COMPACT_H
#define NK_COMPACT_H

// Kernel classes that hold a compact surface (34) or a compact spline (35),
// so that those can stand wherever the kernel expects a surface or a curve.
// The object owns its compact copy; the stream form is a flag and, when 1,
// the equivalent kernel surface or spline.

#include "Kernel/nk_class.h"

namespace vnNK {
class nkCompactSurface;
class nkCompactSpline;
}  // namespace vnNK

enum {
    NK_COMPACT_SURFACE = 34,
    NK_COMPACT_SPLINE = 35,
};

struct nk_compact_surface {
    int id;
    vnNK::nkCompactSurface* compact;
    nk_box* box;
};

struct nk_compact_spline {
    int id;
    vnNK::nkCompactSpline* compact;
    nk_box* box;
};

nk_class_record** nk_compact_surface_register(nk_class_record** table);
nk_class_record** nk_compact_spline_register(nk_class_record** table);

#endif
