#include "Resources/akRESLua.h"

#include <boost/function/function_base.hpp>
#include <cstdio>

#include "Base/vnFilename.h"
#include "Resources/PropertyList/akPLST.h"
#include "Resources/akRESLoader.h"
#include "Support/akCallInfo.h"

namespace akRES {

namespace {

// The loader of the current call context, if any.
Loader* currentLoader() {
    try {
        return akSupport::CallInfo::current().get<Loader>();
    } catch (const boost::bad_function_call&) {
        return nullptr;
    }
}

void openLibrary(lua_State* L, lua_CFunction open, const char* name) {
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

}  // namespace

LuaParser::~LuaParser() { close(); }

lua_State* LuaParser::open() {
    close();
    mState = luaL_newstate();
    if (!mState) return nullptr;
    // Issue 63: the standard libraries gave data files os.execute, io.open and
    // the file loaders.
    openLibrary(mState, luaopen_base, "");
    openLibrary(mState, luaopen_table, LUA_TABLIBNAME);
    openLibrary(mState, luaopen_string, LUA_STRLIBNAME);
    openLibrary(mState, luaopen_math, LUA_MATHLIBNAME);
    for (const char* name : {"dofile", "loadfile", "load", "loadstring", "require", "module"}) {
        lua_pushnil(mState);
        lua_setfield(mState, LUA_GLOBALSINDEX, name);
    }
    return mState;
}

void LuaParser::close() {
    if (mState) lua_close(mState);
    mState = nullptr;
}

bool LuaParser::run(const char* path) {
    int status = luaL_loadfile(mState, path);
    if (status == 0) status = lua_pcall(mState, 0, LUA_MULTRET, 0);
    if (status == 0) return true;
    // Issue 63: an error value that is no string (error({})) has no text.
    const char* message = lua_tostring(mState, -1);
    std::printf("Lua parse failed: %s\n", message ? message : luaL_typename(mState, -1));
    std::fflush(stdout);
    lua_pop(mState, 1);
    return false;
}

void* LuaParser::runAndFetch(const vnOS::Filename& file, const char* key,
                             const vnString::CString& tableName) {
    if (!mState) return nullptr;
    // Lua reads and prints numbers through the C library: keep them in the
    // "C" form whatever the process locale is.
    const vnString::Utf8Scope numbersInCForm;
    // Without a loader there is no prelude; the file still runs.
    if (Loader* loader = currentLoader()) {
        const vnOS::Filename prelude =
            makeFilename(loader->getResourcesFolder(), vnString::IString("Resources.lua"));
        run(prelude.path.asCString());
    }
    run(file.path.asCString());
    lua_settop(mState, 0);

    void* object = nullptr;
    lua_getfield(mState, LUA_REGISTRYINDEX, key);
    if (lua_type(mState, -1) == LUA_TUSERDATA && lua_getmetatable(mState, -1)) {
        lua_getfield(mState, LUA_REGISTRYINDEX, tableName.c_str());
        if (lua_rawequal(mState, -1, -2)) object = *static_cast<void**>(lua_touserdata(mState, -3));
        lua_pop(mState, 2);
    }
    lua_pop(mState, 1);
    return object;
}

bool Table::push(const char* name) const {
    if (!lua_istable(mState, mIndex)) return false;
    lua_pushstring(mState, name);
    lua_rawget(mState, mIndex);
    return true;
}

bool Table::get(const char* name, vnString::CString& out) const {
    if (!push(name)) return false;
    const bool found = lua_isstring(mState, -1);
    if (found) {
        size_t length = 0;
        const char* text = lua_tolstring(mState, -1, &length);
        out = vnString::CString(text, static_cast<int32_t>(length));
    }
    lua_pop(mState, 1);
    return found;
}

bool Table::get(const char* name, int& out) const {
    if (!push(name)) return false;
    const bool found = lua_isnumber(mState, -1);
    if (found) out = akPLST::saturatingInt(lua_tonumber(mState, -1));
    lua_pop(mState, 1);
    return found;
}

bool Table::get(const char* name, bool& out) const {
    if (!push(name)) return false;
    const bool found = lua_type(mState, -1) == LUA_TBOOLEAN;
    if (found) out = lua_toboolean(mState, -1);
    lua_pop(mState, 1);
    return found;
}

bool Table::getPair(const char* name, double& first, double& second) const {
    if (!push(name)) return false;
    const bool found = lua_istable(mState, -1);
    if (found) {
        vn::vector<double> numbers;
        readNumberList(mState, -1, numbers);
        first = numbers.size() > 0 ? numbers[0] : 0;
        second = numbers.size() > 1 ? numbers[1] : 0;
    }
    lua_pop(mState, 1);
    return found;
}

bool Table::get(const char* name, vnLinear::Point2& out) const {
    double x = 0, y = 0;
    if (!getPair(name, x, y)) return false;
    out.set(x, y);
    return true;
}

bool Table::get(const char* name, vnLinear::Interval& out) const {
    double lo = 0, hi = 0;
    if (!getPair(name, lo, hi)) return false;
    out.set(lo, hi);
    return true;
}

vnString::CString getStringField(lua_State* L, const char* name) {
    if (!lua_istable(L, 1)) return vnString::CString();
    lua_pushstring(L, name);
    lua_rawget(L, 1);
    vnString::CString text;
    if (!lua_isnil(L, -1)) {
        size_t length = 0;
        if (const char* p = lua_tolstring(L, -1, &length))
            text = vnString::CString(p, static_cast<int32_t>(length));
    }
    lua_pop(L, 1);
    return text;
}

void readNumberList(lua_State* L, int index, vn::vector<double>& out) {
    index = absoluteIndex(L, index);
    if (!lua_istable(L, index)) return;
    for (int k = 1;; ++k) {
        lua_rawgeti(L, index, k);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return;
        }
        out.push_back(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
}

}  // namespace akRES
