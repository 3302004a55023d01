#pragma once

// The world of the document-graphics tests: the shared GL context, a draw
// system with a plain scene, a resource cache, a document whose camera
// attribute is published, and a resource loader on the build's bundle
// (its "DMG" library read) whose user libraries lie in a scratch folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "DocumentModel/ModelTestSupport.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRDrawSystem.h"
#include "Graphics/Scene/akGRSimpleScene.h"
#include "Resources/ResourcesTestSupport.h"
#include "Resources/akRESLoader.h"
#include "Support/vnKRCache.h"
#include "support/GLContext.h"

namespace dmg_test {

class DocumentGraphicsTest : public gltest::GLTest {
protected:
    void SetUp() override {
        gltest::GLTest::SetUp();
        if (IsSkipped()) return;
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        cache = std::make_unique<vnKRCache::Manager>(vnString::IString(folder.path().c_str()));
        vnKRCache::Manager* installed = cache.get();
        vnKRCache::Manager::setInstanceFunction([installed]() -> vnKRCache::Manager& { return *installed; });
        deviceContext.initialize();
        drawSystem = std::make_unique<akGR::DrawSystem>(&deviceContext);
        scene = new akGR::SimpleScene(&deviceContext, false);
        drawSystem->setScene(scene);
        document = akDMD::Document::create(&services.manager);
        images.libraryFolder = folder.path();
        loader = std::make_unique<akRES::Loader>(&images);
        testing::internal::CaptureStderr();
        loader->loadResourceFile(akRES::makeFilename(loader->getDMGFolder(), vnString::IString("DMG.lua")));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

        akSupport::CallInfo& info = services.base.info;
        info.add(cache.get());
        info.add(loader.get());
        info.add(drawSystem.get());
        info.add(document->getCamera());
    }

    void TearDown() override {
        if (!cache) return;
        // GL objects go while the context is current.
        drawSystem.reset();
        scene = nullptr;
        cache.reset();
        deviceContext.finalize();
        vnKRCache::Manager::setInstanceFunction(nullptr);
        services.dispose(document);
    }

    // Sets the document camera to look from eye at target on a square
    // viewport of the GL view's size, and tells its listeners.
    void look(const vnLinear::Point& target, const vnLinear::Point& eye) {
        vnGeom::Camera& camera = document->getCamera()->camera();
        vnGeom::Camera::Viewport viewport;
        viewport.setSize(gltest::kScreenSize, gltest::kScreenSize);
        camera.setViewport(viewport);
        camera.setPerspective(vnGeom::Camera::PerspectiveParams(vnLinear::degreesToRadians(40), 1, 0.1, 100));
        camera.lookAt(target, eye, vnLinear::UnitVector::Z);
        camera.notifyIfChanged();
    }

    // The items an owner emitted last.
    vn::vector<akGR::DrawItem*> itemsOf(const void* owner) {
        akGR::DrawData* data = drawSystem->getDrawData(owner, false);
        return data ? data->getItems() : vn::vector<akGR::DrawItem*>();
    }

    model_test::Services services;
    restest::TempFolder folder;
    restest::CountingImageService images;
    std::unique_ptr<vnKRCache::Manager> cache;
    akGR::DeviceContext deviceContext{nullptr};
    std::unique_ptr<akGR::DrawSystem> drawSystem;
    vn::Reference<akGR::SimpleScene> scene;
    std::unique_ptr<akRES::Loader> loader;
    akDMD::Document* document = nullptr;
};

}  // namespace dmg_test
