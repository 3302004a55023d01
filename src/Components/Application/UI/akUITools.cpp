#include "Application/UI/akUITools.h"

#include <stdexcept>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIFunctionTable.h"
#include "Application/UI/akUIPropertyBar.h"
#include "Application/UI/akUIToolSet.h"
#include "Application/UI/akUIUndoManager.h"
#include "Base/vnImplBase.h"
#include "Support/akCallInfo.h"
#include "Support/akDebug.h"
#include "Support/akMNPTxnManager.h"
#include "Support/akProperty.h"
#include "Support/akTxnSerialization.h"

namespace akUI {

namespace {

// The debug channel of tool changes.
constexpr int kToolChannel = 13;

// Null when no call information is in force (a tool freed outside any
// operation).
const akSupport::CallInfo* callInfoInForce() { return Application::getCurrentCallInfo(); }

}  // namespace

// The tool's properties as one transacted object: a tool drops it when it is
// deleted, and the deletion's undo brings it back with the tool.
class ToolProperties : public akTXN::RefCountedObject {
public:
    explicit ToolProperties(akTXN::Manager& manager) : RefCountedObject(manager) {}
    akSupport::PropertySet set;
};

class ToolImpl : public vn::ImplBase {
public:
    explicit ToolImpl(const vnString::CString& toolName) : name(toolName) {}

    vnString::CString name;
    std::unique_ptr<FunctionTable> functions;
};

// Tool ------------------------------------------------------------------------

akTXN::Manager& Tool::interfaceManager() {
    akMNP::TxnManager* carrier = akSupport::CallInfo::current().get<akMNP::TxnManager>();
    if (!carrier || !carrier->manager())
        throw std::logic_error("no interface transaction manager in the call context");
    return *carrier->manager();
}

Tool::Tool(const vnString::CString& name) : Object(interfaceManager()), mImpl(new ToolImpl(name)) {
    mProperties = new ToolProperties(*manager());
}

Tool::~Tool() {
    if (mOwnsImpl) delete mImpl;
}

const vnString::CString& Tool::getName() const { return mImpl->name; }

akSupport::PropertySet* Tool::getProperties() const { return mProperties ? &mProperties->set : nullptr; }

FunctionTable* Tool::getFunctions() {
    if (!mImpl->functions) mImpl->functions = std::make_unique<FunctionTable>();
    return mImpl->functions.get();
}

void Tool::addFunction(const vn::Reference<akDYD::Function>& function, Context::OperationType type) {
    getFunctions()->add(Function(function, type));
}

void Tool::addProperty(const akSupport::PropertyRef& property) {
    if (property && mProperties) mProperties->set.add(property);
}

void Tool::onTxnSerialize(akTXN::Serializer& s) {
    s.beginObject(this, nullptr);
    Object::onTxnSerialize(s);
    s.member(&mProperties);
    s.endObject(this);
}

void Tool::onTxnDestroy() {
    // Only a tool that leaves its document clears the bar: an old tool
    // freed later by the undo queue must not take the current tool's
    // properties away.
    if (const akSupport::CallInfo* info = callInfoInForce())
        if (PropertyBar* bar = info->get<PropertyBar>()) bar->hide();
    // The state saved with the deletion keeps them for undo.
    mProperties = nullptr;
    Object::onTxnDestroy();
}

// Tools -----------------------------------------------------------------------

namespace {

akTXN::Manager& undoInterfaceManager() {
    UndoManager* undo = akSupport::CallInfo::current().get<UndoManager>();
    if (!undo) throw std::logic_error("no undo manager in the call context");
    return *undo->getUIManager();
}

}  // namespace

Tools::Tools(ToolSet& toolSet) : Object(undoInterfaceManager()), mToolSet(&toolSet) {}

Tools::~Tools() {
    toolChangedSignal.disconnectAll();
    updateRequestSignal.disconnectAll();
}

bool Tools::hasTool(const vnString::CString& name) const { return mToolSet->hasTool(name); }

bool Tools::hasAction(const vnString::CString& name) const { return mToolSet->hasAction(name); }

void Tools::invoke(const vnString::CString& given) {
    // A copy: the name may live in the tool that is about to go.
    const vnString::CString name(given);
    if (hasAction(name)) {
        invokeAction(name);
        return;
    }
    if (!hasTool(name) || !mToolSet->findTool(name)->canCreateTool()) return;
    const akSupport::CallInfo* info = callInfoInForce();
    UndoManager* undo = info ? info->get<UndoManager>() : nullptr;
    clearCurrentTool();
    // Everything done with the tool becomes one undo step.
    if (undo) undo->markToolStart();
    invokeTool(name);
}

void Tools::setCurrentTool(const vnString::CString& name) {
    ToolInfo* info = mToolSet->findTool(name);
    if (!info) return;
    willModify();
    mCurrentTool = info->createTool();
    if (!mCurrentTool) return;
    updateRequestSignal.send();
    toolChangedSignal.send(*this);
}

void Tools::clearCurrentTool() {
    if (!mCurrentTool) return;
    willModify();
    Tool* tool = mCurrentTool;
    mCurrentTool = nullptr;
    tool->txnDelete();
}

void Tools::invokeTool(const vnString::CString& given) {
    const vnString::CString name(given);
    if (!hasTool(name) || !mToolSet->findTool(name)->canCreateTool()) return;
    clearCurrentTool();
    setCurrentTool(name);
    akSupport::DebugScope scope("invokeTool", kToolChannel);
    scope.print("invoke tool %s", getCurrentToolName().c_str());
}

void Tools::invokeAction(const vnString::CString& given) {
    const vnString::CString name(given);
    const ToolSet::Action action = mToolSet->findAction(name);
    if (!action) return;
    {
        akSupport::DebugScope scope("invokeAction", kToolChannel);
        scope.print("invoke action %s", name.c_str());
    }
    // The action runs with the tool taken down; a fresh one of the same
    // kind follows.
    const vnString::CString remembered = getCurrentToolName();
    if (mCurrentTool) {
        clearCurrentTool();
        updateRequestSignal.send();
    }
    action(name);
    updateRequestSignal.send();
    if (!remembered.empty()) setCurrentTool(remembered);
}

vnString::CString Tools::getCurrentToolName() const {
    return mCurrentTool ? mCurrentTool->getName() : vnString::CString();
}

akSupport::PropertySet* Tools::getCurrentToolProperties() const {
    return mCurrentTool ? mCurrentTool->getProperties() : nullptr;
}

FunctionTable* Tools::getCurrentToolFunctions() const {
    return mCurrentTool ? mCurrentTool->getFunctions() : nullptr;
}

void Tools::onTxnSerialize(akTXN::Serializer& s) {
    {
        akSupport::DebugScope scope("onTransact", kToolChannel);
        scope.print("tool transact %s", getCurrentToolName().c_str());
    }
    s.beginObject(this, nullptr);
    Object::onTxnSerialize(s);
    s.member(&mCurrentTool);
    s.endObject(this);
}

void Tools::onTxnRestored() {
    Object::onTxnRestored();
    // The document and the host install the restored tool again.
    toolChangedSignal.send(*this);
    akSupport::DebugScope scope("onTxnModified", kToolChannel);
    scope.print("reinvoke tool %s", getCurrentToolName().c_str());
}

void Tools::onTxnDestroy() {
    Object::onTxnDestroy();
    const vnString::CString name = getCurrentToolName();
    clearCurrentTool();
    akSupport::DebugScope scope("onTxnDestroyed", kToolChannel);
    scope.print("tool destroy %s", name.c_str());
}

}  // namespace akUI
