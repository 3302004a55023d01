#pragma once

// Models and checks for the pipeline-stage tests and benchmarks: a closed
// box of any size centred on the origin, a sphere written by stl_sphere and
// read back welded, and what a finished run must hold (every part placed
// once, every part assembled once, the pipeline's error texts).

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Base/vnReference.h"
#include "Document/Fabrication/akDMDFabAssembly.h"
#include "Document/Fabrication/akDMDFabLayout.h"
#include "Document/Fabrication/akDMDFabPipeline.h"
#include "Document/Fabrication/akDMDFabSlices.h"
#include "ExternalLibraries/Corvel/base/src/error.h"
#include "ExternalLibraries/Corvel/geom/src/layout-box2d.h"
#include "ExternalLibraries/Corvel/geom/src/part.h"
#include "ExternalLibraries/Corvel/geom/src/polygon.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomSTL.h"

namespace stage_test {

// A closed box of twelve outward-facing triangles, sizes sx x sy x sz.
inline vn::Reference<vnGeom::CompactMesh> boxMesh(float sx, float sy, float sz) {
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(8));
    float* v = mesh->getVertices();
    for (int i = 0; i < 8; ++i, v += 3) {
        v[0] = (i & 1 ? 0.5f : -0.5f) * sx;
        v[1] = (i & 2 ? 0.5f : -0.5f) * sy;
        v[2] = (i & 4 ? 0.5f : -0.5f) * sz;
    }
    static const int faces[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                                     {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    mesh->setNumTriangles(12);
    for (int i = 0; i < 12; ++i)
        mesh->getTriangles()[i] = vnGeom::MeshTriangle(faces[i][0], faces[i][1], faces[i][2]);
    return mesh;
}

// A sphere of the radius with the given longitudinal segments (half as many
// latitudinal ones), about segments² triangles; null when stl_sphere fails.
inline vn::Reference<vnGeom::CompactMesh> sphereMesh(double radius, int segments) {
    std::string folder = (std::filesystem::temp_directory_path() / "stage-sphere-XXXXXX").string();
    if (!mkdtemp(folder.data())) return vn::Reference<vnGeom::CompactMesh>();
    const std::string file = folder + "/sphere.stl";
    std::string command = "stl_sphere -r ";
    command.append(std::to_string(radius)).append(" -s ").append(std::to_string(segments));
    command.append(" -t ").append(std::to_string(segments / 2)).append(" '").append(file);
    command.append("' >/dev/null 2>&1");
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh);
    const bool read = std::system(command.c_str()) == 0 &&
                      vnGeom::readSTL(*mesh, vnOS::Filename(vnString::IString(file.c_str())));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return read ? mesh : vn::Reference<vnGeom::CompactMesh>();
}

using PartList = std::vector<boost::shared_ptr<corvel::part_t>>;

inline double totalArea(const PartList& parts) {
    double area = 0;
    for (const auto& part : parts) area += corvel::poly_area(part->polygons);
    return area;
}

// Empty when every part of the list shows up exactly once among the keys,
// and nothing else does; otherwise what is wrong.
inline std::string exactlyOnce(const PartList& parts, const std::vector<const corvel::part_t*>& seen) {
    std::map<const corvel::part_t*, int> count;
    for (const auto& part : parts) count[part.get()] = 0;
    std::string problems;
    for (const corvel::part_t* part : seen) {
        auto found = count.find(part);
        if (found == count.end())
            problems += "a part not in the set; ";
        else
            ++found->second;
    }
    for (const auto& [part, n] : count)
        if (n != 1) problems.append(part->name).append(" ").append(std::to_string(n)).append(" times; ");
    return problems;
}

inline std::string placedOnce(const akDMD::FabSlices& set, const akDMD::FabLayout& layout) {
    if (!layout.getSheets()) return "no layout";
    std::vector<const corvel::part_t*> seen;
    for (const auto& sheet : *layout.getSheets())
        for (const corvel::LayoutInfo& placement : sheet) seen.push_back(placement.part.get());
    return exactlyOnce(set.getParts(), seen);
}

inline std::string assembledOnce(const akDMD::FabSlices& set, const akDMD::FabAssembly& assembly) {
    std::vector<const corvel::part_t*> seen;
    for (const auto& entry : assembly.getParts()) seen.push_back(entry->getPart().get());
    return exactlyOnce(set.getParts(), seen);
}

inline std::vector<std::string> errorTexts(const akDMD::FabPipeline& pipeline) {
    std::vector<std::string> texts;
    for (int i = 0; i < pipeline.numErrors(); ++i) texts.push_back(pipeline.getError(i)->message());
    return texts;
}

}  // namespace stage_test
