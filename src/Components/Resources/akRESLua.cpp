#include "Resources/akRESLua.h"

#include <boost/function/function_base.hpp>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The hook counts this many instructions at a time. One instruction can do
// hidden work of milliseconds (finding a text among many that Lua's hash
// puts in one bucket), so the clock is looked at often.
constexpr int kStepsPerHook = 100;
// The hook also sees every call, of Lua or C functions, from Lua or from
// inside a C function (a sort's comparisons, foreachi's callbacks): each is a
// step and a look at the clock. A library function that calls another runs
// no instruction between the calls.
constexpr int kHookEvents = LUA_MASKCOUNT | LUA_MASKCALL;

void countSteps(lua_State* L, lua_Debug*);
bool withinLimits(LuaParser::Guard& guard, long long steps, const char* where);

// Lua's allocator with a cap on what the state holds while a script runs.
// Shrinking never fails (Lua relies on that).
void* allocate(void* data, void* block, size_t oldSize, size_t newSize) {
    LuaParser::Guard& guard = *static_cast<LuaParser::Guard*>(data);
    const size_t held = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        guard.used -= held;
        return nullptr;
    }
    if (newSize > held && guard.limited) {
        if (guard.stopped.empty() && guard.used - held + newSize > guard.limits.memory) {
            char reason[64];
            std::snprintf(reason, sizeof reason, "needs more than %zu MB of memory",
                          guard.limits.memory >> 20);
            guard.stopped = reason;
        } else {
            // Every new text is first looked for among those that hash
            // alike, in the parser as in concatenation: work no hook sees.
            withinLimits(guard, 0, "");
        }
        if (!guard.stopped.empty()) {
            // The script's next instruction or call raises, as after stopScript.
            lua_sethook(guard.state, &countSteps, kHookEvents, 1);
            return nullptr;
        }
    }
    void* grown = std::realloc(block, newSize);
    if (grown) guard.used = guard.used - held + newSize;
    return grown;
}

LuaParser::Guard* guardOf(lua_State* L) {
    void* data = nullptr;
    return lua_getallocf(L, &data) == &allocate ? static_cast<LuaParser::Guard*>(data) : nullptr;
}

// Adds steps to the run's count; false, with the reason kept, once the run
// is past its steps or its time (what stopped it first stays the reason).
bool withinLimits(LuaParser::Guard& guard, long long steps, const char* where) {
    if (!guard.stopped.empty()) return false;
    guard.steps += steps;
    char reason[96];
    if (guard.steps > guard.limits.steps) {
        std::snprintf(reason, sizeof reason, "runs past %lld steps%s", guard.limits.steps, where);
    } else if (std::chrono::steady_clock::now() > guard.deadline) {
        std::snprintf(reason, sizeof reason, "runs past %g seconds%s", guard.limits.seconds, where);
    } else {
        return true;
    }
    guard.stopped = reason;
    return false;
}

void countSteps(lua_State* L, lua_Debug* event) {
    LuaParser::Guard* guard = guardOf(L);
    if (!guard) return;
    if (withinLimits(*guard, event->event == LUA_HOOKCOUNT ? kStepsPerHook : 1, "")) return;
    stopScript(L, guard->stopped.c_str());
}

// What luaL_newstate's panic function does: an error outside any protected
// call ends the process with Lua's message.
int panic(lua_State* L) {
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(L, -1));
    return 0;
}

// Feeds a text file to lua_load as luaL_loadfile does (a first line starting
// with '#' is skipped, its line break kept for the line numbers), but reads
// no precompiled chunk. Lua's parser runs no instruction, so the clock is
// looked at here, with every block: past the deadline the text ends (and the
// run is stopped, however the text would have parsed). Blocks are small
// because a block of some texts takes the parser long: a chain of a thousand
// "a or" costs it a walk of the whole chain for each.
struct TextFile {
    std::FILE* file = nullptr;
    LuaParser::Guard* guard = nullptr;
    bool lineBreakFirst = false;
    char buffer[256];

    static const char* read(lua_State*, void* data, size_t* size) {
        TextFile& in = *static_cast<TextFile*>(data);
        *size = 0;
        if (!withinLimits(*in.guard, 0, "")) return nullptr;
        if (in.lineBreakFirst) {
            in.lineBreakFirst = false;
            *size = 1;
            return "\n";
        }
        *size = std::fread(in.buffer, 1, sizeof in.buffer, in.file);
        return *size > 0 ? in.buffer : nullptr;
    }
};

// luaL_loadfile for text files only: on failure, the message is on the stack.
// Only lua_load runs under the memory cap: the calls around it are not
// protected, so they must not fail.
int loadText(lua_State* L, const char* path, LuaParser::Guard& guard) {
    TextFile in;
    in.guard = &guard;
    in.file = std::fopen(path, "r");
    if (!in.file) {
        lua_pushfstring(L, "cannot open %s: %s", path, std::strerror(errno));
        return LUA_ERRFILE;
    }
    int c = std::getc(in.file);
    if (c == '#') {
        while ((c = std::getc(in.file)) != EOF && c != '\n') {}
        in.lineBreakFirst = true;
        if (c == '\n') c = std::getc(in.file);
    }
    // Issue 115: Lua's loader trusts the sizes in a precompiled chunk.
    if (c == LUA_SIGNATURE[0]) {
        std::fclose(in.file);
        lua_pushfstring(L, "%s: is precompiled Lua, not text", path);
        return LUA_ERRSYNTAX;
    }
    if (c != EOF) std::ungetc(c, in.file);
    lua_pushfstring(L, "@%s", path);
    guard.limited = true;
    int status = lua_load(L, &TextFile::read, &in, lua_tostring(L, -1));
    guard.limited = false;
    const bool failed = std::ferror(in.file);
    std::fclose(in.file);
    lua_remove(L, -2);
    if (failed && status == 0) {
        lua_pop(L, 1);
        lua_pushfstring(L, "cannot read %s", path);
        status = LUA_ERRFILE;
    }
    return status;
}

// Every function a script is offered, with the bound on its work and memory.
// Each call is also a step and a look at the clock (the hook sees calls), and
// everything a function makes is held within the memory limit, so work
// "linear in" something held is bounded per call by the memory and over
// calls by the clock. Lua 5.1's functions whose work grows past that inside
// one call are replaced by counted ones; a function of the libraries not
// named here is taken away, so that none is offered before its bound is
// decided.
constexpr OfferedFunction kOffered[] = {
    {"", "assert", "constant"},
    {"", "collectgarbage",
     "counted: a collection is a step per kB held; pause and step multiplier kept in 100..1000"},
    {"", "error", "constant"},
    {"", "gcinfo", "constant"},
    {"", "getfenv", "constant"},
    {"", "getmetatable", "constant"},
    {"", "ipairs", "constant; each step of the loop is a call"},
    {"", "next", "a lookup: at most a walk of the keys that hash alike"},
    {"", "pairs", "constant; each step of the loop is a call"},
    {"", "pcall", "the call it makes"},
    {"", "print", "counted: a step per 64 bytes written; no copy of the line"},
    {"", "rawequal", "constant"},
    {"", "rawget", "a lookup"},
    {"", "rawset", "a lookup, or a rehash of the table"},
    {"", "select", "linear in its arguments (the stack holds 8,000)"},
    {"", "setfenv", "constant"},
    {"", "setmetatable", "constant"},
    {"", "tonumber", "linear in the text"},
    {"", "tostring", "linear in the text made, or the __tostring call"},
    {"", "type", "constant"},
    {"", "unpack", "counted in 64 bits: at most the stack's room (8,000 values)"},
    {"", "xpcall", "the calls it makes"},
    {LUA_COLIBNAME, "create", "constant: a thread"},
    {LUA_COLIBNAME, "resume", "the work it resumes, hooked as the caller's"},
    {LUA_COLIBNAME, "running", "constant"},
    {LUA_COLIBNAME, "status", "constant"},
    {LUA_COLIBNAME, "wrap", "constant: a thread"},
    {LUA_COLIBNAME, "yield", "constant"},
    {LUA_STRLIBNAME, "byte", "linear in the values made: at most the stack's room"},
    {LUA_STRLIBNAME, "char", "linear in its arguments"},
    {LUA_STRLIBNAME, "dump", "linear in the function's code"},
    {LUA_STRLIBNAME, "find", "counted: places tried, items matched, sets and texts walked"},
    {LUA_STRLIBNAME, "format", "linear in the format and the texts written"},
    {LUA_STRLIBNAME, "gfind", "constant: an error (renamed gmatch)"},
    {LUA_STRLIBNAME, "gmatch", "counted as find"},
    {LUA_STRLIBNAME, "gsub", "counted as find, and a step per 64 bytes of replacement"},
    {LUA_STRLIBNAME, "len", "constant"},
    {LUA_STRLIBNAME, "lower", "linear in the text"},
    {LUA_STRLIBNAME, "match", "counted as find"},
    {LUA_STRLIBNAME, "rep", "counted: a step per copy and per 64 bytes written"},
    {LUA_STRLIBNAME, "reverse", "linear in the text"},
    {LUA_STRLIBNAME, "sub", "linear in the text made"},
    {LUA_STRLIBNAME, "upper", "linear in the text"},
    {LUA_TABLIBNAME, "concat", "linear in the values joined and the text made"},
    {LUA_TABLIBNAME, "foreach", "the calls it makes"},
    {LUA_TABLIBNAME, "foreachi", "the calls it makes"},
    {LUA_TABLIBNAME, "getn", "logarithmic in the table"},
    {LUA_TABLIBNAME, "insert", "counted: a step per slot moved; positions outside 1..#t+1 refused"},
    {LUA_TABLIBNAME, "maxn", "linear in the table"},
    {LUA_TABLIBNAME, "remove", "counted: a step per slot moved"},
    {LUA_TABLIBNAME, "setn", "constant: an error (obsolete)"},
    {LUA_TABLIBNAME, "sort", "counted: a step per comparison and per 64 bytes of texts compared"},
    {LUA_MATHLIBNAME, "abs", "constant"},
    {LUA_MATHLIBNAME, "acos", "constant"},
    {LUA_MATHLIBNAME, "asin", "constant"},
    {LUA_MATHLIBNAME, "atan", "constant"},
    {LUA_MATHLIBNAME, "atan2", "constant"},
    {LUA_MATHLIBNAME, "ceil", "constant"},
    {LUA_MATHLIBNAME, "cos", "constant"},
    {LUA_MATHLIBNAME, "cosh", "constant"},
    {LUA_MATHLIBNAME, "deg", "constant"},
    {LUA_MATHLIBNAME, "exp", "constant"},
    {LUA_MATHLIBNAME, "floor", "constant"},
    {LUA_MATHLIBNAME, "fmod", "constant"},
    {LUA_MATHLIBNAME, "frexp", "constant"},
    {LUA_MATHLIBNAME, "ldexp", "constant"},
    {LUA_MATHLIBNAME, "log", "constant"},
    {LUA_MATHLIBNAME, "log10", "constant"},
    {LUA_MATHLIBNAME, "max", "linear in its arguments"},
    {LUA_MATHLIBNAME, "min", "linear in its arguments"},
    {LUA_MATHLIBNAME, "mod", "constant"},
    {LUA_MATHLIBNAME, "modf", "constant"},
    {LUA_MATHLIBNAME, "pow", "constant"},
    {LUA_MATHLIBNAME, "rad", "constant"},
    {LUA_MATHLIBNAME, "random", "constant"},
    {LUA_MATHLIBNAME, "randomseed", "constant"},
    {LUA_MATHLIBNAME, "sin", "constant"},
    {LUA_MATHLIBNAME, "sinh", "constant"},
    {LUA_MATHLIBNAME, "sqrt", "constant"},
    {LUA_MATHLIBNAME, "tan", "constant"},
    {LUA_MATHLIBNAME, "tanh", "constant"},
    // Added by the property-list reader (akPLSTLua.cpp).
    {"", "dict", "counted: each key and value toward the 32 MB the reader builds"},
    {"", "array", "counted: each value toward the 32 MB the reader builds"},
    {"", "plist", "counted: the tree it is given toward the 32 MB the reader builds"},
};

bool isOffered(const char* library, const char* name) {
    for (const OfferedFunction& f : kOffered)
        if (std::strcmp(f.library, library) == 0 && std::strcmp(f.name, name) == 0) return true;
    return false;
}

// Takes from the libraries' tables every function kOffered does not name.
void offerOnlyListedFunctions(lua_State* L) {
    for (const char* library : {"", LUA_COLIBNAME, LUA_STRLIBNAME, LUA_TABLIBNAME, LUA_MATHLIBNAME}) {
        if (*library)
            lua_getfield(L, LUA_GLOBALSINDEX, library);
        else
            lua_pushvalue(L, LUA_GLOBALSINDEX);
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            continue;
        }
        lua_pushnil(L);
        while (lua_next(L, -2)) {
            const bool strange = lua_isfunction(L, -1) && lua_type(L, -2) == LUA_TSTRING &&
                                 !isOffered(library, lua_tostring(L, -2));
            lua_pop(L, 1);
            if (strange) {
                // Clearing a field met is allowed while walking a table.
                lua_pushvalue(L, -1);
                lua_pushnil(L);
                lua_rawset(L, -4);
            }
        }
        lua_pop(L, 1);
    }
}

}  // namespace

std::span<const OfferedFunction> offeredFunctions() { return kOffered; }

void chargeSteps(lua_State* L, long long steps, const char* where) {
    LuaParser::Guard* guard = guardOf(L);
    if (!guard || !guard->limited) return;
    if (withinLimits(*guard, steps, where)) return;
    stopScript(L, guard->stopped.c_str());
}

int stopScript(lua_State* L, const char* reason) {
    if (LuaParser::Guard* guard = guardOf(L)) {
        if (guard->stopped.empty()) guard->stopped = reason;
        // Every instruction and call raises from now on, in whatever pcall
        // the script put around the one that stopped.
        lua_sethook(L, &countSteps, kHookEvents, 1);
    }
    lua_pushstring(L, reason);
    return lua_error(L);
}

LuaParser::~LuaParser() { close(); }

lua_State* LuaParser::open() {
    close();
    mGuard.used = 0;
    mGuard.limited = false;
    mState = lua_newstate(&allocate, &mGuard);
    if (!mState) return nullptr;
    mGuard.state = mState;
    lua_atpanic(mState, &panic);
    // Issue 63: the standard libraries gave data files os.execute, io.open and
    // the file loaders. Issue 115: newproxy made blocks that reached the
    // finalisers.
    openLibrary(mState, luaopen_base, "");
    openLibrary(mState, luaopen_table, LUA_TABLIBNAME);
    openLibrary(mState, luaopen_string, LUA_STRLIBNAME);
    openLibrary(mState, luaopen_math, LUA_MATHLIBNAME);
    boundStringFunctions(mState);
    boundLibraryFunctions(mState);
    offerOnlyListedFunctions(mState);
    return mState;
}

void LuaParser::close() {
    if (mState) lua_close(mState);
    mState = nullptr;
    mGuard.state = nullptr;
}

bool LuaParser::run(const char* path) {
    // Issue 115: a loop to 1e21 ran until killed, and memory had no bound.
    mGuard.steps = 0;
    mGuard.deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               std::chrono::duration<double>(mGuard.limits.seconds));
    mGuard.stopped = vnString::CString();
    lua_sethook(mState, &countSteps, kHookEvents, kStepsPerHook);
    int status = loadText(mState, path, mGuard);
    if (status == 0 && mGuard.stopped.empty()) {
        mGuard.limited = true;
        status = lua_pcall(mState, 0, LUA_MULTRET, 0);
        mGuard.limited = false;
    } else if (status == 0) {
        // The text was cut at the deadline: what was read is not run.
        lua_pop(mState, 1);
    }
    lua_sethook(mState, nullptr, 0, 0);
    const bool stopped = !mGuard.stopped.empty();
    if (status == 0 && !stopped) return true;
    if (stopped) {
        std::fprintf(stderr, "Lua parse failed: %s: %s\n", path, mGuard.stopped.c_str());
    } else {
        // Issue 63: an error value that is no string (error({})) has no text.
        const char* message = lua_tostring(mState, -1);
        if (!message) message = luaL_typename(mState, -1);
        // Errors raised in C (a comparison inside sort, a C stack overflow) carry no position: the line
        // still names the file.
        if (std::strstr(message, path))
            std::fprintf(stderr, "Lua parse failed: %s\n", message);
        else
            std::fprintf(stderr, "Lua parse failed: %s: %s\n", path, message);
    }
    if (status != 0) lua_pop(mState, 1);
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
