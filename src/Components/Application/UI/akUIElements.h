#pragma once

// The application's hooks into each open document: it adds services of its
// own to every call information the document fills, takes them out at
// close, and hears the result of each dependency update. The base does
// nothing; the application's elements derive from it.

namespace akDMG {
class ModelingPlanes;
}
namespace akSupport {
class CallInfo;
}

namespace akUI {

class Elements {
public:
    virtual ~Elements() = default;

    // The application's elements of a new document, made during its set-up
    // with the set-up's call information in force: they hide the document's
    // modelling planes, and give the graphics pipeline's scene the default
    // sky behind it and pass 7 off. The caller owns the result.
    static Elements* create(akDMG::ModelingPlanes* modelingPlanes);

    // After the document's own entries.
    virtual void fillCallInfo(akSupport::CallInfo&) {}
    virtual void clearCallInfo(akSupport::CallInfo&) {}
    // Right after the dependency update; historyFailed when it failed.
    virtual void update(bool /*historyFailed*/) {}
};

}  // namespace akUI
