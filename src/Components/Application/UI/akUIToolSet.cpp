/*
 * Keeps two separate name tables, plain function pointers for actions and owned descriptions for
 * tools. The has methods go through the find methods, so both always agree.
 */
#include "Application/UI/akUIToolSet.h"

namespace akUI {

ToolSet::ToolSet() = default;

ToolSet::~ToolSet() {
    for (auto& entry : mToolInfos) delete entry.second;
    mToolInfos.clear();
    mActions.clear();
}

void ToolSet::registerAction(const vnString::CString& name, Action action) {
    if (action) mActions[name] = action;
}

bool ToolSet::hasAction(const vnString::CString& name) const { return findAction(name) != nullptr; }

ToolSet::Action ToolSet::findAction(const vnString::CString& name) const {
    auto at = mActions.find(name);
    return at == mActions.end() ? nullptr : at->second;
}

void ToolSet::registerTool(ToolInfo* info) {
    if (!info) return;
    // The slot must start out null for a new name, because the delete below runs on it; deleting
    // null does nothing.
    ToolInfo*& slot = mToolInfos[info->getName()];
    // The same description registered again stays.
    if (slot != info) delete slot;
    slot = info;
}

bool ToolSet::hasTool(const vnString::CString& name) const { return findTool(name) != nullptr; }

ToolInfo* ToolSet::findTool(const vnString::CString& name) const {
    auto at = mToolInfos.find(name);
    return at == mToolInfos.end() ? nullptr : at->second;
}

}  // namespace akUI
