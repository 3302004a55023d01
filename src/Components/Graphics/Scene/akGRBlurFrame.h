#pragma once

// One pass of a separable box blur over a full-screen quad.

namespace vnGL {
class ShaderProgram;
}
namespace vnRen {
class DeviceContext;
}

namespace akGR {

class BlurFrame {
public:
    BlurFrame() = default;
    BlurFrame(const BlurFrame&) = delete;
    BlurFrame& operator=(const BlurFrame&) = delete;

    // Binds the blur program and feeds the quad. Between begin and end the
    // caller binds the source texture on unit 0, the target and its
    // viewport, and draws with drawUnitQuad. blurSize taps (at most 8) are
    // averaged along the direction; frameSize is the source's extent in
    // texels along it.
    void begin(vnRen::DeviceContext& deviceContext, float directionX, float directionY, float frameSize,
               int blurSize);
    // Leaves no program current.
    void end();

private:
    bool prepared = false;
    float positions[12] = {};
    float uvs[8] = {};
    vnGL::ShaderProgram* program = nullptr;
};

}  // namespace akGR
