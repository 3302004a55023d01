// The display tessellation of every cut part beside the slicer's own time
// for the same cut: a sphere of about 100k triangles (stl_sphere, radius 5)
// sliced stacked at the slicer's default settings, then every part of every
// slice tessellated (faces, outlines, side walls). "ratio" is the
// tessellation's time over the slicer's (make_slices + make_parts); the goal
// is below one half.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Document/Fabrication/akDMAPartTessellator.h"
#include "ExternalLibraries/Corvel/base/src/abb-tree.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-parts.h"
#include "ExternalLibraries/Corvel/geom/src/slicer-slices.h"
#include "ExternalLibraries/Corvel/geom/src/slicer.h"
#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomSTL.h"

namespace {

using clock_type = std::chrono::steady_clock;

// The steady clock never goes backwards, so the difference cannot be negative.
double secondsSince(clock_type::time_point t) {
    return std::chrono::duration<double>(clock_type::now() - t).count();
}

std::vector<corvel::triangle_t<3>> sphereTriangles() {
    // The process id in the name keeps benchmarks running at the same time from overwriting each
    // other's model.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tess-bench-" + std::to_string(::getpid()) + ".stl"))
            .string();
    // The quotes keep a temporary folder with spaces in its path as one argument to the shell.
    const std::string command = "stl_sphere -r 5 -s 316 '" + path + "' >/dev/null 2>&1";
    // Without the stl_sphere tool there is no model to measure, so the run ends here instead of
    // reporting figures for an empty mesh.
    if (std::system(command.c_str()) != 0) std::abort();
    vnGeom::CompactMesh mesh;
    if (!vnGeom::readSTL(mesh, vnOS::Filename(vnString::IString(path.c_str())))) std::abort();
    std::filesystem::remove(path);
    std::vector<corvel::triangle_t<3>> out;
    const float* v = mesh.getVertices();
    for (int i = 0; i < mesh.getNumTriangles(); ++i) {
        const vnGeom::MeshTriangle& t = mesh.getTriangles()[i];
        // Vertices lie in one flat array of floats, three to a vertex, so index 2 reads v[6], v[7]
        // and v[8], widened to double for the slicer. The corners are passed on in their stored
        // order, which keeps each triangle's winding.
        auto at = [&](int k) { return corvel::vec_t<3, double>(v[3 * k], v[3 * k + 1], v[3 * k + 2]); };
        out.emplace_back(at(t.v[0]), at(t.v[1]), at(t.v[2]));
    }
    return out;
}

void BM_TessellationBesideSlicer(benchmark::State& state) {
    const std::vector<corvel::triangle_t<3>> triangles = sphereTriangles();
    // The tree is built once, ahead of the loop, so its cost is in neither time. The triangles are
    // declared before it and so outlive it.
    const corvel::abb_tree_t<3, 2> tree(triangles);
    double slicerSeconds = 0, tessSeconds = 0;
    std::size_t parts = 0, meshes = 0;
    for (auto _ : state) {
        // Each iteration registers a new set of properties before the clock starts, so nothing
        // carries over from the previous run and the registration is not charged to the slicer.
        corvel::prop_manager props;
        corvel::slicer::register_props(props);
        corvel::slicer::register_plan_props(props);
        auto at = clock_type::now();
        corvel::slice_list_t slices = corvel::slicer::make_slices(tree, props, corvel::mat_t<3>::identity());
        corvel::part_list_t biscuits, all;
        corvel::slicer::error_list_t errors;
        corvel::slicer::make_parts(props, slices, biscuits, all, errors, 0);
        // This is assigned, not summed, as is the tessellation time below. The counters therefore
        // describe the last iteration, and the ratio compares two times taken from the same cut.
        slicerSeconds = secondsSince(at);

        at = clock_type::now();
        // Both counts restart with each iteration; otherwise three iterations would report three
        // times the parts of one cut.
        parts = meshes = 0;
        for (const auto& slice : slices)
            for (std::size_t j = 0; j < slice->parts.size(); ++j) {
                // The tessellator is constructed inside the timed span, so its set-up for each
                // part counts as tessellation, as does freeing the three lists when the loop body
                // ends.
                akDMA::PartTessellator part(slice, int(j), 1e-4);
                akDMA::PartTessellator::MeshList faces, outlines, sides;
                part.tessellate(akDMA::PartTessellator::Faces, faces);
                part.tessellate(akDMA::PartTessellator::Outlines, outlines);
                part.tessellateSides(0.0775, sides);
                meshes += faces.size() + outlines.size() + sides.size();
                ++parts;
            }
        tessSeconds = secondsSince(at);
    }
    state.counters["triangles"] = double(triangles.size());
    state.counters["parts"] = double(parts);
    state.counters["meshes"] = double(meshes);
    state.counters["slicer_s"] = slicerSeconds;
    state.counters["tessellation_s"] = tessSeconds;
    // A slicer time of 2 s and a tessellation time of 0.8 s would give 0.4, which meets the goal.
    state.counters["ratio"] = tessSeconds / slicerSeconds;
}
// The unit applies to the library's own time columns, which cover slicing and tessellation
// together; the two time counters stay in seconds.
BENCHMARK(BM_TessellationBesideSlicer)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
