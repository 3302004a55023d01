#pragma once

// The owner of everything that belongs to one GL context: the state machine,
// the texture cache, the shader-program cache and the named frame-buffer
// cache. Filled by initialize once a context is current and emptied by
// finalize while it still is.

#include "Base/vnList.h"
#include "Base/vnMap.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"

namespace vnGL {
class FrameBufferObject;
class ShaderObject;
class ShaderProgram;
}  // namespace vnGL

namespace vnRen {

class StateMachine;
class TextureCache;

// Orders sets of shader-object names: fewer names first, then the first
// differing name in ascending order decides.
struct CombinationLess {
    bool operator()(const vn::set<vnString::CString>& a, const vn::set<vnString::CString>& b) const;
};

// Compiled shader objects by name and linked programs by combination of names.
class ShaderProgramCache {
public:
    ShaderProgramCache() = default;
    ~ShaderProgramCache();
    ShaderProgramCache(const ShaderProgramCache&) = delete;
    ShaderProgramCache& operator=(const ShaderProgramCache&) = delete;

    // Compiles the pieces, in order, as one shader of the type (GL_VERTEX_SHADER
    // or GL_FRAGMENT_SHADER) under the name; the first registration of a name
    // wins and later ones are ignored.
    void addShaderObject(unsigned int type, const vnString::CString& name,
                         const vn::list<vnString::CString>& sources);
    // The program linking the named objects, made and cached on first use.
    // Null, with a message on the cache channel and nothing cached, when a
    // name is not registered. The cache keeps the program.
    vnGL::ShaderProgram* getProgram(const vn::set<vnString::CString>& names);

    vnRTB::Client client;
    vn::map<vnString::CString, vn::Reference<vnGL::ShaderObject>> shaderObjects;
    vn::map<vn::set<vnString::CString>, vn::Reference<vnGL::ShaderProgram>, CombinationLess> programs;
};

// Frame-buffer objects by name, owned.
class FBOCache {
public:
    FBOCache() = default;
    virtual ~FBOCache();
    FBOCache(const FBOCache&) = delete;
    FBOCache& operator=(const FBOCache&) = delete;

    vnGL::FrameBufferObject* find(const vnString::IString& name) const;
    // Takes ownership; callers insert only names find did not find.
    void insert(const vnString::IString& name, vnGL::FrameBufferObject* fbo);
    // Deletes the object stored under the name, if any.
    void remove(const vnString::IString& name);

    vn::map<vnString::IString, vnGL::FrameBufferObject*> objects;
};

class DeviceContext {
public:
    DeviceContext() = default;
    // Releases none of the services: finalize does.
    virtual ~DeviceContext() = default;
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    // Creates the GL machine, the texture cache, the shader-program cache and
    // the FBO cache, in that order.
    virtual void initialize();
    // Deletes them in the same order; the GL context must still be current.
    virtual void finalize();

    bool isInitialized() const { return stateMachine != nullptr; }
    StateMachine* getStateMachine() const { return stateMachine; }
    TextureCache* getTextureCache() const { return textureCache; }
    ShaderProgramCache* getShaderProgramCache() const { return shaderProgramCache; }
    FBOCache* getFBOCache() const { return fboCache; }

    StateMachine* stateMachine = nullptr;
    TextureCache* textureCache = nullptr;
    ShaderProgramCache* shaderProgramCache = nullptr;
    FBOCache* fboCache = nullptr;
};

}  // namespace vnRen
