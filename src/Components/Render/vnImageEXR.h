#pragma once

// OpenEXR files as three-float images.

#include <string>

#include "Base/vnImage.h"

namespace vnImage {

// Reads the file's RGBA picture into a three-float image (code 6), bottom row
// first, turned horizontally so that file column ⌊3W/4⌋ becomes column 0;
// alpha is dropped. Throws OpenEXR's exception (an Iex::BaseExc) when the
// file cannot be opened or read or is no EXR file, and when its data window
// is too large to hold or than its bytes can stand for (a damaged header); out
// is then left as it was and nothing leaks.
void readExrImage(vn::Reference<Image>& out, const std::string& fileName);

}  // namespace vnImage
