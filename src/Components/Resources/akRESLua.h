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
// Tables are read raw, and values of the wrong kind are skipped; which
// readers may raise a Lua error is said with each (step 1 and step 2 below).

#include <chrono>
#include <lua.hpp>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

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
        // Bytes the script's functions copied out of Lua into C++ objects
        // (chargeCopy), held against the same memory limit as Lua's own.
        double copied = 0;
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

// Counts bytes a C function is about to copy out of Lua into C++ objects
// (texts, the slots of lists, the nodes of maps) toward the running
// script's memory limit, as Lua's own allocations count; past it, stops the
// script as the allocator does ("needs more than 32 MB of memory"). The
// count lasts the state's life: objects handed to C++ stay made. Nothing in
// a state that no LuaParser opened. Call it before any C++ object lives in
// the frame.
void chargeCopy(lua_State* L, double bytes);
// What copying the value at index into a C++ text costs: its bytes when it
// is a string, and the text's own holder.
double textCopyCost(lua_State* L, int index);
// What a C++ text or a slot of a list or map costs beside its bytes.
inline constexpr double kCopyOverhead = 64;

// A C function whose step 2 may throw a C++ exception (an allocation that
// fails): the exception is caught here, so that none crosses Lua's frames,
// and the script is stopped ("ran out of memory in a script function").
template <lua_CFunction F>
int withoutExceptions(lua_State* L) {
    const char* reason = nullptr;
    try {
        return F(L);
    } catch (const std::bad_alloc&) {
        reason = "ran out of memory in a script function";
    } catch (...) {
        reason = "failed in a script function";
    }
    return stopScript(L, reason);
}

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
    // The arguments Lua 5.1's own function turns into integers, which the
    // sandbox checks with integerArgument before it runs: the positions
    // ("23"), "*" for every one, "%" for those its format's %c, %d, %i, %o,
    // %u, %x and %X take, "R" for math.random's bounds and the width of
    // their interval; empty when it takes none or is replaced by one that
    // checks its own.
    const char* integers = "";
    // Whether those positions take Lua's 64-bit integers rather than ints.
    bool wide = false;
    // The reader that adds the function beside the libraries; empty for the
    // libraries' own.
    const char* reader = "";
};

// Every function a LuaParser's state offers, and those the readers add: the
// property-list reader's dict, array and plist, the resource scripts' and
// the property scripts' functions.
std::span<const OfferedFunction> offeredFunctions();

// The integers a C function takes: whole numbers least <= n < end (the
// bounds are exact doubles), and their range in words.
struct IntegerRange {
    double least;
    double end;
    const char* text;
};
inline constexpr IntegerRange kIntRange{-2147483648.0, 2147483648.0, "-2147483648..2147483647"};
inline constexpr IntegerRange kWideRange{-9223372036854775808.0, 9223372036854775808.0,
                                         "-9223372036854775808..9223372036854775807"};
inline constexpr IntegerRange kUnsignedWideRange{0.0, 18446744073709551616.0, "0..18446744073709551615"};

// The reals a C function takes: finite numbers of at most most in size, and
// their range in words.
struct RealRange {
    double most;
    const char* text;
};
inline constexpr RealRange kFloatRange{3.4028234663852886e38, "-3.4028235e+38..3.4028235e+38 (a float)"};

// The whole part of value (cut toward zero, as Lua 5.1's casts cut) when it
// lies in range; false for NaN, the infinities and values outside.
bool wholeNumber(double value, const IntegerRange& range, double& whole);

// The one conversion of a Lua number to an integer for every C function Lua
// reaches: the number (or text of a number) at arg, cut toward zero; when
// it is NaN, infinite or outside range, the Lua error "bad argument #arg to
// 'f' (number X outside RANGE)". otherwise for none or nil; a value that is
// no number raises Lua's "number expected". range lies within long long.
// Like every function here that may raise, call it before any C++ object
// lives in the frame.
long long integerArgument(lua_State* L, int arg, const IntegerRange& range, long long otherwise);
long long integerArgument(lua_State* L, int arg, const IntegerRange& range);
// Refuses the number at arg as integerArgument does unless it is an
// integer in range (Lua 5.1's own function converts it).
void checkIntegerArgument(lua_State* L, int arg, const IntegerRange& range);

// A C function that makes C++ objects from its arguments works in two steps,
// since a Lua error unwinds by longjmp and skips C++ destructors. Step 1,
// with no C++ object alive, does everything that may raise: pushing fields,
// turning numbers into text, checking numbers, making the result's block
// (UserData::newBlock). Step 2 makes the objects from values already on the
// stack, with calls that never raise (no allocation, no collection step),
// and hands them to the block.

// Step 1: pushes field name of the table at index (nil when the value there
// is no table) and returns its stack index; a number is turned into its text
// in place, so textAt reads it.
int pushTextField(lua_State* L, int table, const char* name);
// Step 1: turns the number at index into its text in place.
void textInPlace(lua_State* L, int index);
// Step 1: pushes field name (nil when no table) and returns its stack index;
// when it is a table, its numbers (up to its first nil) are refused when not
// finite, as for argument table.
int pushNumbersField(lua_State* L, int table, const char* name);
// Step 1: refuses the numbers of the list at index (up to its first nil)
// that are not finite, naming argument arg (and field, when not null).
void requireFiniteList(lua_State* L, int index, int arg, const char* field = nullptr);
// Step 1: refuses a number that is not finite, naming argument arg (and
// field, when not null): "bad argument #arg to 'f' (number X is not
// finite)".
void requireFinite(lua_State* L, int arg, const char* field, double value);
// Step 1: refuses the numbers of the list at index (up to its first nil)
// that are not finite or lie outside range, which the function keeps in a
// narrower type: "bad argument #arg to 'f' (number X outside RANGE)".
void requireRealList(lua_State* L, int index, int arg, const RealRange& range);
// Step 1: field name of the table at index when it is a number, through the
// one conversion to an int (refused as for argument table, naming the
// field); false, out unchanged, when missing or of another kind.
bool integerField(lua_State* L, int table, const char* name, int& out);
// Step 1: field name when it is a boolean; false, out unchanged, otherwise.
bool booleanField(lua_State* L, int table, const char* name, bool& out);

// Step 2: the text at index when it is a string (whole, zero bytes too).
bool textAt(lua_State* L, int index, vnString::CString& out);
vnString::CString textAt(lua_State* L, int index);
// Step 2: the first two numbers of the list at index (a missing one reads 0,
// a value that is no number 0); false when it is no table.
bool pairAt(lua_State* L, int index, double& first, double& second);
// Step 2: appends the numbers of the Lua sequence at index, up to its first
// nil; a value that is not a number gives 0.
void readNumberList(lua_State* L, int index, vn::vector<double>& out);
// Step 2: the positions 1..#t at which the table at index holds values, in
// order. The walk goes by the values the table holds, not by the positions
// up to its border, which Lua 5.1 may find billions away in a table of a
// few values.
std::vector<int> heldPositions(lua_State* L, int index);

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

    // Step 1: pushes a new, empty block of T's metatable, and makes room on
    // the stack for step 2's reads.
    static T** newBlock(lua_State* L) {
        T** block = static_cast<T**>(lua_newuserdata(L, sizeof(T*)));
        *block = nullptr;
        lua_getfield(L, LUA_REGISTRYINDEX, s_tableName.c_str());
        lua_setmetatable(L, -2);
        luaL_checkstack(L, 8, "no room for a block's reads");
        return block;
    }

    // Step 2: the block takes object (a reference, or owns it).
    static void hold(T** block, T* object) {
        if constexpr (std::is_base_of_v<vn::ReferenceCount, T>)
            if (object) object->retain();
        *block = object;
    }

    // Pushes a new block holding object. An object the block is to own
    // must be made after the block, with newBlock and hold: making the block
    // may raise.
    static void push(lua_State* L, T* object) { hold(newBlock(L), object); }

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

// Step 2: fills out from the values the Lua sequence at index holds (see
// heldPositions), one slot each in order: a slot whose value is a T block
// takes its object; any other slot keeps what it held, so calls for two
// classes on one vector merge the two by position.
template <class T>
struct GetUserDataArray {
    template <class V>
    void operator()(vn::vector<V>& out, lua_State* L, int index) const {
        index = absoluteIndex(L, index);
        if (!lua_istable(L, index)) return;
        const std::vector<int> positions = heldPositions(L, index);
        const int count = static_cast<int>(positions.size());
        if (count > static_cast<int>(out.size())) out.resize(count, V());
        for (int i = 0; i < count; ++i) {
            lua_rawgeti(L, index, positions[i]);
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

// Step 1: field name of the table at index when it is userdata: true, and
// out its object when it is a T block, else null; false, out unchanged,
// otherwise. The object lives while the table holds it.
template <class T>
bool objectField(lua_State* L, int table, const char* name, T*& out) {
    table = absoluteIndex(L, table);
    if (!lua_istable(L, table)) return false;
    lua_pushstring(L, name);
    lua_rawget(L, table);
    const int type = lua_type(L, -1);
    const bool found = type == LUA_TUSERDATA || type == LUA_TLIGHTUSERDATA;
    if (found) out = UserData<T>::get(L, -1);
    lua_pop(L, 1);
    return found;
}

template <class T>
vn::Reference<T> LuaParser::parse(const vnOS::Filename& file, const char* key) {
    return vn::Reference<T>(static_cast<T*>(runAndFetch(file, key, UserData<T>::s_tableName)));
}

}  // namespace akRES
