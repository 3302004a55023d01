#pragma once

// A model file opened as the application's document, as the programs open
// STL and OBJ files: a new document holding the model as one visible mesh
// object, its view framed on it.

#include <string>
#include <vector>

namespace akHost {

class Session;

// The model at path as the session's new current document, the camera
// framed for a width by height view. The current document goes only once
// the model was read; replaced tells whether it went, even when the model
// could not then be put in the new one. False with the reason in problem;
// faults read past go to warnings.
bool openModelDocument(Session& session, const std::string& path, int width, int height, std::string& problem,
                       bool& replaced, std::vector<std::string>& warnings);

// The file's extension is .stl or .obj, in any case.
bool isModelFile(const std::string& path);

}  // namespace akHost
