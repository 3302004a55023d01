#pragma once

// The scene tests' world: the shared GL context, a device context on it, a
// resource cache installed as the process-wide one, and a draw system
// published in the call context, as a document's frame has them.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "Base/vnImage.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRResourceKeys.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Support/akCallInfo.h"
#include "Support/vnKRCache.h"
#include "support/GLContext.h"

namespace scenetest {

class SceneTest : public gltest::GLTest {
protected:
    void SetUp() override {
        gltest::GLTest::SetUp();
        if (IsSkipped()) return;
        // The context is shared by every case of the process: start from GL's defaults.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        std::string pattern = (std::filesystem::temp_directory_path() / "scene-test-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        mFolder = pattern;
        cache = std::make_unique<vnKRCache::Manager>(vnString::IString(mFolder.c_str()));
        cache->setMemoryLimit(24u << 20);
        vnKRCache::Manager* installed = cache.get();
        vnKRCache::Manager::setInstanceFunction([installed]() -> vnKRCache::Manager& { return *installed; });
        deviceContext.initialize();
        drawSystem = std::make_unique<akGR::DrawSystem>(&deviceContext);
        mInfo.add(drawSystem.get());
        akSupport::CallInfo::setProvider([this]() -> const akSupport::CallInfo& { return mInfo; });
    }

    void TearDown() override {
        if (!cache) return;
        // GL objects of cached resources go while the context is current.
        cache.reset();
        deviceContext.finalize();
        akSupport::CallInfo::setProvider(akSupport::CallInfo::Provider());
        vnKRCache::Manager::setInstanceFunction(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }

    std::unique_ptr<vnKRCache::Manager> cache;
    akGR::DeviceContext deviceContext{nullptr};
    std::unique_ptr<akGR::DrawSystem> drawSystem;

private:
    akSupport::CallInfo mInfo;
    std::string mFolder;
};

// An image of one pixel value, as a cache key. The key's entry goes with
// the caller's last key, textures made from it included: hold it.
template <class T>
akRES::ImageKey solidImage(int width, int height, T value) {
    vn::Reference<vnImage::TypedImage<T>> image(new vnImage::TypedImage<T>);
    image->resize(width, height);
    auto* pixels = static_cast<T*>(image->rawData());
    for (int i = 0; i < width * height; ++i) pixels[i] = value;
    return akRES::ImageKey(
        vnKRCache::Key<akRES::UniqueImageKeyData>::create(vn::Reference<vnImage::Image>(image.get())));
}

}  // namespace scenetest
