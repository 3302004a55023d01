#include "Application/UI/akUIToolSet.h"

namespace akUI {

ToolSet::ToolSet() = default;
ToolSet::~ToolSet() = default;

void ToolSet::registerAction(const vnString::CString& name, Action action) {
    if (action) mActions[name] = action;
}

bool ToolSet::hasAction(const vnString::CString& name) const { return findAction(name) != nullptr; }

ToolSet::Action ToolSet::findAction(const vnString::CString& name) const {
    auto at = mActions.find(name);
    return at == mActions.end() ? nullptr : at->second;
}

}  // namespace akUI
