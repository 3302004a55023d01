#pragma once

// The platform's own values, as the screens pass them to the core and get
// them back: null, a Boolean, a number, a text, an array of values or a
// dictionary of values by text key. Texts are UTF-8: a text made from
// bytes that are not valid UTF-8 holds them with each ill-formed sequence
// replaced by U+FFFD, so a value never carries broken text.

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vnPlatform {

class Value {
public:
    enum Kind { kNull, kBoolean, kNumber, kString, kArray, kDictionary };
    using Array = std::vector<Value>;
    using Dictionary = std::map<std::string, Value>;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value) : mData(value) {}
    Value(double value) : mData(value) {}
    Value(int value) : mData(double(value)) {}
    Value(std::string_view text);
    Value(const char* text) : Value(std::string_view(text ? text : "")) {}
    Value(const std::string& text) : Value(std::string_view(text)) {}
    Value(Array values) : mData(std::move(values)) {}
    Value(Dictionary entries) : mData(std::move(entries)) {}

    Kind kind() const { return Kind(mData.index()); }
    bool isNull() const { return kind() == kNull; }
    bool isBoolean() const { return kind() == kBoolean; }
    bool isNumber() const { return kind() == kNumber; }
    bool isString() const { return kind() == kString; }
    bool isArray() const { return kind() == kArray; }
    bool isDictionary() const { return kind() == kDictionary; }

    // A value of another kind reads as false, 0, "" or an empty collection.
    bool boolean() const;
    double number() const;
    const std::string& string() const;
    const Array& array() const;
    const Dictionary& dictionary() const;
    // The collections for filling; a value of another kind becomes an empty
    // one first.
    Array& array();
    Dictionary& dictionary();

    // The element at index, or null past the end or for another kind.
    const Value& operator[](size_t index) const;
    // The entry under key, or null when missing or for another kind.
    const Value& operator[](const std::string& key) const;

    friend bool operator==(const Value& a, const Value& b) { return a.mData == b.mData; }

private:
    std::variant<std::monostate, bool, double, std::string, Array, Dictionary> mData;
};

// text with each ill-formed UTF-8 sequence (stray or missing continuation
// bytes, overlong forms, surrogates, code points past U+10FFFF) replaced by
// U+FFFD; valid text comes back unchanged.
std::string validUTF8(std::string_view text);
// text with the few character references form pages and XML answers use
// (&amp; &lt; &gt; &quot; &apos; &#39;) replaced by their characters.
std::string decodeEntities(const std::string& text);
// The length of the well-formed UTF-8 sequence that starts at text[at] (1
// for ASCII); 0 when none does.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

}  // namespace vnPlatform
