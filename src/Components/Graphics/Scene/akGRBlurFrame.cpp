/*
 * Sets up and tears down the GL state for one blur pass. begin registers the program on its first
 * call and fetches it from the cache on later ones, then sends the uniforms and points the
 * attributes at the quad held in the object. end undoes this through the program pointer that
 * begin stored, so the two calls must be paired.
 */
#include "Graphics/Scene/akGRBlurFrame.h"

#include "Base/vnMap.h"
#include "Graphics/Scene/akGRShader.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Render/GL/vnGL.h"
#include "Render/GL/vnGLShader.h"

namespace akGR {

namespace {

const char* const kBlurVertex =
    "attribute vec4 position;\n"
    "attribute vec2 uv;\n"
    "varying vec2 coord;\n"
    "void main() {\n"
    "    gl_Position = position;\n"
    "    coord = uv;\n"
    "}\n";
// GLSL ES 1.00 only allows loops with a constant bound: run to the largest
// size and leave early.
const char* const kBlurFragment =
    "#ifdef GL_ES\n"
    "precision mediump float;\n"
    "#endif\n"
    "uniform sampler2D texture;\n"
    "uniform vec2 direction;\n"
    "uniform float frameSize;\n"
    "uniform float blurSize;\n"
    "varying vec2 coord;\n"
    "void main() {\n"
    "    vec2 offset = direction / frameSize;\n"
    "    vec2 start = coord - (blurSize - 1.0) * 0.5 * offset;\n"
    "    int taps = int(blurSize);\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (int i = 0; i < 8; ++i) {\n"
    "        if (i >= taps) break;\n"
    "        sum += texture2D(texture, start + float(i) * offset);\n"
    "    }\n"
    "    gl_FragColor = sum / blurSize;\n"
    "}\n";

}  // namespace

void BlurFrame::begin(vnRen::DeviceContext& deviceContext, float directionX, float directionY,
                      float frameSize, int blurSize) {
    vnRen::ShaderProgramCache* cache = deviceContext.getShaderProgramCache();
    if (!cache) return;
    if (!prepared) {
        program =
            registerProgram(deviceContext, "vp_blur_frame", kBlurVertex, "fp_blur_frame", kBlurFragment);
        // Corners run round the quad from the lower left, and positions and coordinates must keep
        // the same order: corner (-1, -1) takes (0, 0) and corner (1, 1) takes (1, 1).
        const float quad[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
        const float coords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        for (int i = 0; i < 12; ++i) positions[i] = quad[i];
        for (int i = 0; i < 8; ++i) uvs[i] = coords[i];
        prepared = true;
    } else {
        vn::set<vnString::CString> names;
        names.insert(vnString::CString("vp_blur_frame"));
        names.insert(vnString::CString("fp_blur_frame"));
        program = cache->getProgram(names);
    }
    if (!program) return;
    program->bind();
    program->setUniform1i("texture", 0);
    program->setUniform2f("direction", directionX, directionY);
    program->setUniform1f("frameSize", frameSize);
    // With size 4 and a frame of 256 texels, the taps fall at -1.5, -0.5, 0.5 and 1.5 texels, and
    // their sum is divided by 4. A size above 8 would still sum eight taps but divide by the
    // larger number, darkening the result.
    program->setUniform1f("blurSize", float(blurSize));
    const GLint position = program->getAttribLocation("position");
    const GLint uv = program->getAttribLocation("uv");
    if (position >= 0) {
        // GL reads client arrays at draw time, so the data has to outlive this call, which is why
        // it sits in members. With a buffer bound to GL_ARRAY_BUFFER the pointer would be taken as
        // an offset instead.
        vnGL::glVertexAttribPointer(GLuint(position), 3, GL_FLOAT, GL_FALSE, 0, positions);
        vnGL::glEnableVertexAttribArray(GLuint(position));
    }
    if (uv >= 0) {
        vnGL::glVertexAttribPointer(GLuint(uv), 2, GL_FLOAT, GL_FALSE, 0, uvs);
        vnGL::glEnableVertexAttribArray(GLuint(uv));
    }
}

void BlurFrame::end() {
    if (!program) return;
    const GLint position = program->getAttribLocation("position");
    const GLint uv = program->getAttribLocation("uv");
    if (position >= 0) vnGL::glDisableVertexAttribArray(GLuint(position));
    if (uv >= 0) vnGL::glDisableVertexAttribArray(GLuint(uv));
    program->unbind();
    // Clearing the pointer makes a second end do nothing.
    program = nullptr;
}

}  // namespace akGR
