#pragma once

// The application's hooks into each open document: it adds services of its
// own to every call information the document fills, takes them out at
// close, and hears the result of each dependency update. The base does
// nothing; the application's elements derive from it.

namespace akSupport {
class CallInfo;
}

namespace akUI {

class Elements {
public:
    virtual ~Elements() = default;

    // After the document's own entries.
    virtual void fillCallInfo(akSupport::CallInfo&) {}
    virtual void clearCallInfo(akSupport::CallInfo&) {}
    // Right after the dependency update; historyFailed when it failed.
    virtual void update(bool /*historyFailed*/) {}
};

}  // namespace akUI
