#include "Resources/akPLSTLua.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "Base/vnFilename.h"
#include "Base/vnOSReplaceFile.h"
#include "Resources/akRESLua.h"

namespace akPLST {

namespace {

const char kDictionaryTable[] = "akFnc.PListDictionary";
const char kArrayTable[] = "akFnc.PListArray";
const char kRootTable[] = "akFnc.PList";
const char kRootKey[] = "ak.PList";

// Lua passes at most about 8000 values through unpack, and a call's plain
// arguments live in at most 250 registers: containers above kPlainValues
// values are written as f(unpack({...}, 1, n)), whose table constructor
// flushes every 50 values (n counts the trailing empty slots too);
// containers above kMostValues cannot be written.
constexpr int kPlainValues = 40;
constexpr int kMostValues = 7900;

// What one read may build, in bytes: kItemBytes for each item (about what an
// item and its slot take) and the length of each text. A container counts as
// the tree it stands for when copied or written, since shared sub-trees let a
// few lines stand for more items than any memory holds; the texts count
// because each value made of a Lua string is a copy of it. Real files build a
// few hundred items.
constexpr std::uint64_t kItemBytes = 64;
constexpr std::uint64_t kMostBytes = std::uint64_t(32) << 20;

// Builds the file's text in memory; the file is written in one piece.
class LuaWriter {
public:
    bool item(const vn::Reference<const Item>& item) {
        // Issue 115: an empty slot was written as nothing, which left two
        // commas in a row or dropped a lone slot.
        if (!item) {
            mText += "nil";
            return true;
        }
        if (vn::Reference<const Array> array = asConstArray(item)) return writeArray(*array);
        if (vn::Reference<const Bool> b = asBool(item)) {
            mText += b->value() ? "true" : "false";
        } else if (vn::Reference<const Dictionary> dict = asConstDictionary(item)) {
            return writeDictionary(*dict);
        } else if (vn::Reference<const Double> d = asConstDouble(item)) {
            number(d->value());
        } else if (vn::Reference<const String> s = asConstString(item)) {
            mText += '"';
            mText += escapeQuotes(s->value()).c_str();
            mText += '"';
        }
        return true;
    }

    void raw(const char* text) { mText += text; }
    void indent(int delta) { mIndent += delta; }
    void lineBreak() {
        mText += '\n';
        mText.append(static_cast<size_t>(mIndent), ' ');
    }
    const std::string& text() const { return mText; }

private:
    bool open(const char* function, int values) {
        if (values > kMostValues) return false;
        mText += function;
        mText += values > kPlainValues ? "(unpack({" : "(";
        indent(4);
        lineBreak();
        return true;
    }
    void close(int values) {
        indent(-4);
        lineBreak();
        if (values > kPlainValues) {
            mText += "}, 1, ";
            mText += std::to_string(values);
            mText += "))";
        } else {
            mText += ")";
        }
    }

    bool writeArray(const Array& array) {
        if (!open("array", array.size())) return false;
        for (int i = 0; i < array.size(); ++i) {
            if (!item(array.get(i))) return false;
            if (i + 1 < array.size()) {
                mText += ',';
                lineBreak();
            }
        }
        close(array.size());
        return true;
    }

    bool writeDictionary(const Dictionary& dict) {
        const int values = 2 * dict.size();
        if (!open("dict", values)) return false;
        int left = dict.size();
        for (const auto& entry : dict.entries()) {
            mText += '"';
            mText += escapeQuotes(entry.first).c_str();
            mText += "\", ";
            if (!item(entry.second)) return false;
            if (--left > 0) {
                mText += ',';
                lineBreak();
            }
        }
        close(values);
        return true;
    }

    // Issue 63: "%g" kept six digits, so saved values changed.
    void number(double value) {
        if (std::isnan(value)) {
            mText += "0/0";
        } else if (std::isinf(value)) {
            mText += value > 0 ? "1/0" : "-1/0";
        } else if (value == 0 && std::signbit(value)) {
            // Lua folds -0 into a constant that shares its slot with 0, so
            // the sign would be lost; tonumber runs when the file is read.
            mText += "tonumber(\"-0\")";
        } else {
            char buffer[32];
            const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
            mText.append(buffer, r.ptr);
        }
    }

    std::string mText;
    int mIndent = 0;
};

// Replaces the file at path with text in one step.
bool replaceFile(const char* path, const std::string& text) {
    return vnOS::replaceFileContents(path, text.data(), text.size());
}

// What one read has built, for the bound on its size.
struct TreeBudget {
    std::uint64_t made = 0;
    // The size of each container made, as the tree it stands for.
    std::unordered_map<const Item*, std::uint64_t> sizes;
};

TreeBudget* budgetOf(lua_State* L) {
    return static_cast<TreeBudget*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// What the value at index adds in bytes: what fromLua makes of it (made) and
// its size as a tree (returned).
std::uint64_t sizeOf(lua_State* L, int index, const TreeBudget& budget, std::uint64_t& made) {
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN:
        case LUA_TNUMBER:
            made += kItemBytes;
            return kItemBytes;
        case LUA_TSTRING: {
            const std::uint64_t bytes = kItemBytes + lua_objlen(L, index);
            made += bytes;
            return bytes;
        }
        case LUA_TUSERDATA: {
            const Item* item = akRES::UserData<Array>::get(L, index);
            if (!item) item = akRES::UserData<Dictionary>::get(L, index);
            const auto found = item ? budget.sizes.find(item) : budget.sizes.end();
            return found == budget.sizes.end() ? kItemBytes : found->second;
        }
        default:
            return kItemBytes;
    }
}

// Stops the script when the values first..last (step apart) of a new
// container (when container is set) or of a root take the read past
// kMostBytes; else returns their size as a tree. Nothing of C++ may live in
// the caller's frame yet: a Lua error skips it.
std::uint64_t checkSize(lua_State* L, int first, int last, int step, bool container) {
    TreeBudget* budget = budgetOf(L);
    if (!budget) return 0;
    std::uint64_t made = container ? kItemBytes : 0, size = made;
    for (int i = first; i <= last; i += step) size += sizeOf(L, i, *budget, made);
    if (budget->made + made > kMostBytes || size > kMostBytes) {
        char reason[80];
        std::snprintf(reason, sizeof reason, "builds a property list of more than %llu MB",
                      static_cast<unsigned long long>(kMostBytes >> 20));
        akRES::stopScript(L, reason);
    }
    budget->made += made;
    return size;
}

// A new block of T's metatable, empty so far. Made before the item, so a Lua
// error (no memory) leaves no C++ object behind.
template <class T>
T** newBlock(lua_State* L) {
    T** block = static_cast<T**>(lua_newuserdata(L, sizeof(T*)));
    *block = nullptr;
    lua_getfield(L, LUA_REGISTRYINDEX, akRES::UserData<T>::s_tableName.c_str());
    lua_setmetatable(L, -2);
    return block;
}

// The block takes one reference to the item.
template <class T>
void hold(T** block, T* item) {
    item->retain();
    *block = item;
}

}  // namespace

vnString::CString escapeQuotes(const vnString::CString& text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.length()));
    for (const char* p = text.c_str(); *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    // Three digits, so a digit that follows is not taken in.
                    char escape[5];
                    std::snprintf(escape, sizeof escape, "\\%03u", static_cast<unsigned>(c));
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return vnString::CString(out.c_str(), static_cast<int32_t>(out.size()));
}

vn::Reference<Item> fromLua(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN:
            return new Bool(lua_toboolean(L, index) != 0);
        case LUA_TNUMBER:
            return new Double(lua_tonumber(L, index));
        case LUA_TSTRING:
            return new String(vnString::CString(lua_tostring(L, index)));
        case LUA_TUSERDATA:
            if (Array* array = akRES::UserData<Array>::get(L, index)) return array;
            if (Dictionary* dict = akRES::UserData<Dictionary>::get(L, index)) return dict;
            return vn::Reference<Item>();
        default:
            return vn::Reference<Item>();
    }
}

// Issue 115: the three functions do everything that may raise a Lua error
// (the size bound, Lua's memory) before they make C++ objects.
int luaDict(lua_State* L) {
    const int n = lua_gettop(L) / 2 * 2;
    // lua_tolstring turns a number key into its text in place (allocating);
    // the key is not read as a number again.
    for (int i = 1; i < n; i += 2)
        if (lua_type(L, i) == LUA_TNUMBER) lua_tolstring(L, i, nullptr);
    const std::uint64_t size = checkSize(L, 2, n, 2, true);
    Dictionary** block = newBlock<Dictionary>(L);
    vn::Reference<Dictionary> dict(new Dictionary);
    for (int i = 1; i < n; i += 2) {
        // A key with no text form (a table, nil, a boolean) is skipped.
        if (lua_type(L, i) != LUA_TSTRING) continue;
        dict->set(vnString::CString(lua_tostring(L, i)), fromLua(L, i + 1));
    }
    if (TreeBudget* budget = budgetOf(L)) budget->sizes[dict.get()] = size;
    hold(block, dict.get());
    return 1;
}

int luaArray(lua_State* L) {
    const int n = lua_gettop(L);
    const std::uint64_t size = checkSize(L, 1, n, 1, true);
    Array** block = newBlock<Array>(L);
    vn::Reference<Array> array(new Array);
    for (int i = 1; i <= n; ++i) array->append(fromLua(L, i));
    if (TreeBudget* budget = budgetOf(L)) budget->sizes[array.get()] = size;
    hold(block, array.get());
    return 1;
}

int luaPlist(lua_State* L) {
    lua_settop(L, 1);
    checkSize(L, 1, 1, 1, false);
    Item** block = newBlock<Item>(L);
    // The registry key is made before the root is: it may need memory.
    lua_pushstring(L, kRootKey);
    {
        vn::Reference<Item> root = fromLua(L, 1);
        // A value that is no item leaves an earlier root in place.
        if (!root) return 0;
        hold(block, root.get());
    }
    lua_pushvalue(L, -2);
    lua_settable(L, LUA_REGISTRYINDEX);
    return 1;
}

void readLuaFile(vn::Reference<Item>& result, const vnString::IString& path) {
    result = vn::Reference<Item>();
    const vnOS::Filename file(path);
    TreeBudget budget;
    akRES::LuaParser parser;
    lua_State* L = parser.open();
    if (!L) return;
    // Each function carries the read's budget.
    akRES::UserData<Dictionary>::initialize(L, kDictionaryTable);
    lua_pushlightuserdata(L, &budget);
    lua_pushcclosure(L, &luaDict, 1);
    lua_setfield(L, LUA_GLOBALSINDEX, "dict");
    akRES::UserData<Array>::initialize(L, kArrayTable);
    lua_pushlightuserdata(L, &budget);
    lua_pushcclosure(L, &luaArray, 1);
    lua_setfield(L, LUA_GLOBALSINDEX, "array");
    akRES::UserData<Item>::initialize(L, kRootTable);
    lua_pushlightuserdata(L, &budget);
    lua_pushcclosure(L, &luaPlist, 1);
    lua_setfield(L, LUA_GLOBALSINDEX, "plist");
    lua_settop(L, 0);
    result = parser.parse<Item>(file, kRootKey);
    parser.close();
}

bool writeLuaFile(const vnString::IString& path, vn::Reference<Item> root) {
    LuaWriter writer;
    writer.raw("plist(");
    writer.indent(4);
    writer.lineBreak();
    if (!writer.item(root)) return false;
    writer.indent(-4);
    writer.lineBreak();
    writer.raw(")");
    writer.lineBreak();
    return replaceFile(vnOS::Filename(path).path.asCString(), writer.text());
}

}  // namespace akPLST
