/*
 * Projects a material's image onto the geometry drawn, leaving out surfaces hidden from the
 * projector. Before a frame, preFrame draws the scene from the projector's view into a depth map
 * kept in the device context's frame buffer cache, under a name made from the material's address,
 * so passes of one material share it. beginPass then binds image and map, and the uniforms are
 * sent again for each chunk and object. A null program means that the pass draws nothing.
 * resetPass must supply the context before beginPass runs.
 */
#include <cstdio>

#include "Base/vnLinearMatrix.h"
#include "Base/vnMap.h"
#include "Geom/vnGeomCamera.h"
#include "Geom/vnGeomMesh.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRListWorld.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRScene.h"
#include "Graphics/Scene/akGRShader.h"
#include "Graphics/Scene/akGRShadingAlg.h"
#include "Graphics/akMATMaterial.h"
#include "Render/Engine/vnRenDebug.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Render/Engine/vnRenDrawObject.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/GL/vnGL.h"
#include "Render/GL/vnGLFrameBufferObject.h"
#include "Render/GL/vnGLShader.h"

namespace akGR {

namespace {

// The image covers the square 0..1 of the projector's view space, since texCoord is taken before
// projpn is applied; the projection serves only the depth test.
const char* const kVertexSource = R"(attribute vec4 vertices;
uniform mat4 mvp;
uniform mat4 projv;
uniform mat4 projpn;
varying vec2 texCoord;
varying vec4 vclip;
void main() {
    gl_Position = mvp * vertices;
    vec4 uv4 = projv * vertices;
    texCoord = uv4.xy;
    // Depths are compared in clip space; projpn also moves the clip range
    // -1..1 into the depth map's 0..1.
    vclip = projpn * uv4;
}
)";

const char* const kFragmentSource = R"(#ifdef VN_OS_IPHONE
precision mediump float;
#endif
uniform sampler2D color;
uniform sampler2D depth;
varying vec2 texCoord;
varying vec4 vclip;
void main() {
    vec4 vclipw = vclip / vclip.w;
    vec4 projColor = texture2D(color, texCoord);
    vec4 depthSample = texture2D(depth, vclipw.st);
    float vClip = step(0.0, vclipw.z) * step(vclipw.z, 1.0);
    float distClip = step(vclipw.z, depthSample.r);
    float domainClip = step(0.0, texCoord.x) * step(0.0, texCoord.y) * step(texCoord.x, 1.0) *
                       step(texCoord.y, 1.0);
    gl_FragColor = projColor * domainClip * vClip * distClip;
}
)";

constexpr int kDepthMapSize = 1024;
constexpr unsigned kDepthMapFlags =
    vnGL::FrameBufferObject::kColorTexture | vnGL::FrameBufferObject::kDepthStencilTexture;

// True for an item with a non-zero property, no geometry or no triangles. Geometry is tested for
// null before it is asked about triangles.
bool excludeFromDepthMap(const DrawItem* item) {
    if (item->itemProperty != 0) return true;
    return !item->geometry || !item->geometry->hasTriangles();
}

void sendMatrix(vnGL::ShaderProgram& program, const char* name, const vnLinear::ProjMatrix& m) {
    float values[16];
    glMatrix(m, values);
    program.setUniformMatrix4fv(name, values);
}

class PlanarProjectionPass : public vnRen::ShadingPass {
public:
    explicit PlanarProjectionPass(const vn::Reference<const akMAT::PlanarProjection>& drawn)
        : material(drawn) {
        // Without an image there is nothing to project; the pass then
        // writes zero colour.
        if (drawn->getImageKey().data()) texture = TextureKey::create(drawn->getImageKey(), false);
        char text[64];
        std::snprintf(text, sizeof text, "%p_depthMap", static_cast<const void*>(drawn.get()));
        depthMapName = vnString::IString(text);
    }
    ~PlanarProjectionPass() override {
        texture = TextureKey();
        material = nullptr;
    }

    void preFrame(vnRen::SceneContext* scene) override;
    void beginPass() override;
    // beginPass may return before binding anything, so only what it did bind is undone. Clearing
    // program makes wantDraw refuse until the next successful beginPass.
    void endPass() override {
        if (bound) unbindSampler(Sampler2DKey(texture));
        bound = false;
        if (program) program->unbind();
        program = nullptr;
    }
    // The model-view matrix can differ between chunks and between objects, so both hooks read it
    // afresh.
    void preChunk(vnRen::DrawChunk&) override { sendUniforms(); }
    void preObject(vnRen::DrawChunk*, vnRen::DrawObject*, int) override { sendUniforms(); }
    bool wantDraw() override { return program != nullptr; }
    void getAttributes(vnRen::DeviceContext*, vn::list<vnRen::MeshAttribute>& attributes) override {
        if (program)
            attributes.push_back(vnRen::MeshAttribute(vnString::CString("vertices"),
                                                      program->getAttribLocation("vertices"), -1));
    }

    vn::Reference<const akMAT::PlanarProjection> material;
    vnGL::ShaderProgram* program = nullptr;
    TextureKey texture;
    vnRen::ShadedDrawContext* context = nullptr;
    vnString::IString depthMapName;
    bool sourcesRegistered = false;
    bool bound = false;
    // The map whose completeness was last found out, and the answer.
    vnGL::FrameBufferObject* checkedMap = nullptr;
    bool checkedComplete = false;

private:
    bool isComplete(vnGL::FrameBufferObject& fbo);
    void renderDepthMap(vnGL::FrameBufferObject& fbo, SceneContext& scene);
    void sendUniforms();
};

void PlanarProjectionPass::preFrame(vnRen::SceneContext* sceneContext) {
    // dynamic_cast of a null pointer gives null, so the test below covers both an unset context
    // and one of another type.
    auto* drawContext = dynamic_cast<ShadedDrawContext*>(context);
    auto* scene = dynamic_cast<SceneContext*>(sceneContext);
    if (!drawContext || !drawContext->getDeviceContext()) return;
    drawContext->watchMaterial(material.get());
    vnRen::FBOCache& cache = *drawContext->getDeviceContext()->getFBOCache();
    vnGL::FrameBufferObject* fbo = cache.find(depthMapName);
    if (fbo) {
        // A map already in the cache is kept while neither scene nor material has changed; a newly
        // made one always goes on to be drawn if complete.
        if (scene && !scene->changed && !drawContext->hasMaterialChanged(material.get())) return;
    } else {
        fbo = new vnGL::FrameBufferObject(kDepthMapFlags, kDepthMapSize, kDepthMapSize, false, false);
        checkedComplete = fbo->create();
        checkedMap = fbo;
        cache.insert(depthMapName, fbo);
        drawContext->setMaterialCacheName(material.get(), depthMapName);
        if (!checkedComplete) {
            // Kept so the failure is not retried and logged every frame.
            vnRen::renderDebugChannel().print(
                "Planar projection: depth map %p_depthMap is incomplete; not projected\n",
                static_cast<const void*>(material.get()));
            return;
        }
    }
    if (!isComplete(*fbo)) return;
    if (scene && scene->world) renderDepthMap(*fbo, *scene);
}

// Asks GL once per map and remembers the answer; preFrame stores the result of create the same way
// for a map it makes. checkedMap is only compared, not used to reach the map.
bool PlanarProjectionPass::isComplete(vnGL::FrameBufferObject& fbo) {
    if (&fbo != checkedMap) {
        // Made by another pass of the material: asked once, while bound.
        fbo.bind();
        checkedComplete = fbo.checkStatus();
        fbo.unbind();
        checkedMap = &fbo;
    }
    return checkedComplete;
}

void PlanarProjectionPass::renderDepthMap(vnGL::FrameBufferObject& fbo, SceneContext& scene) {
    // Whoever draws into a texture target or the host's own frame buffer
    // keeps its binding and its viewport.
    GLint viewport[4];
    vnGL::glGetIntegerv(GL_VIEWPORT, viewport);
    fbo.bind();
    vnGL::glBlendFunc(GL_ONE, GL_ZERO);
    // Only depth is wanted, so the red of the item shader is not written.
    vnGL::glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    vnGL::glClear(GL_DEPTH_BUFFER_BIT);
    // Pushes the stored depths slightly away from the projector, by slope and by a constant.
    // Without this, rounding could make a lit surface fail the comparison with its own depth and
    // show speckles.
    vnGL::glPolygonOffset(1.1f, 4.0f);
    vnGL::glEnable(GL_POLYGON_OFFSET_FILL);

    vnGeom::Camera projector;
    vnGeom::Camera::Viewport port;
    port.setOrigin(0, 0);
    port.setSize(fbo.width, fbo.height);
    projector.setViewport(port);
    vnLinear::ProjMatrix projection;
    material->getProjectionMatrix(projection);
    vnGeom::Camera::Frustum frustum;
    frustum.setOrthographicFromMatrix(projection);
    projector.setFrustum(frustum);
    vnLinear::AffineMatrix view = material->getViewMatrix();
    // sendUniforms inverts the same matrix; the two must agree, or the depths drawn later do not
    // match those in the map.
    view.invert();
    projector.setViewMatrix(view);
    // Must follow the projector's viewport set-up and precede the draw, so that the scene fills
    // the whole map.
    setGLViewport(projector);

    auto* deviceContext = static_cast<DeviceContext*>(context->getDeviceContext());
    scene.world->draw(projector, deviceContext, &solidRedItemShader, &excludeFromDepthMap, 1);

    // Offset, colour mask and blending go back to fixed values, not to what was set before; only
    // the viewport is restored from a saved copy.
    vnGL::glPolygonOffset(0, 0);
    vnGL::glDisable(GL_POLYGON_OFFSET_FILL);
    vnGL::glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    fbo.unbind();
    vnGL::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    vnGL::glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

// Each early way out leaves program null, which wantDraw turns into no drawing at all.
void PlanarProjectionPass::beginPass() {
    vnRen::DeviceContext& deviceContext = *context->getDeviceContext();
    vnGL::FrameBufferObject* fbo = deviceContext.getFBOCache()->find(depthMapName);
    // Without a complete depth map there is nothing to compare against.
    if (!fbo || !isComplete(*fbo)) return;
    if (texture.data()) {
        bindSampler(Sampler2DKey(texture));
        bound = true;
    }
    // Unit 1 is the one sendUniforms gives to the depth sampler. Unit 0 is made active again so
    // that later texture calls do not replace the map.
    vnGL::glActiveTexture(GL_TEXTURE1);
    fbo->bindTextures(vnGL::FrameBufferObject::kDepthStencilTexture);
    // Nearest sampling keeps each stored depth whole: blending neighbours at 0.2 and 0.8 would
    // give 0.5, a depth where neither surface lies.
    vnGL::glTexParameteri(fbo->getTarget(), GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    vnGL::glTexParameteri(fbo->getTarget(), GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    vnGL::glActiveTexture(GL_TEXTURE0);
    vnRen::ShaderProgramCache& programs = *deviceContext.getShaderProgramCache();
    // The sources are registered once per pass object; the program itself is looked up at each
    // beginPass.
    if (!sourcesRegistered) {
        programs.addShaderObject(GL_VERTEX_SHADER, vnString::CString("vp_planar_proj"),
                                 sourcePieces(kVertexSource, false));
        programs.addShaderObject(GL_FRAGMENT_SHADER, vnString::CString("fp_planar_proj"),
                                 sourcePieces(kFragmentSource, false));
        sourcesRegistered = true;
    }
    vn::set<vnString::CString> names;
    names.insert(vnString::CString("vp_planar_proj"));
    names.insert(vnString::CString("fp_planar_proj"));
    program = programs.getProgram(names);
    if (program) program->bind();
}

void PlanarProjectionPass::sendUniforms() {
    if (!program) return;
    vnRen::StateMachine& machine = *context->getDeviceContext()->getStateMachine();
    vnLinear::ProjMatrix projection;
    machine.getProjectionMatrix(projection);
    vnLinear::AffineMatrix modelView;
    machine.getModelViewMatrix(modelView);
    program->setUniform1i("color", 0);
    program->setUniform1i("depth", 1);
    vnLinear::ProjMatrix mvp;
    // The factors stand in the order they apply: model-view first, then projection.
    vnLinear::ProjMatrix::multiply(mvp, vnLinear::ProjMatrix(modelView), projection);
    sendMatrix(*program, "mvp", mvp);
    vnLinear::AffineMatrix projectorView = material->getViewMatrix();
    projectorView.invert();
    sendMatrix(*program, "projv", vnLinear::ProjMatrix(projectorView));
    // Halves and shifts x, y and z: -1 becomes 0, -0.2 becomes 0.4 and 1 becomes 1.
    vnLinear::ProjMatrix bias(0.5);
    bias.m[3][0] = bias.m[3][1] = bias.m[3][2] = 0.5;
    // Keeps w as it was; left at 0.5, the shader's division by w would double the result.
    bias.m[3][3] = 1;
    vnLinear::ProjMatrix projectorProjection;
    material->getProjectionMatrix(projectorProjection);
    vnLinear::ProjMatrix projpn;
    vnLinear::ProjMatrix::multiply(projpn, projectorProjection, bias);
    sendMatrix(*program, "projpn", projpn);
}

}  // namespace

PlanarProjectionAlg::PlanarProjectionAlg(const vn::Reference<const akMAT::PlanarProjection>& drawn)
    : SinglePassShadingAlg(drawn), typedMaterial(drawn) {
    pass = new PlanarProjectionPass(drawn);
}

// The pass was allocated by the constructor and is deleted here; clearing the pointer keeps it
// from being used again.
PlanarProjectionAlg::~PlanarProjectionAlg() {
    delete pass;
    pass = nullptr;
    typedMaterial = nullptr;
}

// The cast holds because the constructor makes this type of pass. The pass only borrows the
// context, which must outlive its use there.
void PlanarProjectionAlg::resetPass(vnRen::ShadedDrawContext* context) {
    static_cast<PlanarProjectionPass*>(pass)->context = context;
}

}  // namespace akGR
