#pragma once

// The log: lines for the user, and the platform's running commentary (an
// object made, a handler called), which only shows when asked for. Lines go
// to standard error as "program: text", one write per line; a sink set in
// their place (tests) receives the text alone. A line may quote outside
// text (a service's message, a page's title), so its control characters
// are written escaped, as printable() does: none reaches the terminal to
// set its title or colours or overwrite lines. Any thread.

#include <functional>
#include <string>

namespace vnPlatform {

class Log {
public:
    using Sink = std::function<void(const std::string& line)>;

    // A problem or fact the user must see.
    static void problem(const std::string& line);
    // Commentary: dropped unless verbose is on.
    static void trace(const std::string& line);

    // text with every control character but line feed and tab (C0, DEL,
    // C1) and every byte of ill-formed UTF-8 written as \xNN; with
    // oneLine, line feed and tab too, so the text keeps to its line.
    static std::string printable(const std::string& text, bool oneLine = false);

    static void setVerbose(bool verbose);
    static bool isVerbose();
    // The prefix of lines on standard error (at first the executable's
    // name); "" leaves it out.
    static void setProgramName(const std::string& name);
    // Null restores standard error.
    static void setSink(Sink sink);
};

}  // namespace vnPlatform
