#include "Resources/akPLSTLua.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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
// values are written as f(unpack({...})), whose table constructor flushes
// every 50 values; containers above kMostValues cannot be written.
constexpr int kPlainValues = 40;
constexpr int kMostValues = 7900;

// Builds the file's text in memory; the file is written in one piece.
class LuaWriter {
public:
    bool item(const vn::Reference<const Item>& item) {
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
        mText += values > kPlainValues ? "}))" : ")";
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
    return vnOS::replaceFileContents(path, [&](int fd, const char*) {
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    });
}

// The item wrapped into a block with the metatable registered under name.
template <class T>
void pushBlock(lua_State* L, T* item) {
    akRES::UserData<T>::push(L, item);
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

int luaDict(lua_State* L) {
    const int n = lua_gettop(L);
    vn::Reference<Dictionary> dict(new Dictionary);
    for (int i = 1; i + 1 <= n; i += 2) {
        // A key with no text form (a table, nil, a boolean) is skipped.
        const int type = lua_type(L, i);
        if (type != LUA_TSTRING && type != LUA_TNUMBER) continue;
        // lua_tolstring turns a number key into its text in place; the key is
        // not read as a number again.
        dict->set(vnString::CString(lua_tostring(L, i)), fromLua(L, i + 1));
    }
    pushBlock<Dictionary>(L, dict.get());
    return 1;
}

int luaArray(lua_State* L) {
    const int n = lua_gettop(L);
    vn::Reference<Array> array(new Array);
    for (int i = 1; i <= n; ++i) array->append(fromLua(L, i));
    pushBlock<Array>(L, array.get());
    return 1;
}

int luaPlist(lua_State* L) {
    vn::Reference<Item> root = fromLua(L, 1);
    // A value that is no item leaves an earlier root in place.
    if (!root) return 0;
    pushBlock<Item>(L, root.get());
    lua_pushstring(L, kRootKey);
    lua_pushvalue(L, -2);
    lua_settable(L, LUA_REGISTRYINDEX);
    return 1;
}

void readLuaFile(vn::Reference<Item>& result, const vnString::IString& path) {
    result = vn::Reference<Item>();
    const vnOS::Filename file(path);
    akRES::LuaParser parser;
    lua_State* L = parser.open();
    if (!L) return;
    akRES::UserData<Dictionary>::initialize(L, kDictionaryTable);
    lua_pushcclosure(L, &luaDict, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, "dict");
    akRES::UserData<Array>::initialize(L, kArrayTable);
    lua_pushcclosure(L, &luaArray, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, "array");
    akRES::UserData<Item>::initialize(L, kRootTable);
    lua_pushcclosure(L, &luaPlist, 0);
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
