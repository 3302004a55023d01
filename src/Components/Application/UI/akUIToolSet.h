#pragma once

// The application's registry of named actions, filled by the modules when
// the application broadcasts InitializeToolsMsg. Tool descriptions join it
// with the tools themselves.

#include "Base/vnMap.h"
#include "Base/vnString.h"

namespace akUI {

class ToolSet {
public:
    // Called with the action's own name.
    using Action = void (*)(const vnString::CString& name);

    ToolSet();
    ~ToolSet();
    ToolSet(const ToolSet&) = delete;
    ToolSet& operator=(const ToolSet&) = delete;

    // Replaces an action of that name; a null function is ignored.
    void registerAction(const vnString::CString& name, Action action);
    bool hasAction(const vnString::CString& name) const;
    // Null when none is registered under the name.
    Action findAction(const vnString::CString& name) const;

private:
    vn::map<vnString::CString, Action> mActions;
};

}  // namespace akUI
