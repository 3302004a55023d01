/*
 * Stores dispatch functions under their own names and finds them again, walking from one table to
 * its fallback until the first hit. The nearest table wins: a name held both here and in the
 * fallback gives the entry held here.
 */
#include "Application/UI/akUIFunctionTable.h"

#include <algorithm>
#include <vector>

#include "Support/akFunction.h"

namespace akUI {

Function::Function() : mOperationType(Context::Transacted) {}

Function::Function(const vn::Reference<akDYD::Function>& function, Context::OperationType type)
    : mFunction(function), mOperationType(type) {}

Function::Function(const Function& other) = default;
Function& Function::operator=(const Function& other) = default;
Function::~Function() = default;

FunctionTable::FunctionTable() = default;
FunctionTable::~FunctionTable() = default;

void FunctionTable::add(const Function& entry) {
    if (!entry.isValid()) return;
    // Copied first: the entry may be the one stored under the name.
    const Function kept(entry);
    const vnString::CString& name = kept.getFunction()->name();
    mFunctions.insert_or_assign(std::string(name.c_str(), name.length()), kept);
}

Function FunctionTable::find(const vnString::CString& name) const {
    const std::string_view key(name.c_str(), std::size_t(name.length()));
    // Iterative: a long fallback chain costs no stack.
    for (const FunctionTable* table = this; table; table = table->mFallback) {
        // The transparent hash and comparison accept the view directly, so a lookup builds no
        // temporary std::string.
        auto at = table->mFunctions.find(key);
        if (at != table->mFunctions.end()) return at->second;
    }
    return Function();
}

vn::vector<vnString::CString> FunctionTable::getNames() const {
    std::vector<std::string> names;
    for (const auto& entry : mFunctions) names.push_back(entry.first);
    // The hash map gives its entries in no defined order, hence the sort.
    std::sort(names.begin(), names.end());
    vn::vector<vnString::CString> out;
    for (const std::string& name : names) out.push_back(vnString::CString(name.c_str()));
    return out;
}

}  // namespace akUI
