// Shared by the model-file fuzz targets: the input becomes a file with the
// given extension and goes through the reader plans and render use. Either
// the reader refuses it, naming the file and a reason, or it gives a mesh
// of at least one triangle whose corners are vertices of the mesh at finite
// positions.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "Host/akHostModel.h"

namespace model_fuzz {

// One file per process, rewritten for every input.
inline const std::string& scratchFile(const char* extension) {
    static const std::string path = [extension] {
        const char* folder = std::getenv("TMPDIR");
        std::string name =
            std::string(folder && *folder ? folder : "/tmp") + "/model-fuzz-XXXXXX" + extension;
        const int fd = ::mkstemps(name.data(), int(std::string(extension).size()));
        VN_FUZZ_CHECK(fd >= 0);
        ::close(fd);
        std::atexit([] { std::remove(path.c_str()); });
        return name;
    }();
    return path;
}

inline void checkModelFile(const std::uint8_t* data, std::size_t size, const char* extension) {
    const std::string& path = scratchFile(extension);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    VN_FUZZ_CHECK(file != nullptr);
    VN_FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    VN_FUZZ_CHECK(std::fclose(file) == 0);

    vn::Reference<vnGeom::CompactMesh> mesh;
    std::string problem;
    if (!akHost::readModel(path, mesh, problem)) {
        // A clear error: the file's name, then a reason.
        VN_FUZZ_CHECK(problem.size() > path.size() + 2 &&
                      problem.compare(0, path.size() + 2, path + ": ") == 0);
        return;
    }
    VN_FUZZ_CHECK(mesh);
    const int vertices = mesh->getNumVertices();
    const int triangles = mesh->getNumTriangles();
    VN_FUZZ_CHECK(triangles > 0 && vertices > 0);
    VN_FUZZ_CHECK(mesh->getNumPolygons() == 0);
    const float* p = mesh->getVertices();
    const int* corners = mesh->getTriangleIndices();
    for (int i = 0; i < 3 * triangles; ++i) {
        const int v = corners[i];
        VN_FUZZ_CHECK(v >= 0 && v < vertices);
        VN_FUZZ_CHECK(std::isfinite(p[3 * v]) && std::isfinite(p[3 * v + 1]) && std::isfinite(p[3 * v + 2]));
    }
    for (int i = 0; i < mesh->getNumArrays(); ++i)
        VN_FUZZ_CHECK(mesh->getArray(i)->getNumElements() == vertices);
    // The open-edge count the program reports must answer on any mesh read.
    VN_FUZZ_CHECK(akHost::boundaryEdges(*mesh) >= 0);
}

}  // namespace model_fuzz
