/*
 * Turns the exception thrown when no context is in force into null.
 */
#include "Support/akService.h"

#include <exception>

namespace akSupport {

const CallInfo* contextInForce() noexcept {
    try {
        return &CallInfo::current();
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace akSupport
