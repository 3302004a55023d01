/*
 * Drives the shaded draw code with scripted answers, so a test can check both the order of calls
 * and the pixels. A test builds meshes with quads or cube, wraps them in Object, gives each an
 * Alg, and draws through RecordingDraw. The Alg then hands out its Pass objects one at a time
 * between reset and the point where hasPass turns false. Alg, Pass and RecordingDraw take a plain
 * pointer to a Log; given the same one, their lines interleave in call order. None of them owns
 * that log, so it has to outlive them, and a null pointer turns recording off.
 */
#pragma once

// Recording stand-ins for the application's shading algorithms, passes and
// draw objects: every hook writes a line to a shared log, and every answer
// the draw code asks for is a field the test sets. A pass may carry a real
// GL program that draws its objects in one colour.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Base/vnLinearMatrix.h"
#include "Base/vnReference.h"
#include "Geom/vnGeomMesh.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Render/Engine/vnRenDrawChunk.h"
#include "Render/Engine/vnRenDrawObject.h"
#include "Render/Engine/vnRenShadedDraw.h"
#include "Render/Engine/vnRenShading.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/GL/vnGLShader.h"

namespace fakes {

using Log = std::vector<std::string>;

// Pieces appended in turn (g++ -O3 warns falsely on chains of operator+).
inline std::string join(std::initializer_list<std::string> pieces) {
    std::string all;
    for (const std::string& piece : pieces) all.append(piece);
    return all;
}

// Positions through "mvp", one colour: what a pass needs to show in pixels.
inline vn::Reference<vnGL::ShaderProgram> colourProgram() {
    static const char* const vertex =
        "attribute vec3 vertices;\n"
        "uniform mat4 mvp;\n"
        "void main() { gl_Position = mvp * vec4(vertices, 1.0); }\n";
    static const char* const fragment =
        "precision mediump float;\n"
        "uniform vec4 color;\n"
        "void main() { gl_FragColor = color; }\n";
    // Both shader objects are locals that end with this function; a GL program that has been
    // linked no longer needs them to draw.
    vnGL::ShaderObject v(GL_VERTEX_SHADER), f(GL_FRAGMENT_SHADER);
    v.compile(1, &vertex);
    f.compile(1, &fragment);
    vn::Reference<vnGL::ShaderProgram> program(new vnGL::ShaderProgram);
    program->attach(v);
    program->attach(f);
    program->link();
    return program;
}

// Without a program the pass only records. With one, beginPass binds it and sets the colour,
// getAttributes supplies the matrix for each mesh, and endPass unbinds it.
class Pass : public vnRen::ShadingPass {
public:
    Pass(Log* events, std::string passName) : log(events), name(std::move(passName)) {}

    void beginPass() override {
        note("beginPass");
        if (program) {
            // GL's plain uniform calls write to the program in use, so the bind comes before the
            // colour. The program stays bound until endPass, which getAttributes relies on when it
            // sets "mvp".
            program->bind();
            program->setUniform4fv("color", color);
        }
    }
    // Leaves no line in the log, so a test that turns draws off sees the effect only in which
    // hooks follow.
    bool wantDraw() override { return draws; }
    void endPass() override {
        note("endPass");
        if (program) program->unbind();
    }
    void preFrame(vnRen::SceneContext*) override { note("preFrame"); }
    void preChunk(vnRen::DrawChunk&) override { note("preChunk"); }
    void postChunk(vnRen::DrawChunk&) override { note("postChunk"); }
    // The chunk may be null and is logged as such, but the object must exist because its name is
    // read. For a pass "a", an object "box", index 2 and a probe returning "x", the line is "a
    // preObject chunk box 2 x".
    void preObject(vnRen::DrawChunk* chunk, vnRen::DrawObject* object, int index) override {
        note(join({"preObject ", chunk ? "chunk " : "null ", object->getName(), " ", std::to_string(index),
                   probe ? join({" ", probe()}) : ""}));
    }
    void postObject(vnRen::DrawChunk*, int index) override {
        note(join({"postObject ", std::to_string(index)}));
    }
    void preMesh(const vnGeom::CompactMesh&) override { note("preMesh"); }
    void postMesh(const vnGeom::CompactMesh&) override { note("postMesh"); }
    // Called for every mesh draw, with the object's placement applied: the
    // matrix goes to the program here.
    void getAttributes(vnRen::DeviceContext* deviceContext, vn::list<vnRen::MeshAttribute>& list) override {
        // The attribute is listed before the early return below, so the caller gets one entry even
        // with no program or no device context; its location is then 0.
        list.push_back(
            vnRen::MeshAttribute("vertices", program ? program->getAttribLocation("vertices") : 0, 0));
        vnRen::StateMachine* machine = deviceContext ? deviceContext->getStateMachine() : nullptr;
        if (!program || !machine) return;
        vnLinear::ProjMatrix mvp;
        // The product is taken afresh on each call because the top matrices can differ from one
        // mesh to the next. Stack 0 is the left factor and stack 1 the right; swapping them would
        // change the result.
        vnLinear::ProjMatrix::multiply(mvp, machine->getTopMatrix(0), machine->getTopMatrix(1));
        const vnLinear::Matrix4f gl = vnRen::toGLMatrix(mvp);
        program->setUniformMatrix4fv("mvp", gl.m);
    }

    void note(const std::string& what) {
        if (log) log->push_back(join({name, " ", what}));
    }

    Log* log;
    std::string name;
    bool draws = true;
    vn::Reference<vnGL::ShaderProgram> program;
    float color[4] = {1, 1, 1, 1};
    // Appended to the preObject line when set.
    std::function<std::string()> probe;
};

// Equal and ordered by key, so two algorithms of one key share chunks.
class Alg : public vnRen::ShadingAlg {
public:
    Alg(Log* events, int orderKey, const std::string& algName, int passCount = 1)
        : log(events), key(orderKey) {
        name = vnString::CString(algName.c_str());
        // A single pass carries the algorithm's own name, while several get an index: "a" with two
        // passes gives "a0" and "a1", and these names begin the passes' log lines.
        for (int i = 0; i < passCount; ++i)
            passes.push_back(new Pass(events, passCount == 1 ? algName : join({algName, std::to_string(i)})));
    }
    ~Alg() override {
        for (Pass* pass : passes) delete pass;
    }

    // The cast is unchecked, so algorithms of this type may be compared only with one another.
    bool equals(const ShadingAlg* other) const override { return key == static_cast<const Alg*>(other)->key; }
    bool less(const ShadingAlg* other) const override { return key < static_cast<const Alg*>(other)->key; }
    bool isMultiPass() const override { return multiPass; }
    // Guards getPass, which indexes without a check: nextPass may step current one past the last
    // pass, and hasPass then ends the loop.
    bool hasPass() const override { return !empty && current < int(passes.size()); }
    void nextPass() override { ++current; }
    vnRen::ShadingPass* getPass() override { return passes[std::size_t(current)]; }
    // Rewinds to the first pass. Without it, an algorithm drawn a second time would still stand
    // past its last pass and offer none.
    void reset(vnRen::ShadedDrawContext*) override {
        current = 0;
        if (log) log->push_back(join({name.c_str(), " reset"}));
    }
    bool hasTransparency() const override { return transparent; }
    bool hasPerObjectShading() const override { return perObject; }
    bool hasShaderGlow() const override { return false; }
    bool isHiddenGlowSource() const override { return hiddenGlow; }
    bool doubleSided() const override { return twoSided; }

    Pass& pass(int i = 0) { return *passes[std::size_t(i)]; }

    Log* log;
    int key;
    // Owned here and deleted in the destructor, so references obtained from pass() end with the
    // algorithm.
    std::vector<Pass*> passes;
    int current = 0;
    // Set by hand and not derived from passCount; an algorithm with two passes still reports false
    // until a test changes this.
    bool multiPass = false;
    bool transparent = false;
    bool perObject = false;
    bool hiddenGlow = false;
    bool twoSided = true;
    bool empty = false;  // no pass after reset
};

// An axis-aligned quad in the plane z, counter-clockwise seen from +z, as
// two triangles; copies side by side along x when count > 1.
inline vn::Reference<vnGeom::CompactMesh> quads(float x0, float y0, float x1, float y1, float z,
                                                int count = 1) {
    std::vector<float> points;
    std::vector<vnGeom::MeshTriangle> triangles;
    // The range x0 to x1 is divided among the quads rather than repeated. With x from 0 to 1 and
    // count 2, each is 0.5 wide and the second runs from 0.5 to 1.
    const float width = (x1 - x0) / float(count);
    for (int i = 0; i < count; ++i) {
        const float a = x0 + width * float(i), b = a + width;
        points.insert(points.end(), {a, y0, z, b, y0, z, b, y1, z, a, y1, z});
        // Each quad has four vertices of its own, none shared with its neighbour, so indices
        // advance by 4: the second quad uses triangles 4, 5, 6 and 4, 6, 7.
        triangles.emplace_back(4 * i, 4 * i + 1, 4 * i + 2);
        triangles.emplace_back(4 * i, 4 * i + 2, 4 * i + 3);
    }
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(4 * count, points.data()));
    mesh->setTriangles(int(triangles.size()), triangles.data());
    return mesh;
}

// A cube of side size at the origin, outward faces counter-clockwise.
inline vn::Reference<vnGeom::CompactMesh> cube(float size) {
    std::vector<float> points;
    // The bits of i choose the corner: bit 0 for x, bit 1 for y, bit 2 for z. Vertex 5 is binary
    // 101, so it sits at (size, 0, size).
    for (int i = 0; i < 8; ++i)
        points.insert(points.end(), {i & 1 ? size : 0.0f, i & 2 ? size : 0.0f, i & 4 ? size : 0.0f});
    // Faces in order: z = 0, z = size, y = 0, y = size, x = 0, x = size. The corner order sets the
    // winding; reversing a row would turn that face inward.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<vnGeom::MeshTriangle> triangles;
    for (const auto& f : faces) {
        triangles.emplace_back(f[0], f[1], f[2]);
        triangles.emplace_back(f[0], f[2], f[3]);
    }
    vn::Reference<vnGeom::CompactMesh> mesh(new vnGeom::CompactMesh(8, points.data()));
    mesh->setTriangles(int(triangles.size()), triangles.data());
    return mesh;
}

// Holds a counted reference to its mesh but only a plain pointer to its algorithm, which the test
// must keep alive. Box, centre and flip answers are not computed from the mesh or the transform.
class Object : public vnRen::DrawObject {
public:
    Object(std::string objectName, vnRen::ShadingAlg* a, vn::Reference<vnGeom::CompactMesh> m)
        : name(std::move(objectName)), alg(a), mesh(std::move(m)) {}

    const char* getName() const override { return name.c_str(); }
    vnRen::ShadingAlg* getShadingAlg() override { return alg; }
    void getMeshes(vn::vector<const vnGeom::CompactMesh*>& meshes) const override {
        // An object built with a null mesh adds nothing to the list.
        if (mesh) meshes.push_back(mesh.get());
    }
    void getBoundingBox(float box[6]) const override { std::fill(box, box + 6, 0.0f); }
    void getCenter(float c[3]) const override { std::copy(center, center + 3, c); }
    bool isFlipped() const override { return false; }
    bool isOpposite() const override { return opposite; }
    bool isToggleShadeVisible() const override { return visible; }
    bool isDiagnosticShadeVisible() const override { return false; }
    bool isWireframeVisible() const override { return false; }
    bool isActive() const override { return active; }
    bool isMesh() const override { return true; }
    bool isOpaque() const override { return true; }
    bool isShadowCasting() const override { return false; }
    const vnRen::PerObjTexture* getPerObjTexture() const override { return nullptr; }
    void getMatrix(vnLinear::Matrix4f& out) const override { out = vnLinear::Matrix4f(transform); }
    void getTransform(vnLinear::AffineMatrix& out) const override { out = transform; }
    // Follows the transform, unlike isFlipped, so a mirroring transform shows up here as a
    // negative value and nowhere else in the answers about orientation.
    double getTransformDeterminant() const override { return transform.determinant(); }
    bool hasUVs() const override { return false; }
    bool canPrepareChordalUVs() const override { return false; }
    bool canPrepareUVTangents() const override { return tangents; }
    bool hasTextureUVs() const override { return false; }
    bool prepareChordalUVs() override { return false; }
    bool prepareUVTangents() override { return false; }
    bool prepareDisplacementAttribs() override { return false; }
    bool prepare1DArrayAttribs() override { return false; }
    int invalidateShadingAlg() override { return 0; }

    std::string name;
    vnRen::ShadingAlg* alg;
    vn::Reference<vnGeom::CompactMesh> mesh;
    vnLinear::AffineMatrix transform;
    // Stays at the origin until a test sets it, even when transform moves the object.
    float center[3] = {0, 0, 0};
    bool opposite = false;
    bool visible = true;
    bool active = true;
    bool tangents = false;  // data format 1
};

// The shaded draw with its four hooks written to the log.
class RecordingDraw : public vnRen::ShadedDraw {
public:
    explicit RecordingDraw(Log* events) : log(events) {}

    // Hands back the algorithm it was given and logs nothing, so no substitution takes place and
    // only the three hooks below leave lines.
    vnRen::ShadingAlg* getShadingAlg(vnRen::ShadingAlg* alg) override { return alg; }
    void resetDrawContext(vnRen::ShadedDrawContext*, vnRen::DrawObject* object) override {
        if (log) log->push_back(join({"resetDrawContext ", object ? object->getName() : "none"}));
    }
    void preAlg(vnRen::ShadingAlg& alg) override {
        if (log) log->push_back(join({"preAlg ", alg.name.c_str()}));
    }
    void postAlg(vnRen::ShadingAlg& alg) override {
        if (log) log->push_back(join({"postAlg ", alg.name.c_str()}));
    }

    Log* log;
};

// The objects' names of every chunk of the group, each set sorted, the sets sorted.
inline std::vector<std::vector<std::string>> chunkSets(const vnRen::CacheGroup& group) {
    std::vector<std::vector<std::string>> sets;
    for (const vnRen::DrawChunk* chunk : group.getImpl()->getChunks()) {
        std::vector<std::string> names;
        for (const vnRen::DrawObject* object : chunk->getObjects()) names.push_back(object->getName());
        std::sort(names.begin(), names.end());
        sets.push_back(names);
    }
    std::sort(sets.begin(), sets.end());
    return sets;
}

}  // namespace fakes
