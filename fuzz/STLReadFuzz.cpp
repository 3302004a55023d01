// The STL reader as plans and render reach it: any bytes in a ".stl" file,
// binary or ASCII, end in a sound triangle mesh or in a refusal that names
// the file and the reason.

#include "ModelFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    model_fuzz::checkModelFile(data, size, ".stl");
    return 0;
}
