/*
 * Computes vertex normals by summing facet normals, and merges several placed meshes into one
 * target. The merge settles its source parts first, then the array names, then the new sizes, and
 * fills the target in a single pass over the parts. A running vertex base ties that pass together:
 * it offsets a part's indices and selects the part's slice in each array. Both operations finish
 * by handing the mesh a modification record that names what changed.
 */
#include "Geom/vnGeomNormals.h"

#include "Geom/vnGeomMesh.h"
#include "Geom/vnGeomMeshSelect.h"
#include "Geom/vnGeomNormalize.h"
#include "Geom/vnGeomTransform.h"

#include "Base/vnOSSystem.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace vnGeom {

namespace {

// Compared with a tolerance of 1e-6, so a placement that differs from the identity by mere
// rounding leaves the copied floats exactly as they were.
bool isIdentity(const vnLinear::AffineMatrixf& M) {
    return M.isEqual(vnLinear::AffineMatrixf::Identity, 1e-6f);
}

// Appends the runs of from, indices offset by base, to the index and length
// cursors. Flipped strips follow the winding reversal: odd runs reversed,
// runs of 4 with the middle pair swapped, other even runs split into their
// first triangle reversed and the rest starting one index later.
void appendStrips(const MeshSequence& from, int base, bool flip, int*& indices, int*& lengths) {
    // Reversing a strip flips its winding only when its length is odd. Reversing 0 1 2 3 starts
    // with triangle (3,2,1), which has the same orientation as the second triangle of the
    // original, hence the separate cases for even runs. Both cursors are references and advance,
    // so the next part continues where this one stopped.
    const int* in = from.indices.readData();
    const int* len = from.lengths.readData();
    for (int r = 0; r < from.getNumRuns(); ++r) {
        const int m = len[r];
        if (!flip || m < 3) {
            for (int i = 0; i < m; ++i) *indices++ = in[i] + base;
            *lengths++ = m;
        } else if (m % 2 == 1) {
            for (int i = m - 1; i >= 0; --i) *indices++ = in[i] + base;
            *lengths++ = m;
        } else if (m == 4) {
            // The strip 0 1 2 3 holds (0,1,2) and (2,1,3); 0 2 1 3 holds (0,2,1) and (1,2,3), the
            // same two triangles with opposite winding.
            const int order[4] = {0, 2, 1, 3};
            for (int i : order) *indices++ = in[i] + base;
            *lengths++ = 4;
        } else {
            for (int i = 2; i >= 0; --i) *indices++ = in[i] + base;
            *lengths++ = 3;
            // Starting at index 1 shifts the parity of the remaining triangles, which flips them
            // without reordering. The run 0 1 2 3 4 5 becomes 2 1 0 and 1 2 3 4 5.
            for (int i = 1; i < m; ++i) *indices++ = in[i] + base;
            *lengths++ = m - 1;
        }
        in += m;
    }
}

// Index and run counts a strip sequence takes after appendStrips.
void stripSizes(const MeshSequence& strips, bool flip, int& numIndices, int& numRuns) {
    // Adds to the caller's totals rather than setting them. The cases must mirror those of
    // appendStrips, because the target arrays are allocated from these totals and appendStrips
    // does not check bounds.
    numIndices += strips.getNumIndices();
    numRuns += strips.getNumRuns();
    if (!flip) return;
    const int* len = strips.lengths.readData();
    for (int r = 0; r < strips.getNumRuns(); ++r)
        if (len[r] >= 6 && len[r] % 2 == 0) {
            // A split run of six writes 3 + 5 = 8 indices in two runs, so it needs two more
            // indices and one more run than its source.
            numIndices += 2;
            numRuns += 1;
        }
}

// Fans keep their centre; the rest of a flipped run is reversed.
void appendFans(const MeshSequence& from, int base, bool flip, int*& indices, int*& lengths) {
    // A flipped fan 0 1 2 3 becomes 0 3 2 1: triangles (0,1,2) and (0,2,3) turn into (0,2,1) and
    // (0,3,2). The index count stays the same, so fans need no counterpart to stripSizes.
    const int* in = from.indices.readData();
    const int* len = from.lengths.readData();
    for (int r = 0; r < from.getNumRuns(); ++r) {
        const int m = len[r];
        if (flip && m >= 3) {
            *indices++ = in[0] + base;
            for (int i = m - 1; i >= 1; --i) *indices++ = in[i] + base;
        } else {
            for (int i = 0; i < m; ++i) *indices++ = in[i] + base;
        }
        *lengths++ = m;
        in += m;
    }
}

// One part's slice of a named array: copied, then moved by its placement.
void mergeArray(MeshAttributes& target, const CompactMesh& part, const vnLinear::AffineMatrixf& M, bool flip,
                int base) {
    const int components = target.getNumComponents(), n = part.getNumVertices();
    // The target array must already have its final size; base counts vertices, so it is scaled by
    // the component count.
    float* to = target.data().writeData() + std::size_t(base) * components;
    const MeshAttributes* source = part.findArray(target.getName());
    if (!source || source->getNumComponents() != components || n == 0) {
        std::fill(to, to + std::size_t(n) * components, 0.0f);
        return;
    }
    // Arrays other than positions and normals keep these copied values whatever the placement is.
    std::memcpy(to, source->data().readData(), sizeof(float) * std::size_t(n) * components);
    const bool isNormals = target.getName() == meshNormalsName();
    if (isIdentity(M)) {
        if (flip && isNormals)
            for (float* p = to; p != to + 3 * n; ++p) *p = -*p;
    } else if (target.getName() == meshVerticesName()) {
        meshTransformPointsUnlessIdentity(to, n, M);
    } else if (isNormals) {
        vnLinear::AffineMatrixf N;
        if (meshNormalMatrix(M, N)) {
            // Negating the matrix turns the normals round in the same pass that transforms them.
            if (flip)
                for (auto& row : N.m)
                    for (float& x : row) x = -x;
            meshTransformPoints(to, n, N);
        }
    }
}

}  // namespace

void meshComputeNormals(CompactMesh& mesh) {
    const int n = mesh.getNumVertices();
    if (n == 0) return;
    meshDebugChannel().print("meshComputeNormals:  vertices %d  triangles %d\n", n, mesh.getNumTriangles());
    mesh.addNormals();
    float* normals = mesh.getNormals();
    const float* positions = mesh.getVertices();
    if (!normals || !positions) return;
    // The array may hold earlier normals, and the loop below only adds to it.
    std::fill(normals, normals + 3 * std::size_t(n), 0.0f);
    const MeshTriangle* triangles = mesh.getTriangles();
    for (int t = 0; t < mesh.getNumTriangles(); ++t) {
        vnLinear::UnitVector unit;
        // The facet normal has unit length, so a sliver counts as much as a large triangle. A
        // vertex shared by facets facing (1,0,0) and (0,1,0) sums to (1,1,0) and ends near (0.707,
        // 0.707, 0).
        meshTriNormal(unit, positions, triangles[t]);
        const float f[3] = {float(unit.x), float(unit.y), float(unit.z)};
        for (int corner : triangles[t].v) {
            float* sum = normals + 3 * corner;
            sum[0] += f[0];
            sum[1] += f[1];
            sum[2] += f[2];
        }
    }
    // A sum that stayed zero, or whose terms cancelled, gets the fallback direction here.
    meshNormalizeNormals(normals, n);
    mesh.setNormalsComputed(true);
    MeshModification record(&mesh, 2);
    record.setNormalsChanged();
    mesh.applyModification(record);
}

void meshMerge(CompactMesh& target, const vn::list<MeshPlacement>& placements,
               const std::set<vnString::CString>* names, const vn::vector<char>* flips) {
    // The code below reads parts[0] without a check and relies on this return.
    if (placements.empty()) return;
    // The target may be one of the parts: such a part is read from a copy,
    // since the target's arrays are resized below.
    std::unique_ptr<CompactMesh> targetCopy;
    std::vector<const CompactMesh*> parts;
    std::vector<vnLinear::AffineMatrixf> transforms;
    for (const MeshPlacement& placement : placements) {
        const CompactMesh* part = placement.mesh;
        if (part == &target) {
            // One copy serves all placements of the target, however often it occurs in the list.
            if (!targetCopy) {
                targetCopy = std::make_unique<CompactMesh>();
                *targetCopy = target;
            }
            part = targetCopy.get();
        }
        parts.push_back(part);
        transforms.push_back(placement.transform);
    }
    // A flip list shorter than the placements leaves the remaining parts unflipped.
    std::vector<char> flipped(parts.size(), 0);
    if (flips)
        for (std::size_t i = 0; i < parts.size() && int(i) < flips->size(); ++i)
            flipped[i] = (*flips)[int(i)];
    std::set<vnString::CString> arrayNames;
    if (names) {
        arrayNames = *names;
    } else {
        // Intersects the name sets: it starts from the first part's names and erases those that a
        // later part lacks.
        parts[0]->collectArrayNames(arrayNames);
        for (std::size_t p = 1; p < parts.size(); ++p) {
            std::set<vnString::CString> own;
            parts[p]->collectArrayNames(own);
            std::erase_if(arrayNames, [&](const vnString::CString& name) { return !own.count(name); });
        }
    }
    // Positions are always merged: the record keeps the target's "vertices".
    arrayNames.insert(meshVerticesName());

    MeshModification record(&target, 1);
    int numVertices = 0, numTriangles = 0;
    for (const CompactMesh* part : parts) {
        numVertices += part->getNumVertices();
        numTriangles += part->getNumTriangles();
    }
    target.setNumVertices(numVertices);
    target.setNumTriangles(numTriangles);

    std::vector<MeshAttributes*> targetArrays;
    for (const vnString::CString& name : arrayNames) {
        if (name == meshVerticesName()) {
            if (MeshAttributes* positions = target.findArray(name)) targetArrays.push_back(positions);
            continue;
        }
        const MeshAttributes* first = parts[0]->findArray(name);
        // The first part decides the component count and the explicit flag of the merged array.
        MeshAttributes* array = first ? target.addArray(name, first->getNumComponents()) : nullptr;
        if (!array) continue;
        array->setExplicit(first->isExplicit());
        targetArrays.push_back(array);
    }

    int stripIndices = target.getNumStripIndices(), stripRuns = target.getNumStrips();
    int fanIndices = target.getNumFanIndices(), fanRuns = target.getNumFans();
    // A single part with neither strips nor fans cancels them for the whole merge, since the
    // sequences would otherwise cover only some of the merged triangles.
    bool mergeSequences = true;
    for (std::size_t p = 0; p < parts.size() && mergeSequences; ++p) {
        const CompactMesh& part = *parts[p];
        if (part.getNumStrips() == 0 && part.getNumFans() == 0) {
            mergeSequences = false;
            break;
        }
        stripSizes(part.strips(), flipped[p], stripIndices, stripRuns);
        fanIndices += part.getNumFanIndices();
        fanRuns += part.getNumFans();
    }
    int *stripIndexCursor = nullptr, *stripLengthCursor = nullptr;
    int *fanIndexCursor = nullptr, *fanLengthCursor = nullptr;
    if (mergeSequences) {
        const int oldStripIndices = target.getNumStripIndices(), oldStripRuns = target.getNumStrips();
        const int oldFanIndices = target.getNumFanIndices(), oldFanRuns = target.getNumFans();
        target.setStripSizes(stripIndices, stripRuns);
        target.setFanSizes(fanIndices, fanRuns);
        // The pointers are fetched after the resize, which may move the arrays.
        stripIndexCursor = target.getStripIndices() + oldStripIndices;
        stripLengthCursor = target.getStripLengths() + oldStripRuns;
        fanIndexCursor = target.getFanIndices() + oldFanIndices;
        fanLengthCursor = target.getFanLengths() + oldFanRuns;
    }

    MeshTriangle* triangles = target.getTriangles();
    int base = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const CompactMesh& part = *parts[p];
        const bool flip = flipped[p] != 0;
        const MeshTriangle* from = part.getTriangles();
        for (int t = 0; t < part.getNumTriangles(); ++t) {
            // Swapping the first and third corner reverses the winding. With a first part of 4
            // vertices, corner 2 of the second part becomes index 6.
            const MeshTriangle& s = from[t];
            *triangles++ = flip ? MeshTriangle(s.v[2] + base, s.v[1] + base, s.v[0] + base)
                                : MeshTriangle(s.v[0] + base, s.v[1] + base, s.v[2] + base);
        }
        if (mergeSequences) {
            appendStrips(part.strips(), base, flip, stripIndexCursor, stripLengthCursor);
            appendFans(part.fans(), base, flip, fanIndexCursor, fanLengthCursor);
        }
        for (MeshAttributes* array : targetArrays) mergeArray(*array, part, transforms[p], flip, base);
        // Advanced last, because the triangles, sequences and arrays of one part must all use the
        // same base.
        base += part.getNumVertices();
    }
    for (MeshAttributes* array : targetArrays) {
        // The values were written through raw pointers, so bounds computed earlier no longer
        // describe them.
        array->invalidateBounds();
        record.setArrayChanged(array->getName());
    }
    if (mergeSequences) record.setStripsAndFansChanged();
    target.applyModification(record);
}

}  // namespace vnGeom
