/*
 * Tracks the materials that shading uses: watchMaterial connects to a material's changed and
 * destroyed signals, and the two handlers update the sets and the name map. Changes pile up until
 * clearChangedMaterials empties them. The containers hold bare pointers, so it is the destroyed
 * signal that keeps stale addresses out of them.
 */
#include "Graphics/Scene/akGRScene.h"

#include "Graphics/akMATMaterial.h"
#include "Render/Engine/vnRenDeviceContext.h"
#include "Support/akDebug.h"

namespace akGR {

namespace {
constexpr int kDrawChannel = 37;
}

void Scene::log() {
    akSupport::DebugScope scope("log", kDrawChannel);
    scope.print("Scene: %s", name.asCString());
}

ShadedDrawContext::~ShadedDrawContext() {
    cacheNames.clear();
    changed.clear();
    watched.clear();
    // client goes next and disconnects from every material still watched.
}

void ShadedDrawContext::watchMaterial(const akMAT::Material* material) {
    // insert reports whether the material is new, so each one is connected once; a second
    // connection would run the handlers twice.
    if (watched.insert(material).second) {
        auto& signals = const_cast<akMAT::Material&>(*material);
        vnRTB::connectMember(signals.changed,
                             new vnRTB::FunctionArgMember<const akMAT::Material*, ShadedDrawContext>(
                                 this, &ShadedDrawContext::onMaterialChanged),
                             client);
        vnRTB::connectMember(signals.destroyed,
                             new vnRTB::FunctionArgMember<const akMAT::Material*, ShadedDrawContext>(
                                 this, &ShadedDrawContext::onMaterialDestroyed),
                             client);
    }
    // Layers are walked even for a material already watched, so a layer added since the last call
    // is picked up. Null layers are skipped.
    if (material->kind() == akMAT::Material::kLayered)
        for (const auto& layer : static_cast<const akMAT::Layered*>(material)->getLayers())
            if (layer) watchMaterial(layer.get());
}

bool ShadedDrawContext::hasMaterialChanged(const akMAT::Material* material) const {
    return !changed.empty() && changed.count(material) != 0;
}

void ShadedDrawContext::setMaterialCacheName(const akMAT::Material* material, const vnString::IString& name) {
    cacheNames[material] = name;
}

void ShadedDrawContext::onMaterialChanged(const akMAT::Material* material) { changed.insert(material); }

void ShadedDrawContext::onMaterialDestroyed(const akMAT::Material* material) {
    watched.erase(material);
    changed.erase(material);  // the address may be reused by a new material
    auto found = cacheNames.find(material);
    if (found == cacheNames.end()) return;
    // The cache entry goes first because its name lives in the map entry erased below. Without a
    // device context or cache, just the name is forgotten.
    if (vnRen::DeviceContext* context = getDeviceContext())
        if (vnRen::FBOCache* cache = context->getFBOCache()) cache->remove(found->second);
    cacheNames.erase(found);
}

}  // namespace akGR
