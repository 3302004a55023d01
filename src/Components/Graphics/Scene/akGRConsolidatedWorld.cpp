/*
 * Keeps one draw object for each item and feeds those objects to the draw cache, whose groups the
 * shaded draw then renders. Items come and go through addItem and removeItem; prepare and draw
 * each update the cache first, so changes made since the last call are taken in. The world owns
 * the draw objects but not the items.
 */
#include "Graphics/Scene/akGRConsolidatedWorld.h"

#include "Geom/vnGeomCamera.h"
#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawObject.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/GL/vnGL.h"

namespace akGR {

namespace {
enum { kModelView = 0, kProjection = 1 };
}

ConsolidatedWorld::ConsolidatedWorld() : group(new vnRen::SimpleCacheGroup) {
    drawCache.open();
    drawCache.addGroup(group);
}

ConsolidatedWorld::~ConsolidatedWorld() {
    // The cache still lists the objects until it is destroyed after this
    // body; it only compares their addresses there.
    for (auto& entry : itemObjects) drawCache.removeObject(group, entry.second);
    for (auto& entry : itemObjects) delete entry.second;
    itemObjects.clear();
}

DrawObject* ConsolidatedWorld::findObject(DrawItem* item) const {
    const auto found = itemObjects.find(item);
    return found == itemObjects.end() ? nullptr : found->second;
}

void ConsolidatedWorld::addItem(DrawItem* item) {
    // A second object for the same item would replace the first in the map and leave that one in
    // the cache with no owner.
    if (itemObjects.count(item)) return;
    auto* object = new DrawObject(item);
    itemObjects[item] = object;
    drawCache.addObject(group, object);
}

void ConsolidatedWorld::removeItem(DrawItem* item) {
    const auto found = itemObjects.find(item);
    if (found == itemObjects.end()) return;
    DrawObject* object = found->second;
    // The cache must let go of the object before it is deleted.
    drawCache.removeObject(group, object);
    itemObjects.erase(found);
    delete object;
}

void ConsolidatedWorld::updateItem(DrawItem* item) {
    DrawObject* object = findObject(item);
    if (!object) return;
    // Done before the cache is told, so that the rebuild does not use the old algorithm.
    object->invalidateShadingAlg();
    drawCache.objectChanged(object);
}

void ConsolidatedWorld::prepare(DeviceContext* deviceContext, vnRen::SceneContext* scene) {
    drawCache.update();
    shadedDrawContext.setDeviceContext(deviceContext);
    shadedDraw.setContext(&shadedDrawContext);
    shadedDraw.preFrame(drawCache.getGroups(), scene);
}

void ConsolidatedWorld::draw(vnGeom::Camera& camera, DeviceContext* deviceContext, const ItemShaderFunction&,
                             const ItemFilter&, int) {
    drawCache.update();
    shadedDrawContext.setCamera(&camera);
    shadedDrawContext.setDeviceContext(deviceContext);
    shadedDraw.setContext(&shadedDrawContext);

    vnRen::StateMachine& machine = *deviceContext->getStateMachine();
    vnLinear::ProjMatrix projection;
    camera.getProjectionMatrix(projection);
    machine.setMatrixMode(kProjection);
    machine.loadMatrix(projection);
    machine.setMatrixMode(kModelView);
    machine.loadMatrix(camera.getViewMatrix());

    // Opaque objects fill the depth buffer first, with blending off. Transparent ones then draw
    // without writing depth, so one transparent surface does not hide another drawn after it.
    vnGL::glDisable(GL_BLEND);
    shadedDraw.drawOpaqueObjects(drawCache.getGroups(), false);
    vnGL::glEnable(GL_BLEND);
    vnGL::glDepthMask(GL_FALSE);
    shadedDraw.drawTransparentObjects(drawCache.getGroups(), false, true);
    // Depth writes must come back on, since glClear also skips a masked depth buffer.
    vnGL::glDepthMask(GL_TRUE);
    shadedDrawContext.clearChangedMaterials();
}

}  // namespace akGR
