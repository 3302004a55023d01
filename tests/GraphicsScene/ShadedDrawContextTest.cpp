/*
 * These cases check how a shaded draw context follows materials through their signals.
 * watchMaterial connects to a material's changed and destroyed signals, a change puts the material
 * into the context's changed set, and a destruction drops what was held for it. The first two
 * cases need no GL and count list nodes on the signals directly. The last one runs on the GL
 * fixture because it stores real frame buffers in the device context's cache.
 */
#include <gtest/gtest.h>

#include "Graphics/Scene/akGRScene.h"
#include "Graphics/akMATMaterial.h"
#include "GraphicsScene/SceneTestSupport.h"
#include "Render/GL/vnGLFrameBufferObject.h"

namespace {

// Walks the signal's linked list from its head, so an empty signal gives 0 and a double
// subscription shows as 2.
int connections(const vnRTB::ConnectionList& signal) {
    int n = 0;
    for (const vnRTB::Connection* c = signal.head; c; c = c->next) ++n;
    return n;
}

TEST(ShadedDrawContext, LayersAreWatchedOnceAndChangesCountOnce) {
    vn::Reference<akMAT::Lambert> bottom(new akMAT::Lambert), top(new akMAT::Lambert);
    vn::Reference<akMAT::Layered> layered(new akMAT::Layered);
    layered->addLayer(bottom);
    layered->addLayer(top);
    akGR::ShadedDrawContext context;
    context.watchMaterial(layered.get());
    // Watching again, as a whole or through one of its layers, must add no second connection:
    // three materials stay three entries.
    context.watchMaterial(layered.get());
    context.watchMaterial(top.get());
    EXPECT_EQ(connections(layered->changed), 1);
    EXPECT_EQ(connections(bottom->changed), 1);
    EXPECT_EQ(connections(top->destroyed), 1);
    EXPECT_EQ(context.watched.size(), 3u);

    EXPECT_FALSE(context.hasMaterialChanged(top.get()));
    top->changed.send(top.get());
    top->changed.send(top.get());
    EXPECT_EQ(context.changed.size(), 1u);
    EXPECT_TRUE(context.hasMaterialChanged(top.get()));
    EXPECT_FALSE(context.hasMaterialChanged(bottom.get()));
    context.clearChangedMaterials();
    EXPECT_FALSE(context.hasMaterialChanged(top.get()));
}

TEST(ShadedDrawContext, AContextGoneFirstLeavesNoConnections) {
    vn::Reference<akMAT::Lambert> material(new akMAT::Lambert);
    {
        // The inner scope ends the context before the material, so its destructor has to
        // disconnect.
        akGR::ShadedDrawContext context;
        context.watchMaterial(material.get());
    }
    EXPECT_EQ(connections(material->changed), 0);
    EXPECT_EQ(connections(material->destroyed), 0);
    material->changed.send(material.get());  // nobody left to tell
}

using ShadedDrawContextGL = scenetest::SceneTest;

TEST_F(ShadedDrawContextGL, ADestroyedMaterialTakesItsFrameBufferAlong) {
    akGR::ShadedDrawContext context;
    context.setDeviceContext(&deviceContext);
    vnRen::FBOCache& fbos = *deviceContext.getFBOCache();
    const vnString::IString name("planar 1"), other("planar 2");
    fbos.insert(name, new vnGL::FrameBufferObject(0x02, 8, 8, false, false));
    fbos.insert(other, new vnGL::FrameBufferObject(0x02, 8, 8, false, false));
    vn::Reference<akMAT::Lambert> material(new akMAT::Lambert), kept(new akMAT::Lambert);
    context.watchMaterial(material.get());
    context.watchMaterial(kept.get());
    context.setMaterialCacheName(material.get(), name);
    context.setMaterialCacheName(kept.get(), other);
    // Marks the material changed first, so the last check proves that destruction also clears this
    // mark.
    material->changed.send(material.get());
    const akMAT::Material* address = material.get();
    // Drops the last reference and so destroys the material. From here on its address serves
    // purely as a lookup value and must not be dereferenced.
    material = nullptr;
    EXPECT_EQ(fbos.find(name), nullptr);
    EXPECT_NE(fbos.find(other), nullptr);
    EXPECT_EQ(context.watched.count(address), 0u);
    EXPECT_FALSE(context.hasMaterialChanged(address));
}

}  // namespace
