/*
 * Creates and deletes the services tied to one GL context, and implements the shader-program and
 * frame-buffer caches among them. Shader objects are registered by name first; getProgram then
 * links a set of them on first request and answers later requests for the same set from its map.
 * The frame-buffer cache stores plain pointers and deletes them itself.
 */
#include "Render/Engine/vnRenDeviceContext.h"

#include <vector>

#include "Base/vnOSMessageLog.h"
#include "Render/Engine/vnRenDebug.h"
#include "Render/Engine/vnRenStateMachine.h"
#include "Render/Engine/vnRenTexture.h"
#include "Render/GL/vnGLFrameBufferObject.h"
#include "Render/GL/vnGLShader.h"

namespace vnRen {

// Comparing sizes first lets the loop advance both iterators with one end check. {"b"} sorts
// before {"a", "c"} because it is shorter. Equal sets give false both ways, which is how the map
// recognises a known combination.
bool CombinationLess::operator()(const vn::set<vnString::CString>& a,
                                 const vn::set<vnString::CString>& b) const {
    if (a.size() != b.size()) return a.size() < b.size();
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        if (*i < *j) return true;
        if (*j < *i) return false;
    }
    return false;
}

// ShaderProgramCache ------------------------------------------------------------------------

ShaderProgramCache::~ShaderProgramCache() {
    cacheDebugChannel().print("ShaderProgramCache::clear\n");
    programs.clear();
    shaderObjects.clear();
}

void ShaderProgramCache::addShaderObject(unsigned int type, const vnString::CString& name,
                                         const vn::list<vnString::CString>& sources) {
    if (shaderObjects.find(name) != shaderObjects.end()) return;
    // These pointers borrow the text of sources, so the list must stay unchanged until compile
    // returns.
    std::vector<const char*> texts;
    for (const vnString::CString& piece : sources) texts.push_back(piece.c_str());
    vn::Reference<vnGL::ShaderObject> object(new vnGL::ShaderObject(type));
    object->compile(int(texts.size()), texts.data());
    shaderObjects.insert(name, object);
}

vnGL::ShaderProgram* ShaderProgramCache::getProgram(const vn::set<vnString::CString>& names) {
    auto cached = programs.find(names);
    if (cached != programs.end()) return cached->second.get();
    vn::Reference<vnGL::ShaderProgram> program(new vnGL::ShaderProgram);
    for (const vnString::CString& name : names) {
        auto object = shaderObjects.find(name);
        if (object == shaderObjects.end()) {
            cacheDebugChannel().print("Failed to find shader object '%s'.\n", name.c_str());
            // The half-built program is dropped with its local reference, so the same set can
            // succeed once the missing name is registered.
            return nullptr;
        }
        program->attach(*object->second);
    }
    program->link();
    programs.insert(names, program);
    return program.get();
}

// FBOCache ----------------------------------------------------------------------------------

FBOCache::~FBOCache() {
    // The map holds plain pointers, so clearing it alone would leak the frame buffers.
    for (auto& entry : objects) delete entry.second;
    objects.clear();
}

vnGL::FrameBufferObject* FBOCache::find(const vnString::IString& name) const {
    auto found = objects.find(name);
    return found == objects.end() ? nullptr : found->second;
}

void FBOCache::insert(const vnString::IString& name, vnGL::FrameBufferObject* fbo) {
    objects.insert(name, fbo);
}

void FBOCache::remove(const vnString::IString& name) {
    auto found = objects.find(name);
    if (found == objects.end()) return;
    delete found->second;
    objects.erase(found);
}

// DeviceContext -----------------------------------------------------------------------------

void DeviceContext::initialize() {
    renderDebugChannel().print("DeviceContext::initialize\n");
    stateMachine = new GLMachine;
    // The texture cache is handed the state machine, which must therefore exist first.
    textureCache = new TextureCache(stateMachine);
    shaderProgramCache = new ShaderProgramCache;
    fboCache = new FBOCache;
}

void DeviceContext::finalize() {
    renderDebugChannel().print("DeviceContext::finalize\n");
    delete stateMachine;
    // A null state machine makes isInitialized false, and the nulled pointers leave a second
    // finalize with nothing to delete.
    stateMachine = nullptr;
    delete textureCache;
    textureCache = nullptr;
    delete shaderProgramCache;
    shaderProgramCache = nullptr;
    delete fboCache;
    fboCache = nullptr;
}

}  // namespace vnRen
