#pragma once

// JSON texts from outside (server answers, the settings and secrets files)
// read with their nesting bounded. The reader itself keeps no C stack, but
// every walk over what it returns does (conversions, dumps, comparisons), so
// a text nested deeper than the bound is refused as if it did not parse.

#include <nlohmann/json.hpp>
#include <string>

namespace vnPlatform {

// Containers inside containers, the outermost counting one: far above what
// real answers and settings hold (under ten).
constexpr int kMostJSONDepth = 64;

// The value of text; a discarded value (is_discarded()) when it is no JSON
// or nests deeper than kMostJSONDepth, and then tooDeep, when given, tells
// which.
nlohmann::json parseJSON(const std::string& text, bool* tooDeep = nullptr);

}  // namespace vnPlatform
