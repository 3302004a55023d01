#pragma once

// The glue between Lua 5.1 and the system's objects: a holder of one Lua
// state that runs the prelude and a script and fetches the object the script
// left in the registry, the wrapping of objects as userdata blocks, and the
// readers that C functions use to pull values out of Lua tables.
//
// Scripts run in a state without os, io, package, debug, dofile, loadfile,
// load, loadstring, require and newproxy: data files come from users and must
// not reach the file system, the process or the finalisers. Files are read as
// text only (a precompiled chunk is refused: Lua trusts the sizes in one),
// and each runs under a limit of work and of memory.
//
// The readers never raise Lua errors (a Lua error would unwind through C++
// frames): tables are read raw, and values of the wrong kind are skipped.

#include <chrono>
#include <lua.hpp>
#include <span>
#include <type_traits>

#include "Base/vnLinear.h"
#include "Base/vnLinearGeometry.h"
#include "Base/vnMap.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"

namespace vnOS {
class Filename;
}

namespace akRES {

// The limits of one script run, far above what real data files need: the
// largest shipped one takes 150 steps and 40 kB with the libraries.
struct LuaLimits {
    // Lua virtual-machine instructions, function calls (also those a library
    // function makes: a sort's comparisons, foreachi's callbacks), and steps
    // of the string functions' work (matching, repeating, replacing).
    long long steps = 10'000'000;
    // Bytes the state may hold, the libraries included.
    size_t memory = size_t(32) << 20;
    // Wall-clock time, looked at with every count, every block of text the
    // parser reads and every allocation, for the work no count reaches (the
    // parser's, a lookup among texts that hash alike).
    double seconds = 5.0;
};

// Owns one Lua state between open and close.
class LuaParser {
public:
    LuaParser() = default;
    // Closes a state still open.
    ~LuaParser();
    LuaParser(const LuaParser&) = delete;
    LuaParser& operator=(const LuaParser&) = delete;

    // A new sandboxed state with the base (less the loaders and newproxy),
    // string, table and math libraries. Null when Lua had no memory.
    lua_State* open();
    void close();
    lua_State* state() const { return mState; }

    // The limits of the runs that follow.
    void setLimits(const LuaLimits& limits) { mGuard.limits = limits; }

    // Runs the prelude "Resources.lua" of the loader's resources folder (none
    // when the call context holds no loader), then the file; each one that
    // fails prints "Lua parse failed: <message>". Returns the T stored in the
    // registry under key, or empty when the value there is no T block.
    template <class T>
    vn::Reference<T> parse(const vnOS::Filename& file, const char* key);

    // Loads and runs one text file under the limits; false (and the failure
    // printed) when it fails, is precompiled, or passes a limit, even when
    // the script caught that error itself.
    bool run(const char* path);

    // What the state's allocator and hook share: the limits and the use so
    // far. Public for the allocator and the hook only.
    struct Guard {
        LuaLimits limits;
        lua_State* state = nullptr;
        size_t used = 0;
        bool limited = false;  // only while Lua loads or runs a script, under pcall
        long long steps = 0;
        std::chrono::steady_clock::time_point deadline;
        vnString::CString stopped;  // why the run was stopped; empty while it may go on
    };

private:
    void* runAndFetch(const vnOS::Filename& file, const char* key, const vnString::CString& tableName);

    lua_State* mState = nullptr;
    Guard mGuard;
};

// Stops the running script for good: raises a Lua error and makes every later
// instruction raise one, so a script that catches it cannot go on; the run
// then fails with "<file>: <reason>". In a state that no LuaParser opened it
// only raises the error. Call it before any C++ object lives in the frame.
int stopScript(lua_State* L, const char* reason);

// Counts steps of work done inside a C function (string matching) toward
// the running script's step limit, and checks its time; past either, stops
// the script as stopScript does. Nothing in a state that no LuaParser
// opened. Call it before any C++ object lives in the frame.
void chargeSteps(lua_State* L, long long steps, const char* where = " in a string function");

// Puts string.find, match, gmatch, gsub and rep whose work is counted by
// chargeSteps in place of Lua's own in L's string table.
void boundStringFunctions(lua_State* L);

// Puts unpack, print, collectgarbage, table.insert, table.remove and
// table.sort whose work is counted or bounded in place of Lua's own.
void boundLibraryFunctions(lua_State* L);

// A function the sandbox offers scripts: its library ("" for the globals),
// its name, and the bound on its work and memory.
struct OfferedFunction {
    const char* library;
    const char* name;
    const char* bound;
};

// Every function a LuaParser's state offers, and those the property-list
// reader adds (dict, array, plist).
std::span<const OfferedFunction> offeredFunctions();

// The absolute form of a stack index (pseudo-indices stay as they are).
inline int absoluteIndex(lua_State* L, int index) {
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

// The wrapping of T as a userdata block of one pointer. Reference-counted
// objects carry one reference per block; other objects are owned by the
// block.
template <class T>
struct UserData {
    // The registry name of T's metatable; the same in every state.
    inline static vnString::CString s_tableName;

    // Registers T's metatable under name and leaves it on the stack. Scripts
    // cannot reach it (getmetatable gives false), so they cannot call the
    // finaliser themselves.
    static void initialize(lua_State* L, const char* name) {
        s_tableName = name;
        luaL_newmetatable(L, name);
        lua_pushstring(L, "__gc");
        lua_pushcclosure(L, &UserData::collect, 0);
        lua_settable(L, -3);
        lua_pushstring(L, "__metatable");
        lua_pushboolean(L, 0);
        lua_settable(L, -3);
    }

    // The finaliser. Issue 115: it trusted its argument, so any userdata
    // reached it as a T; anything else is a Lua error now.
    static int collect(lua_State* L) {
        T** block = static_cast<T**>(luaL_checkudata(L, 1, s_tableName.c_str()));
        if (*block) {
            T* object = *block;
            *block = nullptr;
            if constexpr (std::is_base_of_v<vn::ReferenceCount, T>)
                object->release();
            else
                delete object;
        }
        return 0;
    }

    // Pushes a new block holding object (with a reference, or owning it).
    static void push(lua_State* L, T* object) {
        T** block = static_cast<T**>(lua_newuserdata(L, sizeof(T*)));
        *block = object;
        if constexpr (std::is_base_of_v<vn::ReferenceCount, T>)
            if (object) object->retain();
        lua_getfield(L, LUA_REGISTRYINDEX, s_tableName.c_str());
        lua_setmetatable(L, -2);
    }

    // The object of the T block at index; null for anything else.
    static T* get(lua_State* L, int index) {
        if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
        index = absoluteIndex(L, index);
        if (!isT(L, index)) return nullptr;
        return *static_cast<T**>(lua_touserdata(L, index));
    }

    // Whether the value at the absolute index has T's metatable.
    static bool isT(lua_State* L, int index) {
        if (!lua_getmetatable(L, index)) return false;
        lua_getfield(L, LUA_REGISTRYINDEX, s_tableName.c_str());
        const bool same = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
        return same;
    }
};

// Fills out from the Lua sequence at index: a slot whose element is a T block
// takes its object; any other slot keeps what it held, so calls for two
// classes on one vector merge the two by position.
template <class T>
struct GetUserDataArray {
    template <class V>
    void operator()(vn::vector<V>& out, lua_State* L, int index) const {
        index = absoluteIndex(L, index);
        if (!lua_istable(L, index)) return;
        const int n = static_cast<int>(lua_objlen(L, index));
        if (n > out.size()) out.resize(n, V());
        for (int i = 0; i < n; ++i) {
            lua_rawgeti(L, index, i + 1);
            if (T* object = UserData<T>::get(L, -1)) out[i] = object;
            lua_pop(L, 1);
        }
    }
};

// The objects by name (the class's getName); the last object of a name wins
// and empty pointers are skipped.
template <class T>
vn::map<vnString::CString, vn::Reference<T>> asMap(const vn::vector<T*>& objects) {
    vn::map<vnString::CString, vn::Reference<T>> map;
    for (T* object : objects)
        if (object) map[object->getName()] = object;
    return map;
}

// Typed field readers of the Lua table at one stack index. Each returns false,
// leaving out unchanged, when the field is missing or of another kind.
class Table {
public:
    Table(lua_State* L, int index) : mState(L), mIndex(absoluteIndex(L, index)) {}

    // A string or a number (in Lua's text form).
    bool get(const char* name, vnString::CString& out) const;
    // A number, truncated toward zero (saturated at the int range, NaN as 0).
    bool get(const char* name, int& out) const;
    // A boolean only.
    bool get(const char* name, bool& out) const;
    // A table of numbers; a missing second number reads as 0.
    bool get(const char* name, vnLinear::Point2& out) const;
    bool get(const char* name, vnLinear::Interval& out) const;
    // Any userdata: true, and out is its object when it is a T block, else
    // null.
    template <class T>
    bool get(const char* name, T*& out) const {
        if (!push(name)) return false;
        const int type = lua_type(mState, -1);
        const bool found = type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA;
        if (found) out = UserData<T>::get(mState, -1);
        lua_pop(mState, 1);
        return found;
    }

private:
    // Pushes the field; false, with nothing pushed, when the value at the
    // index is no table.
    bool push(const char* name) const;
    bool getPair(const char* name, double& first, double& second) const;

    lua_State* mState;
    int mIndex;
};

// The text of the field name of the table that is argument 1 of the running
// C function; empty when the field is nil or argument 1 is no table.
vnString::CString getStringField(lua_State* L, const char* name);

// Appends the numbers of the Lua sequence at index, up to its first nil; a
// value that is not a number gives 0.
void readNumberList(lua_State* L, int index, vn::vector<double>& out);

template <class T>
vn::Reference<T> LuaParser::parse(const vnOS::Filename& file, const char* key) {
    return vn::Reference<T>(static_cast<T*>(runAndFetch(file, key, UserData<T>::s_tableName)));
}

}  // namespace akRES
