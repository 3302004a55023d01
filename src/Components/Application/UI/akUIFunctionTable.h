#pragma once

// The tables of named dispatch functions through which the host reaches the
// core. The application owns one for its own functions; a tool owns one for
// the methods it exposes; a lookup that misses in a table goes on in its
// fallback, so the application's functions hide the current tool's.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Application/UI/akUIContext.h"
#include "Base/vnReference.h"
#include "Base/vnString.h"
#include "Base/vnVector.h"

namespace akDYD {
class Function;
}

namespace akUI {

// One entry: a dispatch function and the kind of operation its calls open.
// The default entry is the empty one: no function, type 3.
class Function {
public:
    Function();
    Function(const vn::Reference<akDYD::Function>& function, Context::OperationType type);
    Function(const Function& other);
    Function& operator=(const Function& other);
    ~Function();

    bool isValid() const { return mFunction.get() != nullptr; }
    Context::OperationType getOperationType() const { return mOperationType; }
    const vn::Reference<akDYD::Function>& getFunction() const { return mFunction; }

private:
    vn::Reference<akDYD::Function> mFunction;
    Context::OperationType mOperationType;
};

// Functions by name, with one fallback table (not owned) searched for names
// missing here. Hashed by name: the host looks a name up on every call.
class FunctionTable {
public:
    FunctionTable();
    ~FunctionTable();
    FunctionTable(const FunctionTable&) = delete;
    FunctionTable& operator=(const FunctionTable&) = delete;

    // Stores the entry under its function's name, replacing an entry there;
    // an entry without a function is ignored.
    void add(const Function& entry);
    // Here, else in the fallback chain; the empty entry when found nowhere.
    Function find(const vnString::CString& name) const;
    void setFallback(FunctionTable* fallback) { mFallback = fallback; }
    FunctionTable* getFallback() const { return mFallback; }
    int size() const { return int(mFunctions.size()); }
    // The names held here (not the fallback's), in name order.
    vn::vector<vnString::CString> getNames() const;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };

    std::unordered_map<std::string, Function, TextHash, std::equal_to<>> mFunctions;
    FunctionTable* mFallback = nullptr;
};

}  // namespace akUI
