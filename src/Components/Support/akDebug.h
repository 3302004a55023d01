#pragma once

// Numbered debug channels of the application framework, trace scopes that
// print an indented call tree, and the table of environment settings.

#include <atomic>

#include "Base/vnOSMessageLog.h"
#include "Base/vnVector.h"

namespace akSupport {

// The process-wide table of 43 debug channels. Each entry points at its own
// channel unless another module's channel was put in its place.
class DebugChannels {
public:
    enum { ChannelCount = 43 };

    DebugChannels();
    DebugChannels(const DebugChannels&) = delete;
    DebugChannels& operator=(const DebugChannels&) = delete;

    // Later tests and prints of index go to channel.
    void setChannel(int index, vnOS::DebugChannel* channel);
    bool isEnabled(int index) const;
    // indent spaces, then the formatted text; no newline is added.
    void print(int index, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void vprint(int index, const char* format, va_list args) __attribute__((format(printf, 3, 0)));

    vnOS::DebugChannel* channel(int index) const { return pointers[index]; }

    vn::vector<vnOS::DebugChannel*> pointers;
    vn::vector<vnOS::DebugChannel> channels;
    int indent = 0;
};

// The table, built on first call (which also opens message channel 0 on
// standard error).
DebugChannels& debugChannels();

namespace detail {
// The table once built: scopes on a hot path test a flag, not a call.
inline std::atomic<DebugChannels*> builtChannels{nullptr};
}  // namespace detail

// Names of the open scopes that printed, innermost last.
vn::vector<const char*>& debugScopeNames();

// A trace scope built on the stack: its print opens an indented block, its
// destructor closes it. Whether it prints is decided when it is built.
class DebugScope {
public:
    DebugScope(const char* name, int channel)
        : mTable(table()), mName(name), mChannel(channel), mEnabled(mTable->pointers[channel]->isEnabled()) {}
    ~DebugScope() {
        if (mEnabled && mPrinted) close();
    }
    DebugScope(const DebugScope&) = delete;
    DebugScope& operator=(const DebugScope&) = delete;

    // The opening line; call once, right after construction.
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));

    bool isEnabled() const { return mEnabled; }

private:
    static DebugChannels* table() {
        DebugChannels* built = detail::builtChannels.load(std::memory_order_acquire);
        return built ? built : &debugChannels();
    }
    void close();

    DebugChannels* mTable;
    const char* mName;
    int mChannel;
    bool mEnabled;
    bool mPrinted = false;
};

// getenv of the variable registered for identifier (0 to 12), or null.
const char* getEnvironmentSetting(const int& identifier);

// Identifiers of the settings read by the support core's clients.
enum EnvironmentSetting {
    kSettingDebug = 0,
    kSettingPlatform = 1,
    kSettingUndoLimit = 10,
    kSettingUndoMemoryLimit = 11,
    kSettingThumbnailXRay = 12,
};

// The undo queue's limits: AK_UNDO_LIMIT steps (default 10) and
// AK_UNDO_MEMORY_LIMIT bytes (default 10485760); unset or 0 gives the default.
int undoStepLimit();
int undoMemoryLimit();

}  // namespace akSupport
