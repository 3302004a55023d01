#pragma once

// Named callable functions: the host reaches the application through
// functions it looks up by name, packing up to two arguments as property-list
// items. A typed adaptor turns a plain function, or a member bound to an
// object, into such a function by converting each argument from its item and
// the result into one.
//
// The adaptors check the arguments before the call: a missing argument or
// one whose item is of another kind than the parameter reads refuses the
// call (the function is not called, the result is empty, a line on debug
// channel 0 says why), since calling with an invented value can destroy data.
// Arguments beyond the parameter count are ignored.

#include <string>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"
#include "Resources/PropertyList/akPLST.h"
#include "Support/akFabPreset.h"

namespace akDYD {

// Whether the item is a K. The host calls by name for every event, so a
// final kind is told by its type alone, without a cast search.
template <class K>
bool isKind(const akPLST::Item* item) {
    if constexpr (std::is_final_v<K>)
        return item && typeid(*item) == typeid(K);
    else
        return dynamic_cast<const K*>(item) != nullptr;
}

// Which item kinds a parameter type reads.
template <class T>
struct ArgKind;

template <>
struct ArgKind<int> {
    static bool accepts(const akPLST::Item* item) { return isKind<akPLST::Double>(item); }
    static const char* describe() { return "a number"; }
};
template <>
struct ArgKind<double> : ArgKind<int> {};
template <>
struct ArgKind<float> : ArgKind<int> {};
template <>
struct ArgKind<bool> {
    static bool accepts(const akPLST::Item* item) {
        return isKind<akPLST::Bool>(item) || isKind<akPLST::Double>(item);
    }
    static const char* describe() { return "true, false or a number"; }
};
template <>
struct ArgKind<vnString::CString> {
    static bool accepts(const akPLST::Item* item) { return isKind<akPLST::String>(item); }
    static const char* describe() { return "a text"; }
};
template <>
struct ArgKind<vnString::IString> : ArgKind<vnString::CString> {};
template <>
struct ArgKind<akUI::FabPreset> {
    static bool accepts(const akPLST::Item* item) { return isKind<akPLST::Dictionary>(item); }
    static const char* describe() { return "an object"; }
};
template <class T>
struct ArgKind<vn::vector<T>> {
    static bool accepts(const akPLST::Item* item) {
        const akPLST::Array* a =
            isKind<akPLST::Array>(item) ? static_cast<const akPLST::Array*>(item) : nullptr;
        if (!a) return false;
        for (int i = 0; i < a->size(); ++i)
            if (!ArgKind<T>::accepts(a->get(i).get())) return false;
        return true;
    }
    static const char* describe() { return "a list"; }
};
template <>
struct ArgKind<vn::Reference<akPLST::Item const>> {
    static bool accepts(const akPLST::Item* item) { return item != nullptr; }
    static const char* describe() { return "a value"; }
};

// One argument or result: a property-list item.
class Arg : public vn::ReferenceCount {
public:
    // Holds a deep copy of the item; later changes to it do not reach the argument.
    explicit Arg(vn::Reference<akPLST::Item> item) { assign(vn::Reference<akPLST::Item const>(item)); }
    template <class T>
    explicit Arg(const T& value) {
        assign(value);
    }

    // Replaces the held item by one built from the value.
    template <class T>
    void assign(const T& value) {
        vn::Reference<akPLST::Item> item;
        akPLST::convert(item, value);
        mItem = item;
    }

    // Whether the held item is of the kind that T reads.
    template <class T>
    bool holds() const {
        return ArgKind<std::decay_t<T>>::accepts(mItem.get());
    }
    // T from the held item; T's default when the item is of another kind.
    template <class T>
    std::decay_t<T> as() const {
        std::decay_t<T> out{};
        if (holds<T>()) akPLST::convert(out, vn::Reference<akPLST::Item const>(mItem));
        return out;
    }
    // T from the held item, whose kind the caller has checked.
    template <class T>
    std::decay_t<T> read() const {
        std::decay_t<T> out{};
        akPLST::convert(out, vn::Reference<akPLST::Item const>(mItem));
        return out;
    }
    template <class T>
    operator T() const {
        return as<T>();
    }
    // The very item held.
    vn::Reference<akPLST::Item> item() const { return mItem; }

private:
    vn::Reference<akPLST::Item> mItem;
};

using ArgList = vn::vector<vn::Reference<Arg>>;

class Function;

// Told around every call of the functions it watches; afterCall also when
// onCall threw (the result is then empty and the exception goes on).
class FunctionObserver : public vn::ReferenceCount {
public:
    virtual void beforeCall(Function& function, const ArgList& arguments) = 0;
    virtual void afterCall(Function& function, const ArgList& arguments,
                           const vn::Reference<Arg>& result) = 0;
};

class Function : public vn::ReferenceCount {
public:
    explicit Function(const vnString::CString& name) : mName(name) {}
    Function(const Function&) = delete;
    Function& operator=(const Function&) = delete;

    const vnString::CString& name() const { return mName; }
    // The result of onCall; empty for functions without a result. The
    // observer, when there is one, is told before and after.
    vn::Reference<Arg> call(const ArgList& arguments) {
        if (!mObserver) return onCall(arguments);
        return callObserved(arguments);
    }
    // Null for none.
    void setObserver(const vn::Reference<FunctionObserver>& observer) { mObserver = observer; }
    const vn::Reference<FunctionObserver>& getObserver() const { return mObserver; }
    virtual vn::Reference<Arg> onCall(const ArgList& arguments) = 0;
    // Whether onCall would run on these arguments: none missing, each of the
    // kind its parameter reads (extra ones ignored); a refusal is reported
    // on debug channel 0. Callers check before opening an operation.
    virtual bool accepts(const ArgList& arguments) const {
        (void)arguments;
        return true;
    }
    // Whether call would take the arguments: as many as the parameters,
    // each of the kind its parameter reads; when not, why in problem. A
    // function that does not know its parameters takes any.
    virtual bool suits(const ArgList& arguments, std::string& problem) const {
        (void)arguments;
        (void)problem;
        return true;
    }

private:
    vn::Reference<Arg> callObserved(const ArgList& arguments);

    vnString::CString mName;
    vn::Reference<FunctionObserver> mObserver;
};

namespace detail {

// Checks count and kinds; a refusal is reported on debug channel 0.
bool checkArgument(const Function& f, const ArgList& arguments, int index,
                   bool (*accepts)(const akPLST::Item*));

// The count first, then each argument's kind; the first mismatch in problem.
bool describeMismatch(const ArgList& arguments, int count,
                      const vn::vector<bool (*)(const akPLST::Item*)>& accepts,
                      const vn::vector<const char*>& kinds, std::string& problem);

template <class... A, std::size_t... I>
bool checkArguments(const Function& f, const ArgList& arguments, std::index_sequence<I...>) {
    return (checkArgument(f, arguments, int(I), &ArgKind<std::decay_t<A>>::accepts) && ...);
}

}  // namespace detail

// A member function bound to an object (not owned).
template <class Class, class R, class... A>
class MethodCallable {
public:
    using Member = R (Class::*)(A...);
    MethodCallable(Class* object, Member member) : mObject(object), mMember(member) {}
    R operator()(A... arguments) const { return (mObject->*mMember)(std::forward<A>(arguments)...); }

private:
    Class* mObject;
    Member mMember;
};

template <class Class, class R>
using MethodCallable0 = MethodCallable<Class, R>;
template <class Class, class R, class A1>
using MethodCallable1 = MethodCallable<Class, R, A1>;
template <class Class, class R, class A1, class A2>
using MethodCallable2 = MethodCallable<Class, R, A1, A2>;

// Wraps a result into a new argument.
template <class Callable, class R, class... A>
struct Call {
    static void call(vn::Reference<Arg>& result, Callable& callable, A... arguments) {
        result = new Arg(R(callable(std::forward<A>(arguments)...)));
    }
};

template <class Callable, class R>
using Call0 = Call<Callable, R>;
template <class Callable, class R, class A1>
using Call1 = Call<Callable, R, A1>;
template <class Callable, class R, class A1, class A2>
using Call2 = Call<Callable, R, A1, A2>;

// A function of the parameters A, calling a plain function or a MethodCallable.
template <class Callable, class R, class... A>
class TypedFunction : public Function {
public:
    TypedFunction(const vnString::CString& name, Callable callable) : Function(name), mCallable(callable) {}

    vn::Reference<Arg> onCall(const ArgList& arguments) override {
        vn::Reference<Arg> result;
        if (!accepts(arguments)) return result;
        invoke(result, arguments, std::index_sequence_for<A...>{});
        return result;
    }

    bool accepts(const ArgList& arguments) const override {
        return detail::checkArguments<A...>(*this, arguments, std::index_sequence_for<A...>{});
    }

    bool suits(const ArgList& arguments, std::string& problem) const override {
        return detail::describeMismatch(arguments, int(sizeof...(A)), {&ArgKind<std::decay_t<A>>::accepts...},
                                        {ArgKind<std::decay_t<A>>::describe()...}, problem);
    }

private:
    template <std::size_t... I>
    void invoke(vn::Reference<Arg>& result, const ArgList& arguments, std::index_sequence<I...>) {
        // Converted in parameter order before the call.
        std::tuple<std::decay_t<A>...> values{arguments[int(I)]->template read<A>()...};
        if constexpr (std::is_void_v<R>)
            mCallable(std::get<I>(values)...);
        else
            Call<Callable, R, A...>::call(result, mCallable, std::get<I>(values)...);
    }

    Callable mCallable;
};

template <class Callable, class R>
using Function0 = TypedFunction<Callable, R>;
template <class Callable, class R, class A1>
using Function1 = TypedFunction<Callable, R, A1>;
template <class Callable, class R, class A1, class A2>
using Function2 = TypedFunction<Callable, R, A1, A2>;

// Builders for plain functions and bound members.
template <class R, class... A>
vn::Reference<Function> makeFunction(const vnString::CString& name, R (*function)(A...)) {
    return new TypedFunction<R (*)(A...), R, A...>(name, function);
}
template <class Class, class R, class... A>
vn::Reference<Function> makeFunction(const vnString::CString& name, Class* object, R (Class::*member)(A...)) {
    return new TypedFunction<MethodCallable<Class, R, A...>, R, A...>(
        name, MethodCallable<Class, R, A...>(object, member));
}

// A function bound to its arguments, called exactly once: by invoke, or else
// when the invocation goes.
class Invocation {
public:
    Invocation(vn::Reference<Function> function, const ArgList& arguments)
        : mFunction(function), mArguments(arguments) {}
    Invocation(const Invocation&) = delete;
    Invocation& operator=(const Invocation&) = delete;
    // A failure of the late call is reported on debug channel 0, not thrown.
    ~Invocation();

    vn::Reference<Arg> invoke();
    bool invoked() const { return mInvoked; }

private:
    vn::Reference<Function> mFunction;
    ArgList mArguments;
    bool mInvoked = false;
};

}  // namespace akDYD
