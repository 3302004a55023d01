// Reading the model that plans slices: an STL or OBJ file, checked so that a
// file that cannot be used is refused with a reason in the user's words.
#pragma once

#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/base/src/triangle.h"

namespace plans {

// The welded triangles of the model at path (OBJ polygons as fans around
// their first corner). On failure returns false and sets problem to a
// sentence naming the file: it cannot be opened (with the system's reason),
// it is not an STL or OBJ file, it is cut short, it holds no triangles or
// coordinates that are not finite, or it is open (N boundary edges).
bool read_model(const std::string& path, std::vector<corvel::triangle_t<3>>& triangles, std::string& problem);

}  // namespace plans
