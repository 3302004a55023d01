#pragma once

// The application's device context: the render engine's, plus the two
// standard shaders that per-item shader functions clone and the draw
// system's offscreen frame-buffer pool.

#include "Base/vnReference.h"
#include "Base/vnVector.h"
#include "Render/Engine/vnRenDeviceContext.h"

namespace akGR {

class FBOPool;
class Shader;

class DeviceContext : public vnRen::DeviceContext {
public:
    enum { kUVTextureShader = 0, kSolidColorShader = 1 };

    explicit DeviceContext(FBOPool* pool);
    ~DeviceContext() override;

    // Makes and prepares the standard shaders, the UV-texture one first.
    void initialize() override;
    // The standard shaders stay until destruction and rebuild their
    // programs when prepared again.
    void finalize() override;

    // A clone of a standard shader; empty before initialize or for another index.
    vn::Reference<Shader> getStandardShader(int index) const;

    vn::vector<vn::Reference<Shader>> standardShaders;
    FBOPool* fboPool;
};

}  // namespace akGR
