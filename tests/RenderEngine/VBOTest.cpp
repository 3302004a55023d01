/*
 * Checks how mesh arrays are put into GL buffers and when those buffers go away. A pool creates
 * buffers within set limits and counts them; a manager keeps a record per mesh, builds its buffers
 * and 16-bit indices on request, and reacts when the mesh signals a change or its destruction.
 * Released buffers are deleted by a later garbage collection, so tests collect before checking
 * that a GL name is gone. Meshes with too many vertices for 16-bit indices can be split by an
 * idle-time task, after which the manager returns a linked list of pieces.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Base/vnInitializer.h"
#include "Base/vnOSMessageLog.h"
#include "Geom/vnGeomEntity.h"
#include "Geom/vnGeomMesh.h"
#include "Render/Engine/vnRenDebug.h"
#include "Render/Engine/vnRenVBO.h"
#include "Render/GL/vnGL.h"
#include "support/GLContext.h"
#include "support/LogCapture.h"

namespace vbo_test {
namespace {

using vnRen::MeshVBOMgr;
using vnRen::VBOPool;

// The limits the draw system sets on its first frame.
VBOPool::Limits drawSystemLimits() {
    VBOPool::Limits limits;
    limits.maxCount = 2147483647;
    limits.maxTotalBytes = 2147483647;
    limits.minSize = 0;
    limits.maxSize = 23068672;
    return limits;
}

// A grid of columns × rows vertices with normals, two triangles per cell,
// plus loose vertices that no triangle uses.
vn::Reference<vnGeom::CompactMesh> grid(int columns, int rows, int loose = 0) {
    const int n = columns * rows + loose;
    std::vector<float> points, normals;
    points.reserve(std::size_t(n) * 3);
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) points.insert(points.end(), {float(i), float(j), 0.0f});
    // Appends the loose vertices at (1, 1, 1); resize leaves the grid points already stored as
    // they are.
    points.resize(std::size_t(n) * 3, 1.0f);
    normals.assign(std::size_t(n) * 3, 0.0f);
    // Sets z of each normal to 1, giving (0, 0, 1) throughout, loose vertices included.
    for (int v = 0; v < n; ++v) normals[std::size_t(v) * 3 + 2] = 1.0f;
    std::vector<vnGeom::MeshTriangle> triangles;
    for (int j = 0; j + 1 < rows; ++j)
        for (int i = 0; i + 1 < columns; ++i) {
            const int a = j * columns + i, b = a + 1, c = a + columns, d = c + 1;
            triangles.emplace_back(a, b, d);
            triangles.emplace_back(a, d, c);
        }
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(n, points.data(), normals.data()));
    mesh->setTriangles(int(triangles.size()), triangles.data());
    return mesh;
}

// The array pointers belong to the mesh, so the list must not be used after the mesh is gone.
// Locations follow the order of the names: 0 for vertices, 1 for normals.
vn::list<vnRen::MeshAttribute> attributesOf(vnGeom::CompactMesh& mesh) {
    vn::list<vnRen::MeshAttribute> attributes;
    int location = 0;
    for (const char* name : {"vertices", "normals"}) {
        attributes.push_back(vnRen::MeshAttribute(name, location++, -1));
        attributes.back().array = mesh.findArray(vnString::CString(name));
    }
    return attributes;
}

// The trailing spaces are part of the label and appear again in the buffer's full name.
const vnString::CString kLabel("Shaded   ");
constexpr int kDrawFlags = MeshVBOMgr::kBuild | MeshVBOMgr::kLines;

// The pool and manager are shared between tests, so each test starts by setting the limits again,
// since one test clears them. Collecting garbage before and after keeps buffers released by one
// test out of the next one's counts.
class VBOTest : public gltest::GLTest {
protected:
    void SetUp() override {
        gltest::GLTest::SetUp();
        // A skip in the base class returns only from the base SetUp, so it has to be checked here
        // before any further setup.
        if (IsSkipped()) return;
        VBOPool::get().setLimits(drawSystemLimits());
        MeshVBOMgr::get().collectGarbage();
    }
    void TearDown() override { MeshVBOMgr::get().collectGarbage(); }

    static vnRen::VBOData* build(vnGeom::CompactMesh& mesh) {
        return MeshVBOMgr::get().getVBOData(&mesh, attributesOf(mesh), kDrawFlags, kLabel);
    }
};

// Default limits admit no buffer at all, so the mesh must be drawn from its own memory. Its 4 × 4
// vertices with three floats each make the 48 values that have to remain.
TEST_F(VBOTest, WithoutLimitsMeshesDrawFromTheirArrays) {
    VBOPool::get().setLimits(VBOPool::Limits());
    vn::Reference<vnGeom::CompactMesh> mesh = grid(4, 4);
    const int before = VBOPool::get().count;
    vnRen::VBOData* data = build(*mesh);
    EXPECT_TRUE(data->buffers.empty());
    EXPECT_EQ(VBOPool::get().count, before);
    EXPECT_EQ(mesh->findArray("vertices")->data().size(), 48);  // the CPU copy stays
}

TEST_F(VBOTest, TheSizeLimitAdmitsExactlyTwentyTwoMebibytes) {
    VBOPool& pool = VBOPool::get();
    const int count = pool.count;
    const std::int64_t total = pool.totalBytes;
    vnRen::VBO* largest = pool.createBuffer(23068672, nullptr, true, "largest");
    ASSERT_TRUE(largest);
    EXPECT_TRUE(glIsBuffer(largest->buffer));
    // One byte over the limit is refused with null before anything is counted, which is why the
    // count below has risen by one and not two.
    EXPECT_EQ(pool.createBuffer(23068673, nullptr, true, "too large"), nullptr);
    EXPECT_EQ(pool.count, count + 1);
    // The name is read first because destroying the buffer ends the use of the pointer. Unlike
    // released mesh buffers, this one is deleted at once, without a garbage collection.
    const GLuint name = largest->buffer;
    pool.destroyBuffer(largest);
    EXPECT_FALSE(glIsBuffer(name));
    EXPECT_EQ(pool.count, count);
    EXPECT_EQ(pool.totalBytes, total);
}

// The real GL with glGetError answering out of memory after one upload.
struct OutOfMemory {
    static inline bool pending = false;
    static inline GLuint made = 0;
    static void GL_APIENTRY genBuffers(GLsizei n, GLuint* names) {
        vnGL::realDispatch().GenBuffers(n, names);
        made = names[0];
    }
    static void GL_APIENTRY bufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
        vnGL::realDispatch().BufferData(target, size, data, usage);
        pending = true;
    }
    static GLenum GL_APIENTRY getError() {
        if (pending) {
            // The error is reported once and then cleared, as GL does; code that queries until no
            // error is left would otherwise loop forever.
            pending = false;
            return GL_OUT_OF_MEMORY;
        }
        return vnGL::realDispatch().GetError();
    }
};

TEST_F(VBOTest, OutOfMemoryDeletesTheBuffer) {
    // Starts from a copy of the real table, so calls other than the three replaced here still
    // reach GL.
    vnGL::Dispatch table = vnGL::realDispatch();
    table.GenBuffers = &OutOfMemory::genBuffers;
    table.BufferData = &OutOfMemory::bufferData;
    table.GetError = &OutOfMemory::getError;
    const int count = VBOPool::get().count;
    vnGL::setDispatch(&table);
    vnRen::VBO* vbo = VBOPool::get().createBuffer(64, nullptr, true, "doomed");
    // The table is a local variable, so the real dispatch must be back before the function ends.
    vnGL::setDispatch(nullptr);
    EXPECT_EQ(vbo, nullptr);
    // Shows that a buffer was in fact generated. Had none been made, the name would be 0 and the
    // glIsBuffer check would pass without proving anything.
    EXPECT_NE(OutOfMemory::made, 0u);
    EXPECT_FALSE(glIsBuffer(OutOfMemory::made));
    EXPECT_EQ(VBOPool::get().count, count);
}

TEST_F(VBOTest, BuffersAreMadeOnceAndLabelledWithTheirMesh) {
    vn::Reference<vnGeom::CompactMesh> mesh = grid(3, 3);
    LogCapture log;
    vnRen::vboDebugChannel().enable(true);
    vnRen::VBOData* data = build(*mesh);
    vnRen::vboDebugChannel().enable(false);
    ASSERT_EQ(data->buffers.size(), 2u);
    const int count = VBOPool::get().count;
    // Asking again returns the same record and creates no buffers, so calling this on each draw is
    // cheap.
    EXPECT_EQ(build(*mesh), data);
    EXPECT_EQ(VBOPool::get().count, count);

    char expected[64];
    std::snprintf(expected, sizeof expected, "Shaded    vertices mesh %p", static_cast<void*>(mesh.get()));
    const vnRen::VBO* vertices = data->buffers.find("vertices")->second.vbo;
    EXPECT_EQ(std::string(vertices->label.c_str()), expected);
    EXPECT_NE(log.text().find(std::string("created   ") + expected), std::string::npos) << log.text();
    // 9 vertices, two cells a row: 16-bit triangles, no strips.
    EXPECT_EQ(data->shortTriangles.size(), 3 * 8);
}

TEST_F(VBOTest, AChangedArrayLosesOnlyItsOwnBuffer) {
    vn::Reference<vnGeom::CompactMesh> mesh = grid(3, 3);
    vnRen::VBOData* data = build(*mesh);
    const vnRen::VBO* vertices = data->buffers.find("vertices")->second.vbo;
    // Keeps the GL name instead of the object, because the object may be gone once the normals are
    // released.
    const GLuint normals = data->buffers.find("normals")->second.vbo->buffer;
    vnGeom::MeshModification changed(mesh.get(), 2);
    // A change of kind 2 marked with the normals drops just the normals buffer from the record;
    // the vertices keep the very same object.
    changed.setNormalsChanged();
    mesh->modifiedSignal.send(changed);
    EXPECT_EQ(data->buffers.size(), 1u);
    EXPECT_EQ(data->buffers.find("vertices")->second.vbo, vertices);
    EXPECT_EQ(data->shortTriangles.size(), 3 * 8);  // index data stays
    MeshVBOMgr::get().collectGarbage();
    EXPECT_FALSE(glIsBuffer(normals));
    // The next request fills in the missing normals buffer within the existing record.
    EXPECT_EQ(build(*mesh), data);
    ASSERT_EQ(data->buffers.size(), 2u);
    EXPECT_TRUE(glIsBuffer(data->buffers.find("normals")->second.vbo->buffer));
}

// Released buffers are deleted on the next frame: edits never pile them up.
TEST_F(VBOTest, ALongRunOfEditsLeaksNoBuffers) {
    vn::Reference<vnGeom::CompactMesh> mesh = grid(3, 3);
    build(*mesh);
    // The baseline is taken with no released buffers waiting, so the final count and byte total
    // can be compared exactly.
    MeshVBOMgr::get().collectGarbage();
    const int count = VBOPool::get().count;
    const std::int64_t total = VBOPool::get().totalBytes;
    std::vector<GLuint> names;
    for (int frame = 0; frame < 500; ++frame) {
        // Alternates the two kinds of change: kind 1 makes the manager drop a whole record in the
        // test after this one, while kind 2 cost the mesh only its normals buffer in the test
        // before.
        vnGeom::MeshModification changed(mesh.get(), frame % 2 ? 2 : 1);
        changed.setNormalsChanged();
        mesh->modifiedSignal.send(changed);
        MeshVBOMgr::get().collectGarbage();  // the next frame's preparation
        for (const auto& entry : build(*mesh)->buffers) names.push_back(entry.second.vbo->buffer);
    }
    EXPECT_EQ(VBOPool::get().count, count);
    EXPECT_EQ(VBOPool::get().totalBytes, total);
    int alive = 0;
    // GL may hand out a deleted name again, so the set counts each name once. The two left alive
    // are the current vertices and normals buffers.
    for (GLuint name : std::set<GLuint>(names.begin(), names.end())) alive += glIsBuffer(name) ? 1 : 0;
    EXPECT_EQ(alive, 2);
}

int connections(const vnRTB::ConnectionList& signal) {
    int n = 0;
    for (const vnRTB::Connection* c = signal.head; c; c = c->next) ++n;
    return n;
}

TEST_F(VBOTest, AMeshIsWatchedOnceAndForgottenWhenDestroyed) {
    vn::Reference<vnGeom::CompactMesh> mesh = grid(3, 3);
    build(*mesh);
    vnGeom::MeshModification rebuilt(mesh.get(), 1);
    mesh->modifiedSignal.send(rebuilt);  // drops the record
    EXPECT_EQ(MeshVBOMgr::get().findRecord(mesh.get()), nullptr);
    vnRen::VBOData* data = build(*mesh);
    // The mesh was built twice with its record dropped in between. A second connection to either
    // signal would make the manager handle each later change twice.
    EXPECT_EQ(connections(mesh->destroyedSignal), 1);
    EXPECT_EQ(connections(mesh->modifiedSignal), 1);
    const GLuint vertices = data->buffers.find("vertices")->second.vbo->buffer;
    // The raw address serves only as a lookup key after the mesh is destroyed and is never
    // dereferenced.
    const vnGeom::Entity* address = mesh.get();
    mesh = nullptr;
    EXPECT_EQ(MeshVBOMgr::get().findRecord(address), nullptr);
    MeshVBOMgr::get().collectGarbage();
    EXPECT_FALSE(glIsBuffer(vertices));
}

// The number of vertices decides, not the largest index used: the extra vertex belongs to no
// triangle, yet 65,535 vertices no longer get 16-bit triangles. The vertex buffers are made in
// both cases.
TEST_F(VBOTest, SixteenBitDataStopsAtSixtyFiveThousandFiveHundredAndThirtyFour) {
    for (int extra : {0, 1}) {
        vn::Reference<vnGeom::CompactMesh> mesh = grid(2, 32767, extra);  // 65,534 + extra vertices
        SCOPED_TRACE(mesh->getNumVertices());
        vnRen::VBOData* data = build(*mesh);
        EXPECT_EQ(data->buffers.size(), 2u);
        EXPECT_EQ(data->shortTriangles.size() > 0, extra == 0);
    }
}

TEST_F(VBOTest, LargeMeshesAreSplitInIdleTime) {
    MeshVBOMgr& manager = MeshVBOMgr::get();
    vn::Reference<vnGeom::CompactMesh> mesh = grid(256, 256);  // 65,536 vertices
    vnRen::VBOData* data = build(*mesh);
    vnRen::VBOMeshData* record = manager.findRecord(mesh.get());
    if (!manager.split) {  // the run with the split switched off
        EXPECT_EQ(data, &record->wholeMesh);
        EXPECT_EQ(data->buffers.size(), 2u);
        EXPECT_EQ(data->shortTriangles.size(), 0);
        return;
    }
    // While the split is pending, the request returns data without buffers instead of uploading
    // the whole mesh first.
    EXPECT_TRUE(data->buffers.empty());
    ASSERT_TRUE(record->splitTask);
    EXPECT_TRUE(vnUtil::IdleTasks::instance().hasTasks());
    // Idle processing advances the task in small steps, and the record lets go of it once it
    // completes; the guard bounds the wait.
    for (int guard = 0; guard < 1000 && record->splitTask; ++guard) vnUtil::IdleTasks::instance().process();
    EXPECT_FALSE(vnUtil::IdleTasks::instance().hasTasks());
    ASSERT_TRUE(record->pieces);
    // The finished split only supplies the pieces. This further request makes their buffers and
    // returns the first piece, from which the others follow through next.
    data = build(*mesh);
    EXPECT_EQ(data, record->pieces);
    int pieces = 0;
    for (vnRen::VBOData* piece = data; piece; piece = piece->next, ++pieces) {
        EXPECT_LE(piece->mesh->getNumVertices(), 65534);
        EXPECT_EQ(piece->buffers.size(), 2u);
        // A piece holds 16-bit indices, either as triangles or as strips and fans, exactly when
        // the switch allows them.
        EXPECT_EQ(piece->shortTriangles.size() > 0 || piece->shortIndices, manager.shortIndexing);
    }
    EXPECT_GE(pieces, 2);
}

TEST_F(VBOTest, AMeshDestroyedWhileSplittingWithdrawsItsTask) {
    if (!MeshVBOMgr::get().split) GTEST_SKIP() << "split switched off";
    vn::Reference<vnGeom::CompactMesh> mesh = grid(256, 256);
    build(*mesh);
    vnRen::VBOMeshData* record = MeshVBOMgr::get().findRecord(mesh.get());
    // The test's own reference keeps the task alive after the mesh and its record are gone, so it
    // can still be examined.
    vn::Reference<vnRen::MeshSplitTask> task = record->splitTask;
    ASSERT_TRUE(task);
    vnUtil::IdleTasks::instance().process();  // under way
    // Dropping the last reference destroys the mesh partway through the split; its task must leave
    // the idle queue, or later idle time would work on a dead mesh.
    mesh = nullptr;
    EXPECT_FALSE(vnUtil::IdleTasks::instance().hasTasks());
    EXPECT_EQ(task->completion.head, nullptr);  // nothing left to tell
}

// Run once plainly and once per switch with the variable set to an empty
// value: only presence counts.
TEST(VBOSwitches, FollowTheEnvironment) {
    const MeshVBOMgr& manager = MeshVBOMgr::get();
    // getenv returns null only for an unset variable, so one set to an empty value still counts.
    // Four features are on unless disabled; remapped strips and sequential indices are off unless
    // requested.
    EXPECT_EQ(manager.split, !std::getenv("ORVEN_VBO_DISABLE_SPLIT"));
    EXPECT_EQ(manager.shortIndexing, !std::getenv("ORVEN_VBO_DISABLE_SHORT_INDEXING"));
    EXPECT_EQ(manager.triangleStrips, !std::getenv("ORVEN_VBO_DISABLE_TRI_STRIPS"));
    EXPECT_EQ(manager.remapStrips, std::getenv("ORVEN_VBO_REMAP_TRI_STRIPS") != nullptr);
    EXPECT_EQ(manager.sequentialIndices, std::getenv("ORVEN_VBO_SEQ_INDICES") != nullptr);
    EXPECT_EQ(manager.lineStrips, !std::getenv("ORVEN_VBO_DISABLE_LINE_STRIPS"));
}

}  // namespace
}  // namespace vbo_test
