/*
 * Checks how ShadedDraw turns a table of cached objects into passes, culling, matrix changes and
 * draw calls. A test adds fake objects to a group, lets the table update, and then runs one or
 * more drawing steps. The result is seen from three sides: the fakes' log shows the order of pass
 * and object callbacks, a GLRecorder shows the GL calls, and pixels show what reached the screen.
 * The table has to be updated after objects are added or removed, since the drawing steps work
 * from the groups' chunks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Render/Engine/vnRenDrawCache.h"
#include "Render/Engine/vnRenShadedDraw.h"
#include "Render/Engine/vnRenVBO.h"
#include "RenderEngine/EngineTestSupport.h"
#include "RenderEngine/ShadingFakes.h"
#include "support/GLContext.h"
#include "support/GLRecorder.h"

namespace shaded_draw_test {
namespace {

using enginetest::call;
using vnRen::MeshVBOMgr;
using vnRen::VBOPool;

// Counts whole lines only; lines() below also finds entries that carry more text after the prefix.
int count(const fakes::Log& log, const std::string& line) {
    return int(std::count(log.begin(), log.end(), line));
}

// Lines of the log that start with prefix.
fakes::Log lines(const fakes::Log& log, const std::string& prefix) {
    fakes::Log found;
    for (const std::string& line : log)
        if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

// Puts all glDrawElements calls before the glDrawArrays calls, so the result tells which draws
// were made but not how the two kinds were interleaved.
std::vector<std::string> draws(const gltest::GLRecorder& recorder) {
    std::vector<std::string> found = recorder.matching("glDrawElements");
    for (const std::string& c : recorder.matching("glDrawArrays")) found.push_back(c);
    return found;
}

// Leaves out glUseProgram(0), which only unbinds, so the number tells how often a real program was
// made current.
int programBinds(const gltest::GLRecorder& recorder) {
    int n = 0;
    for (const std::string& c : recorder.matching("glUseProgram(")) n += c != "glUseProgram(0)";
    return n;
}

// The culling state as GL holds it, written into the log at preObject.
std::string cullingNow() {
    // Culling has to be checked first, because GL keeps a cull face mode even while culling is
    // off.
    if (!glIsEnabled(GL_CULL_FACE)) return "none";
    GLint face = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &face);
    return face == GL_FRONT ? "front" : "back";
}

class ShadedDrawTest : public gltest::GLTest {
protected:
    void SetUp() override {
        gltest::GLTest::SetUp();
        // A skip in the base class does not end this method, and without the early return the code
        // below would run with no GL context.
        if (IsSkipped()) return;
        device.initialize();
        drawContext.setDeviceContext(&device);
        draw.setContext(&drawContext);
        // The pool and the buffer manager are shared by all tests in the process. Setting the
        // limits and collecting garbage gives each test the same start; count and total size are
        // at the largest 32-bit int, so only maxSize is of practical effect.
        VBOPool::Limits limits;
        limits.maxCount = 2147483647;
        limits.maxTotalBytes = 2147483647;
        limits.maxSize = 23068672;
        VBOPool::get().setLimits(limits);
        MeshVBOMgr::get().collectGarbage();
        // The default group of every test. add() puts an object here unless another group is
        // named.
        group = new vnRen::SimpleCacheGroup;
        table.addGroup(group);
        table.open();
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    void TearDown() override {
        // TearDown() runs even after a skipped SetUp(), when there is nothing to finalize and no
        // context to reset.
        if (IsSkipped()) return;
        if (device.isInitialized()) device.finalize();
        MeshVBOMgr::get().collectGarbage();
        // Blending and culling are GL state that outlives a test, so they are switched off here
        // even if a test left halfway.
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
    }

    void add(fakes::Object& object, vnRen::CacheGroup* into = nullptr) {
        table.addObject(into ? into : group, &object);
    }
    // Runs a whole frame in the order the steps depend on: chunks are brought up to date, then
    // prepared, then opaque objects are drawn before transparent ones.
    void allSteps(bool activeOnly = false) {
        table.update();
        draw.preFrame(table.getGroups(), nullptr);
        draw.drawOpaqueObjects(table.getGroups(), activeOnly);
        draw.drawTransparentObjects(table.getGroups(), activeOnly, true);
    }
    vnRen::GLMachine& machine() { return static_cast<vnRen::GLMachine&>(*device.getStateMachine()); }

    // The log is declared before draw, which keeps its address. Members are destroyed in reverse
    // order, so the table and draw go before the contexts and the log.
    fakes::Log log;
    vnRen::DeviceContext device;
    vnRen::ShadedDrawContext drawContext;
    fakes::RecordingDraw draw{&log};
    vnRen::DrawChunkTable table;
    vnRen::SimpleCacheGroup* group = nullptr;
};

TEST_F(ShadedDrawTest, SingleSidedAlgorithmsDrawPerObjectWithCulling) {
    fakes::Alg alg(&log, 1, "S");
    alg.twoSided = false;
    // The probe is read while an object is being set up, so its answer in the preObject line is
    // the culling that the object's draw will use.
    alg.pass().probe = cullingNow;
    fakes::Object normal("normal", &alg, fakes::quads(0, 0, 1, 1, 0)),
        opposite("opposite", &alg, fakes::quads(0, 0, 1, 1, 0));
    opposite.opposite = true;
    add(normal);
    add(opposite);
    table.update();
    ASSERT_EQ(group->getImpl()->getChunks().size(), 1u);  // merged, yet drawn object by object

    gltest::GLRecorder recorder;
    draw.drawOpaqueObjects(table.getGroups(), false);
    fakes::Log objects = lines(log, "S preObject");
    // The order of the two objects is not part of the test. After sorting, "normal" comes before
    // "opposite", which makes the indices below dependable.
    std::sort(objects.begin(), objects.end());
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_NE(objects[0].find("normal"), std::string::npos);
    // A normal object hides its back faces; for an opposite one the sides are swapped, so its
    // front faces are culled.
    EXPECT_NE(objects[0].find(" back"), std::string::npos) << objects[0];
    EXPECT_NE(objects[1].find("opposite"), std::string::npos);
    EXPECT_NE(objects[1].find(" front"), std::string::npos) << objects[1];
    // One pass for each object, although both sit in one chunk, because the cull face differs
    // between them.
    EXPECT_EQ(count(log, "S beginPass"), 2);
    EXPECT_EQ(count(log, "S endPass"), 2);
    EXPECT_EQ(draws(recorder).size(), 2u);
    // Culling must not leak into whatever is drawn next.
    EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
}

// Which faces each draw of a transparent record culls, in order.
TEST_F(ShadedDrawTest, TransparentRecordsDrawFarFacesFirst) {
    const std::string front = call("glCullFace", {GL_FRONT}), back = call("glCullFace", {GL_BACK});
    struct Case {
        bool twoSided, opposite, multiPass;
        std::vector<std::string> culls;
        int passesBegun;
    };
    // Two-sided records draw twice, culling front faces first so that the far side is painted
    // before the near one. Single-sided records draw once, with the culled face chosen by
    // opposite. In the two-sided cases a single pass spans both draws, while a multi-pass
    // algorithm runs its passes anew for each face and so begins two.
    const Case cases[] = {
        {true, false, false, {front, back}, 1}, {true, false, true, {front, back}, 2},
        {false, false, false, {back}, 1},       {false, true, false, {front}, 1},
        {false, true, true, {front}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.twoSided << c.opposite << c.multiPass);
        // The log belongs to the fixture and outlives an iteration, so it has to be emptied or the
        // counts below would include earlier cases.
        log.clear();
        fakes::Alg alg(&log, 1, "T");
        alg.transparent = true;
        alg.twoSided = c.twoSided;
        alg.multiPass = c.multiPass;
        fakes::Object object("object", &alg, fakes::quads(0, 0, 1, 1, 0));
        object.opposite = c.opposite;
        add(object);
        table.update();
        std::vector<std::string> culls;
        {
            gltest::GLRecorder recorder;
            draw.drawTransparentObjects(table.getGroups(), false, true);
            for (const std::string& made : recorder.calls) {
                // Finding the text at position 0 makes this a prefix test, and "glDraw" covers
                // both kinds of draw call.
                if (made.rfind("glCullFace", 0) == 0) culls.push_back(made);
                // Every draw comes after a cull setting.
                if (made.rfind("glDraw", 0) == 0) {
                    EXPECT_FALSE(culls.empty());
                }
            }
            EXPECT_EQ(draws(recorder).size(), c.culls.size());
            // 2884 is GL_CULL_FACE. Culling is enabled once for the whole step, only the face
            // changes between draws, and switching it off is the very last call.
            EXPECT_EQ(recorder.matching("glEnable(2884)").size(), 1u);
            EXPECT_EQ(recorder.calls.back(), call("glDisable", {GL_CULL_FACE}));
        }
        EXPECT_EQ(culls, c.culls);
        EXPECT_EQ(count(log, "T beginPass"), c.passesBegun);
        EXPECT_EQ(count(log, "T beginPass"), count(log, "T endPass"));
        // The object dies at the end of the iteration, so it is taken out and the table updated
        // before the next case starts from an empty group.
        table.removeObject(group, &object);
        table.update();
    }
}

TEST_F(ShadedDrawTest, ConsecutiveTransparentRecordsShareOnePassUnlessShadedPerObject) {
    for (bool perObject : {false, true}) {
        SCOPED_TRACE(perObject);
        log.clear();
        fakes::Alg alg(&log, 1, "T");
        alg.transparent = true;
        alg.perObject = perObject;
        fakes::Object near("near", &alg, fakes::quads(0, 0, 1, 1, 1)),
            far("far", &alg, fakes::quads(0, 0, 1, 1, -1));
        // Depth comes from the reported centre, not from the mesh, so it has to be set to match
        // the quads at z = 1 and z = -1.
        near.center[2] = 1;
        far.center[2] = -1;
        add(near);
        add(far);
        table.update();
        draw.drawTransparentObjects(table.getGroups(), false, true);
        // Both objects use the same algorithm and follow each other in depth order, so one pass
        // can serve both. Shading per object prevents that, as the pass must be set up for each
        // one.
        const int pairs = perObject ? 2 : 1;
        EXPECT_EQ(count(log, "T beginPass"), pairs);
        EXPECT_EQ(count(log, "T endPass"), pairs);
        EXPECT_EQ(count(log, "T preChunk"), 4);  // two records, both faces each
        for (fakes::Object* o : {&near, &far}) table.removeObject(group, o);
        table.update();
    }
}

TEST_F(ShadedDrawTest, AnInvisibleGroupContributesNothing) {
    fakes::Alg opaque(&log, 1, "O"), clear(&log, 2, "C");
    clear.transparent = true;
    fakes::Object hiddenOpaque("hiddenOpaque", &opaque, fakes::quads(0, 0, 1, 1, 0)),
        hiddenClear("hiddenClear", &clear, fakes::quads(0, 0, 1, 1, 0)),
        shown("shown", &opaque, fakes::quads(0, 0, 1, 1, 0));
    auto* hidden = new vnRen::SimpleCacheGroup;
    table.addGroup(hidden);
    // Set before the first update, so the hidden objects take part in no step at all.
    hidden->visible = false;
    add(hiddenOpaque, hidden);
    add(hiddenClear, hidden);
    add(shown);
    gltest::GLRecorder recorder;
    allSteps();
    for (const std::string& line : log) {
        EXPECT_EQ(line.find("hidden"), std::string::npos) << line;
        // The transparent algorithm is used only in the hidden group, so not even a reset or
        // preFrame line from it may appear.
        EXPECT_NE(line.rfind("C ", 0), 0u) << line;
    }
    EXPECT_EQ(count(log, "O beginPass"), 1);
    EXPECT_EQ(draws(recorder).size(), 1u);
}

TEST_F(ShadedDrawTest, DrawingByChunksWithActiveOnlyDrawsActivePartsOnly) {
    // Each object has its own number of quads, one to four, at six indices a quad. The index count
    // in a draw call therefore tells which object, or which sum of objects, was drawn.
    fakes::Alg alg(&log, 1, "D");
    fakes::Object one("one", &alg, fakes::quads(0, 0, 1, 1, 0, 1)),
        two("two", &alg, fakes::quads(0, 0, 1, 1, 0, 2)), idle("idle", &alg, fakes::quads(0, 0, 1, 1, 0, 3)),
        alone("alone", &alg, fakes::quads(0, 0, 1, 1, 0, 4));
    idle.active = false;
    alone.active = false;
    alone.tangents = true;  // another data format: a chunk of its own
    for (fakes::Object* o : {&one, &two, &idle, &alone}) add(*o);
    table.update();
    ASSERT_EQ(group->getImpl()->getChunks().size(), 2u);
    gltest::GLRecorder recorder;
    draw.drawOpaqueObjects(table.getGroups(), true);
    std::vector<std::string> made = draws(recorder);
    std::sort(made.begin(), made.end());
    // 4 is GL_TRIANGLES and 5123 is GL_UNSIGNED_SHORT. The strings are sorted as text, which is
    // why 12 stands before 6.
    const std::vector<std::string> expected = {
        "glDrawElements(4, 12, 5123, ptr)",  // two's two quads
        "glDrawElements(4, 6, 5123, ptr)",   // one's quad
    };
    EXPECT_EQ(made, expected);
    EXPECT_EQ(count(log, "D beginPass"), 2);  // once per data format
    // No preObject lines: even when a chunk is drawn in parts, this path works with chunks and
    // does not shade each object by itself.
    EXPECT_TRUE(lines(log, "D preObject").empty());

    // Without activeOnly the merged chunk draws whole, and the lone object too.
    recorder.calls.clear();
    draw.drawOpaqueObjects(table.getGroups(), false);
    made = draws(recorder);
    std::sort(made.begin(), made.end());
    // The merged chunk holds 1 + 2 + 3 quads, which is 36 indices and includes the inactive
    // object; the lone object's 4 quads give 24.
    EXPECT_EQ(made, (std::vector<std::string>{"glDrawElements(4, 24, 5123, ptr)",
                                              "glDrawElements(4, 36, 5123, ptr)"}));
}

// An empty pass iteration draws nothing; a pass that does not want to draw
// is begun and ended and nothing else.
TEST_F(ShadedDrawTest, EmptyIterationsAndUnwillingPassesDrawNothing) {
    struct Case {
        const char* what;
        bool perObject, transparent, multiPass, empty;
        std::vector<std::string> passLines;
    };
    // The lines of a pass that runs but declines to draw. An empty iteration leaves no lines,
    // because there is no pass to begin.
    const std::vector<std::string> once = {"E beginPass", "E endPass"};
    // Each of the four ways of drawing appears twice, once with no pass and once with an unwilling
    // one. The last case has two begin and end pairs because a multi-pass transparent record goes
    // through its passes once for each face.
    const Case cases[] = {
        {"empty, by chunks", false, false, false, true, {}},
        {"empty, per object", true, false, false, true, {}},
        {"empty, transparent", false, true, false, true, {}},
        {"empty, transparent layers", false, true, true, true, {}},
        {"unwilling, by chunks", false, false, false, false, once},
        {"unwilling, per object", true, false, false, false, once},
        {"unwilling, transparent", false, true, false, false, once},
        {"unwilling, transparent layers",
         false,
         true,
         true,
         false,
         {"E beginPass", "E endPass", "E beginPass", "E endPass"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        fakes::Alg alg(&log, 1, "E");
        alg.perObject = c.perObject;
        alg.transparent = c.transparent;
        alg.multiPass = c.multiPass;
        alg.empty = c.empty;
        alg.pass().draws = false;
        fakes::Object a("a", &alg, fakes::quads(0, 0, 1, 1, 0)), b("b", &alg, fakes::quads(0, 0, 1, 1, 0));
        // Two objects share the chunk drawn by chunks; elsewhere one object
        // begins the pass once.
        if (!c.perObject && !c.transparent) add(a);
        add(b);
        {
            gltest::GLRecorder recorder;
            allSteps();
            EXPECT_TRUE(draws(recorder).empty());
        }
        fakes::Log passLines = lines(log, "E ");
        // Reset and preFrame lines come from preparing the algorithm, not from running a pass, so
        // they are dropped before comparing.
        passLines.erase(std::remove(passLines.begin(), passLines.end(), "E reset"), passLines.end());
        passLines.erase(std::remove(passLines.begin(), passLines.end(), "E preFrame"), passLines.end());
        EXPECT_EQ(passLines, c.passLines);
        // Called in every case, although the object was only added in those drawn by chunks.
        table.removeObject(group, &a);
        table.removeObject(group, &b);
        table.update();
    }
}

TEST_F(ShadedDrawTest, AMirroredObjectFlipsTheFrontFaceAndRestoresIt) {
    fakes::Alg alg(&log, 1, "M");
    fakes::Object plain("plain", &alg, fakes::quads(0, 0, 1, 1, 0)),
        mirrored("mirrored", &alg, fakes::quads(0, 0, 1, 1, 0));
    // Scaling x by -1 makes the determinant negative and reverses the winding of every triangle on
    // screen.
    mirrored.transform.scaleLocal(-1, 1, 1);
    const int depth = machine().getStackDepth(0);
    for (fakes::Object* object : {&plain, &mirrored}) {
        SCOPED_TRACE(object->name);
        gltest::GLRecorder recorder;
        int index = 0;
        // The object is drawn directly with no group, so any matrix or winding change recorded
        // here comes from the object itself.
        draw.drawObject(nullptr, alg.pass(), object, &index, false);
        EXPECT_EQ(index, 1);
        const std::vector<std::string> expected =
            object == &mirrored
                ? std::vector<std::string>{call("glFrontFace", {GL_CW}), call("glFrontFace", {GL_CCW})}
                : std::vector<std::string>{};
        // The winding is switched to clockwise for the mirrored object and back afterwards; the
        // plain one must not touch it at all.
        EXPECT_EQ(recorder.matching("glFrontFace"), expected);
        EXPECT_EQ(draws(recorder).size(), 1u);
        // What is pushed on the matrix stack for the object must be popped again, or the next
        // object would inherit its transform.
        EXPECT_EQ(machine().getStackDepth(0), depth);
    }
    GLint face = 0;
    glGetIntegerv(GL_FRONT_FACE, &face);
    EXPECT_EQ(face, GL_CCW);
}

TEST_F(ShadedDrawTest, AnInactiveObjectAdvancesTheIndexAndDrawsNothing) {
    fakes::Alg alg(&log, 1, "I");
    fakes::Object idle("idle", &alg, fakes::quads(0, 0, 1, 1, 0));
    idle.active = false;
    gltest::GLRecorder recorder;
    // Starts at 5 rather than 0 to show that the index is advanced, not set. It moves on even for
    // a skipped object, so that it stays in step with the object list.
    int index = 5;
    draw.drawObject(nullptr, alg.pass(), &idle, &index, true);
    EXPECT_EQ(index, 6);
    // The skip happens before any callback or GL call, so an inactive object costs nothing.
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(recorder.calls.empty());
}

// With an index buffer, one object's part of a merged chunk draws exactly its
// triangle range: its count, from its first index (only its quads show).
TEST_F(ShadedDrawTest, AChunkPartFromAnIndexBufferDrawsItsOwnRange) {
    struct IndexBuffers {
        // The switch is global to the buffer manager. Tying it to a local object turns it off
        // again on every way out of the test, including a failed assertion that returns early.
        IndexBuffers() { MeshVBOMgr::get().indexBuffers = true; }
        ~IndexBuffers() { MeshVBOMgr::get().indexBuffers = false; }
    } indexBuffers;
    fakes::Alg alg(&log, 1, "P");
    alg.pass().program = fakes::colourProgram();
    alg.pass().color[0] = 1, alg.pass().color[1] = 0, alg.pass().color[2] = 0;
    fakes::Object left("left", &alg, fakes::quads(-0.9f, -0.5f, -0.1f, 0.5f, 0)),
        right("right", &alg, fakes::quads(0.1f, -0.5f, 0.9f, 0.5f, 0, 2));
    // The order in the batch sets the order in the merged mesh: left takes indices 0 to 5 and
    // right the twelve from 6 on.
    vn::vector<vnRen::DrawObject*> batch;
    batch.push_back(&left);
    batch.push_back(&right);
    vnRen::DrawChunk chunk(nullptr, batch);
    {
        gltest::GLRecorder recorder;
        // drawChunkPart() is called directly here, so the test has to begin and end the pass
        // around it.
        alg.pass().beginPass();
        draw.drawChunkPart(chunk, alg.pass(), &right);
        alg.pass().endPass();
        // 5125 is GL_UNSIGNED_INT. The count of 12 covers right's two quads, and the non-null
        // pointer is the byte offset of its first index in the buffer.
        EXPECT_EQ(draws(recorder), (std::vector<std::string>{"glDrawElements(4, 12, 5125, ptr)"}));
    }
    GLubyte pixels[2][4];
    // On a 64-pixel-wide screen, x = 16 lies near -0.48 inside the left quad and x = 40 near 0.27
    // inside the right part; y = 32 is just above the middle.
    glReadPixels(16, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels[0]);
    glReadPixels(40, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels[1]);
    EXPECT_EQ(pixels[0][0], 0);    // the first object's quad is not drawn
    EXPECT_EQ(pixels[1][0], 255);  // the second object's quads are

    gltest::GLRecorder recorder;
    alg.pass().beginPass();
    draw.drawChunkPart(chunk, alg.pass(), nullptr);
    alg.pass().endPass();
    // With no object named the whole chunk draws: three quads, 18 indices, from offset 0, which
    // the recorder shows as null.
    EXPECT_EQ(draws(recorder), (std::vector<std::string>{"glDrawElements(4, 18, 5125, null)"}));
}

// A mesh too large for 16-bit indices that the split leaves whole.
TEST_F(ShadedDrawTest, LargeMeshesDrawWithThirtyTwoBitIndicesWhereTheGLHasThem) {
    // One vertex more than the 65534 that a merged chunk may hold.
    const int columns = 5, rows = 13107;  // 65,535 vertices
    std::vector<float> points;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) points.insert(points.end(), {float(i), float(j), 0.0f});
    std::vector<vnGeom::MeshTriangle> triangles;
    for (int j = 0; j + 1 < rows; ++j)
        for (int i = 0; i + 1 < columns; ++i) {
            // Index of a cell's lower left vertex in a grid stored row by row; adding columns
            // moves up one row. Each cell gives two triangles that share the diagonal from a to a
            // + columns + 1.
            const int a = j * columns + i;
            triangles.emplace_back(a, a + 1, a + columns + 1);
            triangles.emplace_back(a, a + columns + 1, a + columns);
        }
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(columns * rows, points.data()));
    mesh->setTriangles(int(triangles.size()), triangles.data());
    fakes::Alg alg(&log, 1, "L");
    fakes::Object large("large", &alg, mesh);
    for (bool present : {true, false}) {
        SCOPED_TRACE(present);
        gltest::GLRecorder recorder;
        if (!present) {
            // The replacement list names two depth extensions but none for 32-bit indices, which
            // in GL ES 2 are optional.
            recorder.fakeExtensions = true;
            recorder.extensions = "GL_OES_depth_texture GL_OES_packed_depth_stencil";
        }
        int index = 0;
        draw.drawObject(nullptr, alg.pass(), &large, &index, false);
        // The grid has 4 * 13106 cells and so 104848 triangles, or 314544 indices. Without the
        // extension the mesh is left out rather than drawn with indices that don't fit.
        const std::vector<std::string> expected =
            present ? std::vector<std::string>{fakes::join(
                          {"glDrawElements(4, ", std::to_string(3 * triangles.size()), ", 5125, ptr)"})}
                    : std::vector<std::string>{};
        EXPECT_EQ(draws(recorder), expected);
    }
}

// Two translucent quads, red far and blue near, compose far to near however
// they were added and however their algorithms order.
TEST_F(ShadedDrawTest, TranslucentQuadsComposeFarToNear) {
    for (bool redAddedFirst : {true, false})
        for (bool redOrdersFirst : {true, false}) {
            SCOPED_TRACE(::testing::Message() << redAddedFirst << redOrdersFirst);
            // Blending adds to what is already there, so each of the four combinations needs a
            // black start.
            glClear(GL_COLOR_BUFFER_BIT);
            // The null log switches recording off, as only pixels matter here. The keys are
            // swapped between runs so that an order by algorithm would go wrong in one of them.
            fakes::Alg red(nullptr, redOrdersFirst ? 1 : 2, "red"),
                blue(nullptr, redOrdersFirst ? 2 : 1, "blue");
            const float colours[2][4] = {{1, 0, 0, 0.5f}, {0, 0, 1, 0.5f}};
            int k = 0;
            for (fakes::Alg* alg : {&red, &blue}) {
                alg->transparent = true;
                alg->pass().program = fakes::colourProgram();
                std::copy(colours[k], colours[k] + 4, alg->pass().color);
                ++k;
            }
            fakes::Object far("far", &red, fakes::quads(-0.5f, -0.5f, 0.5f, 0.5f, -0.5f)),
                near("near", &blue, fakes::quads(-0.5f, -0.5f, 0.5f, 0.5f, 0.5f));
            // The centres decide the order, with the larger z nearer. They must agree with the
            // depth given to the quads.
            far.center[2] = -0.5f;
            near.center[2] = 0.5f;
            add(redAddedFirst ? far : near);
            add(redAddedFirst ? near : far);
            table.update();
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            draw.drawTransparentObjects(table.getGroups(), false, true);
            glDisable(GL_BLEND);
            GLubyte pixel[4];
            glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
            // Red at half alpha over black gives about 128, and blue at half alpha then halves it
            // to 64 while adding 128 of its own. The reverse order would swap the two numbers.
            EXPECT_NEAR(pixel[0], 64, 2);  // red over black, then half of it under blue
            EXPECT_EQ(pixel[1], 0);
            EXPECT_NEAR(pixel[2], 128, 2);
            table.removeObject(group, &far);
            table.removeObject(group, &near);
            table.update();
        }
}

// 1,000 small cubes under five algorithms, one of them shaded per object and
// one with two data formats: a program binds once per data format per
// algorithm, plus once per object shaded on its own, and draws stay within
// one per chunk plus one per such object.
TEST_F(ShadedDrawTest, AFrameOfCubesBindsAProgramOncePerFormatAndAlgorithm) {
    vn::Reference<vnGL::ShaderProgram> program = fakes::colourProgram();
    // Held by pointer so that the addresses the cubes keep stay valid while the vector grows.
    std::vector<std::unique_ptr<fakes::Alg>> algs;
    for (int a = 0; a < 5; ++a) {
        algs.push_back(std::make_unique<fakes::Alg>(nullptr, a, fakes::join({"alg", std::to_string(a)})));
        algs.back()->pass().program = program;
    }
    algs[4]->perObject = true;
    vn::Reference<vnGeom::CompactMesh> mesh = fakes::cube(0.02f);
    std::vector<std::unique_ptr<fakes::Object>> cubes;
    int perObjectCubes = 0;
    for (int i = 0; i < 1000; ++i) {
        fakes::Alg* alg = algs[std::size_t(i % 5)].get();
        cubes.push_back(std::make_unique<fakes::Object>(fakes::join({"cube", std::to_string(i)}), alg, mesh));
        // Thirty columns and thirty rows at a spacing of 0.06, from -0.9 to 0.84. The last hundred
        // cubes wrap around onto the first rows, which does no harm as only calls are counted.
        cubes.back()->transform.m[3][0] = -0.9 + 0.06 * (i % 30);
        cubes.back()->transform.m[3][1] = -0.9 + 0.06 * (i / 30 % 30);
        // Within the second algorithm, half of its 200 cubes get tangents and half do not, which
        // gives it two data formats; the others keep one.
        cubes.back()->tangents = alg == algs[1].get() && i % 2 == 0;
        perObjectCubes += alg == algs[4].get();
        add(*cubes.back());
    }
    table.update();
    int pairs = 0, chunks = 0;
    // Maps each algorithm to its data formats, and each format to its chunks. The algorithm shaded
    // per object is left out, since its draws are counted by cube.
    for (const auto& entry : group->getImpl()->getAlgMap()) {
        if (entry.first->hasPerObjectShading()) continue;
        pairs += entry.second.size();
        for (const auto& format : entry.second) chunks += format.second.size();
    }
    // Three algorithms with one format each and one with two.
    EXPECT_EQ(pairs, 5);
    gltest::GLRecorder recorder;
    draw.drawOpaqueObjects(table.getGroups(), false);
    // 5 + 200 = 205 binds for 1000 cubes. A bind for each chunk or each cube would exceed this.
    EXPECT_EQ(programBinds(recorder), pairs + perObjectCubes);
    EXPECT_LE(int(draws(recorder).size()), chunks + perObjectCubes);
}

// A group's matrix places its objects, counts in their eye depth, and comes
// back around each transparent record; a mirroring one flips the winding
// while its chunks draw.
TEST_F(ShadedDrawTest, GroupMatricesPlaceOrderAndMirrorTheirObjects) {
    fakes::Alg red(nullptr, 1, "red"), blue(nullptr, 2, "blue");
    const float colours[2][4] = {{1, 0, 0, 0.5f}, {0, 0, 1, 0.5f}};
    int k = 0;
    for (fakes::Alg* alg : {&red, &blue}) {
        alg->transparent = true;
        alg->pass().program = fakes::colourProgram();
        std::copy(colours[k], colours[k] + 4, alg->pass().color);
        ++k;
    }
    // Nearer than blue as given, farther once its group moves it back.
    fakes::Object moved("moved", &red, fakes::quads(-1, -0.5f, 0, 0.5f, 0.5f)),
        still("still", &blue, fakes::quads(-0.5f, -0.5f, 0.5f, 0.5f, 0));
    moved.center[0] = -0.5f;
    moved.center[2] = 0.5f;
    auto* shifted = new vnRen::SimpleCacheGroup;
    // Elements 12 and 14 are the x and z translation. The red quad moves from x -1..0 to
    // -0.5..0.5, and its centre from z 0.5 to -0.5, behind blue at 0.
    shifted->matrix.m[12] = 0.5f;
    shifted->matrix.m[14] = -1;
    table.addGroup(shifted);
    add(moved, shifted);
    add(still);
    table.update();
    const int depth = machine().getStackDepth(0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw.drawTransparentObjects(table.getGroups(), false, true);
    glDisable(GL_BLEND);
    EXPECT_EQ(machine().getStackDepth(0), depth);
    GLubyte pixel[4];
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // The pixel tests both effects: without the shift red would not cover the centre and read 0,
    // and without the group's depth it would be drawn last and read about 128.
    EXPECT_NEAR(pixel[0], 64, 2);  // red placed over the centre, drawn first
    EXPECT_NEAR(pixel[2], 128, 2);

    fakes::Alg plain(&log, 3, "plain");
    fakes::Object object("object", &plain, fakes::quads(0, 0, 1, 1, 0));
    auto* mirroring = new vnRen::SimpleCacheGroup;
    // Negating the x scale mirrors the whole group, although the object's own transform is not
    // mirrored.
    mirroring->matrix.m[0] = -1;
    table.addGroup(mirroring);
    add(object, mirroring);
    table.update();
    gltest::GLRecorder recorder;
    // The translucent objects are still in the table, but this step draws opaque ones only, so a
    // single draw is expected.
    draw.drawOpaqueObjects(table.getGroups(), false);
    EXPECT_EQ(recorder.matching("glFrontFace"),
              (std::vector<std::string>{call("glFrontFace", {GL_CW}), call("glFrontFace", {GL_CCW})}));
    EXPECT_EQ(draws(recorder).size(), 1u);
    // The group's matrix has to be popped after its chunks, so the stack is back at the depth
    // noted at the start.
    EXPECT_EQ(machine().getStackDepth(0), depth);
}

}  // namespace
}  // namespace shaded_draw_test
