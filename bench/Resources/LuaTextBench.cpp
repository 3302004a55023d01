// Property lists as Lua text: reading a generated presets file of about 1 MB
// beside luaL_dofile of the same file in a bare Lua state whose dict, array
// and plist build plain Lua tables, and writing the tree beside an fprintf
// dump of it. Each benchmark times both in the same run and reports the ratio
// of our time to the peer's.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <lua.hpp>
#include <string>

#include "Resources/akPLSTLua.h"

namespace {

using namespace akPLST;
using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// The process id follows the whole name, so the result ends in something like
// presets-read.lua-1234 and does not have a .lua extension.
std::string tempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid())))
        .string();
}

// Material presets: a dictionary per preset with texts, numbers, a colour and
// a sheet size, enough of them for about 1 MB of text.
vn::Reference<Item> presets(int count) {
    vn::Reference<Array> list(new Array);
    for (int i = 0; i < count; ++i) {
        vn::Reference<Dictionary> preset(new Dictionary);
        vnString::CString name;
        // The quotes inside the name give our writer something to escape. For i = 10 the text is
        // Birch plywood 4 mm, "grade C".
        name.format("Birch plywood %d mm, \"grade %c\"", 3 + i % 9, 'A' + i % 4);
        preset->set("name", new String(name));
        preset->set("thickness", new Double(0.118 + i * 1e-4));
        preset->set("kerf", new Double(0.0079 * (1 + i % 7)));
        preset->set("units", new String("in"));
        preset->set("enabled", new Bool(i % 3 != 0));
        vn::Reference<Array> colour(new Array);
        for (double c : {0.81, 0.66 + (i % 10) * 0.01, 0.42, 1.0}) colour->append(new Double(c));
        preset->set("color", colour);
        vn::Reference<Dictionary> sheet(new Dictionary);
        sheet->set("width", new Double(48 - i % 5));
        // The heights are 24, 24.333... and 24.666..., so two presets in three carry a number with
        // no short decimal form.
        sheet->set("height", new Double(24 + (i % 3) / 3.0));
        preset->set("sheet", sheet);
        list->append(preset);
    }
    vn::Reference<Dictionary> root(new Dictionary);
    root->set("version", new Double(2));
    root->set("presets", list);
    return root;
}

// The peer's constructors: plain Lua tables.
int plainDict(lua_State* L) {
    // Arguments alternate key and value, so n / 2 entries are reserved up front. A key left
    // without a value at the end is ignored, because the loop needs i + 1 to be within n.
    const int n = lua_gettop(L);
    lua_createtable(L, 0, n / 2);
    for (int i = 1; i + 1 <= n; i += 2) {
        lua_pushvalue(L, i);
        lua_pushvalue(L, i + 1);
        // With the key and value pushed, the new table sits at -3. The call pops both, leaving the
        // table on top for the next pair and for the return.
        lua_rawset(L, -3);
    }
    return 1;
}

int plainArray(lua_State* L) {
    const int n = lua_gettop(L);
    // All n array slots are reserved at once, so the table does not grow while it is filled.
    lua_createtable(L, n, 0);
    for (int i = 1; i <= n; ++i) {
        lua_pushvalue(L, i);
        lua_rawseti(L, -2, i);
    }
    return 1;
}

int plainPlist(lua_State* L) {
    // Exactly one value is left on the stack, nil if there was no argument, and setfield pops it.
    // The registry keeps the root reachable for the C side after the script has finished.
    lua_settop(L, 1);
    lua_setfield(L, LUA_REGISTRYINDEX, "ak.PList");
    return 0;
}

bool bareDoFile(const char* path) {
    // Creating the state, opening the libraries and closing the state all happen inside this call,
    // so they are part of the peer's measured time.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "dict", &plainDict);
    lua_register(L, "array", &plainArray);
    lua_register(L, "plist", &plainPlist);
    // luaL_dofile gives 0 on success. On failure it leaves a message on the stack, which goes away
    // with the state.
    const bool ok = luaL_dofile(L, path) == 0;
    lua_getfield(L, LUA_REGISTRYINDEX, "ak.PList");
    // The field is nil when the script never called plist, so a file that runs but yields no tree
    // also counts as not found.
    const bool found = ok && lua_istable(L, -1);
    lua_close(L);
    return found;
}

// The peer writer: the same tree straight to the file with fprintf, no
// escaping and no temporary file.
void dump(FILE* f, const Item* item, int indent) {
    // The type is found by trying each cast in turn, and an item of another type writes nothing.
    // Containers recurse with four more columns of indent, and the caller writes the indent before
    // an item, so scalars need none of their own.
    if (auto a = dynamic_cast<const Array*>(item)) {
        std::fprintf(f, "array(\n");
        for (int i = 0; i < a->size(); ++i) {
            // An empty string padded to a width of indent + 4 prints just that many spaces.
            std::fprintf(f, "%*s", indent + 4, "");
            dump(f, a->get(i).get(), indent + 4);
            std::fprintf(f, i + 1 < a->size() ? ",\n" : "\n");
        }
        std::fprintf(f, "%*s)", indent, "");
    } else if (auto d = dynamic_cast<const Dictionary*>(item)) {
        std::fprintf(f, "dict(\n");
        // The entries are walked without an index, so a countdown finds the last one. With two
        // entries, left is 1 after the first, which gets a comma, and 0 after the second, which
        // does not.
        int left = d->size();
        for (const auto& entry : d->entries()) {
            std::fprintf(f, "%*s\"%s\", ", indent + 4, "", entry.first.c_str());
            dump(f, entry.second.get(), indent + 4);
            std::fprintf(f, --left > 0 ? ",\n" : "\n");
        }
        std::fprintf(f, "%*s)", indent, "");
    } else if (auto n = dynamic_cast<const Double*>(item)) {
        // Seventeen significant digits are enough for any double to read back as the same value.
        std::fprintf(f, "%.17g", n->value());
    } else if (auto s = dynamic_cast<const String*>(item)) {
        std::fprintf(f, "\"%s\"", s->value().c_str());
    } else if (auto b = dynamic_cast<const Bool*>(item)) {
        std::fprintf(f, "%s", b->value() ? "true" : "false");
    }
}

bool fprintfDump(const char* path, const Item* root) {
    FILE* f = std::fopen(path, "w");
    if (!f) return false;
    std::fprintf(f, "plist(\n    ");
    dump(f, root, 4);
    std::fprintf(f, "\n)\n");
    // Buffered output may reach the disk only here, so a late write error shows up in the result
    // of fclose.
    return std::fclose(f) == 0;
}

void report(benchmark::State& state, double ours, double peer, double bytes) {
    const double runs = double(state.iterations());
    state.counters["file_MB"] = bytes / 1e6;
    state.counters["ours_ms"] = 1e3 * ours / runs;
    state.counters["peer_ms"] = 1e3 * peer / runs;
    state.counters["ratio_ours_to_peer"] = peer > 0 ? ours / peer : 0;
}

void BM_ReadLuaFile(benchmark::State& state) {
    const std::string path = tempPath("presets-read.lua");
    const vn::Reference<Item> tree = presets(1950);
    // The input comes from our own writer and is written once, before the timing, so both readers
    // parse the same bytes.
    if (!writeLuaFile(vnString::IString(path.c_str()), tree)) {
        state.SkipWithError("cannot write the presets file");
        return;
    }
    const double bytes = double(std::filesystem::file_size(path));
    double ours = 0, peer = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        // The result lives until the end of the iteration, so our tree is freed after both clocks
        // have been read.
        vn::Reference<Item> result;
        readLuaFile(result, vnString::IString(path.c_str()));
        ours += seconds(t0);
        if (!result) state.SkipWithError("our reader read nothing");
        t0 = Clock::now();
        const bool found = bareDoFile(path.c_str());
        peer += seconds(t0);
        if (!found) state.SkipWithError("the bare state read nothing");
    }
    std::filesystem::remove(path);
    report(state, ours, peer, bytes);
}
BENCHMARK(BM_ReadLuaFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_WriteLuaFile(benchmark::State& state) {
    // Each writer has its own file, so neither overwrites the other's output.
    const std::string ourPath = tempPath("presets-ours.lua"), peerPath = tempPath("presets-peer.lua");
    const vn::Reference<Item> tree = presets(1950);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        if (!writeLuaFile(vnString::IString(ourPath.c_str()), tree)) state.SkipWithError("our writer failed");
        ours += seconds(t0);
        t0 = Clock::now();
        if (!fprintfDump(peerPath.c_str(), tree.get())) state.SkipWithError("the dump failed");
        peer += seconds(t0);
    }
    // The reported size is that of our file, read before it is removed. The peer's file differs in
    // size, as it has no escaping.
    const double bytes = double(std::filesystem::file_size(ourPath));
    std::filesystem::remove(ourPath);
    std::filesystem::remove(peerPath);
    report(state, ours, peer, bytes);
}
BENCHMARK(BM_WriteLuaFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
