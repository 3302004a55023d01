/*
 * Routes trace text through a table of channel pointers and looks up environment settings. A
 * DebugScope formats its line at the table's shared indent, pushes its name and deepens the
 * indent; closing undoes both, so scopes must close in reverse order of printing. The name stack
 * also reveals direct recursion, which stays at one column.
 */
#include "Support/akDebug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/vnString.h"

namespace akSupport {

DebugChannels::DebugChannels() : channels(ChannelCount) {
    pointers.reserve(ChannelCount);
    // The pointers aim into channels, so that vector must not be resized afterwards.
    for (int i = 0; i < ChannelCount; ++i) pointers.push_back(&channels[i]);
    // Traces are for developers: standard output is the program's own.
    vnOS::MessageLog::instance()[0].open(vnString::IString(L"/dev/stderr"), false);
}

void DebugChannels::setChannel(int index, vnOS::DebugChannel* channel) { pointers[index] = channel; }

bool DebugChannels::isEnabled(int index) const { return pointers[index]->isEnabled(); }

void DebugChannels::print(int index, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprint(index, format, args);
    va_end(args);
}

namespace {

std::string formatText(int indent, const char* format, va_list args) {
    va_list copy;
    // Measuring consumes an argument list, so it runs on a copy and leaves args for the second
    // pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(std::size_t(indent > 0 ? indent : 0), ' ');
    if (n > 0) {
        const std::size_t at = text.size();
        // One extra byte takes the terminator and is then dropped: indent 2 with "abc" grows to 6
        // and ends at 5.
        text.resize(at + std::size_t(n) + 1);
        std::vsnprintf(text.data() + at, std::size_t(n) + 1, format, args);
        text.resize(at + std::size_t(n));
    }
    return text;
}

}  // namespace

void DebugChannels::vprint(int index, const char* format, va_list args) {
    if (!isEnabled(index)) return;
    const std::string text = formatText(indent, format, args);
    // Passed as an argument, since a percent sign in the finished text would otherwise be read as
    // a format.
    pointers[index]->print("%s", text.c_str());
}

DebugChannels& debugChannels() {
    static DebugChannels table;
    detail::builtChannels.store(&table, std::memory_order_release);
    return table;
}

vn::vector<const char*>& debugScopeNames() {
    static vn::vector<const char*> names;
    return names;
}

namespace {

bool innermostTwoEqual(const vn::vector<const char*>& names) {
    const int n = names.size();
    return n >= 2 && std::strcmp(names[n - 1], names[n - 2]) == 0;
}

}  // namespace

void DebugScope::print(const char* format, ...) {
    if (!mEnabled || mPrinted) return;
    mPrinted = true;
    vn::vector<const char*>& names = debugScopeNames();
    // A recursive call prints at its caller's column.
    const bool recursive = !names.empty() && std::strcmp(names.back(), mName) == 0;
    va_list args;
    va_start(args, format);
    std::string text = formatText(mTable->indent - (recursive ? 2 : 0), format, args);
    va_end(args);
    text += '\n';
    mTable->pointers[mChannel]->print("%s", text.c_str());
    names.push_back(mName);
    // Scope "a" printing at column 0 sets indent 2; a nested "a" prints at column 0 and leaves it
    // at 2.
    if (!innermostTwoEqual(names)) mTable->indent += 2;
}

// Only a scope that printed pushed a name; closing one that did not would
// pop its parent's.
void DebugScope::close() {
    vn::vector<const char*>& names = debugScopeNames();
    // Tested before the pop, while the stack is as print left it, so only a scope that added 2
    // takes it back.
    if (!innermostTwoEqual(names)) mTable->indent -= 2;
    names.pop_back();
}

namespace {

// Indexed by EnvironmentSetting, so the order must match its values: entry 10 is AK_UNDO_LIMIT.
const char* const kSettingNames[] = {
    "AK_DEBUG",
    "AK_PLATFORM",
    "AK_MULTITOUCH",
    "AK_WANT_QT_TOOLBAR",
    "AK_PACKETFILE_DEBUG",
    "AK_NO_LOGO",
    "AK_DONT_START_MAXIMIZED",
    "AK_PERF_NUM_MESHES",
    "AK_DEFAULT_TOOL",
    "AK_MOUSE_CAMERA_TRANSITION",
    "AK_UNDO_LIMIT",
    "AK_UNDO_MEMORY_LIMIT",
    "AK_THUMBNAIL_WANT_XRAY",
};

int settingOr(int identifier, int fallback) {
    const char* text = getEnvironmentSetting(identifier);
    const int value = text ? std::atoi(text) : 0;
    // Text that is not a number also reads as 0 and gives the fallback; a negative number is
    // returned as it is.
    return value == 0 ? fallback : value;
}

}  // namespace

const char* getEnvironmentSetting(const int& identifier) {
    const int count = int(sizeof(kSettingNames) / sizeof(kSettingNames[0]));
    if (identifier < 0 || identifier >= count) return nullptr;
    return std::getenv(kSettingNames[identifier]);
}

int undoStepLimit() { return settingOr(kSettingUndoLimit, 10); }

int undoMemoryLimit() { return settingOr(kSettingUndoMemoryLimit, 10485760); }

}  // namespace akSupport
