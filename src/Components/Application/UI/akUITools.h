#pragma once

// Editing tools. A tool is a transacted object with a name, its own named
// properties (which the host shows and edits) and its own table of dispatch
// functions; at most one tool is current per document. akUI::Tools holds a
// document's current tool as a transacted member, so undo and redo bring
// back the tool that was current. Both live on the user interface's
// transaction manager of their document. Main thread only.

#include "Application/UI/akUIContext.h"
#include "Base/vnRTB.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Support/akFunction.h"
#include "Support/akPropertyAccess.h"
#include "Support/akTxnObject.h"

namespace akSupport {
class PropertySet;
}

namespace akUI {

class FunctionTable;
class ToolSet;
class ToolImpl;
class ToolProperties;

class Tool : public akTXN::Object {
public:
    // On the user interface's manager, found through the akMNP::TxnManager
    // of the call information in force; throws std::logic_error without one.
    explicit Tool(const vnString::CString& name);
    ~Tool() override;

    const vnString::CString& getName() const;
    // The tool's properties by name; null once the tool was deleted.
    akSupport::PropertySet* getProperties() const;
    // Whether getProperties is not null; inline for handlers that ask on
    // every change.
    bool hasProperties() const { return mProperties.get() != nullptr; }
    // The tool's own dispatch functions, made empty on first request. While
    // the tool is current, the application's table falls back on it.
    FunctionTable* getFunctions();

    // Publishes object's method of up to two parameters in the tool's own
    // table under name, replacing an entry of that name; its calls open
    // operations of that type. The object is not held: it must outlive the
    // tool's table.
    template <class T, class R, class... A>
    void expose(const vnString::CString& name, Context::OperationType type, T* object, R (T::*method)(A...)) {
        static_assert(sizeof...(A) <= 2, "exposed methods take at most two parameters");
        addFunction(akDYD::makeFunction(name, object, method), type);
    }
    // Adds the function to the tool's own table, replacing one of its name.
    void addFunction(const vn::Reference<akDYD::Function>& function, Context::OperationType type);

    // Registers the property under its own name, replacing an earlier one;
    // null is ignored.
    void addProperty(const akSupport::PropertyRef& property);
    // A new untransacted property of that name and initial value, kept in
    // handle and registered.
    template <class T>
    void addUnTxdProperty(akSupport::PropertyT<T>& handle, const vnString::CString& name, const T& initial) {
        handle.createUnTxd(name);
        handle.set(initial, akSupport::kPropertyModFull);
        addProperty(handle.property());
    }
    // The same, transacted on the user interface's manager: its changes
    // are undone with the document's.
    template <class T>
    void addTxdProperty(akSupport::PropertyT<T>& handle, const vnString::CString& name, const T& initial) {
        handle.createTxd(interfaceManager(), name);
        handle.set(initial, akSupport::kPropertyModFull);
        addProperty(handle.property());
    }

    // Derived tools call this first from their own override.
    void onTxnSerialize(akTXN::Serializer& serializer) override;
    // The tool leaves its document: the property bar of the call
    // information is emptied and the tool drops its properties (undo brings
    // them back with the tool).
    void onTxnDestroy() override;

protected:
    static akTXN::Manager& interfaceManager();

private:
    ToolImpl* mImpl;
    bool mOwnsImpl = true;
    vn::Reference<ToolProperties> mProperties;
};

class Tools : public akTXN::Object {
public:
    // On the user interface's manager of the akUI::UndoManager in the call
    // information in force; throws std::logic_error without one. No tool
    // is current.
    explicit Tools(ToolSet& toolSet);
    ~Tools() override;

    bool hasTool(const vnString::CString& name) const;
    bool hasAction(const vnString::CString& name) const;

    // The entry for a name from the user interface: runs the action of that
    // name, or makes the tool of that name current after marking the
    // tool's start in the undo queue. Any other name changes nothing.
    void invoke(const vnString::CString& name);
    // A new tool of that kind becomes current (the current one is left as it
    // is: callers clear it first); then updateRequestSignal and
    // toolChangedSignal. An unknown name does nothing.
    void setCurrentTool(const vnString::CString& name);
    // Deletes the current tool through its manager; no signal.
    void clearCurrentTool();
    // Replaces the current tool by a new one of that kind; an unknown name
    // does nothing.
    void invokeTool(const vnString::CString& name);
    // Runs the action with the current tool taken down, then a fresh tool
    // of the same kind; an unknown name does nothing.
    void invokeAction(const vnString::CString& name);

    Tool* getCurrentTool() const { return mCurrentTool; }
    // Empty without a current tool.
    vnString::CString getCurrentToolName() const;
    // Null without a current tool.
    akSupport::PropertySet* getCurrentToolProperties() const;
    // Null without a current tool; made on first request.
    FunctionTable* getCurrentToolFunctions() const;
    ToolSet& getToolSet() const { return *mToolSet; }

    void onTxnSerialize(akTXN::Serializer& serializer) override;
    // After undo or redo restored the current tool: toolChangedSignal.
    void onTxnRestored() override;
    // Deletes the current tool with the set.
    void onTxnDestroy() override;

    // After a tool became current, and after undo or redo restored the
    // current tool.
    vnRTB::SignalArg<Tools&> toolChangedSignal;
    // When the document should update now: before toolChangedSignal, and
    // around actions.
    vnRTB::SignalVoid updateRequestSignal;

private:
    ToolSet* mToolSet;
    Tool* mCurrentTool = nullptr;
};

}  // namespace akUI
