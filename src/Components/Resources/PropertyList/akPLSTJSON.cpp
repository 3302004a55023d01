/*
 * Turns property-list trees into JSON text and JSON text back into trees. On the way out,
 * writeItem recurses over the items, sending scalars straight to the stream and structural marks
 * through Output, which decides on line breaks and indentation. On the way in, Input moves one
 * position forward through the text, and its value method and the array and object readers call
 * each other recursively. The first failure unwinds that recursion as false, leaving a message
 * with a character position. The reading entry points assign their results after success, so a
 * failed read leaves the caller's item as it was.
 */
#include "Resources/PropertyList/akPLSTJSON.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/vnOSMessageLog.h"
#include "Base/vnOSStream.h"

namespace akPLST {

namespace {

// The writer's state for one call of writeJSON.
class Output {
public:
    // The structural marks of the output. Scalars and keys bypass emit, so mLast is the last mark
    // and not necessarily the last thing written.
    enum Token { None = 0, BeginObject, EndObject, BeginArray, EndArray, Separator, KeySeparator };

    explicit Output(vnOS::OStream& out) : mOut(out) {}

    vnOS::OStream& stream() { return mOut; }

    // Begin and end marks must come in matching pairs, because each end pops the entry its begin
    // pushed on mOpen.
    void emit(Token token) {
        switch (token) {
            case BeginObject:
                mOut.put('{');
                // The indent grows before the line break so that the first key already stands
                // inside the object. An empty dictionary at the top level thus gives a brace, a
                // line of four spaces and the closing brace.
                indent(4);
                lineBreak();
                mOpen.push_back(token);
                break;
            case EndObject:
                // The indent shrinks before the break, which puts the closing brace at the depth
                // of the line that opened the object.
                indent(-4);
                lineBreak();
                mOut.put('}');
                mOpen.pop_back();
                break;
            // Arrays neither indent nor break the line, so short lists such as [1, 2, 3] stay on
            // one line.
            case BeginArray:
                mOut.put('[');
                mOpen.push_back(token);
                break;
            case EndArray:
                mOut.put(']');
                mOpen.pop_back();
                break;
            case Separator:
                mOut.put(',');
                // A comma ends the line inside a dictionary or after a nested container; between
                // scalars of an array a space follows. In an array of two dictionaries the second
                // therefore starts on its own line.
                if (mLast == EndObject || mLast == EndArray ||
                    (!mOpen.empty() && mOpen.back() == BeginObject))
                    lineBreak();
                else
                    mOut.put(' ');
                break;
            case KeySeparator:
                mOut.write(": ");
                break;
            case None:
                break;
        }
        mLast = token;
    }

private:
    void indent(int delta) {
        mIndent += delta;
        // Kept as ready text so that each line break writes it in one call.
        mIndentText = vnString::CString(mIndent, ' ');
    }
    void lineBreak() {
        mOut.put('\n');
        if (mIndent > 0) mOut.write(mIndentText);
    }

    vnOS::OStream& mOut;
    Token mLast = None;
    int mIndent = 0;
    vnString::CString mIndentText;
    // The open containers, innermost last. It holds BeginObject and BeginArray marks, which tell
    // Separator what kind of container it is in.
    vn::vector<Token> mOpen;
};

// Issue 63: texts and keys went out unescaped, so a quote or a line break in
// a text made the output invalid JSON.
void writeQuoted(vnOS::OStream& out, const vnString::CString& text) {
    out.put('"');
    for (const char* p = text.c_str(); *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
            case '"':
                out.write("\\\"");
                break;
            case '\\':
                out.write("\\\\");
                break;
            case '\b':
                out.write("\\b");
                break;
            case '\f':
                out.write("\\f");
                break;
            case '\n':
                out.write("\\n");
                break;
            case '\r':
                out.write("\\r");
                break;
            case '\t':
                out.write("\\t");
                break;
            default:
                if (c < 0x20)
                    out.printf("\\u%04x", c);
                else
                    out.put(static_cast<char>(c));
        }
    }
    out.put('"');
}

// As %g writes it, with as many more digits as the number needs to read back
// as itself, up to the 15 every double holds (a position 1000.375 in away is
// no 1000.38; a 24-in stock turned into millimetres and back is still 24). A
// fraction a float holds exactly is a size from the model's single-precision
// points: it reads back as that float, 101.6 rather than 101.599998474121.
std::string numberText(double value) {
    const auto single = static_cast<float>(value);
    // Whole numbers are excluded because the looser float test would alter them: 123456792 is a
    // float, and its eight-digit text, 123456790, rounds to that same float.
    const bool fromFloat =
        std::isfinite(single) && static_cast<double>(single) == value && std::trunc(value) != value;
    char text[32];
    // Starts at the six digits of %g. The float 0.1 stops there with "0.1", since that text gives
    // the same float again; the double 1/3 runs to fifteen digits and is returned although it does
    // not read back exactly.
    for (int digits = 6;; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        const double back = std::strtod(text, nullptr);
        if (digits >= 15 || back == value || (fromFloat && static_cast<float>(back) == single)) return text;
    }
}

// Kinds are exact, so at most one branch applies to an item. The recursion for nested containers
// shares one Output, which carries the indentation down and back up.
void writeItem(Output& output, const vn::Reference<const Item>& item) {
    vnOS::OStream& out = output.stream();
    if (vn::Reference<const Bool> b = asBool(item)) {
        out.printf("%s", b->value() ? "true" : "false");
    } else if (vn::Reference<const Double> d = asConstDouble(item)) {
        // JSON has no infinities and no NaN (issue 63).
        if (std::isfinite(d->value()))
            out.printf("%s", numberText(d->value()).c_str());
        else
            out.write("null");
    } else if (vn::Reference<const String> s = asConstString(item)) {
        writeQuoted(out, s->value());
    } else if (vn::Reference<const Array> a = asConstArray(item)) {
        output.emit(Output::BeginArray);
        for (int i = 0; i < a->size(); ++i) {
            writeItem(output, a->get(i));
            if (i + 1 < a->size()) output.emit(Output::Separator);
        }
        output.emit(Output::EndArray);
    } else if (vn::Reference<const Dictionary> dict = asConstDictionary(item)) {
        output.emit(Output::BeginObject);
        // Map iterators have no index, so a countdown tells whether another entry follows and
        // keeps a comma from coming after the last one. Entries go out in key order, which makes
        // the text independent of the order of insertion.
        int left = dict->size();
        for (const auto& entry : dict->entries()) {
            writeQuoted(out, entry.first);
            output.emit(Output::KeySeparator);
            writeItem(output, entry.second);
            if (--left > 0) output.emit(Output::Separator);
        }
        output.emit(Output::EndObject);
    }
}

}  // namespace

bool writeJSON(vnOS::IOStream& stream, vn::Reference<const Item> item) {
    vnOS::OStream out(stream);
    Output output(out);
    writeItem(output, item);
    out.put('\n');
    // Flushed before the error is read, so that a write failing only at this point still counts in
    // the result.
    out.flush();
    return out.getError().code == 0;
}

vnString::CString toJSON(vn::Reference<const Item> item) {
    // An empty item has its own text here, without the final line break that writeJSON adds after
    // an item.
    if (!item) return "{}";
    vnOS::MemoryIOStream stream(4096);
    stream.openForWrite();
    writeJSON(stream, item);
    stream.close();
    vnString::CString text;
    // The text may be split between blocks at any byte, so the pieces are joined in order, each
    // with its explicit size.
    for (const vn::Reference<vnOS::MemoryIOStream::Block>& block : stream.getBlocks())
        text += vnString::CString(reinterpret_cast<const char*>(block->getData()), block->getSize());
    return text;
}

namespace {

// A recursive-descent reader over one text; nesting is bounded so hostile
// text cannot exhaust the stack.
class Input {
public:
    // The outermost value has depth 0, so depth 200 is still accepted: 201 nested arrays are read
    // if the innermost is empty, but a number inside that one is refused.
    static constexpr int kMaxDepth = 200;

    // Holds a view and no copy: the text must outlive the reader. Positions count from the start
    // of the whole text, not from at.
    Input(std::string_view text, std::size_t at) : mText(text), mAt(at) {}

    std::size_t position() const { return mAt; }
    const std::string& problem() const { return mProblem; }

    void skipBlanks() {
        while (mAt < mText.size() &&
               (mText[mAt] == ' ' || mText[mAt] == '\t' || mText[mAt] == '\n' || mText[mAt] == '\r'))
            ++mAt;
    }

    // Chooses the reader by the first character without consuming it; object, array, string and
    // number each expect the position to be on that character. The end test must come before
    // mText[mAt] is read.
    bool value(vn::Reference<Item>& out, int depth) {
        skipBlanks();
        if (mAt >= mText.size()) return fail("a value is missing");
        if (depth > kMaxDepth) return fail("the value nests too deeply");
        const char c = mText[mAt];
        if (c == '{') return object(out, depth);
        if (c == '[') return array(out, depth);
        if (c == '"') {
            std::string text;
            if (!string(text)) return false;
            out = new String(vnString::CString(text.c_str()));
            return true;
        }
        if (c == '-' || (c >= '0' && c <= '9')) return number(out);
        // Matches a prefix only. In "truex" the value is true and the x is left for the caller to
        // reject.
        if (word("true")) {
            out = new Bool(true);
            return true;
        }
        if (word("false")) {
            out = new Bool(false);
            return true;
        }
        // word has already moved past the four letters, so the position is taken back to the start
        // of the word.
        if (word("null")) return fail("null has no property-list value", mAt - 4);
        return fail("a value cannot begin here");
    }

private:
    bool fail(const char* why) { return fail(why, mAt); }
    // Positions are counted from 1 in messages. A later call replaces the earlier message, and the
    // false result lets callers return the call directly.
    bool fail(const char* why, std::size_t where) {
        mProblem = std::string(why) + " (at character " + std::to_string(where + 1) + ")";
        return false;
    }

    bool word(std::string_view w) {
        // Near the end of the text substr gives a shorter piece, which compares unequal, so no
        // separate length test is needed. The position moves on a match alone.
        if (mText.substr(mAt, w.size()) != w) return false;
        mAt += w.size();
        return true;
    }

    bool number(vn::Reference<Item>& out) {
        // JSON's form: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
        const std::size_t start = mAt;
        // Consumes a run of digits and tells whether there was at least one.
        const auto digits = [&] {
            const std::size_t from = mAt;
            while (mAt < mText.size() && mText[mAt] >= '0' && mText[mAt] <= '9') ++mAt;
            return mAt > from;
        };
        if (mText[mAt] == '-') ++mAt;
        // A leading zero stands alone: "012" yields 0 and leaves "12" behind, which an enclosing
        // array then reports as a missing comma or bracket.
        if (mAt < mText.size() && mText[mAt] == '0')
            ++mAt;
        else if (!digits())
            return fail("a number needs a digit", start);
        if (mAt < mText.size() && mText[mAt] == '.') {
            ++mAt;
            if (!digits()) return fail("a number needs digits after its point", start);
        }
        if (mAt < mText.size() && (mText[mAt] == 'e' || mText[mAt] == 'E')) {
            ++mAt;
            if (mAt < mText.size() && (mText[mAt] == '+' || mText[mAt] == '-')) ++mAt;
            if (!digits()) return fail("a number needs digits in its exponent", start);
        }
        double v = 0.0;
        // The grammar was checked above, so from_chars only converts, independently of the locale.
        // It must stop exactly where the scan did; a number such as 1e999 is refused here as out
        // of range.
        const auto [end, error] = std::from_chars(mText.data() + start, mText.data() + mAt, v);
        if (error != std::errc() || end != mText.data() + mAt || !std::isfinite(v))
            return fail("the number is out of range", start);
        out = new Double(v);
        return true;
    }

    // Appends one code point in one to four bytes: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
    // The caller has already joined or refused surrogates, so the largest code is 0x10FFFF and
    // four bytes are enough.
    static void putUTF8(std::string& text, std::uint32_t code) {
        if (code < 0x80) {
            text.push_back(char(code));
        } else if (code < 0x800) {
            text.push_back(char(0xC0 | (code >> 6)));
            text.push_back(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            text.push_back(char(0xE0 | (code >> 12)));
            text.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            text.push_back(char(0x80 | (code & 0x3F)));
        } else {
            text.push_back(char(0xF0 | (code >> 18)));
            text.push_back(char(0x80 | ((code >> 12) & 0x3F)));
            text.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            text.push_back(char(0x80 | (code & 0x3F)));
        }
    }

    bool hex4(std::uint32_t& code) {
        if (mAt + 4 > mText.size()) return fail("\\u needs four hexadecimal digits");
        // from_chars stops quietly at the first character that is no digit, as after two in
        // "12G4", so the end must be compared as well as the error.
        const auto [end, error] = std::from_chars(mText.data() + mAt, mText.data() + mAt + 4, code, 16);
        if (error != std::errc() || end != mText.data() + mAt + 4)
            return fail("\\u needs four hexadecimal digits");
        mAt += 4;
        return true;
    }

    bool string(std::string& text) {
        // Skips the opening quote but remembers it, since an unclosed text is reported where it
        // began.
        const std::size_t start = mAt++;
        while (mAt < mText.size()) {
            const unsigned char c = static_cast<unsigned char>(mText[mAt++]);
            if (c == '"') return true;
            // The character is already consumed, hence one back for its position. Line breaks and
            // tabs must come as escapes.
            if (c < 0x20) return fail("a text holds a control character unescaped", mAt - 1);
            if (c != '\\') {
                text.push_back(char(c));
                continue;
            }
            // A backslash as the last character leaves the loop and is reported as an unclosed
            // text.
            if (mAt >= mText.size()) break;
            const char e = mText[mAt++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    text.push_back(e);
                    break;
                case 'b':
                    text.push_back('\b');
                    break;
                case 'f':
                    text.push_back('\f');
                    break;
                case 'n':
                    text.push_back('\n');
                    break;
                case 'r':
                    text.push_back('\r');
                    break;
                case 't':
                    text.push_back('\t');
                    break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!hex4(code)) return false;
                    if (code >= 0xD800 && code < 0xDC00) {
                        std::uint32_t low = 0;
                        if (!word("\\u") || !hex4(low) || low < 0xDC00 || low >= 0xE000)
                            return fail("a \\u surrogate is not paired");
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code < 0xE000) {
                        return fail("a \\u surrogate is not paired");
                    }
                    // A zero would end the text early: refused.
                    if (code == 0) return fail("a text holds \\u0000");
                    putUTF8(text, code);
                    break;
                }
                default:
                    // Two back is the backslash that began the escape.
                    return fail("unknown escape in a text", mAt - 2);
            }
        }
        return fail("a text is not closed", start);
    }

    bool array(vn::Reference<Item>& out, int depth) {
        ++mAt;
        vn::Reference<Array> a(new Array);
        skipBlanks();
        // The empty array is handled before the loop, so inside the loop a value is required after
        // each comma and "[1,]" fails at the bracket.
        if (mAt < mText.size() && mText[mAt] == ']') {
            ++mAt;
            out = a;
            return true;
        }
        for (;;) {
            vn::Reference<Item> element;
            if (!value(element, depth + 1)) return false;
            a->append(element);
            skipBlanks();
            if (mAt < mText.size() && mText[mAt] == ',') {
                ++mAt;
                continue;
            }
            if (mAt < mText.size() && mText[mAt] == ']') {
                ++mAt;
                // The array is handed over once its closing bracket is read, so a failure midway
                // leaves out alone.
                out = a;
                return true;
            }
            return fail("an array needs , or ] here");
        }
    }

    bool object(vn::Reference<Item>& out, int depth) {
        ++mAt;
        vn::Reference<Dictionary> d(new Dictionary);
        skipBlanks();
        if (mAt < mText.size() && mText[mAt] == '}') {
            ++mAt;
            out = d;
            return true;
        }
        for (;;) {
            skipBlanks();
            // This also refuses a comma before the closing brace, because a quote must follow it.
            if (mAt >= mText.size() || mText[mAt] != '"') return fail("an object's key must be a text");
            std::string key;
            if (!string(key)) return false;
            skipBlanks();
            if (mAt >= mText.size() || mText[mAt] != ':') return fail("an object needs : after a key");
            ++mAt;
            vn::Reference<Item> element;
            if (!value(element, depth + 1)) return false;
            // A repeated key replaces the earlier item: {"a":1,"a":2} gives one entry holding 2.
            d->set(vnString::CString(key.c_str()), element);
            skipBlanks();
            if (mAt < mText.size() && mText[mAt] == ',') {
                ++mAt;
                continue;
            }
            if (mAt < mText.size() && mText[mAt] == '}') {
                ++mAt;
                out = d;
                return true;
            }
            return fail("an object needs , or } here");
        }
    }

    std::string_view mText;
    std::size_t mAt;
    std::string mProblem;
};

}  // namespace

// Reads one value starting at at and, on success, moves at just past it without skipping the
// blanks that follow, so a caller can go on from there. On failure at and out keep their values
// and problem is set.
bool readJSONValue(std::string_view text, std::size_t& at, vn::Reference<Item>& out, std::string& problem) {
    Input input(text, at);
    vn::Reference<Item> item;
    if (!input.value(item, 0)) {
        problem = input.problem();
        return false;
    }
    out = item;
    at = input.position();
    return true;
}

bool fromJSON(std::string_view text, vn::Reference<Item>& out, std::string& problem) {
    std::size_t at = 0;
    vn::Reference<Item> item;
    if (!readJSONValue(text, at, item, problem)) return false;
    // A second reader passes over the trailing blanks; anything after them is an error. For "{} x"
    // the value ends at 2, the blanks at 3, and the message names character 4.
    Input rest(text, at);
    rest.skipBlanks();
    if (rest.position() != text.size()) {
        problem = "text follows the value (at character " + std::to_string(rest.position() + 1) + ")";
        return false;
    }
    out = item;
    return true;
}

}  // namespace akPLST
