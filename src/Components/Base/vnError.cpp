/*
 * Builds errors from a code and printf-style text and supplies the fixed messages of the file
 * error codes. The variadic constructors hand their started list to setMessage, whose two
 * overloads share formatMessage.
 */
#include "Base/vnError.h"

namespace vnUtil {

Error::Error(int32_t c, const char* format, ...) : code(c) {
    va_list args;
    va_start(args, format);
    setMessage(format, args);
    va_end(args);
}

Error::Error(int32_t c, const wchar_t* format, ...) : code(c) {
    va_list args;
    va_start(args, format);
    setMessage(format, args);
    va_end(args);
}

// The message is held by a unique_ptr, so a copy needs its own string; a missing message stays
// missing.
Error::Error(const Error& other)
    : code(other.code),
      message(other.message ? std::make_unique<vnString::IString>(*other.message) : nullptr) {}

Error& Error::operator=(const Error& other) {
    if (this != &other) {
        code = other.code;
        message = other.message ? std::make_unique<vnString::IString>(*other.message) : nullptr;
    }
    return *this;
}

Error::~Error() = default;

namespace {

// Without a format, message is left untouched, which in the constructors means null. The caller
// must not read the list again after vformat has used it.
template <class Ch>
void formatMessage(std::unique_ptr<vnString::IString>& message, const Ch* format, va_list args) {
    if (format && format[0]) {
        message = std::make_unique<vnString::IString>();
        message->vformat(format, args);  // an empty result leaves an empty message
    }
}

}  // namespace

void Error::setMessage(const char* format, va_list args) { formatMessage(message, format, args); }

void Error::setMessage(const wchar_t* format, va_list args) { formatMessage(message, format, args); }

}  // namespace vnUtil

namespace vnOS {

namespace {

// Indexed by code, so the order must follow FileErrorCode; an entry left out at the end would be a
// null pointer that fileError reads.
const char* const kFileErrorMessages[kFileErrorCount] = {
    "",
    "Not Implemented",
    "File Exists",
    "End Of File",
    "An I/O problem has occurred",
    "No write permission",
    "No read permission",
    "No Overwrite permission",
    "File is not open",
    "File is open",
    "Resource is not a directory",
    "Resource is not a file",
    "The path is too long",
    "The directory is not empty",
    "ErrSyscall",
    "The URL is invalid",
    "Permission Denied",
    "Authentication Failed",
    "File does not exist",
    "Cannot become the parent of a root directory",
};

}  // namespace

// Code 3 gives "End Of File"; 0 and codes outside the table keep their number but carry no
// message.
vnUtil::Error fileError(int32_t code) {
    if (code < 0 || code >= kFileErrorCount) return vnUtil::Error(code);
    // The messages hold no directive; "%s" keeps them from being read as formats.
    if (kFileErrorMessages[code][0] == '\0') return vnUtil::Error(code);
    return vnUtil::Error(code, "%s", kFileErrorMessages[code]);
}

}  // namespace vnOS
