// Level sets filled by hand in the level-set tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExternalLibraries/Corvel/geom/src/levelset-3d.h"
#include "mesh_fixtures.h"

namespace mesh_fixtures {

// A level set with an empty band, for hand-written fields.
inline corvel::levelset_t empty_levelset(double h) {
    MyMesh none;
    testing::internal::CaptureStdout();
    corvel::levelset_t ls(none, h, false, -1.0);
    testing::internal::GetCapturedStdout();
    return ls;
}

// The messages of the level set's captured log lines.
inline std::vector<std::string> levelset_messages(const std::string& out) {
    return log_messages(out, "src/Components/ExternalLibraries/Corvel/geom/src/levelset-3d.cpp:");
}

}  // namespace mesh_fixtures
