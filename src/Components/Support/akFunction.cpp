/*
 * Checks the arguments of a function call, wraps an observed call and runs an invocation's late
 * call. checkArgument reports a refusal on the debug channel, while describeMismatch hands the
 * reason back as text and also insists on the exact count. An Invocation keeps its function and
 * arguments until invoke runs, or its destructor does so in its place.
 */
#include "Support/akFunction.h"

#include "Support/akDebug.h"

namespace akDYD {

namespace detail {

bool checkArgument(const Function& f, const ArgList& arguments, int index,
                   bool (*accepts)(const akPLST::Item*)) {
    // A null entry counts as missing; this test comes first because the kind check below
    // dereferences the entry.
    if (index >= arguments.size() || !arguments[index]) {
        akSupport::debugChannels().print(0, "function \"%s\" not called: argument %d is missing\n",
                                         f.name().c_str(), index);
        return false;
    }
    if (!accepts(arguments[index]->item().get())) {
        akSupport::debugChannels().print(0, "function \"%s\" not called: argument %d has the wrong kind\n",
                                         f.name().c_str(), index);
        return false;
    }
    return true;
}

bool describeMismatch(const ArgList& arguments, int count,
                      const vn::vector<bool (*)(const akPLST::Item*)>& accepts,
                      const vn::vector<const char*>& kinds, std::string& problem) {
    if (arguments.size() != count) {
        problem = "takes " + std::to_string(count) + (count == 1 ? " argument" : " arguments") + ", not " +
                  std::to_string(arguments.size());
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (arguments[i] && accepts[i](arguments[i]->item().get())) continue;
        // Positions count from 1 here but from 0 on the debug channel: a bad second argument gives
        // "argument 2 must be a number".
        problem = "argument " + std::to_string(i + 1) + " must be " + kinds[i];
        return false;
    }
    return true;
}

}  // namespace detail

vn::Reference<Arg> Function::callObserved(const ArgList& arguments) {
    // Held for the call: the observer may drop itself from the function.
    vn::Reference<FunctionObserver> observer = mObserver;
    observer->beforeCall(*this, arguments);
    vn::Reference<Arg> result;
    try {
        result = onCall(arguments);
    } catch (...) {
        observer->afterCall(*this, arguments, vn::Reference<Arg>());
        throw;
    }
    observer->afterCall(*this, arguments, result);
    return result;
}

Invocation::~Invocation() {
    if (mInvoked) return;
    // An exception leaving a destructor would normally end the program, so it stops here.
    try {
        invoke();
    } catch (...) {
        akSupport::debugChannels().print(0, "function \"%s\" failed when its invocation ended\n",
                                         mFunction ? mFunction->name().c_str() : "");
    }
}

vn::Reference<Arg> Invocation::invoke() {
    // Set before the call, so that when the function throws the destructor does not call it again.
    mInvoked = true;
    return mFunction ? mFunction->call(mArguments) : vn::Reference<Arg>();
}

}  // namespace akDYD
