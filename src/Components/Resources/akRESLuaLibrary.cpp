// The data sandbox's unpack, print, collectgarbage, ipairs, table.insert,
// table.remove and table.sort: Lua 5.1's behaviour, with the work that Lua does inside one C
// call, out of the count hook's sight, counted toward the run's limits or
// refused.
//
// Every function here may raise a Lua error (a bad argument, a stopped run):
// nothing in these frames has a destructor.

#include <algorithm>
#include <climits>
#include <cstdio>

#include "Resources/akRESLua.h"

namespace akRES {

namespace {

const char kWhere[] = " in a library function";

// Counts a batch of steps at a time: a look at the clock for every
// comparison of a sort would cost as much as the comparison.
struct StepBatch {
    lua_State* L;
    long long steps = 0;

    void add(long long n) {
        steps += n;
        if (steps >= 1024) finish();
    }
    void finish() {
        const long long charged = steps;
        steps = 0;
        chargeSteps(L, charged, kWhere);
    }
};

// Lua 5.1 counted the values in an int: unpack({}, 0, 2^31 - 1) wrapped,
// passed the stack check and wrote past the stack.
int baseUnpack(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const long long first = integerArgument(L, 2, kIntRange, 1);
    const long long last = integerArgument(L, 3, kIntRange, static_cast<long long>(lua_objlen(L, 1)));
    if (first > last) return 0;
    const long long count = last - first + 1;
    if (count >= LUAI_MAXCSTACK || !lua_checkstack(L, static_cast<int>(count)))
        return luaL_error(L, "too many results to unpack");
    for (long long i = first; i <= last; ++i) lua_rawgeti(L, 1, static_cast<int>(i));
    return static_cast<int>(count);
}

// Lua's print gathered the whole line in one buffer outside the state's
// memory; this one converts each value in place, charges the line (a step
// and one per 64 bytes) and writes it piece by piece to standard error (a
// data file's print speaks to its developer, not the program's reader).
int basePrint(lua_State* L) {
    const int count = lua_gettop(L);
    long long bytes = 0;
    lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_isstring(L, -1))
            return luaL_error(L, LUA_QL("tostring") " must return a string to " LUA_QL("print"));
        bytes += static_cast<long long>(lua_objlen(L, -1)) + 1;
        lua_replace(L, i);
    }
    chargeSteps(L, 1 + (bytes >> 6), kWhere);
    for (int i = 1; i <= count; ++i) {
        size_t length = 0;
        const char* text = lua_tolstring(L, i, &length);
        if (i > 1) std::fputc('\t', stderr);
        std::fwrite(text, 1, length, stderr);
    }
    std::fputc('\n', stderr);
    return 0;
}

// The collector's pace stays within what Lua's step was made for: a step
// multiplier under 10 means "no limit" to Lua 5.1 and a large one makes every
// allocation a whole collection; a pause under 100 starts the next cycle at
// once. A collection is charged a step per kilobyte held.
int baseCollectGarbage(lua_State* L) {
    static const char* const options[] = {"stop", "restart",  "collect",    "count",
                                          "step", "setpause", "setstepmul", nullptr};
    static const int what[] = {LUA_GCSTOP, LUA_GCRESTART,  LUA_GCCOLLECT,   LUA_GCCOUNT,
                               LUA_GCSTEP, LUA_GCSETPAUSE, LUA_GCSETSTEPMUL};
    const int option = what[luaL_checkoption(L, 1, "collect", options)];
    long long argument = integerArgument(L, 2, kIntRange, 0);
    if (option == LUA_GCSETPAUSE || option == LUA_GCSETSTEPMUL)
        argument = std::clamp(argument, 100LL, 1000LL);
    if (option == LUA_GCCOLLECT || option == LUA_GCSTEP)
        chargeSteps(L, 1 + lua_gc(L, LUA_GCCOUNT, 0), kWhere);
    const int result = lua_gc(L, option, static_cast<int>(std::clamp(argument, 0LL, 1LL << 30)));
    switch (option) {
        case LUA_GCCOUNT:
            lua_pushnumber(L, result + lua_gc(L, LUA_GCCOUNTB, 0) / 1024.0);
            break;
        case LUA_GCSTEP:
            lua_pushboolean(L, result);
            break;
        default:
            lua_pushnumber(L, result);
    }
    return 1;
}

// Moves the slots from..to of table 1 by one toward delta (+1 up, -1
// down), a step each: a table whose border Lua finds far out (1, 2, 3, 4
// and a few keys 5·2^k make #t 671 million) had table.remove(t, 1) move
// every slot, calling nothing, for minutes.
void moveSlots(lua_State* L, long long from, long long to, int delta) {
    StepBatch work{L};
    if (delta > 0) {
        for (long long i = to; i >= from; --i) {
            work.add(1);
            lua_rawgeti(L, 1, static_cast<int>(i));
            lua_rawseti(L, 1, static_cast<int>(i + 1));
        }
    } else {
        for (long long i = from; i <= to; ++i) {
            work.add(1);
            lua_rawgeti(L, 1, static_cast<int>(i));
            lua_rawseti(L, 1, static_cast<int>(i - 1));
        }
    }
    work.finish();
}

// Lua 5.1 took any position and moved every slot between it and the end:
// table.insert({}, -2^31, 1) moved two billion. Positions are 1..#t+1.
int tableInsert(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const long long end = static_cast<long long>(lua_objlen(L, 1)) + 1;
    if (end > INT_MAX) return luaL_error(L, "table too long to insert into");
    long long position = end;
    switch (lua_gettop(L)) {
        case 2:
            break;
        case 3:
            position = integerArgument(L, 2, kIntRange, end);
            luaL_argcheck(L, position >= 1 && position <= end, 2, "position out of bounds");
            moveSlots(L, position, end - 1, +1);
            break;
        default:
            return luaL_error(L, "wrong number of arguments to " LUA_QL("insert"));
    }
    lua_rawseti(L, 1, static_cast<int>(position));
    return 0;
}

// Lua 5.1's remove: a position outside 1..#t removes nothing.
int tableRemove(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const long long end = static_cast<long long>(lua_objlen(L, 1));
    const long long position = integerArgument(L, 2, kIntRange, end);
    if (position < 1 || position > end) return 0;
    lua_rawgeti(L, 1, static_cast<int>(position));
    moveSlots(L, position + 1, end, -1);
    lua_pushnil(L);
    lua_rawseti(L, 1, static_cast<int>(end));
    return 1;
}

// Lua 5.1's quicksort, with each comparison charged: a step, and one per 64
// bytes of the shorter text when two texts are compared (Lua compares them
// with strcoll over their common prefix).
struct Sorter {
    lua_State* L;
    StepBatch work{L};

    // Whether the value at a is less than the one at b (stack indices below
    // the top that hold no comparator copy yet).
    bool less(int a, int b) {
        if (lua_type(L, a) == LUA_TSTRING && lua_type(L, b) == LUA_TSTRING)
            work.add(1 + static_cast<long long>(std::min(lua_objlen(L, a), lua_objlen(L, b)) >> 6));
        else
            work.add(1);
        if (lua_isnil(L, 2)) return lua_lessthan(L, a, b);
        lua_pushvalue(L, 2);
        lua_pushvalue(L, a - 1);  // one below: the comparator was pushed
        lua_pushvalue(L, b - 2);  // two below: the comparator and a
        lua_call(L, 2, 1);
        const bool result = lua_toboolean(L, -1);
        lua_pop(L, 1);
        return result;
    }

    void swapInto(int i, int j) {
        lua_rawseti(L, 1, i);
        lua_rawseti(L, 1, j);
    }

    void sort(int l, int u) {
        while (l < u) {
            // Order a[l], a[(l+u)/2] and a[u].
            lua_rawgeti(L, 1, l);
            lua_rawgeti(L, 1, u);
            if (less(-1, -2))
                swapInto(l, u);
            else
                lua_pop(L, 2);
            if (u - l == 1) break;
            int i = l + (u - l) / 2;
            lua_rawgeti(L, 1, i);
            lua_rawgeti(L, 1, l);
            if (less(-2, -1)) {
                swapInto(i, l);
            } else {
                lua_pop(L, 1);
                lua_rawgeti(L, 1, u);
                if (less(-1, -2))
                    swapInto(i, u);
                else
                    lua_pop(L, 2);
            }
            if (u - l == 2) break;
            // The pivot goes to u - 1; a[l] <= P == a[u-1] <= a[u].
            lua_rawgeti(L, 1, i);
            lua_pushvalue(L, -1);
            lua_rawgeti(L, 1, u - 1);
            swapInto(i, u - 1);
            i = l;
            int j = u - 1;
            for (;;) {
                while (lua_rawgeti(L, 1, ++i), less(-1, -2)) {
                    if (i > u) luaL_error(L, "invalid order function for sorting");
                    lua_pop(L, 1);
                }
                while (lua_rawgeti(L, 1, --j), less(-3, -1)) {
                    if (j < l) luaL_error(L, "invalid order function for sorting");
                    lua_pop(L, 1);
                }
                if (j < i) {
                    lua_pop(L, 3);
                    break;
                }
                swapInto(i, j);
            }
            lua_rawgeti(L, 1, u - 1);
            lua_rawgeti(L, 1, i);
            swapInto(u - 1, i);
            // The smaller part by recursion, the larger by the loop.
            if (i - l < u - i) {
                j = l;
                i = i - 1;
                l = i + 2;
            } else {
                j = i + 1;
                i = u;
                u = j - 2;
            }
            sort(j, i);
        }
    }
};

int tableSort(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int n = static_cast<int>(lua_objlen(L, 1));
    luaL_checkstack(L, 40, "");
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    Sorter sorter{L};
    sorter.sort(1, n);
    sorter.work.finish();
    return 0;
}

// Lua 5.1's ipairs returns a step function that reads the position it is
// given with a cast; this one's step takes it through integerArgument.
int ipairsStep(lua_State* L) {
    const long long position = integerArgument(L, 2, kIntRange) + 1;
    luaL_checktype(L, 1, LUA_TTABLE);
    if (position > INT_MAX) return 0;
    lua_pushinteger(L, static_cast<lua_Integer>(position));
    lua_rawgeti(L, 1, static_cast<int>(position));
    return lua_isnil(L, -1) ? 0 : 2;
}

int baseIpairs(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushcfunction(L, &ipairsStep);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    return 3;
}

void setFunctions(lua_State* L, const char* library, const luaL_Reg* functions) {
    if (library) lua_getfield(L, LUA_GLOBALSINDEX, library);
    const int table = library ? lua_gettop(L) : LUA_GLOBALSINDEX;
    if (lua_istable(L, table))
        for (const luaL_Reg* f = functions; f->name; ++f) {
            lua_pushcfunction(L, f->func);
            lua_setfield(L, table, f->name);
        }
    if (library) lua_pop(L, 1);
}

}  // namespace

void boundLibraryFunctions(lua_State* L) {
    const luaL_Reg base[] = {{"unpack", &baseUnpack},
                             {"print", &basePrint},
                             {"collectgarbage", &baseCollectGarbage},
                             {"ipairs", &baseIpairs},
                             {nullptr, nullptr}};
    const luaL_Reg table[] = {
        {"insert", &tableInsert}, {"remove", &tableRemove}, {"sort", &tableSort}, {nullptr, nullptr}};
    setFunctions(L, nullptr, base);
    setFunctions(L, LUA_TABLIBNAME, table);
}

}  // namespace akRES
