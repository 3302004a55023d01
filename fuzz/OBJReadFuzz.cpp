// The OBJ reader as plans and render reach it: any text in a ".obj" file
// (negative and out-of-range indices, faces of many corners, corners with
// or without texture and normal indices) ends in a sound triangle mesh or
// in a refusal that names the file and the reason.

#include "ModelFileFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    model_fuzz::checkModelFile(data, size, ".obj");
    return 0;
}
