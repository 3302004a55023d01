/*
 * Implements the reading side of Value and the UTF-8 checks its texts rest on. sequenceLength
 * judges one sequence at a time; validUTF8 walks a text with it, and the text constructor passes
 * its input through validUTF8. Reads of the wrong kind or of something missing end in shared
 * static empty or null objects, so they can return references without throwing.
 */
#include "Platform/vnPlatformValue.h"

namespace vnPlatform {

namespace {

// One shared null lets operator[] return a reference that stays valid, so a chain of lookups
// through missing entries ends in null.
const Value& nullValue() {
    static const Value none;
    return none;
}

// The length of the well-formed sequence starting at text[at], or 0 with
// the length of its longest valid beginning (at least 1) in prefix.
size_t sequenceLength(std::string_view text, size_t at, size_t& prefix) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    prefix = 1;
    if (lead < 0x80) return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        // Continuation bytes, C0 and C1 (only overlong forms) and F5 upwards cannot start a
        // sequence.
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if (at + i >= text.size()) return 0;
        const unsigned char b = byte(at + i);
        // Only the second byte has a narrowed range. E0 80 fails here with prefix still 1, as E0
        // needs at least A0 next.
        if (i == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return 0;
        // Grows only after a byte is accepted, so the offending byte is looked at again as a
        // possible start. E2 82 41 gives one U+FFFD for the first two bytes, then A.
        prefix = i + 1;
    }
    return length;
}

}  // namespace

// A single pass that does not rescan its output: &amp;lt; becomes &lt;, not <. Unknown references
// such as &nbsp; are copied as they are.
std::string decodeEntities(const std::string& text) {
    static const std::pair<const char*, const char*> named[] = {
        {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}};
    std::string out;
    for (size_t at = 0; at < text.size();) {
        bool replaced = false;
        if (text[at] == '&') {
            for (const auto& [entity, character] : named) {
                if (text.compare(at, std::char_traits<char>::length(entity), entity) == 0) {
                    out += character;
                    at += std::char_traits<char>::length(entity);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[at++];
    }
    return out;
}

std::string validUTF8(std::string_view text) {
    size_t at = 0, prefix = 0;
    // Most texts are valid: copy them whole.
    while (at < text.size()) {
        const size_t n = sequenceLength(text, at, prefix);
        if (!n) break;
        at += n;
    }
    if (at == text.size()) return std::string(text);
    std::string out(text.substr(0, at));
    while (at < text.size()) {
        const size_t n = sequenceLength(text, at, prefix);
        if (n) {
            out.append(text.substr(at, n));
            at += n;
        } else {
            // One replacement for each broken sequence's valid beginning.
            out.append("\xEF\xBF\xBD");
            at += prefix;
        }
    }
    return out;
}

// at must be less than text.size(), because the first byte is read without a check.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    size_t prefix = 0;
    return sequenceLength(text, at, prefix);
}

Value::Value(std::string_view text) : mData(validUTF8(text)) {}

bool Value::boolean() const { return isBoolean() && std::get<bool>(mData); }

double Value::number() const { return isNumber() ? std::get<double>(mData) : 0.0; }

const std::string& Value::string() const {
    static const std::string empty;
    return isString() ? std::get<std::string>(mData) : empty;
}

const Value::Array& Value::array() const {
    static const Array empty;
    return isArray() ? std::get<Array>(mData) : empty;
}

const Value::Dictionary& Value::dictionary() const {
    static const Dictionary empty;
    return isDictionary() ? std::get<Dictionary>(mData) : empty;
}

// On a Value that is not const, a plain read picks this overload too and discards a value of
// another kind; read through a const reference to keep it.
Value::Array& Value::array() {
    if (!isArray()) mData = Array();
    return std::get<Array>(mData);
}

Value::Dictionary& Value::dictionary() {
    if (!isDictionary()) mData = Dictionary();
    return std::get<Dictionary>(mData);
}

const Value& Value::operator[](size_t index) const {
    // Inside a const method this is the const array(), so a lookup does not convert the value.
    const Array& values = array();
    return index < values.size() ? values[index] : nullValue();
}

const Value& Value::operator[](const std::string& key) const {
    const Dictionary& entries = dictionary();
    const auto found = entries.find(key);
    return found != entries.end() ? found->second : nullValue();
}

}  // namespace vnPlatform
