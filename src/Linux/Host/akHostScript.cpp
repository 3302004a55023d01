/*
 * Splits script text into plain words, or reads the arguments of a call line as property list
 * items. Both parsers walk the text once with an index, share the same set of blanks, and test for
 * a # only where a word begins, so a#b stays whole. Each clears its output first, and a failure
 * leaves there what was read before it.
 */
#include "Host/akHostScript.h"

#include <algorithm>

#include "Resources/PropertyList/akPLSTJSON.h"

namespace akHost {

bool splitWords(const std::string& text, std::vector<std::string>& words, std::string& problem) {
    words.clear();
    size_t i = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    while (i < text.size()) {
        if (blank(text[i])) {
            ++i;
            continue;
        }
        if (text[i] == '#') break;
        std::string word;
        // A quote opens a quoted word only at its start; inside a bare word it is an ordinary
        // character. An empty pair of quotes gives an empty word.
        if (text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                const char c = text[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // Only a quote or a backslash is unescaped; before another character the backslash
                // is kept, so \n stays two characters.
                if (c == '\\' && i < text.size() && (text[i] == '"' || text[i] == '\\')) {
                    word.push_back(text[i++]);
                    continue;
                }
                word.push_back(c);
            }
            if (!closed) {
                problem = "a quote is not closed";
                return false;
            }
        } else {
            while (i < text.size() && !blank(text[i])) word.push_back(text[i++]);
        }
        words.push_back(std::move(word));
    }
    return true;
}

bool parseCallArguments(const std::string& text, std::vector<vn::Reference<akPLST::Item>>& arguments,
                        std::string& problem) {
    arguments.clear();
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    size_t at = 0;
    // Past the kind of line and the name.
    for (int word = 0; word < 2; ++word) {
        while (at < text.size() && blank(text[at])) ++at;
        if (at < text.size() && text[at] == '"') {
            // A backslash steps over the character after it, so an escaped quote does not end the
            // name. This can carry at past the end of the text, which the at < text.size() tests
            // allow for.
            for (++at; at < text.size() && text[at] != '"'; ++at)
                if (text[at] == '\\') ++at;
            ++at;
        }
        while (at < text.size() && !blank(text[at])) ++at;
    }
    for (;;) {
        while (at < text.size() && blank(text[at])) ++at;
        if (at >= text.size() || text[at] == '#') return true;
        const int number = int(arguments.size()) + 1;
        vn::Reference<akPLST::Item> item;
        const char c = text[at];
        if (c == '"' || c == '[' || c == '{') {
            std::string why;
            // Quoted text, lists and objects may hold blanks, so the JSON reader itself finds
            // where the value ends and moves at there.
            if (!akPLST::readJSONValue(text, at, item, why)) {
                problem = "argument " + std::to_string(number) + " does not read as JSON: " + why;
                return false;
            }
            // Refuses "a"b, which would otherwise pass as two arguments.
            if (at < text.size() && !blank(text[at])) {
                problem = "argument " + std::to_string(number) + " runs on into \"" +
                          text.substr(at, text.find_first_of(" \t", at) - at) + "\"; put a blank after it";
                return false;
            }
        } else {
            const size_t end = std::min(
                text.size(), size_t(std::find_if(text.begin() + at, text.end(), blank) - text.begin()));
            const std::string word = text.substr(at, end - at);
            std::string why;
            // 12 becomes a number here, while a word such as left fails to parse and is kept as
            // text, so why is dropped.
            if (!akPLST::fromJSON(word, item, why))
                item = new akPLST::String(vnString::CString(word.c_str()));
            at = end;
        }
        arguments.push_back(item);
    }
}

}  // namespace akHost
