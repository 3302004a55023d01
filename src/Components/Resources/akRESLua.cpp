#include "Resources/akRESLua.h"

#include <algorithm>
#include <boost/function/function_base.hpp>
#include <cctype>
#include <cerrno>
#include <cmath>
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

// Whether the state may hold bytes of Lua's own beside what the script's
// functions copied out of it: the one memory budget of both.
bool withinMemory(const LuaParser::Guard& guard, double bytes) {
    return bytes + guard.copied <= double(guard.limits.memory);
}

// Why a script past its memory budget was stopped.
vnString::CString memoryRefusal(const LuaParser::Guard& guard) {
    char reason[64];
    std::snprintf(reason, sizeof reason, "needs more than %zu MB of memory", guard.limits.memory >> 20);
    return reason;
}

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
        if (guard.stopped.empty() && !withinMemory(guard, double(guard.used - held + newSize))) {
            guard.stopped = memoryRefusal(guard);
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
    {"", "error", "constant", "2"},
    {"", "gcinfo", "constant"},
    {"", "getfenv", "constant", "1"},
    {"", "getmetatable", "constant"},
    {"", "ipairs", "constant; each step of the loop is a call (replaced: its step checks the position)"},
    {"", "next", "a lookup: at most a walk of the keys that hash alike"},
    {"", "pairs", "constant; each step of the loop is a call"},
    {"", "pcall", "the call it makes"},
    {"", "print", "counted: a step per 64 bytes written; no copy of the line"},
    {"", "rawequal", "constant"},
    {"", "rawget", "a lookup"},
    {"", "rawset", "a lookup, or a rehash of the table"},
    {"", "select", "linear in its arguments (the stack holds 8,000)", "1"},
    {"", "setfenv", "constant", "1"},
    {"", "setmetatable", "constant"},
    {"", "tonumber", "linear in the text", "2"},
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
    {LUA_STRLIBNAME, "byte", "linear in the values made: at most the stack's room", "23", true},
    {LUA_STRLIBNAME, "char", "linear in its arguments", "*"},
    {LUA_STRLIBNAME, "dump", "linear in the function's code"},
    {LUA_STRLIBNAME, "find", "counted: places tried, items matched, sets and texts walked"},
    {LUA_STRLIBNAME, "format", "linear in the format and the texts written", "%"},
    {LUA_STRLIBNAME, "gfind", "constant: an error (renamed gmatch)"},
    {LUA_STRLIBNAME, "gmatch", "counted as find"},
    {LUA_STRLIBNAME, "gsub", "counted as find, and a step per 64 bytes of replacement"},
    {LUA_STRLIBNAME, "len", "constant"},
    {LUA_STRLIBNAME, "lower", "linear in the text"},
    {LUA_STRLIBNAME, "match", "counted as find"},
    {LUA_STRLIBNAME, "rep", "counted: a step per copy and per 64 bytes written"},
    {LUA_STRLIBNAME, "reverse", "linear in the text"},
    {LUA_STRLIBNAME, "sub", "linear in the text made", "23", true},
    {LUA_STRLIBNAME, "upper", "linear in the text"},
    {LUA_TABLIBNAME, "concat", "linear in the values joined and the text made", "34"},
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
    {LUA_MATHLIBNAME, "ldexp", "constant", "2"},
    {LUA_MATHLIBNAME, "log", "constant"},
    {LUA_MATHLIBNAME, "log10", "constant"},
    {LUA_MATHLIBNAME, "max", "linear in its arguments"},
    {LUA_MATHLIBNAME, "min", "linear in its arguments"},
    {LUA_MATHLIBNAME, "mod", "constant"},
    {LUA_MATHLIBNAME, "modf", "constant"},
    {LUA_MATHLIBNAME, "pow", "constant"},
    {LUA_MATHLIBNAME, "rad", "constant"},
    {LUA_MATHLIBNAME, "random", "constant; an interval of more numbers than an int counts refused", "R"},
    {LUA_MATHLIBNAME, "randomseed", "constant", "1"},
    {LUA_MATHLIBNAME, "sin", "constant"},
    {LUA_MATHLIBNAME, "sinh", "constant"},
    {LUA_MATHLIBNAME, "sqrt", "constant"},
    {LUA_MATHLIBNAME, "tan", "constant"},
    {LUA_MATHLIBNAME, "tanh", "constant"},
    // Added by the property-list reader (akPLSTLua.cpp).
    {"", "dict", "counted: each key and value toward the 32 MB the reader builds", "", false,
     "property list"},
    {"", "array", "counted: each value toward the 32 MB the reader builds", "", false, "property list"},
    {"", "plist", "counted: the tree it is given toward the 32 MB the reader builds", "", false,
     "property list"},
    // Added by the resource scripts (akRESScript.cpp). A list argument is
    // walked by the values it holds (heldPositions); what a function makes
    // is proportional to what the state holds, and its block is made first.
    {"", "createToolBar", "linear in the items its list holds; spacing checked as an int", "", false,
     "resource script"},
    {"", "createToolBarItem", "constant; priority checked as an int", "", false, "resource script"},
    {"", "createToolBarPulloutItem", "linear in the items its list holds", "", false, "resource script"},
    {"", "createCursor", "linear in the numbers of its hot spot", "", false, "resource script"},
    {"", "createCursorLibrary", "linear in the cursors its list holds", "", false, "resource script"},
    {"", "createImage", "constant", "", false, "resource script"},
    {"", "createImageItem", "constant", "", false, "resource script"},
    {"", "createImageSet", "linear in the items its list holds", "", false, "resource script"},
    {"", "createImageLibrary", "linear in the images its list holds", "", false, "resource script"},
    {"", "createResourceLibrary", "linear in the values its four lists hold", "", false, "resource script"},
    // Added by the property scripts (akUIPropertyScript.cpp), on the same
    // terms.
    {"", "createBoolPty", "constant", "", false, "property script"},
    {"", "createEnumPty", "constant; its value checked as an int", "", false, "property script"},
    {"", "createColorPty",
     "linear in the numbers of its list; each kept as a float, refused outside its range", "", false,
     "property script"},
    {"", "createDoublePty", "linear in the numbers of its list", "", false, "property script"},
    {"", "createStringPty", "constant", "", false, "property script"},
    {"", "createPropertySet", "linear in the properties its five lists hold", "", false, "property script"},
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

// Refuses the integer arguments of format's conversions that Lua 5.1 casts
// to int (%c), long (%d, %i) or unsigned long (%o, %u, %x, %X). The walk
// reads the format as Lua's does and stops where Lua's would refuse it.
void checkFormatIntegers(lua_State* L) {
    size_t length = 0;
    const char* format = lua_tolstring(L, 1, &length);
    if (!format) return;
    const char* const end = format + length;
    int arg = 1;
    for (const char* p = format; p < end; ++p) {
        if (*p != '%') continue;
        if (++p < end && *p == '%') continue;
        ++arg;
        for (int flags = 0; p < end && *p && std::strchr("-+ #0", *p) && flags < 5; ++flags) ++p;
        for (int digits = 0; p < end && std::isdigit(static_cast<unsigned char>(*p)) && digits < 2; ++digits)
            ++p;
        if (p < end && *p == '.') {
            ++p;
            for (int digits = 0; p < end && std::isdigit(static_cast<unsigned char>(*p)) && digits < 2;
                 ++digits)
                ++p;
        }
        if (p >= end || !*p) return;
        if (*p == 'c')
            checkIntegerArgument(L, arg, kIntRange);
        else if (*p == 'd' || *p == 'i')
            checkIntegerArgument(L, arg, kWideRange);
        else if (std::strchr("ouxX", *p))
            checkIntegerArgument(L, arg, kUnsignedWideRange);
        else if (!std::strchr("eEfgGqs", *p))
            return;
    }
}

// math.random's bounds, ints, and the width of the interval m..n: Lua 5.1
// counts its n - m + 1 numbers in an int, so a wider one would wrap.
void checkRandomInterval(lua_State* L) {
    checkIntegerArgument(L, 1, kIntRange);
    checkIntegerArgument(L, 2, kIntRange);
    if (lua_gettop(L) != 2 || !lua_isnumber(L, 1) || !lua_isnumber(L, 2)) return;
    const double m = std::trunc(lua_tonumber(L, 1)), n = std::trunc(lua_tonumber(L, 2));
    if (n - m + 1 <= kIntRange.end - 1) return;
    char reason[160];
    std::snprintf(reason, sizeof reason, "interval %.0f..%.0f holds more than 2147483647 numbers", m, n);
    luaL_argerror(L, 2, reason);
}

// Lua 5.1's function (upvalue 1) after its integer arguments, as its entry
// in kOffered (upvalue 2) names them, have passed integerArgument's check.
// The function is called in this frame, so its errors name it as before.
int checkedIntegers(lua_State* L) {
    const auto* f = static_cast<const OfferedFunction*>(lua_touserdata(L, lua_upvalueindex(2)));
    const IntegerRange& range = f->wide ? kWideRange : kIntRange;
    if (f->integers[0] == '*') {
        for (int arg = 1; arg <= lua_gettop(L); ++arg) checkIntegerArgument(L, arg, range);
    } else if (f->integers[0] == '%') {
        checkFormatIntegers(L);
    } else if (f->integers[0] == 'R') {
        checkRandomInterval(L);
    } else {
        for (const char* p = f->integers; *p; ++p) checkIntegerArgument(L, *p - '0', range);
    }
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// Puts the check of integer arguments before each library function whose
// entry names them.
void checkIntegerArguments(lua_State* L) {
    for (const OfferedFunction& f : kOffered) {
        if (!*f.integers || *f.reader) continue;
        if (*f.library)
            lua_getfield(L, LUA_GLOBALSINDEX, f.library);
        else
            lua_pushvalue(L, LUA_GLOBALSINDEX);
        lua_getfield(L, -1, f.name);
        if (lua_iscfunction(L, -1)) {
            lua_pushlightuserdata(L, const_cast<OfferedFunction*>(&f));
            lua_pushcclosure(L, &checkedIntegers, 2);
            lua_setfield(L, -2, f.name);
        } else {
            lua_pop(L, 1);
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

void chargeCopy(lua_State* L, double bytes) {
    LuaParser::Guard* guard = guardOf(L);
    if (!guard || !guard->limited) return;
    if (guard->stopped.empty() && withinMemory(*guard, double(guard->used) + bytes)) {
        guard->copied += bytes;
        return;
    }
    if (guard->stopped.empty()) guard->stopped = memoryRefusal(*guard);
    stopScript(L, guard->stopped.c_str());
}

double textCopyCost(lua_State* L, int index) {
    return (lua_type(L, index) == LUA_TSTRING ? double(lua_objlen(L, index)) : 0) + kCopyOverhead;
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
    mGuard.copied = 0;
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
    checkIntegerArguments(mState);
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

bool wholeNumber(double value, const IntegerRange& range, double& whole) {
    whole = std::trunc(value);
    // NaN fails both comparisons.
    return whole >= range.least && whole < range.end;
}

namespace {

// "number X outside RANGE" or "number X is not finite", after "field 'F': "
// when a field is named.
void describe(char* out, size_t size, const char* field, double value, const IntegerRange* range) {
    char prefix[80] = "";
    if (field) std::snprintf(prefix, sizeof prefix, "field '%.60s': ", field);
    if (range)
        std::snprintf(out, size, "%snumber %.16g outside %s", prefix, value, range->text);
    else
        std::snprintf(out, size, "%snumber %.16g is not finite", prefix, value);
}

double checkedWhole(lua_State* L, int arg, const char* field, double value, const IntegerRange& range) {
    double whole = 0;
    if (!wholeNumber(value, range, whole)) {
        char reason[200];
        describe(reason, sizeof reason, field, value, &range);
        luaL_argerror(L, arg, reason);
    }
    return whole;
}

}  // namespace

long long integerArgument(lua_State* L, int arg, const IntegerRange& range, long long otherwise) {
    if (lua_isnoneornil(L, arg)) return otherwise;
    return integerArgument(L, arg, range);
}

long long integerArgument(lua_State* L, int arg, const IntegerRange& range) {
    return static_cast<long long>(checkedWhole(L, arg, nullptr, luaL_checknumber(L, arg), range));
}

void checkIntegerArgument(lua_State* L, int arg, const IntegerRange& range) {
    if (lua_isnumber(L, arg)) checkedWhole(L, arg, nullptr, lua_tonumber(L, arg), range);
}

void requireFinite(lua_State* L, int arg, const char* field, double value) {
    if (std::isfinite(value)) return;
    char reason[200];
    describe(reason, sizeof reason, field, value, nullptr);
    luaL_argerror(L, arg, reason);
}

void requireRealList(lua_State* L, int index, int arg, const RealRange& range) {
    index = absoluteIndex(L, index);
    if (!lua_istable(L, index)) return;
    for (int k = 1;; ++k) {
        lua_rawgeti(L, index, k);
        if (lua_isnil(L, -1)) break;
        const double value = lua_tonumber(L, -1);
        requireFinite(L, arg, nullptr, value);
        if (std::fabs(value) > range.most) {
            char reason[200];
            std::snprintf(reason, sizeof reason, "number %.16g outside %s", value, range.text);
            luaL_argerror(L, arg, reason);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

int pushTextField(lua_State* L, int table, const char* name) {
    table = absoluteIndex(L, table);
    if (lua_istable(L, table)) {
        lua_pushstring(L, name);
        lua_rawget(L, table);
    } else {
        lua_pushnil(L);
    }
    textInPlace(L, -1);
    return lua_gettop(L);
}

void textInPlace(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TNUMBER) lua_tolstring(L, index, nullptr);
}

int pushNumbersField(lua_State* L, int table, const char* name) {
    table = absoluteIndex(L, table);
    if (lua_istable(L, table)) {
        lua_pushstring(L, name);
        lua_rawget(L, table);
        requireFiniteList(L, -1, table, name);
    } else {
        lua_pushnil(L);
    }
    return lua_gettop(L);
}

void requireFiniteList(lua_State* L, int index, int arg, const char* field) {
    index = absoluteIndex(L, index);
    if (!lua_istable(L, index)) return;
    for (int k = 1;; ++k) {
        lua_rawgeti(L, index, k);
        if (lua_isnil(L, -1)) break;
        requireFinite(L, arg, field, lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

bool integerField(lua_State* L, int table, const char* name, int& out) {
    table = absoluteIndex(L, table);
    if (!lua_istable(L, table)) return false;
    lua_pushstring(L, name);
    lua_rawget(L, table);
    const bool found = lua_isnumber(L, -1);
    if (found) out = static_cast<int>(checkedWhole(L, table, name, lua_tonumber(L, -1), kIntRange));
    lua_pop(L, 1);
    return found;
}

bool booleanField(lua_State* L, int table, const char* name, bool& out) {
    table = absoluteIndex(L, table);
    if (!lua_istable(L, table)) return false;
    lua_pushstring(L, name);
    lua_rawget(L, table);
    const bool found = lua_type(L, -1) == LUA_TBOOLEAN;
    if (found) out = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return found;
}

bool textAt(lua_State* L, int index, vnString::CString& out) {
    if (lua_type(L, index) != LUA_TSTRING) return false;
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    out = vnString::CString(text, static_cast<int32_t>(length));
    return true;
}

vnString::CString textAt(lua_State* L, int index) {
    vnString::CString text;
    textAt(L, index, text);
    return text;
}

bool pairAt(lua_State* L, int index, double& first, double& second) {
    index = absoluteIndex(L, index);
    if (!lua_istable(L, index)) return false;
    double numbers[2] = {0, 0};
    for (int k = 1; k <= 2; ++k) {
        lua_rawgeti(L, index, k);
        const bool end = lua_isnil(L, -1);
        if (!end) numbers[k - 1] = lua_tonumber(L, -1);
        lua_pop(L, 1);
        if (end) break;
    }
    first = numbers[0];
    second = numbers[1];
    return true;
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

std::vector<int> heldPositions(lua_State* L, int index) {
    index = absoluteIndex(L, index);
    std::vector<int> positions;
    if (!lua_istable(L, index)) return positions;
    const double border = static_cast<double>(lua_objlen(L, index));
    lua_pushnil(L);
    while (lua_next(L, index)) {
        double whole = 0;
        if (lua_type(L, -2) == LUA_TNUMBER) {
            const double key = lua_tonumber(L, -2);
            if (key >= 1 && key <= border && wholeNumber(key, kIntRange, whole) && whole == key)
                positions.push_back(static_cast<int>(whole));
        }
        lua_pop(L, 1);
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

}  // namespace akRES
