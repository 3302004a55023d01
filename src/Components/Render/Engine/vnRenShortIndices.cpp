/*
 * Turns meshes into 16-bit index data and cuts up, step by step, those with too many vertices for
 * it. The index builders measure their source first, size the arrays exactly, then fill them
 * through running pointers, and they empty the cached run addresses whenever they replace the
 * indices. The split task is a state machine driven by repeated run() calls: subsets found in one
 * state become pieces in the next, and the pieces are then stripped and remapped in place before
 * completion is sent.
 */
#include "Render/Engine/vnRenShortIndices.h"

#include "Base/vnOSMessageLog.h"
#include "Base/vnOSSystem.h"
#include "Geom/vnGeomMeshPartition.h"
#include "Geom/vnGeomMeshSelect.h"
#include "Geom/vnGeomMeshStrip.h"
#include "Geom/vnGeomMeshWeld.h"
#include "Render/Engine/vnRenDebug.h"

namespace vnRen {

// The addresses point into indices, so code that changes indices or lengths must also empty
// starts, as the builders here do. Runs of 5 and 4 indices give first and first + 5.
const vnGeom::Array<const unsigned short*>& MeshShortSequence::getStarts() {
    const int runs = lengths.size();
    if (runs > 0 && starts.size() == 0) {
        starts.resize(runs);
        const unsigned short** out = starts.writeData();
        const int* runLengths = lengths.readData();
        const unsigned short* first = indices.readData();
        std::size_t offset = 0;
        for (int i = 0; i < runs; ++i) {
            out[i] = first + offset;
            offset += std::size_t(runLengths[i]);
        }
    }
    return starts;
}

// A run of c vertices becomes 2c - 2 indices. For c = 4 the output is p1 p2 p0 p1 p3 p2, six
// indices that trace all five edges of the two triangles. The source must be another object,
// because this one's arrays are resized before the source is read.
void MeshShortSequence::buildLineStrips(const MeshShortSequence& source) {
    const int runs = source.lengths.size();
    const int* runLengths = source.lengths.readData();
    int count = 0, total = 0;
    for (int i = 0; i < runs; ++i)
        if (runLengths[i] >= 3) ++count, total += 2 * runLengths[i] - 2;
    indices.resize(total);
    lengths.resize(count);
    starts.resize(0);
    if (count == 0) return;
    unsigned short* out = indices.writeData();
    int* outLengths = lengths.writeData();
    const unsigned short* p = source.indices.readData();
    // The step adds the current run's length before i moves on, and it also runs after continue,
    // so skipped short runs are still stepped over.
    for (int i = 0; i < runs; p += runLengths[i], ++i) {
        const int c = runLengths[i];
        if (c < 3) continue;
        *out++ = p[1], *out++ = p[2], *out++ = p[0], *out++ = p[1];
        for (int k = 3; k < c; ++k) *out++ = p[k], *out++ = p[k - 1];
        *outLengths++ = 2 * c - 2;
    }
}

namespace {

// Copies the long runs of source into target and appends the runs of three
// to triangles at out.
void splitRuns(const vnGeom::MeshSequence& source, MeshShortSequence& target, unsigned short*& triangle) {
    const int runs = source.lengths.size();
    const int* runLengths = source.lengths.readData();
    int longRuns = 0, longIndices = 0;
    for (int i = 0; i < runs; ++i)
        if (runLengths[i] > 3) ++longRuns, longIndices += runLengths[i];
    // Sizes are set even for an empty source, so that a rebuild leaves no old runs behind.
    target.lengths.resize(longRuns);
    target.indices.resize(longIndices);
    target.starts.resize(0);
    if (runs == 0) return;
    unsigned short* out = target.indices.writeData();
    int* outLengths = target.lengths.writeData();
    const int* p = source.indices.readData();
    for (int i = 0; i < runs; p += runLengths[i], ++i) {
        const int c = runLengths[i];
        if (c > 3) {
            for (int k = 0; k < c; ++k) *out++ = static_cast<unsigned short>(p[k]);
            *outLengths++ = c;
        } else if (c == 3) {
            // The pointer is a reference to the caller's, so the next call continues where this
            // one stopped.
            for (int k = 0; k < 3; ++k) *triangle++ = static_cast<unsigned short>(p[k]);
        }
    }
}

// The test must match the one in splitRuns, since this count sizes the array that splitRuns fills
// without a bounds check.
int runsOfThree(const vnGeom::MeshSequence& sequence) {
    int count = 0;
    const int* runLengths = sequence.lengths.readData();
    for (int i = 0; i < sequence.lengths.size(); ++i) count += runLengths[i] == 3;
    return count;
}

}  // namespace

void MeshShortIndices::build(const vnGeom::MeshSequence& stripSequence,
                             const vnGeom::MeshSequence& fanSequence) {
    // Two strip runs and one fan run of three give 9 indices, the strips' triangles first. One
    // triangle reads the same as a strip or a fan, so both can share the list.
    triangles.resize(3 * (runsOfThree(stripSequence) + runsOfThree(fanSequence)));
    unsigned short* triangle = triangles.writeData();
    splitRuns(stripSequence, strips, triangle);
    splitRuns(fanSequence, fans, triangle);
}

// Leaves strips and fans as they are.
void MeshShortIndices::setTriangles(const int* source, int count) {
    triangles.resize(count);
    unsigned short* out = triangles.writeData();
    for (int i = 0; i < count; ++i) out[i] = static_cast<unsigned short>(source[i]);
}

// The split task ---------------------------------------------------------------------

MeshSplitTask::MeshSplitTask(vnGeom::CompactMesh* splitMesh, bool strips, bool remap, bool sequentialIndices)
    : mesh(splitMesh), triangleStrips(strips), remapStrips(remap), sequential(remap && sequentialIndices) {
    vboDebugChannel().print("VBO: initializing idle task for mesh %p\n", static_cast<void*>(mesh));
}

MeshSplitTask::~MeshSplitTask() {
    // The partition is owned through a plain pointer and is deleted here, before the adjacency it
    // was given is released with the members.
    delete partition;
    vboDebugChannel().print("VBO: destroying idle task for mesh %p\n", static_cast<void*>(mesh));
    completion.disconnectAll();
}

// With strips remapped, a piece has at most 21,844 vertices, and three copies of each make 65,532,
// still within 16 bits.
int MeshSplitTask::partitionLimit(bool strips, bool remap) { return strips && remap ? 21845 : 65535; }

void MeshSplitTask::run() {
    // A completion handler may drop the last other reference to the task.
    const vn::Reference<MeshSplitTask> self(this);
    vnOS::StopWatch watch;
    watch.start();
    // Kept for the log line, as the switch may change state.
    const int startState = state;
    // Taken before the switch, so in state 2 it is the index of the next subset to extract.
    const int pieceCount = int(pieces.size());
    switch (state) {
        case 0:
            adjacency = new vnGeom::MeshAdjTris;
            vnGeom::meshAdjTris(*mesh, *adjacency);
            state = 1;
            break;
        case 1: {
            // Created on the first call in this state and kept, since each call takes just one
            // subset from it until a null one ends the state.
            if (!partition)
                partition = new vnGeom::MeshPartition(mesh, adjacency.get(),
                                                      partitionLimit(triangleStrips, remapStrips));
            vn::Reference<vnGeom::MeshSubset> subset;
            partition->next(subset);
            if (subset)
                subsets.push_back(subset);
            else
                state = 2;
            break;
        }
        case 2:
            if (pieceCount < int(subsets.size())) {
                vn::Reference<vnGeom::CompactMesh> piece(new vnGeom::CompactMesh);
                pieces.push_back(piece);
                vnGeom::MeshExtract(*piece, *mesh, *subsets[std::size_t(pieceCount)]);
            }
            // Compares the live size, not pieceCount, which is out of date after the push. Three
            // subsets take three calls, and the third moves on; with no subsets the first call
            // does.
            if (pieces.size() == subsets.size()) state = 3;
            break;
        case 3:
            if (triangleStrips && pieceIndex < pieceCount) {
                vnGeom::CompactMesh* piece = pieces[std::size_t(pieceIndex)].get();
                vnGeom::MeshAdjTris pieceAdjacency;
                vnGeom::meshAdjTris(*piece, pieceAdjacency);
                vnGeom::MeshTriStrip stripper(piece, &pieceAdjacency);
                stripper.run(128, false);
                ++pieceIndex;
            }
            // Without strips this state passes in a single call. The index returns to 0 because
            // the remap state walks the same pieces again.
            if (!triangleStrips || pieceIndex >= pieceCount) state = 4, pieceIndex = 0;
            break;
        case 4:
            if (remapStrips && pieceIndex < pieceCount) {
                vnGeom::meshRemapStripsAndFans(pieces[std::size_t(pieceIndex)].get(), sequential ? 0 : 24,
                                               sequential);
                ++pieceIndex;
            }
            if (!remapStrips || pieceIndex >= pieceCount) state = 5, pieceIndex = 0;
            break;
        case 5:
            state = 6;  // never sent twice, even when run again
            setDone();
            completion.send();
            break;
        default:
            break;
    }
    // Members are still read here after the handlers have run, so self must live until the end of
    // the function.
    vboDebugChannel().print("VBO: split task mesh(%p) state(%d): %f s\n", static_cast<void*>(mesh),
                            startState, watch.stop());
}

}  // namespace vnRen
