/*
 * Runs a frame over an ordered list of render targets and keeps the state around it: device
 * context, frame-buffer pool, current scene, ids and one draw data per owner. draw signals,
 * prepares GL if the context is not yet initialised, lets each target draw and signals again. Draw
 * data can end from either side, through its own destructor or through forgetDrawData, and its
 * attached pointer decides which side deletes.
 */
#include "Graphics/Scene/akGRDrawSystem.h"

#include <list>
#include <set>
#include <unordered_map>

#include "Graphics/Scene/akGRDeviceContext.h"
#include "Graphics/Scene/akGRDrawItem.h"
#include "Graphics/Scene/akGRFBOPool.h"
#include "Graphics/Scene/akGRRenderTarget.h"
#include "Graphics/Scene/akGRScene.h"
#include "Render/Engine/vnRenVBO.h"
#include "Render/GL/vnGL.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"

namespace akGR {

namespace {
constexpr int kDrawChannel = 37;
}

class DrawSystem::Impl {
public:
    // Members are initialised in declaration order, so fboPool must stay declared ahead of
    // deviceContext, which may be built with it.
    Impl(DeviceContext* borrowed)
        : fboPool(new FBOPool),
          deviceContext(borrowed ? borrowed : new DeviceContext(fboPool)),
          ownsDeviceContext(!borrowed) {}

    ~Impl() {
        // Deleting a draw data erases nothing here once it is detached.
        std::unordered_map<const void*, DrawData*> left;
        // Emptying the map first keeps a forgetDrawData call made during the deletions from
        // erasing entries under this loop.
        left.swap(drawDataByOwner);
        for (auto& [owner, data] : left) {
            data->detach();
            delete data;
        }
        currentScene = nullptr;
        if (ownsDeviceContext) {
            if (deviceContext->isInitialized()) deviceContext->finalize();
            delete deviceContext;
        }
        renderTargets.clear();
        // Goes after the owned device context, which was given a pointer to it.
        delete fboPool;
    }

    FBOPool* fboPool;
    std::set<int> idsInUse;
    // Looked up on every emission, by owners scattered over the heap.
    std::unordered_map<const void*, DrawData*> drawDataByOwner;
    std::list<vn::Reference<RenderTarget>> renderTargets;
    vn::Reference<Scene> currentScene;
    DeviceContext* deviceContext;
    bool ownsDeviceContext;
};

DrawSystem::DrawSystem() : mImpl(new Impl(nullptr)) {}

DrawSystem::DrawSystem(DeviceContext* borrowed) : mImpl(new Impl(borrowed)) {}

DrawSystem::~DrawSystem() {
    if (mOwnsImpl) delete mImpl;
    afterDraw.disconnectAll();
    beforeDraw.disconnectAll();
}

DeviceContext* DrawSystem::getDeviceContext() const { return mImpl->deviceContext; }

vn::Reference<Scene> DrawSystem::getScene() const { return mImpl->currentScene; }

vn::Reference<Scene> DrawSystem::setScene(const vn::Reference<Scene>& scene) {
    vn::Reference<Scene> previous = mImpl->currentScene;
    mImpl->currentScene = scene;
    return previous;
}

FBOKey DrawSystem::acquireFBO(int width, int height, bool depth, bool mipmaps, bool multisample) {
    return mImpl->fboPool->acquire(width, height, depth, mipmaps, multisample);
}

// Relies on the set being sorted: with 1, 2 and 4 in use the candidate reaches 3, meets 4 and
// stops, so 3 is returned. An empty set gives 1.
int DrawSystem::allocateId() {
    int candidate = 1;
    for (int used : mImpl->idsInUse) {
        if (used != candidate) break;
        ++candidate;
    }
    mImpl->idsInUse.insert(candidate);
    return candidate;
}

bool DrawSystem::releaseId(int id) { return mImpl->idsInUse.erase(id) != 0; }

DrawData* DrawSystem::getDrawData(const void* owner, bool create) {
    auto found = mImpl->drawDataByOwner.find(owner);
    if (found != mImpl->drawDataByOwner.end()) return found->second;
    if (!create) return nullptr;
    DrawData* data = new DrawData(this, owner);
    mImpl->drawDataByOwner.emplace(owner, data);
    return data;
}

void DrawSystem::forgetDrawData(const void* owner) {
    auto found = mImpl->drawDataByOwner.find(owner);
    if (found == mImpl->drawDataByOwner.end()) return;
    DrawData* data = found->second;
    mImpl->drawDataByOwner.erase(found);
    // Still attached means the call did not come from the draw data's destructor, so the object is
    // deleted here, and detaching first keeps that destructor from calling back. A call from the
    // destructor finds it detached and only the map entry goes.
    if (data->isAttached() == this) {
        data->detach();
        delete data;
    }
}

void DrawSystem::addRenderTarget(const vn::Reference<RenderTarget>& target, bool atFront) {
    if (atFront)
        mImpl->renderTargets.push_front(target);
    else
        mImpl->renderTargets.push_back(target);
}

void DrawSystem::removeRenderTarget(const vn::Reference<RenderTarget>& target) {
    // By address: the argument may be one of the list's own entries.
    RenderTarget* wanted = target.get();
    mImpl->renderTargets.remove_if(
        [wanted](const vn::Reference<RenderTarget>& t) { return t.get() == wanted; });
}

vn::Reference<RenderTarget> DrawSystem::createRenderTarget() {
    return vn::Reference<RenderTarget>(new RenderTarget);
}

// The target is not part of the frame until addRenderTarget puts it in the list.
vn::Reference<TextureRenderTarget> DrawSystem::createTextureRenderTarget(const FBOKey& key) {
    vn::Reference<TextureRenderTarget> target(new TextureRenderTarget(key, mImpl->deviceContext));
    target->drawSystem = this;
    return target;
}

void DrawSystem::prepareFrame() {
    if (!vnGL::entryPointsInitialized()) vnGL::initializeEntryPoints();
    if (mImpl->deviceContext->isInitialized()) return;
    mImpl->deviceContext->initialize();
    // Reached only when this call initialised the context. 2147483647 is the largest 32-bit signed
    // integer, so count and total are in effect unbounded; 23068672 is 22 * 1024 * 1024.
    vnRen::VBOPool::Limits limits;
    limits.maxCount = 2147483647;
    limits.maxTotalBytes = 2147483647;
    limits.minSize = 0;
    limits.maxSize = 23068672;
    vnRen::VBOPool::get().setLimits(limits);
}

void DrawSystem::draw() {
    beforeDraw.send();
    {
        // The block ends both debug scopes before afterDraw is sent.
        akSupport::DebugScope scope("draw", kDrawChannel);
        scope.print("-----Begin DrawSystem draw-----");
        prepareFrame();
        // A target appended while another draws is reached in the same frame, because list
        // insertion leaves the iterator valid.
        for (auto it = mImpl->renderTargets.begin(); it != mImpl->renderTargets.end(); ++it) {
            vn::Reference<RenderTarget> target = *it;
            target->draw();
        }
        akSupport::DebugScope end("draw", kDrawChannel);
        end.print("-----End DrawSystem draw-----\n");
    }
    afterDraw.send();
}

void DrawSystem::finish() { vnGL::glFinish(); }

DrawSystem* currentDrawSystem() { return akSupport::CallInfo::current().get<DrawSystem>(); }

}  // namespace akGR
