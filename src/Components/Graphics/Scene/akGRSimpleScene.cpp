/*
 * Keeps the same items in two places, a plain list that getItems hands out and a list world that
 * does the drawing and the bounds, and itemChanged keeps both in step. The constructor fills three
 * render state objects once, and draw applies them before it passes the camera to the world. After
 * drawing, only the depth state is set back to a fixed setting.
 */
#include "Graphics/Scene/akGRSimpleScene.h"

#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRGeometryDraw.h"
#include "Graphics/Scene/akGRListWorld.h"
#include "Render/Engine/vnRenStateMachine.h"

namespace akGR {

namespace {
// Engine codes of the render states.
enum { kLessOrEqual = 1, kSourceAlpha = 4, kOneMinusSourceAlpha = 10, kAdd = 0 };
}  // namespace

SimpleScene::SimpleScene(DeviceContext* context, bool depth)
    : Scene(context),
      world(new ListWorld(depth)),
      blendState(new vnRen::BlendState),
      depthState(new vnRen::DepthStencilState),
      rasterizerState(new vnRen::RasterizerState),
      depthEnabled(depth) {
    // With the test off nothing is rejected by depth, so overlapping items cover one another
    // purely in drawing order. The depth function then has no effect and is left alone.
    if (depthEnabled) {
        depthState->setDepthFunc(kLessOrEqual);
        depthState->setDepthTest(true);
        depthState->setDepthWrite(true);
    } else {
        depthState->setDepthTest(false);
        depthState->setDepthWrite(false);
    }
    blendState->setBlendEnable(true);
    // Blends by source alpha: at alpha 0.25 the result is 0.25 of the new colour plus 0.75 of what
    // is already there.
    blendState->setBlendFunc(kSourceAlpha, kOneMinusSourceAlpha);
    blendState->setBlendEquation(kAdd);
    rasterizerState->setCullEnable(false);
}

SimpleScene::~SimpleScene() {
    // The three states are raw pointers owned by the scene, while the world is released through
    // its reference. The items are only borrowed and are not deleted here.
    delete blendState;
    delete depthState;
    delete rasterizerState;
}

void SimpleScene::itemChanged(DrawItem* item, int change) {
    switch (change) {
        case kAdded:
            items.push_back(item);
            world->addItem(item);
            break;
        case kRemoved:
            items.remove(item);
            world->removeItem(item);
            break;
        case kModified:
            // The list holds pointers, so a modified item needs no change there; only the world is
            // told.
            world->updateItem(item);
            break;
        default:
            break;
    }
}

void SimpleScene::draw(vnGeom::Camera& camera) {
    vnRen::StateMachine& machine = *deviceContext->getStateMachine();
    machine.applyDepthStencilState(*depthState);
    machine.applyBlendState(*blendState);
    machine.applyRasterizerState(*rasterizerState);
    setGLViewport(camera);
    world->draw(camera, deviceContext, &itemShader, ItemFilter(), 0);
    // A separate state is needed because depthState may have testing and writing off. Left that
    // way, a later GL depth clear would do nothing, since clearing obeys the depth write mask.
    vnRen::DepthStencilState restore;
    restore.setDepthFunc(kLessOrEqual);
    restore.setDepthTest(true);
    restore.setDepthWrite(true);
    machine.applyDepthStencilState(restore);
}

void SimpleScene::getBoundingBox(vnGeom::BoundingBox& box, const ItemFilter& filter) {
    world->getBoundingBox(box, filter);
}

}  // namespace akGR
