#pragma once

// What a viewport draws: a scene told about its draw items, drawing for a
// camera; the worlds that hold items for drawing; the scene context of a
// frame; the shaded-draw context that watches materials; and the interface
// that renders text into images.

#include <boost/function.hpp>
#include <cstdint>
#include <map>
#include <set>

#include "Base/vnList.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Render/Engine/vnRenShading.h"

namespace akMAT {
class Material;
}
namespace vnGeom {
class Camera;
struct BoundingBox;
}  // namespace vnGeom
namespace vnImage {
class Image;
}

namespace akGR {

class DeviceContext;
class DrawItem;
class Shader;

// True to leave an item out.
using ItemFilter = boost::function<bool(const DrawItem*)>;
// Stores the shader with which a world draws an item.
using ItemShaderFunction = boost::function<void(vn::Reference<Shader>&, DeviceContext*, DrawItem*)>;

class Scene : public vn::ReferenceCount {
public:
    explicit Scene(DeviceContext* context) : deviceContext(context) {}
    ~Scene() override = default;

    enum Change { kAdded = 0, kRemoved = 1, kModified = 2 };
    virtual void itemChanged(DrawItem* item, int change) = 0;
    // Into the currently bound target.
    virtual void draw(vnGeom::Camera& camera) = 0;
    virtual const vn::list<DrawItem*>& getItems() const = 0;
    // Over the items the filter (may be empty) does not reject.
    virtual void getBoundingBox(vnGeom::BoundingBox& box, const ItemFilter& filter) = 0;
    // Names the unfiltered bounds while they stay as last built: one nonzero
    // stamp is one box, and a stamp is never given twice. 0: not known.
    virtual std::uint64_t boundsStamp() const { return 0; }
    // "Scene: <name>" in a "log" scope on the drawing channel.
    virtual void log();

    void setName(const vnString::IString& value) { name = value; }
    const vnString::IString& getName() const { return name; }
    DeviceContext* getDeviceContext() const { return deviceContext; }

    DeviceContext* deviceContext;
    vnString::IString name;
};

class SceneContext;

class World : public vn::ReferenceCount {
public:
    ~World() override = default;

    virtual void addItem(DrawItem* item) = 0;
    virtual void removeItem(DrawItem* item) = 0;
    virtual void updateItem(DrawItem* item) = 0;
    virtual void prepare(DeviceContext* deviceContext, vnRen::SceneContext* scene) = 0;
    virtual void draw(vnGeom::Camera& camera, DeviceContext* deviceContext,
                      const ItemShaderFunction& shaderOf, const ItemFilter& filter, int flag) = 0;
    virtual void getBoundingBox(vnGeom::BoundingBox& box, const ItemFilter& filter) = 0;
};

class SceneContext : public vnRen::SceneContext {
public:
    World* world = nullptr;
    bool changed = true;
};

// Watches the materials the shading passes prepare, and remembers the name
// of each material's frame buffer in the device context's FBO cache so that
// it goes with the material.
class ShadedDrawContext : public vnRen::ShadedDrawContext {
public:
    ShadedDrawContext() = default;
    ~ShadedDrawContext() override;
    ShadedDrawContext(const ShadedDrawContext&) = delete;
    ShadedDrawContext& operator=(const ShadedDrawContext&) = delete;

    // Layered materials have their layers watched too. The material must not be null.
    void watchMaterial(const akMAT::Material* material);
    bool hasMaterialChanged(const akMAT::Material* material) const;
    void clearChangedMaterials() { changed.clear(); }
    void setMaterialCacheName(const akMAT::Material* material, const vnString::IString& name);

    void onMaterialChanged(const akMAT::Material* material);
    void onMaterialDestroyed(const akMAT::Material* material);

    vnRTB::Client client;
    std::set<const akMAT::Material*> watched;
    std::set<const akMAT::Material*> changed;
    std::map<const akMAT::Material*, vnString::IString> cacheNames;
};

// Renders a text in a font into an image; the host provides it.
class StringRenderer {
public:
    struct TextStyle {
        vnString::IString fontName;
        double fontSize = 12;
    };

    virtual ~StringRenderer() = default;
    virtual vn::Reference<vnImage::Image> render(const vnString::IString& text, const TextStyle& style) = 0;
};

}  // namespace akGR
