#pragma once

// The host's calls into the core by name, with the platform's own values.
//
// akDynamicDispatch turns values into property-list items, looks the name
// up in the application's function table and then in the current tool's,
// runs the function inside an operation of the type its entry names and
// turns the answer back into a value before the operation closes. The
// other way, a host function registered under a name is one the core can
// call (the host registers "onToolChanged" this way).
//
// Values cross as follows: a Boolean goes in as the number 1 or 0 (the
// core's functions read numbers), a core Boolean comes out as a Boolean,
// texts travel as UTF-8 both ways (core text that is not valid UTF-8 comes
// out with U+FFFD in place of each broken sequence), and null and the
// core's empty item stand for each other. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIContext.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Platform/vnPlatformValue.h"

namespace akDYD {
class Arg;
}
namespace akPLST {
class Item;
}

namespace akHost {

class Session;

// Value and item conversions. A null value gives the empty item and back.
vn::Reference<akPLST::Item> itemFromObject(const vnPlatform::Value& value);
vnPlatform::Value objectFromItem(const akPLST::Item* item);

// Text between the platform's strings (UTF-8) and the core's.
std::string stringFromChars(const char* text);  // null gives ""
vnString::CString cStringFromString(std::string_view text);
vnString::IString iStringFromString(std::string_view text);
std::string stringFromIString(const vnString::IString& text);
std::string stringFromCString(const vnString::CString& text);

// One host operation on the session's application. The outermost one sets
// the session's standing call information aside while it runs and puts
// the current document's in force again when it closes; one opened inside
// a running operation (a host function the core called) only nests.
class OperationContext {
public:
    // type 0 to 5 as akUI::Context::OperationType; any other value is 4, so
    // a host operation never works on the application itself.
    OperationContext(Session& session, int type);
    ~OperationContext() noexcept(false);
    OperationContext(const OperationContext&) = delete;
    OperationContext& operator=(const OperationContext&) = delete;

    int type() const { return mType; }

private:
    friend class akDynamicDispatch;
    // Any type, the application's own (6) too: a dispatch entry's.
    OperationContext(Session& session, akUI::Context::OperationType type, int);
    void finish();

    Session& mSession;
    int mType;
    bool mOutermost;
    akUI::CallInfoGuard mCallInfo;  // active while the session's call information is set aside
    // In place, not in std::optional: closing may throw, and optional's
    // reset may not.
    alignas(akUI::Context) unsigned char mStorage[sizeof(akUI::Context)];
    akUI::Context* mContext = nullptr;
};

using OperationContextHolder = std::unique_ptr<OperationContext>;
// Opens an operation into holder (closing the one it held first).
void openOperationContext(OperationContextHolder& holder, Session& session, int type);
// Closes the operation in holder; an empty holder is left as it is.
void closeOperationContext(OperationContextHolder& holder);

class akDynamicDispatch {
public:
    using ArgList = vn::vector<vn::Reference<akDYD::Arg>>;
    // A host function: the arguments as values, the answer (null for none).
    using HostFunction = std::function<vnPlatform::Value(const std::vector<vnPlatform::Value>&)>;

    explicit akDynamicDispatch(Session& session) : mSession(session) {}

    // The answer of the function called name, or null: for a function that
    // answers nothing and for a name that neither table holds (which opens
    // no operation). Exceptions of the function pass on, the operation
    // rolled back.
    vnPlatform::Value callFunction(std::string_view name);
    vnPlatform::Value callFunction(std::string_view name, const vnPlatform::Value& first);
    vnPlatform::Value callFunction(std::string_view name, const vnPlatform::Value& first,
                                   const vnPlatform::Value& second);
    vnPlatform::Value callFunc(std::string_view name, const ArgList& arguments);
    // Appends value as one argument (null as an argument holding no item).
    static void addArg(const vnPlatform::Value& value, ArgList& arguments);

    // Adds function to the application's table under name, run in
    // operations of type 4; a function already there under that name is
    // replaced.
    void registerFunction(std::string_view name, HostFunction function);

private:
    Session& mSession;
};

}  // namespace akHost
