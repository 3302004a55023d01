/*
 * Checks how strips and fans of int indices are packed into 16-bit runs and loose triangles, how a
 * triangle strip becomes a line strip over its edges, and how a stepwise task cuts a large mesh
 * into pieces that 16-bit indices can address. Small helpers build the inputs and widen results
 * back to int for comparison. For the split, a driver notes the task's state before each step, so
 * tests can compare step counts as well as pieces.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Render/Engine/vnRenShortIndices.h"

namespace {

using Runs = std::vector<std::vector<int>>;

// Sizes both arrays before taking the write pointers, because the loops write straight through
// them with no bounds check.
void fill(vnGeom::MeshSequence& sequence, const Runs& runs) {
    int total = 0;
    for (const auto& run : runs) total += int(run.size());
    sequence.setSizes(total, int(runs.size()));
    int* indices = sequence.indices.writeData();
    int* lengths = sequence.lengths.writeData();
    for (const auto& run : runs) {
        *lengths++ = int(run.size());
        for (int i : run) *indices++ = i;
    }
}

std::vector<int> values(const vnGeom::Array<unsigned short>& array) {
    const unsigned short* data = array.readData();
    return std::vector<int>(data, data + array.size());
}

std::vector<int> values(const vnGeom::Array<int>& array) {
    const int* data = array.readData();
    return std::vector<int>(data, data + array.size());
}

// Runs of three leave the strips as loose triangles, and the run of two disappears, since it holds
// no triangle. Of 14 strip indices, 9 stay in strips and 3 become the triangle.
TEST(MeshShortIndices, LongRunsStayRunsAndRunsOfThreeBecomeTriangles) {
    vnGeom::MeshSequence strips, fans;
    fill(strips, {{7, 8, 9}, {0, 1, 2, 3, 4}, {5, 6, 7, 8}, {1, 2}});
    fill(fans, {{10, 11, 12, 13, 14, 15}});
    vnRen::MeshShortIndices indices;
    indices.build(strips, fans);
    EXPECT_EQ(values(indices.strips.lengths), (std::vector<int>{5, 4}));
    EXPECT_EQ(values(indices.strips.indices), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(values(indices.fans.lengths), (std::vector<int>{6}));
    EXPECT_EQ(values(indices.fans.indices), (std::vector<int>{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(values(indices.triangles), (std::vector<int>{7, 8, 9}));

    const auto& starts = indices.strips.getStarts();
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(starts.readData()[0], indices.strips.indices.readData());
    EXPECT_EQ(starts.readData()[1], indices.strips.indices.readData() + 5);

    // 65541 does not fit in 16 bits and keeps its low half, 5, while 65535 passes unchanged.
    const int wide[] = {65536 + 5, 2, 65535};
    indices.setTriangles(wide, 3);
    EXPECT_EQ(values(indices.triangles), (std::vector<int>{5, 2, 65535}));
    EXPECT_EQ(indices.strips.getNumRuns(), 2);  // untouched
}

TEST(MeshShortSequence, LineStripsTraceEveryEdgeOfTheStrip) {
    vnGeom::MeshSequence strips, none;
    fill(strips, {{0, 1, 2, 3}, {4, 5, 6, 7, 8}});
    vnRen::MeshShortIndices indices;
    indices.build(strips, none);
    vnRen::MeshShortSequence lines;
    lines.buildLineStrips(indices.strips);
    EXPECT_EQ(values(lines.lengths), (std::vector<int>{6, 8}));
    EXPECT_EQ(values(lines.indices), (std::vector<int>{1, 2, 0, 1, 3, 2, 5, 6, 4, 5, 7, 6, 8, 7}));
    EXPECT_EQ(lines.starts.size(), 0);
}

// A grid of columns × rows vertices, two triangles per cell.
vn::Reference<vnGeom::CompactMesh> grid(int columns, int rows) {
    std::vector<float> points;
    points.reserve(std::size_t(columns) * rows * 3);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) points.insert(points.end(), {float(i), float(j), 0.0f});
    std::vector<vnGeom::MeshTriangle> triangles;
    for (int j = 0; j + 1 < rows; ++j)
        for (int i = 0; i + 1 < columns; ++i) {
            // With 280 columns the first cell has corners 0, 1, 280 and 281; its triangles (0, 1,
            // 281) and (0, 281, 280) share the diagonal a-d.
            const int a = j * columns + i, b = a + 1, c = a + columns, d = c + 1;
            triangles.emplace_back(a, b, d);
            triangles.emplace_back(a, d, c);
        }
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(columns * rows, points.data()));
    mesh->setTriangles(int(triangles.size()), triangles.data());
    return mesh;
}

class Counter : public vnRTB::FunctionVoid {
public:
    explicit Counter(int& count) : mCount(count) {}
    void call() override { ++mCount; }

private:
    int& mCount;
};

struct SplitRun {
    std::map<int, int> stepsPerState;
    int completions = 0;
};

SplitRun runToCompletion(vnRen::MeshSplitTask& task) {
    SplitRun result;
    vnRTB::connectGlobal(task.completion, new Counter(result.completions));
    // The guard stops a task that never finishes after 1000 steps, so the test fails instead of
    // hanging. The state is read before the step because running may move it on.
    for (int guard = 0; guard < 1000 && !task.done; ++guard) {
        ++result.stepsPerState[task.getState()];
        task.run();
    }
    task.run();  // one step too many sends nothing
    return result;
}

TEST(MeshSplitTask, PlainSplitTakesOneStepPerSubsetAndPiece) {
    // 70,000 vertices: two parts below 65,535 vertices each.
    vn::Reference<vnGeom::CompactMesh> mesh = grid(280, 250);
    vn::Reference<vnRen::MeshSplitTask> task(new vnRen::MeshSplitTask(mesh.get(), false, false, true));
    // The last argument alone does not make the task sequential; the empty-mesh test passes true
    // three times and gets it.
    EXPECT_FALSE(task->getSequential());
    const SplitRun run = runToCompletion(*task);
    const int n = int(task->subsets.size());
    ASSERT_EQ(n, 2);
    EXPECT_EQ(run.stepsPerState, (std::map<int, int>{{0, 1}, {1, n + 1}, {2, n}, {3, 1}, {4, 1}, {5, 1}}));
    EXPECT_EQ(run.completions, 1);
    ASSERT_EQ(int(task->pieces.size()), n);
    int triangles = 0;
    for (const auto& piece : task->pieces) {
        EXPECT_LE(piece->getNumVertices(), 65534);
        triangles += piece->getNumTriangles();
    }
    // However the pieces share vertices, their triangle counts must add up to the mesh's 2 × 279 ×
    // 249 = 138,942.
    EXPECT_EQ(triangles, mesh->getNumTriangles());
}

TEST(MeshSplitTask, RemappedStripPiecesStayWithinSixteenBits) {
    vn::Reference<vnGeom::CompactMesh> mesh = grid(280, 250);
    vn::Reference<vnRen::MeshSplitTask> task(new vnRen::MeshSplitTask(mesh.get(), true, true, false));
    const SplitRun run = runToCompletion(*task);
    EXPECT_EQ(run.completions, 1);
    ASSERT_GE(task->pieces.size(), 4u);  // parts below 21,845 vertices
    for (const auto& piece : task->pieces) {
        EXPECT_GT(piece->getNumStrips(), 0);
        EXPECT_LE(piece->getNumVertices(), 65534);
    }
    EXPECT_EQ(run.stepsPerState.at(3), int(task->pieces.size()));
    EXPECT_EQ(run.stepsPerState.at(4), int(task->pieces.size()));
}

// With nothing to split, each state still takes one step and completion is still sent once, so a
// listener is not left waiting.
TEST(MeshSplitTask, AMeshWithoutTrianglesCompletesEmpty) {
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(3));
    vn::Reference<vnRen::MeshSplitTask> task(new vnRen::MeshSplitTask(mesh.get(), true, true, true));
    EXPECT_TRUE(task->getSequential());
    const SplitRun run = runToCompletion(*task);
    EXPECT_EQ(run.completions, 1);
    EXPECT_TRUE(task->pieces.empty());
    EXPECT_EQ(run.stepsPerState, (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}));
}

}  // namespace
