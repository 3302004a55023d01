#pragma once

// Property lists as Lua text: a chunk that builds the tree with the
// constructor functions dict(key, value, ...) and array(value, ...) and hands
// the root to plist(root). The reader runs real Lua (in the sandboxed state of
// akRES::LuaParser, under its limits) and builds a tree that stands for at
// most 32 MB (some 500,000 items), counting a shared sub-tree once per place
// it appears, and at most kMostLuaDepth deep; what it makes in C++ (items,
// texts, keys, the places of shared sub-trees) counts against the script's
// one memory limit with Lua's own allocations; the writer writes
// only constructor calls, an empty slot as nil, escapes texts so they read
// back unchanged, and writes each number as the shortest text that reads back
// as the same double (infinity as 1e309, NaN as -"nan").

#include <string>

#include "Resources/PropertyList/akPLST.h"

struct lua_State;

namespace akRES {
struct LuaLimits;
}

namespace akPLST {

// result becomes the root that the file handed to plist (the last call wins),
// or empty when there is none. Failures print "Lua parse failed: <message>"
// and are not thrown; a file stopped at a limit is named in the message.
void readLuaFile(vn::Reference<Item>& result, const vnString::IString& path);
// The same under other limits than the reader's own.
void readLuaFile(vn::Reference<Item>& result, const vnString::IString& path, const akRES::LuaLimits& limits);

// Containers inside containers, the root counting one, that the reader
// accepts and the writer writes: Lua's parser takes some 200 levels of
// nested expressions, and a long container costs three of them.
constexpr int kMostLuaDepth = 64;

// Writes the tree as a Lua file. The text goes to a temporary file beside the
// target, which is renamed over the target only when it is complete; false
// (and nothing created, the reason in problem) when that fails, or when the
// reader would not read the text back: a container holds more values than
// one Lua call can take, the tree nests deeper than kMostLuaDepth, needs more
// registers, constants or memory than Lua gives the chunk, or is larger than
// the reader builds.
bool writeLuaFile(const vnString::IString& path, vn::Reference<Item> root, std::string* problem = nullptr);

// The text as the body of a Lua string in double quotes: backslashes,
// quotes and control characters escaped.
vnString::CString escapeQuotes(const vnString::CString& text);

// The Lua functions behind the globals dict, array and plist.
int luaDict(lua_State* L);
int luaArray(lua_State* L);
int luaPlist(lua_State* L);

// The item for the Lua value at index: booleans, numbers, strings and the
// blocks made by dict and array; empty for anything else.
vn::Reference<Item> fromLua(lua_State* L, int index);

}  // namespace akPLST
