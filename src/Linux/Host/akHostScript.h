#pragma once

// The words of a driver script's lines, apart from the driver that runs
// them: the parsers of the text a user hands to --drive.

#include <string>
#include <vector>

#include "Base/vnReference.h"
#include "Resources/PropertyList/akPLST.h"

namespace akHost {

// One line of a script, split into words, the kind of line first.
struct ScriptLine {
    int number = 0;  // from 1
    std::string text;
    std::vector<std::string> words;
};

// Splits text into words. Blanks separate words; a word in double quotes
// may hold blanks, with \" and \\ inside for a quote and a backslash; a #
// that begins a word outside quotes starts a comment to the end of the
// line. False, with the reason in problem, for a quote left open.
bool splitWords(const std::string& text, std::vector<std::string>& words, std::string& problem);

// The arguments of a call line: the words of text after its first two (the
// kind of line and the function's name), each a JSON value (a number, true,
// false, a "text" with JSON's escapes, a [list] or an {object}); a bare word
// that is no JSON value is taken as text. A # that begins a word ends the
// line. False, with the reason in problem, for a value that does not read.
bool parseCallArguments(const std::string& text, std::vector<vn::Reference<akPLST::Item>>& arguments,
                        std::string& problem);

}  // namespace akHost
