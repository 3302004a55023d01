#pragma once

// The application's registry of editing tools and named actions, filled by
// the modules when the application broadcasts InitializeToolsMsg. A name the
// user interface gives is either an action (a free function run once) or a
// tool, whose description creates the tool object that becomes current
// (akUI::Tools).

#include "Base/vnMap.h"
#include "Base/vnString.h"

namespace akUI {

class Tool;

// The description of one kind of tool; it creates the tool objects.
class ToolInfo {
public:
    explicit ToolInfo(const vnString::CString& name) : mName(name) {}
    virtual ~ToolInfo() = default;
    ToolInfo(const ToolInfo&) = delete;
    ToolInfo& operator=(const ToolInfo&) = delete;

    const vnString::CString& getName() const { return mName; }
    // Whether the tool is offered; the core itself never asks.
    virtual bool isAvailable() const = 0;
    // Whether createTool can make a tool for the document of the call
    // information in force; when not, invoking the tool leaves the
    // document's current tool as it is.
    virtual bool canCreateTool() const { return true; }
    // A new tool for the document of the call information in force.
    virtual Tool* createTool() = 0;

private:
    vnString::CString mName;
};

class ToolSet {
public:
    // Called with the action's own name.
    using Action = void (*)(const vnString::CString& name);

    ToolSet();
    // Deletes every registered description.
    ~ToolSet();
    ToolSet(const ToolSet&) = delete;
    ToolSet& operator=(const ToolSet&) = delete;

    // Replaces an action of that name; a null function is ignored.
    void registerAction(const vnString::CString& name, Action action);
    bool hasAction(const vnString::CString& name) const;
    // Null when none is registered under the name.
    Action findAction(const vnString::CString& name) const;

    // Takes ownership; replaces (and deletes) a description of the same
    // name. A null description is ignored.
    void registerTool(ToolInfo* info);
    bool hasTool(const vnString::CString& name) const;
    // Null when none is registered under the name.
    ToolInfo* findTool(const vnString::CString& name) const;

private:
    vn::map<vnString::CString, Action> mActions;
    vn::map<vnString::CString, ToolInfo*> mToolInfos;
};

}  // namespace akUI
