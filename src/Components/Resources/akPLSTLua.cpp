#include "Resources/akPLSTLua.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
// Lua 5.1 reads a chunk's expressions in at most 249 registers: each call
// being read holds its function and the values before the one being read
// (a long container its function, unpack, its table and the values not yet
// stored, up to 49). A file that needs more does not read.
constexpr int kMostRegisters = 249;
constexpr int kValuesPerStore = 50;
// A chunk holds at most 2^18 - 1 different constants (numbers and texts, the
// names of the functions called among them); one more does not read.
constexpr std::size_t kMostConstants = (std::size_t(1) << 18) - 1;
// What Lua holds besides a chunk (its libraries and stack), what each text
// adds to its length, and each container's block of the reader.
constexpr std::uint64_t kLuaBaseBytes = 256 << 10;
constexpr std::uint64_t kTextBytes = 25;
constexpr std::uint64_t kBlockBytes = 48;

// The size of a tree as it stands when copied or written, in bytes:
// kItemBytes for each item and the length of each text, a shared sub-tree
// counted in each place it stands, since shared sub-trees let a few lines
// stand for more items than any memory holds. Real files hold a few hundred
// items.
constexpr std::uint64_t kItemBytes = 64;
constexpr std::uint64_t kMostBytes = std::uint64_t(32) << 20;

// Issue 192: what the reader makes in C++ counted beside Lua's memory, once
// in a budget of its own (a line of 7,900 places of one shared dictionary
// made 63 kB and was charged nothing). Each is charged to the script's one
// memory budget (akRES::chargeCopy) before it is made: a value's place in
// its container (a reference, the list's room to grow), a number's or
// boolean's item, a text's item and holder beside its bytes, a key's map
// node and holder beside its bytes, and a container's item with its entry
// among the read's shapes.
constexpr double kSlotCost = 16;
constexpr double kValueCost = akRES::kCopyOverhead;
constexpr double kTextCost = 2 * akRES::kCopyOverhead;
constexpr double kKeyCost = 2 * akRES::kCopyOverhead;
constexpr double kContainerCost = 2 * akRES::kCopyOverhead;

// The longest text the writer writes: Lua 5.1 parses the slowest text per
// byte the writer makes (texts of escapes) at some 58 MB a second, so this
// reads in about a fifth of the reader's clock.
constexpr std::size_t kMostWrittenBytes = std::size_t(64) << 20;
// Lua 5.1 finds each text the parser meets in its string table, and each
// text and number in the chunk's table of constants, by walking a list of
// those its hash puts in the same place: texts made to hash alike (Lua hashes
// at most 32 bytes of a text) or numbers made to make one list, and a file of
// a few MB takes minutes. Probes are counted as LuaLookups models them, each
// costing Lua about 2.5 ns (20,000 texts of 200 bytes alike: 2.4 s).
constexpr std::uint64_t kMostProbes = std::uint64_t(128) << 20;

// What the reader's work on a file costs beside the parse: each container
// (a call of dict or array, which makes a block, an item and the entry of
// its shape), each key (copied into the dictionary) and each value (an item
// made). Measured on an idle machine in the build with the sanitizers,
// which the tests and fuzzers read with, and taken six times over: the
// slowest machine the reader was seen on took that much longer. Issue 180:
// 300,000 empty arrays (15 MB) and one dictionary of 50 keys in 4,000
// places (7 MB) were written, and on a busy machine read back past the
// clock.
constexpr double kSecondsPerContainer = 12e-6;
constexpr double kSecondsPerKey = 15e-6;
constexpr double kSecondsPerValue = 3e-6;
// A busy machine took three times as long: what is written is made in a
// quarter of the reader's clock.
constexpr double kBusyMargin = 4;

// The walks of Lua 5.1's lookups while it parses a file: its string table
// (texts and names, by their hash, in 2^k places doubled when fuller than
// that) and the chunk's table of constants (texts by their hash, numbers by
// the sum of their words, in 2^k places). Each lookup walks every entry of
// its place; a walk among texts also compares them, up to their length.
class LuaLookups {
public:
    void text(std::string_view text) {
        const std::uint32_t hash = luaHash(text);
        const bool known = !mKnown.emplace(text).second;
        mProbes += mTexts.walk(hash, false, !known) * (1 + text.size() / 64);
        mProbes += mConstants.walk(hash, false, !known);
    }
    void number(double value) {
        std::uint32_t words[2];
        std::memcpy(words, &value, sizeof words);
        const std::uint32_t sum = value == 0 ? 0 : words[0] + words[1];
        const bool known = !mNumbers.insert(value).second;
        mProbes += mConstants.walk(sum, true, !known);
    }
    std::uint64_t probes() const { return mProbes; }

private:
    // Lua 5.1's hash of a text (luaS_newlstr).
    static std::uint32_t luaHash(std::string_view text) {
        std::uint32_t h = static_cast<std::uint32_t>(text.size());
        const std::size_t step = (text.size() >> 5) + 1;
        for (std::size_t l = text.size(); l >= step; l -= step)
            h ^= (h << 5) + (h >> 2) + static_cast<unsigned char>(text[l - 1]);
        return h;
    }

    // Entries per place of a table of 2^k places, grown as Lua grows it when
    // it holds more entries than places. A text's place is its hash modulo
    // 2^k, a number's the sum of its words modulo 2^k - 1.
    struct Places {
        struct Entry {
            std::uint32_t key;
            bool number;
        };
        std::vector<Entry> entries;
        std::vector<std::uint32_t> counts = std::vector<std::uint32_t>(32);

        std::size_t place(const Entry& e) const {
            const std::uint32_t mask = static_cast<std::uint32_t>(counts.size() - 1);
            return e.number ? e.key % (mask | 1) : e.key & mask;
        }
        // The entries walked to look up key, which is added when add is set.
        std::uint64_t walk(std::uint32_t key, bool number, bool add) {
            const Entry entry{key, number};
            const std::uint64_t walked = counts[place(entry)];
            if (!add) return walked;
            entries.push_back(entry);
            ++counts[place(entry)];
            if (entries.size() > counts.size()) {
                counts.assign(counts.size() * 2, 0);
                for (const Entry& e : entries) ++counts[place(e)];
            }
            return walked;
        }
    };

    Places mTexts, mConstants;
    std::unordered_set<std::string> mKnown;
    std::unordered_set<double> mNumbers;
    std::uint64_t mProbes = 0;
};

// Builds the file's text in memory; the file is written in one piece.
class LuaWriter {
public:
    // Why the tree cannot be written, once item has returned false.
    std::string problem;

    bool item(const vn::Reference<const Item>& item, int depth = 1) {
        if (!need(1) || !build(kItemBytes)) return false;
        ++mInstructions;
        ++mValues;
        mCharged += kSlotCost;
        // Issue 115: an empty slot was written as nothing, which left two
        // commas in a row or dropped a lone slot.
        if (!item) {
            mText += "nil";
            return name("nil");
        }
        if (vn::Reference<const Array> array = asConstArray(item)) {
            mCharged += kContainerCost;
            return writeArray(*array, depth);
        }
        if (vn::Reference<const Bool> b = asBool(item)) {
            mCharged += kValueCost;
            mText += b->value() ? "true" : "false";
            return name(b->value() ? "true" : "false");
        } else if (vn::Reference<const Dictionary> dict = asConstDictionary(item)) {
            mCharged += kContainerCost;
            return writeDictionary(*dict, depth);
        } else if (vn::Reference<const Double> d = asConstDouble(item)) {
            mCharged += kValueCost;
            // tonumber("-0") is a call of its own.
            if (d->value() == 0 && std::signbit(d->value()) && !need(2)) return false;
            return number(d->value());
        } else if (vn::Reference<const String> s = asConstString(item)) {
            mCharged += kTextCost + double(s->value().length());
            return quoted(s->value());
        }
        return true;
    }

    // Whether Lua reads the text in the memory the reader gives it, by what
    // Lua 5.1 allocates for it: the texts, the constants and their index, the
    // code with its line numbers (each grown in powers of two; an index grows
    // by making the new one before freeing the old), and while it parses the
    // lexer's buffer for the longest text, which is freed before the chunk
    // runs; while it runs, a block for each container and the tables that
    // long containers pass through (counted as never collected) and what the
    // reader charges for the tree it makes; the reason when not.
    bool fitsLuaMemory() {
        const auto rounded = [](std::uint64_t count) {
            return std::bit_ceil(std::max<std::uint64_t>(count, 1));
        };
        const std::uint64_t constants = mNumbers.size() + mTexts.size();
        const double chunk = double(kLuaBaseBytes + mTextBytes + 12 * rounded(mTexts.size()) +
                                    16 * std::min<std::uint64_t>(rounded(constants), kMostConstants) +
                                    60 * rounded(constants) + 8 * rounded(mInstructions));
        const double parsing = double(rounded(mLongest + 2));
        const double running = double(kBlockBytes * mContainers + mTableBytes) + mCharged;
        if (chunk + std::max(parsing, running) <= double(akRES::LuaLimits().memory)) return true;
        problem = "the property list needs more than the " + std::to_string(akRES::LuaLimits().memory >> 20) +
                  " MB of memory the reader gives Lua";
        return false;
    }

    // Whether Lua reads the text in its time: the text no longer than it
    // parses well within the clock, and its texts and numbers not so many
    // alike to Lua's hash that finding each among them takes the parse past
    // it; the reason when not.
    bool fitsLuaTime() {
        if (mText.size() > kMostWrittenBytes) {
            problem = "the property list's text would be longer than the " +
                      std::to_string(kMostWrittenBytes >> 20) + " MB the reader reads in its time";
            return false;
        }
        if (mLookups.probes() > kMostProbes) {
            problem =
                "the property list holds so many texts or numbers that Lua's hash takes alike that the "
                "reader would not read it back in its time";
            return false;
        }
        const double seconds = double(mContainers) * kSecondsPerContainer + double(mKeys) * kSecondsPerKey +
                               double(mValues) * kSecondsPerValue;
        if (seconds > akRES::LuaLimits().seconds / kBusyMargin) {
            problem =
                "the property list holds so many containers and values that the reader would not read it "
                "back in its time on a busy machine";
            return false;
        }
        return true;
    }

    // Starts the file: plist(.
    bool begin() {
        if (!constant("plist")) return false;
        raw("plist(");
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
    // Whether the reader takes one more constant of that value; the reason
    // when not.
    bool constant(double value) {
        mLookups.number(value);
        mNumbers.insert(value);
        return constants();
    }
    // A name or text the parser meets: looked up, and kept once.
    bool constant(std::string_view text) {
        mLookups.text(text);
        if (mTexts.emplace(text).second) {
            mTextBytes += text.size() + kTextBytes;
            mLongest = std::max<std::uint64_t>(mLongest, text.size());
        }
        return constants();
    }
    // A reserved word: looked up as a text, and no constant.
    bool name(std::string_view word) {
        mLookups.text(word);
        return true;
    }
    // A text in quotes, whole (zero bytes too).
    bool quoted(const vnString::CString& value) {
        const std::string_view text(value.c_str(), static_cast<size_t>(value.length()));
        if (!build(text.size()) || !constant(text)) return false;
        mText += '"';
        const vnString::CString escaped = escapeQuotes(value);
        mText.append(escaped.c_str(), static_cast<size_t>(escaped.length()));
        mText += '"';
        return true;
    }
    bool constants() {
        if (mNumbers.size() + mTexts.size() <= kMostConstants) return true;
        problem = "the property list holds more than " + std::to_string(kMostConstants) +
                  " different numbers and texts for Lua to read it back";
        return false;
    }
    // Whether the reader builds bytes more (as it counts them, see
    // kItemBytes); the reason when not.
    bool build(std::uint64_t bytes) {
        mBuilt += bytes;
        if (mBuilt <= kMostBytes) return true;
        problem = "the property list is larger than the " + std::to_string(kMostBytes >> 20) +
                  " MB the reader builds";
        return false;
    }

    // Whether count more registers fit beside those held; the reason when not.
    bool need(int count) {
        if (mHeld + count <= kMostRegisters) return true;
        problem =
            "the property list nests too many values around its inner containers for Lua to read it back";
        return false;
    }
    // Registers held while the value at index of a container whose function
    // is in register base is read.
    void holdFor(int base, int values, int index) {
        mHeld = values > kPlainValues ? base + 3 + index % kValuesPerStore : base + 1 + index;
    }

    bool open(const char* function, int values, int depth) {
        if (values > kMostValues) {
            problem = std::string("an ") + (function[0] == 'a' ? "array" : "dictionary") +
                      " holds more than " + std::to_string(kMostValues) + " values";
            return false;
        }
        if (depth > kMostLuaDepth) {
            problem = "the property list nests deeper than " + std::to_string(kMostLuaDepth) + " levels";
            return false;
        }
        if (!need(values > kPlainValues ? 5 : 1) || !constant(function)) return false;
        if (values > kPlainValues && (!constant("unpack") || !constant(1) || !constant(values))) return false;
        ++mContainers;
        mInstructions += 2 + (values > kPlainValues ? 5 + values / kValuesPerStore : 0);
        // A long container's values pass through a table of their own.
        if (values > kPlainValues) mTableBytes += 64 + 16 * std::uint64_t(values);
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

    bool writeArray(const Array& array, int depth) {
        if (!open("array", array.size(), depth)) return false;
        const int base = mHeld;
        for (int i = 0; i < array.size(); ++i) {
            holdFor(base, array.size(), i);
            if (!item(array.get(i), depth + 1)) return false;
            if (i + 1 < array.size()) {
                mText += ',';
                lineBreak();
            }
        }
        mHeld = base;
        close(array.size());
        return true;
    }

    bool writeDictionary(const Dictionary& dict, int depth) {
        const int values = 2 * dict.size();
        if (!open("dict", values, depth)) return false;
        const int base = mHeld;
        int left = dict.size(), index = 0;
        for (const auto& entry : dict.entries()) {
            holdFor(base, values, index++);
            // A key is copied each place the dictionary stands, as the reader
            // counts it.
            if (!need(1) || !build(kItemBytes) || !quoted(entry.first)) return false;
            mCharged += kKeyCost + double(entry.first.length());
            ++mInstructions;
            ++mKeys;
            holdFor(base, values, index++);
            mText += ", ";
            if (!item(entry.second, depth + 1)) return false;
            if (--left > 0) {
                mText += ',';
                lineBreak();
            }
        }
        mHeld = base;
        close(values);
        return true;
    }

    // Issue 63: "%g" kept six digits, so saved values changed. Issue 170:
    // 0/0 and 1/0 are divisions, whose operands take a register each once
    // the chunk holds more than 255 constants; the forms here take one.
    bool number(double value) {
        if (std::isnan(value)) {
            // Lua reads the text "nan" as a number when it negates it.
            if (!constant("nan")) return false;
            ++mInstructions;
            mText += "-\"nan\"";
        } else if (std::isinf(value)) {
            // Past the largest double: read as infinity.
            if (!constant(value)) return false;
            mText += value > 0 ? "1e309" : "-1e309";
        } else if (value == 0 && std::signbit(value)) {
            // Lua folds -0 into a constant that shares its slot with 0, so
            // the sign would be lost; tonumber runs when the file is read.
            if (!constant("tonumber") || !constant("-0")) return false;
            mInstructions += 2;
            mText += "tonumber(\"-0\")";
        } else {
            if (!constant(value)) return false;
            char buffer[32];
            const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
            mText.append(buffer, r.ptr);
        }
        return true;
    }

    std::string mText;
    int mIndent = 0;
    int mHeld = 1;                        // plist's function
    std::unordered_set<double> mNumbers;  // 0 and -0 are one, as in Lua
    std::unordered_set<std::string> mTexts;
    LuaLookups mLookups;
    std::uint64_t mBuilt = 0;
    double mCharged = 0;  // what the reader charges for the tree it makes
    std::uint64_t mTextBytes = 0, mLongest = 0, mInstructions = 0, mContainers = 0, mTableBytes = 0;
    std::uint64_t mKeys = 0, mValues = 0;
};

// Replaces the file at path with text in one step.
bool replaceFile(const std::string& path, const std::string& text, std::string* error) {
    return vnOS::replaceFileContents(path, text.data(), text.size(), error);
}

// The shapes of what one read has built, for the bounds on its size and
// depth; what it costs in memory is charged to the script's budget.
struct TreeBudget {
    struct Shape {
        std::uint64_t size;  // as the tree it stands for
        int depth;           // containers on the longest path down, itself included
    };
    // Each container made.
    std::unordered_map<const Item*, Shape> shapes;
};

TreeBudget* budgetOf(lua_State* L) {
    return static_cast<TreeBudget*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// What the value at index adds: what fromLua's copy of it in its place
// costs (cost) and its size as a tree and its depth (returned).
TreeBudget::Shape shapeOf(lua_State* L, int index, const TreeBudget& budget, double& cost) {
    cost += kSlotCost;
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN:
        case LUA_TNUMBER:
            cost += kValueCost;
            return {kItemBytes, 0};
        case LUA_TSTRING: {
            const std::uint64_t length = lua_objlen(L, index);
            cost += kTextCost + double(length);
            return {kItemBytes + length, 0};
        }
        case LUA_TUSERDATA: {
            const Item* item = akRES::UserData<Array>::get(L, index);
            if (!item) item = akRES::UserData<Dictionary>::get(L, index);
            const auto found = item ? budget.shapes.find(item) : budget.shapes.end();
            return found == budget.shapes.end() ? TreeBudget::Shape{kItemBytes, 0} : found->second;
        }
        default:
            return {kItemBytes, 0};
    }
}

// Stops the script when the values first..last (step apart) of a new
// container (when container is set; each with its key before it when keyed)
// or of a root make a tree larger than kMostBytes or deeper than
// kMostLuaDepth, or cost more memory than the script has left; else charges
// that cost and returns their shape as a tree. Nothing of C++ may live in the
// caller's frame yet: a Lua error skips it.
TreeBudget::Shape checkShape(lua_State* L, int first, int last, int step, bool container,
                             bool keyed = false) {
    TreeBudget* budget = budgetOf(L);
    if (!budget) return {0, 0};
    double cost = container ? kContainerCost : 0;
    TreeBudget::Shape shape{container ? kItemBytes : 0, 0};
    for (int i = first; i <= last; i += step) {
        // A dictionary's key before each value: copied, and written, once
        // per place the dictionary stands.
        if (keyed && lua_type(L, i - 1) == LUA_TSTRING) {
            const std::uint64_t length = lua_objlen(L, i - 1);
            cost += kKeyCost + double(length);
            shape.size += kItemBytes + length;
        }
        const TreeBudget::Shape value = shapeOf(L, i, *budget, cost);
        shape.size += value.size;
        shape.depth = std::max(shape.depth, value.depth);
    }
    if (container) shape.depth += 1;
    char reason[80] = "";
    if (shape.size > kMostBytes) {
        std::snprintf(reason, sizeof reason, "builds a property list of more than %llu MB",
                      static_cast<unsigned long long>(kMostBytes >> 20));
    } else if (shape.depth > kMostLuaDepth) {
        std::snprintf(reason, sizeof reason, "nests a property list deeper than %d levels", kMostLuaDepth);
    }
    if (reason[0]) akRES::stopScript(L, reason);
    akRES::chargeCopy(L, cost);
    return shape;
}

// The text at index whole, zero bytes too.
vnString::CString textOf(lua_State* L, int index) {
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    return vnString::CString(text, static_cast<int32_t>(length));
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
    // Zero bytes too: the text was cut at its first one.
    for (int32_t i = 0; i < text.length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text.c_str()[i]);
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
            return new String(textOf(L, index));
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
    const TreeBudget::Shape shape = checkShape(L, 2, n, 2, true, true);
    Dictionary** block = newBlock<Dictionary>(L);
    vn::Reference<Dictionary> dict(new Dictionary);
    for (int i = 1; i < n; i += 2) {
        // A key with no text form (a table, nil, a boolean) is skipped.
        if (lua_type(L, i) != LUA_TSTRING) continue;
        dict->set(textOf(L, i), fromLua(L, i + 1));
    }
    if (TreeBudget* budget = budgetOf(L)) budget->shapes[dict.get()] = shape;
    hold(block, dict.get());
    return 1;
}

int luaArray(lua_State* L) {
    const int n = lua_gettop(L);
    const TreeBudget::Shape shape = checkShape(L, 1, n, 1, true);
    Array** block = newBlock<Array>(L);
    vn::Reference<Array> array(new Array);
    for (int i = 1; i <= n; ++i) array->append(fromLua(L, i));
    if (TreeBudget* budget = budgetOf(L)) budget->shapes[array.get()] = shape;
    hold(block, array.get());
    return 1;
}

int luaPlist(lua_State* L) {
    lua_settop(L, 1);
    checkShape(L, 1, 1, 1, false);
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
    readLuaFile(result, path, akRES::LuaLimits());
}

void readLuaFile(vn::Reference<Item>& result, const vnString::IString& path, const akRES::LuaLimits& limits) {
    result = vn::Reference<Item>();
    const vnOS::Filename file(path);
    TreeBudget budget;
    akRES::LuaParser parser;
    lua_State* L = parser.open();
    if (!L) return;
    parser.setLimits(limits);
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

bool writeLuaFile(const vnString::IString& path, vn::Reference<Item> root, std::string* problem) {
    LuaWriter writer;
    if (!writer.begin()) return false;
    writer.indent(4);
    writer.lineBreak();
    if (!writer.item(root) || !writer.fitsLuaTime() || !writer.fitsLuaMemory()) {
        if (problem) *problem = writer.problem;
        return false;
    }
    writer.indent(-4);
    writer.lineBreak();
    writer.raw(")");
    writer.lineBreak();
    return replaceFile(vnOS::Filename(path).path.asCString(), writer.text(), problem);
}

}  // namespace akPLST
