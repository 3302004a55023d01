/*
 * Keeps one prepared instance of each standard shader and gives callers clones, so a caller's
 * settings stay off the shared one.
 */
#include "Graphics/Scene/akGRDeviceContext.h"

#include "Graphics/Scene/akGRSceneShaders.h"
#include "Graphics/Scene/akGRShader.h"

namespace akGR {

DeviceContext::DeviceContext(FBOPool* pool) : fboPool(pool) {}

DeviceContext::~DeviceContext() { standardShaders.clear(); }

void DeviceContext::initialize() {
    vnRen::DeviceContext::initialize();
    // Clearing first keeps the indices right when initialize runs again, since the enum values are
    // positions in this vector.
    standardShaders.clear();
    standardShaders.push_back(vn::Reference<Shader>(new UVTextureShader));
    standardShaders.push_back(vn::Reference<Shader>(new SolidColorShader));
    for (const vn::Reference<Shader>& shader : standardShaders) shader->prepare(*this);
}

void DeviceContext::finalize() { vnRen::DeviceContext::finalize(); }

vn::Reference<Shader> DeviceContext::getStandardShader(int index) const {
    if (index < 0 || index >= int(standardShaders.size())) return vn::Reference<Shader>();
    return vn::Reference<Shader>(standardShaders[index]->clone());
}

}  // namespace akGR
