/*
 * Lets the host call functions of the application's registry by name and add its own, converting
 * between host values and property-list items on the way. callFunction packs its values with
 * addArg, and callFunc looks up the name, opens an OperationContext of the entry's type, calls,
 * and converts the result before the context closes. A function added by registerFunction sits in
 * the same registry and makes the opposite conversions in onCall. OperationContext sets up the
 * call information and refreshes the session only for the outermost operation; nested ones leave
 * both to it.
 */
#include "Host/akDynamicDispatch.h"

#include <new>
#include <utility>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUICallStack.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "Application/UI/akUIFunctionTable.h"
#include "Host/akHostSession.h"
#include "Resources/PropertyList/akPLST.h"
#include "Support/akFunction.h"

namespace akHost {

namespace {

// A host function in the application's table.
class HostFunction final : public akDYD::Function {
public:
    HostFunction(const vnString::CString& name, akDynamicDispatch::HostFunction function)
        : Function(name), mFunction(std::move(function)) {}

    vn::Reference<akDYD::Arg> onCall(const akDYD::ArgList& arguments) override {
        std::vector<vnPlatform::Value> values;
        values.reserve(arguments.size());
        // A missing argument becomes a null value instead of being skipped, so later arguments
        // keep their positions.
        for (const vn::Reference<akDYD::Arg>& argument : arguments)
            values.push_back(argument ? objectFromItem(argument->item().get()) : vnPlatform::Value());
        const vnPlatform::Value answer = mFunction(values);
        // A null answer returns no Arg at all, which callFunc turns back into a null value.
        if (answer.isNull()) return {};
        return vn::Reference<akDYD::Arg>(new akDYD::Arg(itemFromObject(answer)));
    }

private:
    akDynamicDispatch::HostFunction mFunction;
};

akUI::Context::OperationType hostType(int type) {
    // Both ends of the range are included. A number outside it falls back to Untransacted, so the
    // cast is made only for values within the enumeration's range.
    return type >= akUI::Context::InteractionBegin && type <= akUI::Context::UntransactedUpdating
               ? akUI::Context::OperationType(type)
               : akUI::Context::Untransacted;
}

}  // namespace

// Conversions ---------------------------------------------------------------------

vn::Reference<akPLST::Item> itemFromObject(const vnPlatform::Value& value) {
    switch (value.kind()) {
        case vnPlatform::Value::kBoolean:
            // The core's functions read numbers: a Boolean goes in as one.
            return vn::Reference<akPLST::Item>(new akPLST::Double(value.boolean() ? 1.0 : 0.0));
        // Together with the Boolean case this makes the round trip lossy: true goes in as 1.0 and
        // objectFromItem gives back the number 1, not a Boolean.
        case vnPlatform::Value::kNumber:
            return vn::Reference<akPLST::Item>(new akPLST::Double(value.number()));
        case vnPlatform::Value::kString:
            return vn::Reference<akPLST::Item>(new akPLST::String(cStringFromString(value.string())));
        case vnPlatform::Value::kArray: {
            vn::Reference<akPLST::Array> array(new akPLST::Array);
            // Elements convert recursively; a null element is passed on as an empty reference,
            // which objectFromItem reads as null again.
            for (const vnPlatform::Value& element : value.array()) array->append(itemFromObject(element));
            return array;
        }
        case vnPlatform::Value::kDictionary: {
            vn::Reference<akPLST::Dictionary> dictionary(new akPLST::Dictionary);
            for (const auto& [key, element] : value.dictionary())
                dictionary->set(cStringFromString(key), itemFromObject(element));
            return dictionary;
        }
        case vnPlatform::Value::kNull:
            break;
    }
    return {};
}

vnPlatform::Value objectFromItem(const akPLST::Item* item) {
    if (!item) return {};
    // The kind is checked before each static_cast. A Bool item made by the core comes out as a
    // Boolean, though itemFromObject never makes one; an item of a kind not tested here ends as
    // null.
    if (akDYD::isKind<akPLST::Bool>(item)) return static_cast<const akPLST::Bool*>(item)->value();
    if (akDYD::isKind<akPLST::Double>(item)) return static_cast<const akPLST::Double*>(item)->value();
    if (akDYD::isKind<akPLST::String>(item))
        return stringFromCString(static_cast<const akPLST::String*>(item)->value());
    if (akDYD::isKind<akPLST::Array>(item)) {
        const auto* array = static_cast<const akPLST::Array*>(item);
        vnPlatform::Value::Array values;
        values.reserve(array->size());
        for (int i = 0; i < array->size(); ++i) values.push_back(objectFromItem(array->get(i).get()));
        return values;
    }
    if (akDYD::isKind<akPLST::Dictionary>(item)) {
        vnPlatform::Value::Dictionary entries;
        for (const auto& [key, element] : static_cast<const akPLST::Dictionary*>(item)->entries())
            entries[stringFromCString(key)] = objectFromItem(element.get());
        return entries;
    }
    return {};
}

std::string stringFromChars(const char* text) { return text ? vnPlatform::validUTF8(text) : std::string(); }

vnString::CString cStringFromString(std::string_view text) {
    // The length is passed along because a string_view need not end in a zero byte; it must fit in
    // 32 signed bits.
    return vnString::CString(text.data(), int32_t(text.size()));
}

vnString::IString iStringFromString(std::string_view text) {
    return vnString::IString(cStringFromString(text));
}

// Reads up to the first zero byte, whereas stringFromCString below takes the stored length and
// keeps what follows such a byte.
std::string stringFromIString(const vnString::IString& text) { return stringFromChars(text.asCString()); }

std::string stringFromCString(const vnString::CString& text) {
    return vnPlatform::validUTF8(std::string_view(text.c_str(), size_t(text.length())));
}

// Operations ----------------------------------------------------------------------

OperationContext::OperationContext(Session& session, int type)
    : OperationContext(session, hostType(type), 0) {}

// The unnamed last argument only sets this constructor apart from the public one. It takes a type
// that is already an OperationType and so skips hostType's range check.
OperationContext::OperationContext(Session& session, akUI::Context::OperationType type, int)
    : mSession(session), mType(type), mCallInfo(&session.application()) {
    akUI::Application& application = session.application();
    akUI::Document* document = application.getCurrentDocument();
    // Inside a running operation the session's call information is already
    // set aside.
    mOutermost = application.callInfoDepth() == 0 && (!document || document->getCallStack()->getDepth() == 0);
    if (mOutermost) mCallInfo.enter();
    try {
        // Built in place in mStorage, so the destructor has to end it by an explicit call. If this
        // throws, that destructor never runs, and the call information entered above must be left
        // here.
        mContext = new (mStorage) akUI::Context(&application, type);
    } catch (...) {
        finish();
        throw;
    }
}

OperationContext::~OperationContext() noexcept(false) {
    // The guard runs finish after the context has closed, even when closing throws. Such an
    // exception can reach the caller only because the destructor is noexcept(false).
    struct Finish {
        OperationContext& context;
        ~Finish() { context.finish(); }
    } finish{*this};
    // Closing runs the document's update, which may throw.
    akUI::Context* context = mContext;
    mContext = nullptr;
    context->~Context();
}

void OperationContext::finish() {
    // Active only if the constructor entered it, so a nested operation neither leaves the call
    // information nor refreshes the session.
    if (!mCallInfo.isActive()) return;
    mCallInfo.leave();
    mSession.refresh();
}

void openOperationContext(OperationContextHolder& holder, Session& session, int type) {
    // The old operation is closed before the new one is constructed. A plain assignment would
    // construct first, and the new operation would find itself nested in the one about to end.
    closeOperationContext(holder);
    holder = std::make_unique<OperationContext>(session, type);
}

void closeOperationContext(OperationContextHolder& holder) {
    // Released first, because unique_ptr's own reset is noexcept and an exception from closing
    // would terminate the program. The holder is also already empty if delete throws.
    OperationContext* context = holder.release();
    delete context;
}

// Calls ---------------------------------------------------------------------------

vnPlatform::Value akDynamicDispatch::callFunction(std::string_view name) { return callFunc(name, ArgList()); }

vnPlatform::Value akDynamicDispatch::callFunction(std::string_view name, const vnPlatform::Value& first) {
    ArgList arguments;
    addArg(first, arguments);
    return callFunc(name, arguments);
}

vnPlatform::Value akDynamicDispatch::callFunction(std::string_view name, const vnPlatform::Value& first,
                                                  const vnPlatform::Value& second) {
    ArgList arguments;
    addArg(first, arguments);
    addArg(second, arguments);
    return callFunc(name, arguments);
}

vnPlatform::Value akDynamicDispatch::callFunc(std::string_view name, const ArgList& arguments) {
    const akUI::Function entry = mSession.application().getFunctionRegistry()->find(cStringFromString(name));
    // A call that will not run opens no operation.
    if (!entry.isValid() || !entry.getFunction()->accepts(arguments)) return {};
    OperationContext context(mSession, entry.getOperationType(), 0);
    // Declared after context, so the result is released before the operation closes.
    const vn::Reference<akDYD::Arg> result = entry.getFunction()->call(arguments);
    // Read before the operation closes: what it made may go with it.
    return result ? objectFromItem(result->item().get()) : vnPlatform::Value();
}

void akDynamicDispatch::addArg(const vnPlatform::Value& value, ArgList& arguments) {
    arguments.push_back(vn::Reference<akDYD::Arg>(new akDYD::Arg(itemFromObject(value))));
}

void akDynamicDispatch::registerFunction(std::string_view name, HostFunction function) {
    const vnString::CString text = cStringFromString(name);
    // Host functions are entered as Untransacted, and callFunc opens that type of operation when
    // they are called by name.
    mSession.application().getFunctionRegistry()->add(
        akUI::Function(vn::Reference<akDYD::Function>(new akHost::HostFunction(text, std::move(function))),
                       akUI::Context::Untransacted));
}

}  // namespace akHost
